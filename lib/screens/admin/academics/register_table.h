#pragma once

#include "lib/screens/admin/academics/attendance_register.h"

#include <QColor>
#include <QWidget>

namespace lorvane {

// The paper-style register drawn as one table: a row per student with a mark
// per school day, a total per week and the running total. A class of a few
// hundred students over four weeks is thousands of cells, so they are painted
// rather than made into widgets.
class RegisterTable : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString name;
        QString admissionNumber;  // tells namesakes apart, as the pickers do; may be empty
        QStringList marks;      // one per day of the page: "/", "O", "—", or "" for a day still to come
        QList<int> weekTotals;  // one per week of the page
        QString cumulative;     // "k/j", or "—" with no recorded day
        QColor cumulativeColor;
    };

    RegisterTable(const QList<attendance_register::Week> &weeks, const QDate &today, QList<Row> rows,
                  QWidget *parent = nullptr);

    const QList<Row> &rows() const { return rows_; }
    // The row's name as drawn: "GYAMFI, Nii · ADM-0012", the name shortened
    // to fit so that the admission number always shows.
    QString nameText(int row) const;
    // "M 2", "T 3", ...: each day of the page by its letter and day of the month.
    QStringList dayHeaders() const;
    // Whether the day (by its place on the page) is after today.
    bool isComing(int day) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<attendance_register::Week> weeks_;
    QDate today_;
    QList<Row> rows_;
};

}  // namespace lorvane
