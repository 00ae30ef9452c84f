#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QDialog>
#include <QList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lorvane {
class GroupService;
}

namespace lorvane::superadmin {

// One organisation: its central administrators (assign, revoke) and its
// schools (link, unlink).
class OrgDetailSheet : public QWidget {
    Q_OBJECT
public:
    OrgDetailSheet(GroupService &groups, const FirestoreDoc &organisation, QWidget *parent = nullptr);

    QPushButton *assignButton() const { return assign_; }
    QPushButton *addSchoolButton() const { return addSchool_; }
    QList<FirestoreDoc> centralAdmins() const { return admins_; }
    QList<FirestoreDoc> schools() const { return schools_; }
    // The notice shown in place of an empty section, if any.
    QString adminsNotice() const;
    QString schoolsNotice() const;
    void revoke(const FirestoreDoc &user);
    void removeSchool(const FirestoreDoc &school);
    void openAssignDialog();
    void openAddSchoolDialog();

signals:
    void closeRequested();

private:
    void rebuildAdmins();
    void rebuildSchools();

    FirestoreDoc organisation_;
    QPushButton *assign_;
    QPushButton *addSchool_;
    QVBoxLayout *adminRows_;
    QVBoxLayout *schoolRows_;
    QList<FirestoreDoc> admins_;
    QList<FirestoreDoc> schools_;
    cloud::ListenerRegistration orgListener_;
    cloud::ListenerRegistration adminsListener_;
    cloud::ListenerRegistration schoolsListener_;
};

// The choice of a user to make central administrator.
class AssignCaDialog : public QDialog {
    Q_OBJECT
public:
    AssignCaDialog(const FirestoreDoc &organisation, const QList<FirestoreDoc> &eligible, QWidget *parent);
    QPushButton *assignButton(const QString &uid) const;
    bool isBusy() const { return busy_; }

private:
    void assign(const QString &uid);
    void refresh();

    QString orgId_;
    bool busy_ = false;
};

// The choice of a school to link: every school not linked to any organisation.
class AddSchoolDialog : public QDialog {
    Q_OBJECT
public:
    AddSchoolDialog(const FirestoreDoc &organisation, QWidget *parent);
    QLineEdit *searchField() const { return search_; }
    QList<FirestoreDoc> offered() const { return offered_; }
    QPushButton *addButton(const QString &schoolId) const;

private:
    void rebuild();
    void add(const QString &schoolId);

    FirestoreDoc organisation_;
    QLineEdit *search_;
    QVBoxLayout *rows_;
    QList<FirestoreDoc> schools_;
    QList<FirestoreDoc> offered_;
    bool loaded_ = false;
    bool adding_ = false;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane::superadmin
