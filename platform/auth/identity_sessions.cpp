/*
 * Keeps two kinds of sign-in session in one table: the local one of this process, mirrored in
 * currentUid, currentSessionId and an optional file, and refresh sessions handed to a caller and
 * renewed by token. A token splits into a selector, which finds the row, and a secret, of which
 * the table holds just the hash. startSession() and restoreSession() set up the local session and
 * endSession() clears it. The Private methods take no lock themselves, while the IdentityService
 * methods lock d->mutex before they touch the database.
 */
#include "platform/auth/internal/identity_private.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lorvane::auth {

void IdentityService::Private::revokeOtherSessions(const QString &uid)
{
    // The selector condition spares the local session when it belongs to uid, so that person stays
    // signed in here.
    Statement q(db, "DELETE FROM sessions WHERE uid = ?1 AND selector <> ?2");
    q.bind(1, uid).bind(2, currentUid == uid ? currentSessionId : QString()).run();
}

AccountInfo IdentityService::Private::startSession(const QString &uid)
{
    const internal::SplitToken token = internal::newToken();
    {
        Transaction tx(db);
        // Replacing the previous local session inside the same transaction means that a failed
        // sign-in keeps its row, and a successful one leaves no stray row behind.
        if (!currentSessionId.isEmpty()) {
            Statement drop(db, "DELETE FROM sessions WHERE selector = ?1");
            drop.bind(1, currentSessionId).run();
        }
        Statement add(db, "INSERT INTO sessions (selector, uid, secret_hash, created_at) VALUES (?1, ?2, ?3, ?4)");
        add.bind(1, token.selector).bind(2, uid).bind(3, internal::secretHash(token.secret)).bind(4, nowMs()).run();
        Statement touch(db, "UPDATE accounts SET last_sign_in_at = ?2 WHERE uid = ?1");
        touch.bind(1, uid).bind(2, nowMs()).run();
        tx.commit();
    }
    // Set only after the commit: if a statement threw, these fields would still describe the
    // earlier session, whose row the rollback keeps.
    currentUid = uid;
    currentSessionId = token.selector;
    lastAuthMs = nowMs();
    saveSessionFile(token.text());
    return *byUid(uid);
}

bool IdentityService::Private::endSession()
{
    if (currentUid.isEmpty())
        return false;
    // The row goes first, while currentSessionId still names it; if that throws, the fields and
    // the file stay as they were.
    Statement drop(db, "DELETE FROM sessions WHERE selector = ?1");
    drop.bind(1, currentSessionId).run();
    currentUid.clear();
    currentSessionId.clear();
    lastAuthMs = 0;
    removeSessionFile();
    return true;
}

void IdentityService::Private::saveSessionFile(const QString &token)
{
    if (options.sessionFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(options.sessionFile).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure
    // part-way leaves the previous session file whole.
    QSaveFile file(options.sessionFile);
    // Restrict the temporary file before the token is written into it.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(OwnerOnly)
        || file.write(token.toLatin1()) < 0 || !file.commit()) {
        // The sign-in itself stands; only its survival across a restart is lost.
        qWarning("Identity service: the signed-in session could not be saved: %s",
                 qPrintable(file.errorString()));
    }
}

void IdentityService::Private::removeSessionFile()
{
    if (!options.sessionFile.isEmpty())
        QFile::remove(options.sessionFile);
}

