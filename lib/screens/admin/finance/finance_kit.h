#pragma once

// Small parts the finance console's tabs share.

#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/theme/app_text.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace lorvane::finance {

namespace icons {
QIcon checkMark();
QIcon download();
}  // namespace icons

// A round disc holding a short text (a student's initials or first letter).
class InitialsAvatar : public QWidget {
    Q_OBJECT
public:
    explicit InitialsAvatar(const QString &text, int diameter = 36, QWidget *parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    int diameter_;
};

// Six columns of collected money, oldest month on the left: the amount over
// a bar scaled to the largest month (100 pixels at most) over the month.
class CollectionsChart : public QWidget {
    Q_OBJECT
public:
    explicit CollectionsChart(const QList<MonthBucket> &buckets, QWidget *parent = nullptr);
    const QList<MonthBucket> &buckets() const { return buckets_; }
    // The bar of column `index` in logical pixels (0 to 100).
    double barHeight(int index) const;
    QSize sizeHint() const override { return {360, 140}; }
    QSize minimumSizeHint() const override { return {180, 140}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<MonthBucket> buckets_;
    double scale_;
};


// `content` in a frameless scroll area that resizes it to its own width.
QScrollArea *scrollPage(const QString &objectName, QWidget *content, QWidget *parent);

// A plain-text label drawn in the readable shade of `accent`, in either theme.
QLabel *accentLabel(const QString &text, const TextStyle &style, const QColor &accent, QWidget *parent);
// A value label whose value screen readers read under `name`.
void exposeValue(QLabel *label, const QString &name);

}  // namespace lorvane::finance
