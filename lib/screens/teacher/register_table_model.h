#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/attendance_rules.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace lorvane::teacher {

// The register's grid as a table: one row per student; the columns are the
// name, then per week its five days and the week's total, then the running
// total. A view draws only what is on screen, so a large class opens quickly
// and a tap repaints one row.
class RegisterTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The day a column shows ("yyyy-MM-dd"), on the horizontal header.
    static constexpr int DayRole = Qt::UserRole + 1;

    enum class HeaderKind { Plain, Editable, Past, Future };

    explicit RegisterTableModel(QObject *parent = nullptr);

    // A new window, class list or today.
    void reset(const QList<FirestoreDoc> &students, const QStringList &days, const QString &today,
               const QSet<QString> &editableDays);
    // The same students in the same order (as rowOf finds them), some
    // perhaps renamed: only a renamed student's row changes.
    void renameStudents(const QList<FirestoreDoc> &students);
    // The marks on show with their tally (tallyMarks of `marks` up to the
    // model's today).
    void setMarks(const ClassMarks &marks, const MarkTally &tally);
    // Marks in which only `studentId`'s may differ from the last ones set:
    // only that student's row is worked out again.
    void setStudentMarks(const ClassMarks &marks, const MarkTally &tally, const QString &studentId);

    // What a cell shows, as the grid paints it.
    struct Cell {
        QString text;
        QColor ink;           // invalid: the view's own text colour
        bool bold = false;
        bool tinted = false;  // a day that can be marked, on a wash of amber
        Qt::Alignment alignment = Qt::AlignCenter;
    };
    Cell cell(int row, int column) const;
    // The wash under a day that can be marked.
    static QColor tint();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "2025-05-07", "week0" to "week3" or "cum" for the column; -1 for none.
    int columnOf(const QString &key) const;
    int rowOf(const QString &studentId) const;
    QString studentAt(int row) const;
    // The day of a day column, empty for the others.
    QString dayAt(int column) const;
    bool isTappable(int column) const;
    HeaderKind headerKind(int column) const;
    static int columnWidth(int column);

private:
    void computeTotals(int row);
    // The rows of students whose marks differ between two sets of marks of the same days.
    QSet<int> rowsDiffering(const ClassMarks &from, const ClassMarks &to) const;
    struct Student {
        QString id;
        QString name;
    };
    QList<Student> students_;
    QHash<QString, int> rowById_;
    QStringList days_;
    QString today_;
    QSet<QString> editable_;
    ClassMarks marks_;
    // Per student: the week totals and the running total, worked out with the marks.
    QList<QList<int>> weekTotals_;
    QList<CumulativeTotal> cumulative_;
};

}  // namespace lorvane::teacher
