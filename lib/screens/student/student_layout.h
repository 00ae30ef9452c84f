#pragma once

#include <QWidget>

class QStackedWidget;

namespace lorvane {

class ResponsivePortalShell;

// The student's portal at "/student": Home, Attendance, Grades and Schedule in
// the kit's portal shell. Every tab's screen is built with the portal and kept
// alive, with its live queries open, while the portal is shown.
class StudentLayout : public QWidget {
    Q_OBJECT
public:
    explicit StudentLayout(QWidget *parent = nullptr);

    int selectedIndex() const { return selected_; }
    void selectTab(int index);
    QWidget *currentScreen() const;
    ResponsivePortalShell *shell() const { return shell_; }

private:
    QStackedWidget *stack_;
    ResponsivePortalShell *shell_;
    int selected_ = 0;
};

}  // namespace lorvane
