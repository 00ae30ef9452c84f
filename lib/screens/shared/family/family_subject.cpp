/*
 * Works out which student a family screen is about and announces it through changed(). follow()
 * runs one query for the signed-in account, for the student's own record or the parent's linked
 * children. Its answers, and for a parent a change of the shared selection, end in recompute(),
 * which builds the subject anew. uid_ and schoolId_ record what listener_ was started for.
 */
#include "lib/screens/shared/family/family_subject.h"

#include "lib/providers/provider_container.h"
#include "lib/services/parent_data_service.h"
#include "lib/services/student_data_service.h"
#include "platform/core/error.h"

namespace lorvane {

FamilySubjectSource::FamilySubjectSource(FamilyRole role, QObject *parent) : QObject(parent), role_(role)
{
    // Without the providers nothing is connected, and the subject keeps its initial value.
    if (!ProviderContainer::exists())
        return;
    connect(&userProfileProvider(), &UserProfileStore::changed, this, &FamilySubjectSource::follow);
    connect(&authStateProvider(), &AuthStateStore::changed, this, &FamilySubjectSource::follow);
    if (role_ == FamilyRole::Parent)
        connect(&selectedChildIdProvider(), &SelectedChildStore::changed, this, &FamilySubjectSource::recompute);
    // The stores report later changes only, so the present state is taken up by hand.
    follow();
}

void FamilySubjectSource::selectChild(const QString &studentId)
{
    if (ProviderContainer::exists())
        selectedChildIdProvider().set(studentId);
}

void FamilySubjectSource::follow()
{
    const std::optional<AccountInfo> &user = authStateProvider().user();
    const QString uid = user ? user->uid : QString();
    const std::optional<UserProfile> profile = userProfileProvider().profile();
    std::optional<QString> school = profile ? profile->schoolId : std::nullopt;
    // A parent's children are found in every school, whichever the account
    // names: brothers and sisters may sit at different schools of a group,
    // and a child who moves is found at the new school.
    if ((school && school->isEmpty()) || role_ == FamilyRole::Parent)
        school.reset();
    // A profile change that leaves user and school alone, such as a new display name, must not
    // restart a running query. With nobody signed in there is no query to expect.
    if (uid == uid_ && school == schoolId_ && (listener_.isActive() || uid.isEmpty()))
        return;
    uid_ = uid;
    schoolId_ = school;
    // The old query goes before its answers are cleared, so nothing of the previous account
    // remains under the new one.
    listener_ = {};
    answered_ = false;
    student_.reset();
    linked_.reset();
    // Without a school a student waits.
    if (!uid_.isEmpty() && (role_ == FamilyRole::Parent || schoolId_)) {
        // A failed query delivers nothing: the screens keep what they showed
        // before the first answer.
        if (role_ == FamilyRole::Student) {
            listener_ = StudentDataService::studentByUserId(
                *schoolId_, uid_, this, [this](const std::optional<FirestoreDoc> &doc) { studentArrived(doc); },
                [](const Error &) {});
        } else {
            listener_ = ParentDataService::linkedStudents(
                schoolId_, uid_, this,
                [this](const QList<LinkedChild> &children) {
                    linked_ = ParentDataService::currentChildren(children);
                    answered_ = true;
                    recompute();
                },
                [](const Error &) {});
        }
    }
    // Does not wait for the answer: until it comes, a parent reads as Waiting and a student with a
    // school as NotLinked.
    recompute();
}

void FamilySubjectSource::studentArrived(const std::optional<FirestoreDoc> &doc)
{
    answered_ = true;
    student_ = doc;
    recompute();
}

void FamilySubjectSource::recompute()
{
    FamilySubject next;
    if (role_ == FamilyRole::Student) {
        if (uid_.isEmpty() || !schoolId_) {
            next.phase = FamilySubject::Phase::Waiting;
        } else {
            next.schoolId = *schoolId_;
            // Until the lookup answers, the student reads that the account is not linked.
            next.phase = FamilySubject::Phase::NotLinked;
            // A record without a class name is still passed on, but the phase stays NotLinked.
            if (student_) {
                next.record = *student_;
                if (const std::optional<QString> cls = student_->str(QStringLiteral("className"))) {
                    next.className = *cls;
                    next.phase = FamilySubject::Phase::Ready;
                }
            }
        }
    } else if (uid_.isEmpty() || !answered_ || !linked_) {
        next.phase = FamilySubject::Phase::Waiting;
    } else {
        // Filtered before the choice below, so a remembered selection cannot bring back a child
        // who is not accessible.
        for (const LinkedChild &child : std::as_const(*linked_)) {
            if (ParentDataService::isChildAccessible(child))
                next.children.append(child);
        }
        next.child = ParentDataService::activeChild(next.children, selectedChildIdProvider().value());
        if (!next.child) {
            next.phase = FamilySubject::Phase::NoChild;
        } else {
            // Taken from the child, not the account, since two children may be at different
            // schools.
            next.schoolId = next.child->schoolId();
            next.record = next.child->doc();
            if (const std::optional<QString> cls = next.child->className()) {
                next.className = *cls;
                next.phase = FamilySubject::Phase::Ready;
            } else {
                next.phase = FamilySubject::Phase::NotLinked;
            }
        }
    }
    // Stored before the signal, so that receivers calling subject() read the new value.
    subject_ = next;
    emit changed();
}

}  // namespace lorvane
