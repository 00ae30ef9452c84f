#pragma once

#include <QColor>
#include <QString>
#include <functional>

class QFrame;
class QLayout;
class QWidget;

namespace lorvane::finance {

// The card of one template or expense: a bold title, an optional caption and
// description, the amount at the right in its accent, then "Edit" and a red
// "Delete" under a divider.
struct FinanceCardContent {
    QString title;
    QString caption;      // empty: none
    QString description;  // empty: none
    QString amount;
    QColor amountAccent;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
};
QFrame *financeCard(const FinanceCardContent &content, QWidget *parent);

// A thin rule in the theme's divider colour.
QFrame *themedDivider(QWidget *parent);

// Showing a row in a shown screen lays out the screen's whole layout there and
// then: a hundred rows shown one by one are a hundred layouts of the list.
// While a LayoutHold on the layout the rows go into lives, rows are added,
// shown and hidden without it; the layout is done once, on the next turn of
// the event loop. No row may be deleted while it lives: a held layout does not
// see the row go and keeps an item for a widget that is gone.
class LayoutHold {
public:
    explicit LayoutHold(QLayout *layout);
    ~LayoutHold();
    LayoutHold(const LayoutHold &) = delete;
    LayoutHold &operator=(const LayoutHold &) = delete;

private:
    QLayout *layout_;
};

}  // namespace lorvane::finance
