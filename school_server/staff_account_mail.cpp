#include "school_server/staff_account_mail.h"

#include "platform/core/error.h"
#include "records/school_records.h"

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
    triggers.onWrite(QStringLiteral("%1/{uid}").arg(c::users), [&identity, &outbox](const TriggerEvent &event,
                                                                                    cloud::Transaction &tx) {
        if (event.kind() != TriggerEvent::Kind::Created || staffText(*event.after, f::staffProfileId).isEmpty())
            return;
        const QString uid = event.params.value(QStringLiteral("uid"));
        const auto account = identity.accountByUid(uid);
        if (!account || account->email.isEmpty())
            return;
        QString token;
        try {
            token = identity.issuePasswordResetToken(uid);
        } catch (const Error &e) {
            qCWarning(lcStaffMail) << "No password code for a new staff account:" << e.message();
            return;
        }
        const QString name = staffText(*event.after, f::displayName);
        OutgoingMail mail;
        mail.to = account->email;
        mail.subject = QStringLiteral("Set your Lorvane password");
        const QString greeting =
            name.isEmpty() || name == QStringLiteral("—") ? QStringLiteral("Hello,") : QStringLiteral("Hello %1,").arg(name);
        mail.text = greeting
                    + QStringLiteral("\n\nYour school has opened a Lorvane staff account for %1.\n\n"
                                     "Your code to set a password:\n\n    %2\n\n"
                                     "Choose \"Forgot password\" in Lorvane, enter this code and pick your password. "
                                     "Until then the temporary password your school gave you works. The code works "
                                     "once and expires in one hour; ask for a new one there when it has expired.\n")
                          .arg(account->email, token);
        outbox.enqueue(tx, mail);
    });
}

}  // namespace lorvane::server
