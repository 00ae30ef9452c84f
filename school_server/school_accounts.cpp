/*
 * Turns stored user and school records into the facts that access decisions need, and prepares the
 * links and mail text sent to account owners. One stateless schema object maps raw fields to
 * AccountFacts, filling in defaults for missing or mistyped values. The reset-mail policy reads
 * the caller through that schema, and then the target only when the caller is a school
 * administrator asking about someone else. The link and mail helpers are independent of it; a link
 * has to be issued before the mail body that carries it is built.
 */
#include "school_server/school_accounts.h"

#include <QRegularExpression>

#include "records/school_records.h"

namespace lorvane::server {

namespace {

namespace c = records::collection;
namespace f = records::field;
namespace v = records::value;

// A missing field and one of another type both give an empty text, so callers must treat empty as
// "not set".
QString accountText(const cloud::ValueMap &map, const QString &field)
{
    const auto it = map.constFind(field);
    return it != map.cend() && it->isString() ? it->toString() : QString();
}

class SchoolAccountSchema final : public AccountSchema {
public:
    cloud::DocumentPath accountDoc(const QString &uid) const override { return records::topLevelDoc(c::users, uid); }
    cloud::DocumentPath schoolDoc(const QString &schoolId) const override { return records::schoolDoc(schoolId); }

    AccountFacts readAccount(const cloud::ValueMap &record) const override
    {
        AccountFacts facts;
        // A record without a textual role is a student's, as the application reads it.
        const cloud::Value role = record.value(f::role);
        facts.role = role.isString() ? role.toString() : v::roleStudent;
        facts.schoolId = accountText(record, f::schoolId);
        facts.organizationId = accountText(record, f::organizationId);
        // A missing or non-boolean `active` counts as enabled.
        const cloud::Value active = record.value(f::active);
        facts.active = active.isBool() ? active.toBool() : true;
        return facts;
    }

    // A school without a status is active.
    bool isSuspended(const cloud::ValueMap &school) const override
    {
        return accountText(school, f::status) == v::schoolSuspended;
    }

    bool isOperatorRole(const QString &role) const override { return role == v::roleSuperAdmin; }
    bool isCentralAdminRole(const QString &role) const override { return role == v::roleCentralAdmin; }
    bool isSchoolAdminRole(const QString &role) const override { return role == v::roleAdmin; }
};

}  // namespace

// The function-local static is built once, on first use, and every caller shares that instance.
std::shared_ptr<const AccountSchema> schoolAccountSchema()
{
    static const auto schema = std::make_shared<const SchoolAccountSchema>();
    return schema;
}

// The returned policy holds its own reference to the database, as do its continuations, so pending
// reads don't depend on the caller keeping it.
auth::ResetMailPolicy schoolResetMailPolicy(std::shared_ptr<cloud::Database> server)
{
    using Decision = auth::ResetMailDecision;
    return [server](const QString &callerUid, const QString &targetUid) -> QFuture<Decision> {
        // The owner is settled before any read, so even an inactive account passes here. The empty
        // check keeps two empty ids from counting as the same person.
        if (!targetUid.isEmpty() && callerUid == targetUid)
            return QtFuture::makeReadyFuture(Decision::Send);
        const auto schema = schoolAccountSchema();
        return server->get(schema->accountDoc(callerUid))
            .then([server, schema, targetUid](const cloud::DocumentSnapshot &callerRecord) -> QFuture<Decision> {
                if (!callerRecord.exists)
                    return QtFuture::makeReadyFuture(Decision::Refuse);
                const AccountFacts caller = schema->readAccount(callerRecord.data);
                // An administrator without a school must not qualify: an empty school would equal
                // that of every target that has none.
                const bool admin = schema->isSchoolAdminRole(caller.role) && !caller.schoolId.isEmpty();
                if (!caller.active || (!admin && !schema->isOperatorRole(caller.role)))
                    return QtFuture::makeReadyFuture(Decision::Refuse);
                // This comes after the caller check, so an unprivileged caller is refused even for
                // an address without an account.
                if (targetUid.isEmpty())
                    return QtFuture::makeReadyFuture(Decision::AnswerOnly);
                if (schema->isOperatorRole(caller.role))
                    return QtFuture::makeReadyFuture(Decision::Send);
                return server->get(schema->accountDoc(targetUid))
                    .then([schema, school = caller.schoolId](const cloud::DocumentSnapshot &target) {
                        return target.exists && schema->readAccount(target.data).schoolId == school
                                   ? Decision::Send
                                   : Decision::AnswerOnly;
                    });
            })
            .unwrap();
    };
}

QString newAccountLink(auth::IdentityService &identity, const QString &uid)
{
    const QString token = identity.issuePasswordResetToken(uid, auth::kNewAccountCodeLifetimeMs);
    return identity.accountPageLink(token).toString(QUrl::FullyEncoded);
}

// Length is counted in UTF-16 units after runs of blanks are collapsed. A full stop directly
// before two letters is rejected: "J. Smith" and "J.R. Smith" pass, "J.Smith" gives an empty text.
QString plainName(const QString &name)
{
    const QString trimmed = name.simplified();
    if (trimmed.size() > 60)
        return {};
    for (const QChar ch : trimmed) {
        if (!ch.isLetter() && !ch.isMark() && ch != QLatin1Char(' ') && ch != QLatin1Char('\'')
            && ch != QLatin1Char('-') && ch != QLatin1Char('.') && ch != QChar(0x2019))
            return {};
    }
    // "www.example.com" is letters and full stops.
    if (trimmed.contains(QLatin1String("www."), Qt::CaseInsensitive)
        || QRegularExpression(QStringLiteral("\\.\\p{L}{2,}")).match(trimmed).hasMatch())
        return {};
    return trimmed;
}

QString accountOpenedMailText(const QString &name, const QString &opened, const QString &link, const QString &afterLink)
{
    const QString plain = plainName(name);
    const QString greeting = plain.isEmpty() ? QStringLiteral("Hello,") : QStringLiteral("Hello %1,").arg(plain);
    // Only the literal goes through arg(), and only once, so percent signs in the link, `opened`
    // or `afterLink` stay as they are. The "7 days" is fixed text and must be kept in step with
    // kNewAccountCodeLifetimeMs.
    return greeting + QStringLiteral("\n\n") + opened
           + QStringLiteral("\n\nOpen this link to choose your password:\n\n    %1\n\n"
                            "The link works once and expires in 7 days. If it has expired, ask your school's "
                            "administrator to send you a new one.\n")
                 .arg(link)
           + (afterLink.isEmpty() ? QString() : QStringLiteral("\n") + afterLink + QStringLiteral("\n"));
}

}  // namespace lorvane::server
