#pragma once

#include "lib/widgets/shell/top_bar.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include <QTabBar>
class QVBoxLayout;

namespace lorvane {



// The finance console of the administrator's portal: up to five tabs
// (Overview, Payments, Billing, Templates, Reports), each shown only to a user
// who holds its finance privilege. Only the page shown exists; the page left is
// released with its live queries, and choosing it again starts it afresh.
class AdminFinanceScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminFinanceScreen(QWidget *parent = nullptr);

    // The labels of the tabs the user may see, in order; empty while the
    // school is not known.
    QStringList tabLabels() const { return labels_; }
    QTabBar *tabBar() const { return tabs_; }
    QWidget *currentPage() const { return page_; }
    TopBar *topBar() const { return topBar_; }

private:
    struct Context {
        QString schoolId;
        QString uid;
        QString displayName;
        QStringList labels;
        friend bool operator==(const Context &, const Context &) = default;
    };
    void follow();
    void rebuild(const Context &context);
    void showTab(int index);
    void dropPage();

    QVBoxLayout *layout_;
    QPointer<TopBar> topBar_;
    QPointer<QTabBar> tabs_;
    QPointer<QWidget> page_;
    std::optional<Context> context_;
    QStringList labels_;
};

}  // namespace lorvane
