#pragma once

#include "lib/widgets/shell/responsive_portal_shell.h"

#include <QPointer>
#include <QWidget>

class QStackedWidget;
class QHBoxLayout;

namespace lorvane {

// The platform operator's console at "/super-admin": seven screens kept alive
// in one stack, switched by the kit's sidebar from 900 logical pixels (all
// seven) and by its bottom bar below that (Overview, Schools and Users only).
class SuperAdminLayout : public QWidget {
    Q_OBJECT
public:
    explicit SuperAdminLayout(QWidget *parent = nullptr);
    ~SuperAdminLayout() override;

    static constexpr int kBottomTabs = 3;

    int selectedIndex() const { return selected_; }
    void selectScreen(int index);
    QWidget *screen(int index) const;
    QWidget *currentScreen() const;
    ResponsivePortalShell *shell() const { return shell_; }
    // Whether the frame is the sidebar (all seven entries) rather than the bottom bar.
    bool showsSidebar() const { return wide_; }
    // The entry the frame highlights for the selected screen.
    int highlightedEntry() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyFrame(bool force);

    QHBoxLayout *root_;
    QStackedWidget *stack_;
    QPointer<ResponsivePortalShell> shell_;
    bool wide_ = true;
    bool built_ = false;
    int selected_ = 0;
};

}  // namespace lorvane
