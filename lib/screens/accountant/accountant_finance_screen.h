#pragma once

#include "lib/widgets/shell/top_bar.h"

#include <QPointer>
#include <QTabBar>
#include <QWidget>

class QVBoxLayout;

namespace lorvane {

// The accountant's "Finance" tab: the school's payments with receipts, its fee
// templates and its expenses, as three inner tabs under the top bar. An inner
// tab is made afresh each time it is chosen (a search starts empty again);
// the live queries behind it are the shared finance stores of the school.
class AccountantFinanceScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountantFinanceScreen(QWidget *parent = nullptr);

    QTabBar *tabBar() const { return tabBar_; }
    // The inner tab shown, or nullptr while the school is not known yet.
    QWidget *currentView() const { return view_; }
    QString schoolId() const { return schoolId_; }

private:
    void rebuild();
    void showView(int index);

    QVBoxLayout *layout_;
    QPointer<TopBar> topBar_;
    QPointer<QTabBar> tabBar_;
    QPointer<QWidget> view_;
    QString schoolId_;
    QString avatar_;
    bool built_ = false;
};

}  // namespace lorvane
