#pragma once

#include "platform/cloud/listener_registration.h"
#include "platform/cloud/snapshot.h"

#include <QString>
#include <QWidget>

class QLineEdit;
class QListView;
class QTabWidget;
class QVBoxLayout;
class QStackedWidget;

namespace lorvane {

class GroupService;

namespace central_admin {
class BranchStudentsModel;
class CampusFeed;
}

// The organisation's campuses with a search; a campus opens its detail page.
class CentralAdminBranchesScreen : public QWidget {
    Q_OBJECT
public:
    explicit CentralAdminBranchesScreen(GroupService &groups, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return search_; }
    // The search as stored: trimmed and in lower case.
    QString searchText() const { return searchText_; }

private:
    void rebuild();

    GroupService &groups_;
    central_admin::CampusFeed *feed_;
    QLineEdit *search_;
    QString searchText_;
    QVBoxLayout *list_;
};

// One campus read-only: its school record, its students and its latest payments.
class CentralAdminBranchDetailScreen : public QWidget {
    Q_OBJECT
public:
    CentralAdminBranchDetailScreen(GroupService &groups, const QString &schoolId, const QString &schoolName,
                                   QWidget *parent = nullptr);

    QTabWidget *tabs() const { return tabs_; }

private:
    QTabWidget *tabs_;
};

namespace central_admin {

// The detail page's "Overview": the school record's eight lines.
class BranchOverviewTab : public QWidget {
    Q_OBJECT
public:
    BranchOverviewTab(GroupService &groups, const QString &schoolId, QWidget *parent = nullptr);
    // The value shown beside `label`, empty when the line is not shown.
    QString valueOf(const QString &label) const;

private:
    void show(const cloud::DocumentSnapshot &snapshot);
    QStackedWidget *stack_;
    QVBoxLayout *rows_;
    cloud::ListenerRegistration listener_;
};

// The detail page's "Students": every student, by last name, with a search.
// A campus has thousands: the rows are painted, only those in view, and a
// keystroke only narrows the list.
class BranchStudentsTab : public QWidget {
    Q_OBJECT
public:
    BranchStudentsTab(GroupService &groups, const QString &schoolId, QWidget *parent = nullptr);
    QLineEdit *searchField() const { return search_; }
    // The students that pass the search, in list order.
    QList<cloud::DocumentSnapshot> shownStudents() const;
    // The list as shown: a row's text is the student's name, with the class
    // line and the status under the roles below.
    QListView *list() const { return list_; }
    enum Role { DetailRole = Qt::UserRole + 1, StatusRole, ActiveRole };

private:
    void rebuild();
    QLineEdit *search_;
    QString searchText_;
    QStackedWidget *stack_;
    QListView *list_;
    BranchStudentsModel *model_;
    QList<cloud::DocumentSnapshot> students_;
    cloud::ListenerRegistration listener_;
};

// The detail page's "Payments": the 50 newest.
class BranchPaymentsTab : public QWidget {
    Q_OBJECT
public:
    BranchPaymentsTab(GroupService &groups, const QString &schoolId, QWidget *parent = nullptr);

private:
    void show(const cloud::QuerySnapshot &snapshot);
    QStackedWidget *stack_;
    QVBoxLayout *rows_;
    cloud::ListenerRegistration listener_;
};

}  // namespace central_admin

}  // namespace lorvane
