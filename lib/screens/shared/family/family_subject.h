#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/models/linked_child.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QObject>
#include <optional>

namespace lorvane {

// Whose school life a family screen shows: the signed-in student's own record,
// or the parent's selected child among the children still inside the access
// window.
enum class FamilyRole { Student, Parent };

struct FamilySubject {
    enum class Phase {
        Waiting,    // no signed-in user or (student) no school yet, or no answer yet (parent)
        NoChild,    // parent: no accessible child
        NotLinked,  // student: no record; either: the record has no class
        Ready,
    };
    Phase phase = Phase::Waiting;
    QString schoolId;
    FirestoreDoc record;             // the student record (NotLinked and Ready; parent: the child's)
    QString className;               // Ready only
    QList<LinkedChild> children;     // parent: the accessible children, in query order
    std::optional<LinkedChild> child;  // parent: the shown child

    QString studentId() const { return record.id(); }
    QString firstName() const { return record.strOr(QStringLiteral("firstName")); }
};

// Follows the profile, the signed-in account and (for a parent) the selected
// child, and the live query that finds the record; tells its owner each time
// what it shows may have changed.
class FamilySubjectSource : public QObject {
    Q_OBJECT
public:
    FamilySubjectSource(FamilyRole role, QObject *parent = nullptr);

    FamilyRole role() const { return role_; }
    const FamilySubject &subject() const { return subject_; }
    // Parent: every linked child, each once at the school that has them now,
    // accessible or not; none until the first list.
    const std::optional<QList<LinkedChild>> &linked() const { return linked_; }

    // Parent: makes `studentId` the shown child of every parent screen.
    static void selectChild(const QString &studentId);

signals:
    void changed();

private:
    void follow();
    void studentArrived(const std::optional<FirestoreDoc> &doc);
    void recompute();

    FamilyRole role_;
    FamilySubject subject_;
    QString uid_;
    std::optional<QString> schoolId_;
    bool answered_ = false;
    std::optional<FirestoreDoc> student_;
    std::optional<QList<LinkedChild>> linked_;
    cloud::ListenerRegistration listener_;
};

}  // namespace lorvane
