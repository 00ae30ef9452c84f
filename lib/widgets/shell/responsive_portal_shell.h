#pragma once

#include "lib/widgets/shell/bottom_nav_tab.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QHBoxLayout;

namespace lorvane {

class RoleBottomNav;

// Every portal's frame. The portal gives it the body (in practice a stack of
// its tab screens), the tabs, the current index and a callback; the shell keeps
// no navigation state and reports every tap, also of the current tab. The
// layout follows the width the shell's parent gives it: a bottom bar below 900,
// an 84-wide icon rail from 900, a 220-wide labelled sidebar from 1200, with the
// signed-in user's block, a confirmed sign-out and the program's version.
// Also serves as the operator console's desktop shell (SuperAdminDesktopShell).
class ResponsivePortalShell : public QWidget {
    Q_OBJECT
public:
    enum class Mode { BottomBar, Rail, Labelled };

    ResponsivePortalShell(QWidget *body, QList<BottomNavTab> tabs, int currentIndex, std::function<void(int)> onTab,
                          QWidget *parent = nullptr);

    // The portal's answer to a tap: shows `index` as current.
    void setCurrentIndex(int index);
    int currentIndex() const { return current_; }
    const QList<BottomNavTab> &tabs() const { return tabs_; }

    static Mode modeForWidth(int width);
    Mode mode() const { return mode_; }
    // The sidebar's width (0 with the bottom bar).
    int sidebarWidth() const;
    QWidget *body() const { return body_; }
    RoleBottomNav *bottomNav() const { return bottomNav_; }

    // Up to two upper-case initials of a display name; "U" for a blank one.
    static QString initials(const QString &displayName);

signals:
    void modeChanged(lorvane::ResponsivePortalShell::Mode mode);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyMode(bool force = false);
    // The body carries the current page's title as its accessible name.
    void nameBody();
    void rebuildSidebar();
    void logout();

    QWidget *body_;
    QList<BottomNavTab> tabs_;
    int current_;
    std::function<void(int)> onTab_;
    Mode mode_ = Mode::BottomBar;
    bool built_ = false;
    QHBoxLayout *root_;
    QPointer<QWidget> sidebar_;
    RoleBottomNav *bottomNav_;
};

}  // namespace lorvane
