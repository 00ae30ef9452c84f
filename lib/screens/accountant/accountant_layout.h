#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class ResponsivePortalShell;

// The accountant's portal at "/accountant": the home, finance, statements and
// reports tabs that the user's tab privileges grant, in the kit's portal shell.
// Every visible tab's screen is built with the portal and kept alive, so their
// live queries stay open while the portal is shown.
class AccountantLayout : public QWidget {
    Q_OBJECT
public:
    explicit AccountantLayout(QWidget *parent = nullptr);

    // The keys of the tabs shown ("home", "finance", ...); empty while loading.
    QStringList visibleTabs() const { return visible_; }
    // The selected index as stored (the shell shows it clamped to the tabs).
    int selectedIndex() const { return selected_; }
    ResponsivePortalShell *shell() const { return shell_; }
    // The screen of the tab shown, or nullptr while loading.
    QWidget *currentScreen() const;
    // What a tap on the navigation entry at `position` does.
    void selectTab(int position);

private:
    void rebuild();
    int clampedIndex() const;

    QVBoxLayout *layout_;
    QPointer<QWidget> content_;  // the progress page or the shell
    ResponsivePortalShell *shell_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QStringList visible_;
    int selected_ = 0;
};

}  // namespace lorvane
