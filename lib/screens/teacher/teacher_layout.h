#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class ResponsivePortalShell;

// The teacher's portal at "/teacher": the home, classes, attendance and grades
// tabs that the user's tab privileges grant, in the kit's portal shell. Every
// visible tab's screen is built with the portal and kept alive, so a selected
// class or an unsaved roll survives switching tabs.
class TeacherLayout : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget *()>;
    // The screens of the Home and My Classes tabs.
    static void setHomeScreenFactory(ScreenFactory factory);
    static void setClassesScreenFactory(ScreenFactory factory);

    explicit TeacherLayout(QWidget *parent = nullptr);

    // The keys of the tabs shown ("home", "classes", ...); empty while loading.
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

private:
    void rebuild();
    int clampedIndex() const;

    QVBoxLayout *layout_;
    QPointer<QWidget> content_;  // the progress page or the shell with its notice
    ResponsivePortalShell *shell_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QStringList visible_;
    int selected_ = 0;
};

}  // namespace lorvane
