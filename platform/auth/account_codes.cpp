/*
 * Makes, mails, checks and spends password reset tokens. A token is a selector, which finds its
 * row in reset_tokens, and a secret, of which the row keeps only a hash. Callers of
 * issueResetToken, checkResetToken and pageLink hold the store's mutex; mailResetLink takes it
 * itself. Checking alone spends nothing, so accountForCode can name the account first and
 * confirmPasswordReset can use the same token afterwards.
 */
#include "platform/auth/internal/identity_private.h"
#include "platform/core/futures.h"

#include "platform/core/mail.h"

#include <QUrlQuery>

namespace lorvane::auth {

// The plain token exists only in the return value and cannot be read back from the store. The
// delete and the insert are committed together, so a new token takes the place of the old one in
// one step.
QString IdentityService::Private::issueResetToken(const QString &uid, qint64 lifetimeMs)
{
    const internal::SplitToken token = internal::newToken();
    Transaction tx(db);
    // Only the newest reset token of an account is valid.
    Statement drop(db, "DELETE FROM reset_tokens WHERE uid = ?1 OR expires_at <= ?2");
    // Expired tokens of other accounts go as well, which keeps the table from growing.
    drop.bind(1, uid).bind(2, nowMs()).run();
    Statement add(db, "INSERT INTO reset_tokens (selector, uid, secret_hash, expires_at) VALUES (?1, ?2, ?3, ?4)");
    add.bind(1, token.selector)
        .bind(2, uid)
        .bind(3, internal::secretHash(token.secret))
        .bind(4, nowMs() + lifetimeMs)
        .run();
    tx.commit();
    return token.text();
}

// A text that did not parse, an unknown selector and a wrong secret all go through the same query,
// hash and comparison and end in the same error, so neither the answer nor the work done tells
// them apart. The row stays; deleting it is up to the caller.
QString IdentityService::Private::checkResetToken(const std::optional<internal::SplitToken> &token)
{
    static const QByteArray noSecret = internal::secretHash(QByteArray("-"));
    Statement q(db, "SELECT uid, secret_hash, expires_at FROM reset_tokens WHERE selector = ?1");
    q.bind(1, token ? token->selector : QStringLiteral("-"));
    const bool found = q.step();
    const QByteArray presented = internal::secretHash(token ? token->secret : QByteArray("+"));
    const bool matches = internal::sameHash(found ? q.blob(1) : noSecret, presented);
    if (!found || !matches || !token)
        throw invalidResetToken();
    // Tested after the secret, so only someone holding the genuine token learns that it has
    // expired.
    if (q.integer(2) <= nowMs())
        throw err(errc::ExpiredActionCode, QStringLiteral("The password reset code has expired."));
    return q.text(0);
}

QUrl IdentityService::Private::pageLink(const QString &token) const
{
    if (!accountPageUrl.isValid() || accountPageUrl.isEmpty())
        return {};
    QUrl link = accountPageUrl;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("code"), token);
    // Replaces a query that the configured address may already have; the link carries the code
    // alone.
    link.setQuery(query);
    return link;
}

void IdentityService::Private::mailResetLink(const QString &uid)
{
    AccountInfo account;
    QUrl link;
    {
        // The lock ends with this block, before the mail is handed over, so a slow mail sink does
        // not hold up the store. The account is looked up again because it may have been deleted
        // since the request was decided.
        std::lock_guard lock(mutex);
        const auto found = byUid(uid);
        if (!found)
            return;
        account = *found;
        link = pageLink(issueResetToken(uid, kResetCodeLifetimeMs));
    }
    const QString greeting = account.displayName.trimmed().isEmpty()
                                 ? QStringLiteral("Hello,")
                                 : QStringLiteral("Hello %1,").arg(account.displayName.trimmed());
    OutgoingMail mail;
    mail.to = account.email;
    mail.subject = QStringLiteral("Reset your Lorvane password");
    mail.text = greeting
                + QStringLiteral("\n\nWe were asked to reset the password of your Lorvane account %1.\n\n"
                                 "Open this link to choose a new password:\n\n    %2\n\n"
                                 "The link works once and expires in one hour.\n\n"
                                 "If you did not expect this, ignore this e-mail; your password stays as it is.\n")
                      .arg(account.email, link.toString(QUrl::FullyEncoded));
    options.mailSink(mail);
}

Error IdentityService::Private::invalidResetToken()
{
    return err(errc::InvalidActionCode,
               QStringLiteral("The password reset code is invalid or has already been used."));
}

QFuture<MailDelivery> IdentityService::sendPasswordResetEmail(const QString &email)
{
    QString caller;
    {
        // Released before the call below, which locks the same mutex.
        std::lock_guard lock(d->mutex);
        caller = d->currentUid;
    }
    return sendPasswordResetEmailFor(caller, email);
}

