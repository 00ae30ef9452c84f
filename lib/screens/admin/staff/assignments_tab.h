#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace lorvane {

class PeopleService;

// One teacher of the Assignments tab: a teacher account (with its linked
// profile, if any) or a teacher profile without an account.
struct TeacherEntry {
    QString id;  // the account's uid, or the profile's id
    QString name;
    std::optional<FirestoreDoc> profile;
    bool isAccount = false;

    // Teacher accounts by display name, then teacher profiles linked to no
    // account, newest first.
    static QList<TeacherEntry> build(const QList<FirestoreDoc> &accounts, const QList<FirestoreDoc> &profiles);
};

// The Assignments tab: the school's teachers with a summary of their classes
// and subjects; a tap opens the teaching-assignment sheet.
class AssignmentsTab : public QWidget {
    Q_OBJECT
public:
    AssignmentsTab(PeopleService &people, const QString &schoolId, QWidget *parent = nullptr);

    const QList<TeacherEntry> &entries() const { return entries_; }
    bool isLoaded() const { return accounts_.has_value() && profiles_.has_value(); }
    // Whether cards of the list are still to come (they are made a few at a time).
    bool isFillingCards() const;
    void openSheet(const TeacherEntry &entry);

private:
    void rebuild();
    QWidget *teacherCard(const TeacherEntry &entry, QWidget *parent);

    PeopleService &people_;
    QString schoolId_;
    cloud::ListenerRegistration accountsListener_;
    cloud::ListenerRegistration profilesListener_;
    std::optional<QList<FirestoreDoc>> accounts_;
    std::optional<QList<FirestoreDoc>> profiles_;
    QList<TeacherEntry> entries_;
    QScrollArea *scroll_;
    QWidget *list_ = nullptr;
};

}  // namespace lorvane
