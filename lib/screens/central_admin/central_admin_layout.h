#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "lib/widgets/shell/responsive_portal_shell.h"

class QStackedWidget;
class QHBoxLayout;

namespace lorvane {

namespace central_admin {

// One entry of the organisation portal's own sidebar: the icon (the active one
// while selected) and, when labelled, the label; the selected entry sits on a
// faint white ground with an orange bar on its left edge.
class SidebarEntry : public QAbstractButton {
    Q_OBJECT
public:
    SidebarEntry(const QIcon &icon, const QIcon &activeIcon, const QString &label, bool labelled,
                 QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isLabelled() const { return labelled_; }
    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon icon_, activeIcon_;
    QString label_;
    bool labelled_;
    bool selected_ = false;
};

}  // namespace central_admin

// The central administrator's portal at "/central-admin": seven screens in a
// stack that keeps them all alive, switched by a sidebar of the portal's own
// from 900 logical pixels (an icon rail, labelled from 1200) and by the kit's
// bottom navigation below that.
class CentralAdminLayout : public QWidget {
    Q_OBJECT
public:
    enum class Mode { BottomBar, Rail, Labelled };
    static constexpr int kRailWidth = 80;
    static constexpr int kLabelledWidth = 220;

    explicit CentralAdminLayout(QWidget *parent = nullptr);
    ~CentralAdminLayout() override;

    static Mode modeForWidth(int width);
    Mode mode() const { return mode_; }
    int selectedIndex() const { return selected_; }
    void selectScreen(int index);
    QWidget *screen(int index) const;
    QWidget *currentScreen() const;

    // The sidebar's entries as shown (none below 900), and its sign-out entry.
    QList<central_admin::SidebarEntry *> sidebarEntries() const;
    central_admin::SidebarEntry *signOutEntry() const { return signOut_; }
    QWidget *sidebar() const { return sidebar_; }
    // The kit's frame below 900, else nullptr.
    ResponsivePortalShell *shell() const { return shell_; }
    // The bottom tab highlighted for the selected screen.
    static int bottomTabFor(int screenIndex);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyMode(bool force);
    void showSelected();
    QWidget *buildSidebar(bool labelled);
    void releaseFrame();

    QHBoxLayout *root_;
    QStackedWidget *stack_;
    Mode mode_ = Mode::Labelled;
    bool built_ = false;
    int selected_ = 0;
    QPointer<QWidget> sidebar_;
    QList<central_admin::SidebarEntry *> entries_;
    central_admin::SidebarEntry *signOut_ = nullptr;
    QPointer<ResponsivePortalShell> shell_;
};

}  // namespace lorvane
