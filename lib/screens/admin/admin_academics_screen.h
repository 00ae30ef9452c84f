#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;
class PeopleService;
class StudentsService;
class SchoolSettingsService;
class TopBar;

// The academics console of the administrator's portal: seven tabs (grades,
// substitutes, attendance, subjects, report cards, analytics, timetable), each
// page made when its tab is chosen and released, with its live queries, when
// another is.
class AdminAcademicsScreen : public QWidget {
    Q_OBJECT
public:
    AdminAcademicsScreen(AcademicsService &academics, StudentsService &students, PeopleService &people,
                         SchoolSettingsService &settings, QWidget *parent = nullptr);

    QTabBar *tabBar() const { return tabs_; }
    QWidget *currentPage() const { return page_; }

private:
    void follow();
    void showTab(int index);

    AcademicsService &academics_;
    StudentsService &students_;
    PeopleService &people_;
    SchoolSettingsService &settings_;
    QVBoxLayout *layout_;
    QPointer<TopBar> topBar_;
    QTabBar *tabs_;
    QWidget *body_;
    QVBoxLayout *bodyLayout_;
    QPointer<QWidget> page_;
    QString schoolId_;
    bool followed_ = false;
};

}  // namespace lorvane