void IdentityService::Private::restoreSession()
{
    if (options.sessionFile.isEmpty())
        return;
    QFile file(options.sessionFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A session file from before it was kept private.
    file.setPermissions(OwnerOnly);
    const auto token = internal::SplitToken::parse(QString::fromLatin1(file.readAll().trimmed()));
    // Closed before removeSessionFile() can run below, because Windows refuses to delete a file
    // that is still open.
    file.close();
    if (token) {
        Statement q(db, "SELECT uid, secret_hash FROM sessions WHERE selector = ?1");
        q.bind(1, token->selector);
        if (q.step() && internal::sameHash(q.blob(1), internal::secretHash(token->secret))) {
            const QString uid = q.text(0);
            const auto account = byUid(uid);
            if (account && !account->disabled) {
                currentUid = uid;
                currentSessionId = token->selector;
                lastAuthMs = 0;
                return;
            }
        }
    }
    // A revoked, forged or orphaned token: forget it.
    removeSessionFile();
}

void IdentityService::signOut()
{
    bool changed = false;
    {
        std::lock_guard lock(d->mutex);
        changed = d->endSession();
    }
    // Sent after the block has released the mutex, so that whatever reacts to it can call locking
    // methods.
    if (changed)
        d->notifyAuthStateChanged();
}

RefreshSession IdentityService::openSession(const QString &uid)
{
    std::lock_guard lock(d->mutex);
    const auto account = d->byUid(uid);
    if (!account || account->pending)
        throw noAccountWithId();
    if (account->disabled)
        throw userDisabled();
    const internal::SplitToken token = internal::newToken();
    Statement add(d->db, R"(INSERT INTO sessions (selector, uid, secret_hash, created_at, proved_at)
                            VALUES (?1, ?2, ?3, ?4, ?4))");
    add.bind(1, token.selector).bind(2, uid).bind(3, internal::secretHash(token.secret)).bind(4, nowMs()).run();
    return RefreshSession{uid, token.selector, token.text()};
}

RefreshSession IdentityService::redeemSession(const QString &token)
{
    const auto presented = internal::SplitToken::parse(token.trimmed());
    if (!presented)
        throw sessionEnded();
    std::lock_guard lock(d->mutex);
    Transaction tx(d->db);
    Statement q(d->db, "SELECT uid, secret_hash FROM sessions WHERE selector = ?1");
    q.bind(1, presented->selector);
    if (!q.step())
        throw sessionEnded();
    const QString uid = q.text(0);
    const QByteArray storedHash = q.blob(1);
    // Commits before the callers throw; otherwise Transaction's destructor would roll the deletion
    // back and the session would survive. Unlike the Private method of the same name, it leaves
    // the local session's fields alone.
    const auto endSession = [&] {
        Statement drop(d->db, "DELETE FROM sessions WHERE selector = ?1");
        drop.bind(1, presented->selector).run();
        tx.commit();
    };
    // The session's selector with a secret that is no longer its own: a token
    // that was already spent is being used again, by its owner or by whoever
    // copied it. Neither copy is trusted from here on.
    if (!internal::sameHash(storedHash, internal::secretHash(presented->secret))) {
        endSession();
        throw sessionEnded();
    }
    const auto account = d->byUid(uid);
    if (!account || account->disabled || account->pending) {
        endSession();
        throw sessionEnded();
    }
    // Only the secret changes, so the session id the caller knows stays valid for sessionActive()
    // and revokeSession(). After secret A is swapped for B, presenting A again fails the hash
    // check above and deletes the row, which ends B too.
    const internal::SplitToken next{presented->selector, internal::newToken().secret};
    // Compared again in the update, so that of two replicas redeeming one token
    // at once only one succeeds.
    Statement rotate(d->db, "UPDATE sessions SET secret_hash = ?2 WHERE selector = ?1 AND secret_hash = ?3");
    rotate.bind(1, next.selector).bind(2, internal::secretHash(next.secret)).bind(3, storedHash).run();
    // Zero rows means the hash changed after it was read; throwing without a commit leaves the
    // other redeemer's row untouched.
    if (d->db.changes() != 1)
        throw sessionEnded();
    tx.commit();
    return RefreshSession{uid, next.selector, next.text()};
}

bool IdentityService::sessionActive(const QString &sessionId, const QString &uid) const
{
    std::lock_guard lock(d->mutex);
    Statement q(d->db, "SELECT uid FROM sessions WHERE selector = ?1");
    q.bind(1, sessionId);
    // An empty uid asks only whether the session exists; otherwise it must also belong to that
    // account.
    return q.step() && (uid.isEmpty() || q.text(0) == uid);
}

void IdentityService::revokeSession(const QString &sessionId)
{
    std::lock_guard lock(d->mutex);
    Statement drop(d->db, "DELETE FROM sessions WHERE selector = ?1");
    drop.bind(1, sessionId).run();
}

void IdentityService::revokeSessions(const QString &uid)
{
    std::lock_guard lock(d->mutex);
    Statement drop(d->db, "DELETE FROM sessions WHERE uid = ?1");
    drop.bind(1, uid).run();
}

}  // namespace lorvane::auth
