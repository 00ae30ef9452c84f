/*
 * Queues a mail with a password link when a staff sign-in account gets its user record. One
 * trigger on the users collection does the work: it filters for new records that name a staff
 * profile, takes the address from the identity service and hands the mail to the outbox within the
 * trigger's transaction. Where the address or the link can't be had, it returns without queuing
 * anything.
 */
#include "school_server/staff_account_mail.h"

#include "platform/core/error.h"
#include "records/school_records.h"
#include "school_server/school_accounts.h"

#include <QLoggingCategory>

namespace lorvane::server {

namespace {

Q_LOGGING_CATEGORY(lcStaffMail, "lorvane.server.staffmail")

namespace c = records::collection;
namespace f = records::field;

QString staffText(const cloud::ValueMap &data, const QString &key)
{
    const cloud::Value value = data.value(key);
    return value.isString() ? value.toString().trimmed() : QString();
}

}  // namespace

void registerStaffAccountMail(TriggerRegistry &triggers, auth::IdentityService &identity, MailOutbox &outbox)
{
    // The handler keeps references to both services, so they must live as long as the registry can
    // call it.
    triggers.onWrite(QStringLiteral("%1/{uid}").arg(c::users), [&identity, &outbox](const TriggerEvent &event,
                                                                                    cloud::Transaction &tx) {
        // The kind is tested first, so `event.after` is dereferenced for a created record only.
        // Later edits queue no second mail.
        if (event.kind() != TriggerEvent::Kind::Created || staffText(*event.after, f::staffProfileId).isEmpty())
            return;
        const QString uid = event.params.value(QStringLiteral("uid"));
        const auto account = identity.accountByUid(uid);
        if (!account || account->email.isEmpty())
            return;
        QString link;
        try {
            link = newAccountLink(identity, uid);
        } catch (const Error &e) {
            // The error stops here, so a missing link costs the mail but doesn't fail the trigger.
            qCWarning(lcStaffMail) << "No password link for a new staff account:" << e.message();
            return;
        }
        OutgoingMail mail;
        mail.to = account->email;
        mail.subject = QStringLiteral("Set your Lorvane password");
        mail.text = accountOpenedMailText(
            staffText(*event.after, f::displayName),
            QStringLiteral("Your school has opened a Lorvane staff account for %1.").arg(account->email), link,
            QStringLiteral("Until you choose one, the temporary password your school gave you works."));
        outbox.enqueue(tx, mail);
    });
}

}  // namespace lorvane::server
