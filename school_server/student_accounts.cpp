/*
 * Ties a student record to a sign-in account, making the account first when the address has none.
 * An existing account needs one transaction that checks and links it. A new one takes three steps:
 * look the student up, create the account at the identity service, then write the user record, the
 * link and the mail in one transaction. The account is created outside that transaction, so a
 * failed write is followed by deleting it again. Shared pointers carry the student, the result and
 * the error from step to step.
 */
#include "school_server/student_accounts.h"

#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "platform/core/mail.h"
#include "records/school_records.h"
#include "school_server/school_accounts.h"
#include "school_server/server_runtime.h"

namespace lorvane::server {

namespace f = records::field;
namespace c = records::collection;
namespace v = records::value;
using cloud::DocumentPath;
using cloud::Query;
using cloud::Value;
using cloud::ValueMap;

namespace {

// A missing field or one that isn't a string reads as empty, so comparing a role or school with it
// fails instead of throwing. The text isn't trimmed.
QString studentText(const ValueMap &data, const QString &field)
{
    const Value value = data.value(field);
    return value.isString() ? value.toString() : QString();
}

struct Found {
    DocumentPath path;
    QString name;
};

// The one student of the school with the admission number.
Found findStudent(cloud::Transaction &tx, const QString &schoolId, const QString &admissionNumber)
{
    if (!tx.get(DocumentPath({c::schools, schoolId})).exists)
        throw Error(errc::NotFound, QStringLiteral("There is no school with the id %1.").arg(schoolId));
    // Asks for every match, not just the first, so that a number used twice is noticed below.
    const QList<cloud::DocumentSnapshot> students =
        tx.get(Query::collection(records::schoolCollection(schoolId, c::students))
                   .whereEqualTo(f::admissionNumber, admissionNumber))
            .documents;
    if (students.isEmpty())
        throw Error(errc::NotFound,
                    QStringLiteral("No student of school %1 has the admission number %2.").arg(schoolId, admissionNumber));
    // Linking either one could give a pupil another's records, so nothing is chosen. Two students
    // numbered 17 in school a give "2 students of school a have the admission number 17".
    if (students.size() > 1)
        throw Error(errc::FailedPrecondition,
                    QStringLiteral("%1 students of school %2 have the admission number %3; give each its own number "
                                   "first.")
                        .arg(students.size())
                        .arg(schoolId, admissionNumber));
    const ValueMap &data = students.first().data;
    // Trimming removes the joining space when one name is missing: "Ada" without a last name gives
    // "Ada", and no names at all give an empty string.
    return {students.first().path, (studentText(data, f::firstName) + QLatin1Char(' ') + studentText(data, f::lastName)).trimmed()};
}

// Refuses when another student of the school already names the account.
void requireUnlinkedElsewhere(cloud::Transaction &tx, const QString &schoolId, const QString &uid,
                              const DocumentPath &student)
{
    const QList<cloud::DocumentSnapshot> linked =
        tx.get(Query::collection(records::schoolCollection(schoolId, c::students)).whereEqualTo(f::userId, uid))
            .documents;
    for (const cloud::DocumentSnapshot &other : linked) {
        // A match on the student being linked is no conflict, so linking the same pair again
        // passes.
        if (other.path != student)
            throw Error(errc::FailedPrecondition,
                        QStringLiteral("This account is already linked to another student of the school."));
    }
}

// Who the audit log names for a link made on the server's command line.
const QString kToolName = QStringLiteral("lorvane-admin");

}  // namespace

QFuture<StudentAccountLink> linkStudentAccount(ServerRuntime &runtime, const QString &schoolId,
                                               const QString &admissionNumber, const QString &email)
{
    const QString school = schoolId.trimmed();
    const QString number = admissionNumber.trimmed();
    const QString address = email.trimmed();
    // Blank input comes back as a failed future, like the later errors, and is caught before any
    // lookup.
    if (school.isEmpty() || number.isEmpty() || address.isEmpty())
        return failedFuture<StudentAccountLink>(
            Error(errc::InvalidArgument, QStringLiteral("A school, an admission number and an e-mail address are required.")));
    // Filled inside a transaction and read by the continuation after it, so it has to outlive this
    // call.
    auto result = std::make_shared<StudentAccountLink>();

    if (const std::optional<auth::AccountInfo> existing = runtime.identity().accountByEmail(address)) {
        const QString uid = existing->uid;
        return runtime.serverAs(kToolName)
            ->runTransaction([school, number, uid, result](cloud::Transaction &tx) {
                // The user record is read in the same transaction that writes the link, so role
                // and school are judged on the data the link rests on.
                const cloud::DocumentSnapshot user = tx.get(DocumentPath({c::users, uid}));
                // Only a student account of this school is taken: an address of a
                // parent or of staff must not be handed a child's records.
                if (!user.exists || studentText(user.data, f::role) != v::roleStudent || studentText(user.data, f::schoolId) != school)
                    throw Error(errc::PermissionDenied,
                                QStringLiteral("The e-mail address belongs to an account of another role or school."));
                const Found student = findStudent(tx, school, number);
                // Both checks throw before the update, so a refused link leaves the student's
                // record as it was.
                requireUnlinkedElsewhere(tx, school, uid, student.path);
                tx.update(student.path, {{f::userId, uid}});
                *result = {uid, student.path.id(), student.name, false};
            })
            .then([result] { return *result; });
    }

    // The student is looked up first, so that a wrong number makes no account.
    auto found = std::make_shared<Found>();
    // This transaction only reads, so it runs without the tool's name for the audit log.
    return runtime.server()
        ->runTransaction([school, number, found](cloud::Transaction &tx) { *found = findStudent(tx, school, number); })
        .then(&runtime,
              [&runtime, address, found] {
                  // The name found in the first step goes into the account, which is why `found`
                  // is shared between the two continuations.
                  return runtime.identity().createAccountWithoutPassword(address, found->name);
              })
        .unwrap()
        .then(&runtime,
              [&runtime, school, number, address, result](const QString &uid) {
                  // Made before the transaction starts and copied into it, since the mail text
                  // needs the link.
                  const QString link = newAccountLink(runtime.identity(), uid);
                  MailOutbox *outbox = &runtime.mailOutbox();
                  // Keeps the transaction's error while the account is being deleted, so that the
                  // caller gets the real cause and not the outcome of the clean-up.
                  auto failure = std::make_shared<Error>();
                  return runtime.serverAs(kToolName)
                      ->runTransaction([school, number, address, uid, link, outbox, result](cloud::Transaction &tx) {
                          // Looked up again because the student may have been changed, removed or
                          // linked since the first transaction; the earlier result served only to
                          // allow the account and name it.
                          const Found student = findStudent(tx, school, number);
                          requireUnlinkedElsewhere(tx, school, uid, student.path);
                          // Role and school are the two fields the existing-account branch
                          // compares, so a later call with this address can pass its check.
                          tx.set(DocumentPath({c::users, uid}), {{f::role, v::roleStudent},
                                                                   {f::schoolId, school},
                                                                   {f::email, address},
                                                                   {f::displayName, student.name},
                                                                   {f::active, true},
                                                                   {f::waitsForOwner, true},
                                                                   {f::createdAt, Value::serverTimestamp()}});
                          tx.update(student.path, {{f::userId, uid}});
                          OutgoingMail mail;
                          mail.to = address;
                          mail.subject = QStringLiteral("Set your Lorvane password");
                          mail.text = accountOpenedMailText(
                              student.name,
                              QStringLiteral("Your school has opened a Lorvane student account for %1.").arg(address),
                              link);
                          // Queued through the same transaction as the record and the link, so the
                          // mail depends on both being written.
                          outbox->enqueue(tx, mail);
                          *result = {uid, student.path.id(), student.name, true};
                      })
                      .then([] { return true; })
                      .onFailed([failure](const Error &error) {
                          *failure = error;
                          // Turns the failure into a plain value, so the next step runs in either
                          // case and can choose between result and clean-up.
                          return false;
                      })
                      .then(&runtime, [&runtime, uid, failure, result](bool written) -> QFuture<StudentAccountLink> {
                          // On failure the deletion's own error is swallowed and the stored one is
                          // thrown, so the future fails with it whether or not the account could
                          // be deleted.
                          if (written)
                              return QtFuture::makeReadyFuture(*result);
                          // Without its record and link the account could sign in to
                          // nothing, yet it would hold the address.
                          return runtime.identity()
                              .deleteAccount(uid)
                              .onFailed([](const Error &) {})
                              .then([failure]() -> StudentAccountLink { throw *failure; });
                      })
                      .unwrap();
              })
        .unwrap();
}

}  // namespace lorvane::server
