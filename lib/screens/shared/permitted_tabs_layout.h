#pragma once

#include "lib/widgets/shell/bottom_nav_tab.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class ResponsivePortalShell;

// A portal of tabs in the kit's portal shell, showing the tabs that the user's
// tab privileges grant. Every visible tab's screen is built with the portal and
// kept alive, so their live queries and what is typed in them survive switching
// tabs. While the privileges load it shows a loading page; when they cannot be
// read it shows the home tab only, under a notice that says so (the store reads
// them again by itself and the portal is rebuilt when they come).
class PermittedTabsLayout : public QWidget {
    Q_OBJECT
public:
    // One tab of the portal: its key, its navigation entry and its screen,
    // made inside the portal (`parent`) so that it is styled once, where it
    // is shown, and not again when moved there.
    struct Tab {
        QString key;
        BottomNavTab nav;
        std::function<QWidget *(QWidget *parent)> screen;
    };
    // The portal's own pieces: its tabs in order, its loading page and its
    // notice that the privileges could not be read.
    struct Parts {
        std::function<QList<Tab>()> tabs;
        std::function<QWidget *(QWidget *parent)> loadingPage;
        std::function<QWidget *(QWidget *parent)> privilegesNotice;
    };

    // The text of the notice shown when the privileges cannot be read.
    static QString privilegesNoticeText();

    // The keys of the tabs shown ("home", ...); empty while loading.
    QStringList visibleTabs() const { return visible_; }
    // The selected index as stored (the shell shows it clamped to the tabs).
    int selectedIndex() const { return selected_; }
    ResponsivePortalShell *shell() const { return shell_; }
    // The screen of the tab shown, or nullptr while loading.
    QWidget *currentScreen() const;
    // The screen of the tab `key`, or nullptr when that tab is not shown.
    QWidget *screenFor(const QString &key) const;
    // What a tap on the navigation entry at `position` does.
    void selectTab(int position);

protected:
    PermittedTabsLayout(Parts parts, QWidget *parent);
    // Builds the portal for the privileges as they stand; call once the
    // derived portal is made.
    void start();

private:
    void rebuild();
    int clampedIndex() const;

    Parts parts_;
    QVBoxLayout *layout_;
    QPointer<QWidget> content_;  // the loading page or the shell with its notice
    ResponsivePortalShell *shell_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QStringList visible_;
    int selected_ = 0;
};

}  // namespace lorvane