QFuture<MailDelivery> IdentityService::sendPasswordResetEmailFor(const QString &callerUid, const QString &email)
{
    // This test and the next depend only on the text of the address and the setup, so failing here
    // reveals nothing about accounts.
    if (!isValidEmail(email))
        return failed<MailDelivery>(invalidEmail());
    if (!d->options.mailSink)
        return failed<MailDelivery>(Error(lorvane::errc::Unavailable,
                                          QStringLiteral("Password reset e-mails cannot be sent: no mail service is set up.")));
    // An address without a usable account is answered as one with: the answer
    // says nothing about who has an account.
    QString target;
    {
        std::lock_guard lock(d->mutex);
        const auto found = d->byEmail(email);
        if (found && !found->pending && !found->disabled)
            target = found->uid;
    }
    QFuture<ResetMailDecision> decided;
    // Without a policy everyone may ask; with one, a caller who is not signed in is refused
    // without asking it. The policy may be given an empty target, which stands for an address with
    // no usable account.
    if (!d->options.resetMailPolicy)
        decided = QtFuture::makeReadyFuture(ResetMailDecision::Send);
    else if (callerUid.isEmpty())
        decided = QtFuture::makeReadyFuture(ResetMailDecision::Refuse);
    else
        decided = d->options.resetMailPolicy(callerUid, target);
    // Mailed from a worker: the policy's answer may arrive on the store's thread.
    return decided.then(&lorvane::workPool(), [d = d, target](ResetMailDecision decision) {
        if (decision == ResetMailDecision::Refuse)
            throw Error(lorvane::errc::PermissionDenied,
                        QStringLiteral("Only the school's administrator or the platform operator can ask for "
                                       "another account's password reset."));
        // With an empty target nothing is mailed, yet the delivery returned below is the same as
        // for a real account.
        if (decision == ResetMailDecision::Send && !target.isEmpty())
            d->mailResetLink(target);
        return d->options.mailQueuedOnly ? MailDelivery::QueuedOnly : MailDelivery::Sending;
    });
}

QString IdentityService::accountForCode(const QString &token)
{
    const auto parsed = internal::SplitToken::parse(token.trimmed());
    std::lock_guard lock(d->mutex);
    const QString uid = d->checkResetToken(parsed);
    const auto account = d->byUid(uid);
    if (!account || account->disabled)
        throw Private::invalidResetToken();
    return account->email;
}

QFuture<void> IdentityService::confirmPasswordReset(const QString &token, const QString &newPassword)
{
    // Refused before the token is looked at, so a password that is too short does not use it up.
    if (newPassword.size() < MinPasswordLength)
        return failed<void>(weakPassword());
    const auto parsed = internal::SplitToken::parse(token.trimmed());
    return lorvane::runInPool([d = d, parsed, newPassword] {
        // Hashed before the code is looked at, so a known and an unknown code
        // cost the same time.
        const QByteArray hash = internal::hashPassword(newPassword, d->limits);
        std::lock_guard lock(d->mutex);
        Transaction tx(d->db);
        // Checked and used up in one step, so a token works only once even
        // when two resets race.
        const QString uid = d->checkResetToken(parsed);
        Statement use(d->db, "DELETE FROM reset_tokens WHERE selector = ?1");
        // parsed holds a value here, because checkResetToken throws for a text that did not parse.
        use.bind(1, parsed->selector).run();
        // Another process on the same store may have deleted the row between the check and this
        // delete; then no row is changed and this reset gives up.
        if (d->db.changes() != 1)
            throw Private::invalidResetToken();
        const auto account = d->byUid(uid);
        if (!account)
            throw userNotFound();
        if (account->disabled)
            throw userDisabled();
        d->storePassword(uid, hash);
        // The code arrived by e-mail, which proves the address.
        Statement verify(d->db, "UPDATE accounts SET email_verified = 1 WHERE uid = ?1");
        verify.bind(1, uid).run();
        d->revokeOtherSessions(uid);
        d->clearAllAttempts(emailKey(account->email));
        tx.commit();
    });
}

// Hands the token to the caller instead of mailing it. An unknown uid throws here directly, not
// through a future, and leaves no token without an account behind.
QString IdentityService::issuePasswordResetToken(const QString &uid, qint64 lifetimeMs)
{
    std::lock_guard lock(d->mutex);
    if (!d->byUid(uid))
        throw noAccountWithId();
    return d->issueResetToken(uid, lifetimeMs);
}

QUrl IdentityService::accountPageLink(const QString &token) const
{
    std::lock_guard lock(d->mutex);
    return d->pageLink(token);
}

void IdentityService::setAccountPageUrl(const QUrl &url)
{
    std::lock_guard lock(d->mutex);
    d->accountPageUrl = url;
}

}  // namespace lorvane::auth
