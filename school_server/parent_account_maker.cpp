#include "school_server/parent_account_maker.h"

#include "platform/core/clock.h"
#include "records/school_records.h"
#include "school_server/student_parents.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSet>
#include <QThread>
#include <QTimer>

namespace lorvane::server {

namespace c = records::collection;
namespace f = records::field;

using cloud::CollectionPath;
using cloud::DocumentPath;
using cloud::Query;
using cloud::Value;
using cloud::ValueMap;

namespace {

// The duties' category: the accounts are made for them.
Q_LOGGING_CATEGORY(lcParentAccounts, "lorvane.server.duties")

QString pendingText(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

const QString kHeldOn = QStringLiteral("heldOn");
const QString kBooked = QStringLiteral("booked");

QString today()
{
    return ParentAccountMaker::allowanceDay();
}

}  // namespace

DocumentPath ParentAccountMaker::pendingDoc(const QString &schoolId, const QString &email)
{
    const QByteArray key = (schoolId + QLatin1Char('\n') + email.toLower()).toUtf8();
    return CollectionPath::root(c::pendingParentAccounts)
        .doc(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()));
}

QString ParentAccountMaker::parentNameFor(const ValueMap &student, const QString &email)
{
    for (const ValueMap &parent : parentMaps(student)) {
        const QString name = pendingText(parent, f::name).trimmed();
        if (!name.isEmpty() && pendingText(parent, f::email).trimmed().compare(email.trimmed(), Qt::CaseInsensitive) == 0)
            return name;
    }
    return {};
}

ValueMap ParentAccountMaker::pendingFields(const QString &schoolId, const QString &email, const QString &name,
                                           const cloud::ValueList &studentIds)
{
    return {{f::schoolId, schoolId},
            {f::email, email},
            {f::name, name},
            {f::studentIds, studentIds},
            {f::createdAt, Value::serverTimestamp()}};
}

QString ParentAccountMaker::allowanceDay()
{
    return lorvane::clock().now().toUTC().date().toString(Qt::ISODate);
}

qint64 ParentAccountMaker::dailyAllowance(const ValueMap &school, int perSchoolPerDay, bool needsOperatorConfirmation)
{
    if (needsOperatorConfirmation && school.value(f::smsConfirmed) != Value(true))
        return kUnconfirmedPerDay;
    if (perSchoolPerDay > 0)
        return perSchoolPerDay;
    const Value students = school.value(f::studentCount);
    return std::max(2 * (students.isInteger() ? students.toInteger() : 0), kUnconfirmedPerDay);
}

class ParentAccountMaker::Worker : public QObject {
public:
    static constexpr int kWindow = 32;

    Worker(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity, int perDay, bool needsConfirmation)
        : server_(std::move(server)), identity_(identity), perDay_(perDay), needsConfirmation_(needsConfirmation)
    {
    }

    void start()
    {
        // The oldest few only: an import may leave thousands pending, and each
        // one made changes what the query holds.
        listener_ = server_->listen(
            Query::collection(CollectionPath::root(c::pendingParentAccounts))
                .orderBy(f::createdAt)
                .limit(kWindow),
            this,
            [this](const cloud::QuerySnapshot &snapshot) {
                items_ = snapshot.documents;
                if (!busy_)
                    next();
            },
            [](const lorvane::Error &error) {
                qCWarning(lcParentAccounts).noquote() << "Pending parent accounts cannot be followed:" << error.code();
            });
    }

private:
    void next()
    {
        busy_ = false;
        const QString day = today();
        bool held = false;
        for (const cloud::DocumentSnapshot &item : std::as_const(items_)) {
            if (!pendingText(item.data, f::uid).isEmpty() || given_.contains(item.id()))
                continue;
            if (pendingText(item.data, kHeldOn) == day) {
                held = true;
                continue;
            }
            busy_ = true;
            make(item);
            return;
        }
        if (held)
            wakeTomorrow();
    }

    // Looks again once the day's allowances are renewed.
    void wakeTomorrow()
    {
        if (wakeScheduled_)
            return;
        wakeScheduled_ = true;
        const QDateTime now = lorvane::clock().now().toUTC();
        const QDateTime midnight(now.date().addDays(1), QTime(0, 0), Qt::UTC);
        QTimer::singleShot(std::max<qint64>(1000, now.msecsTo(midnight) + 1000), this, [this] {
            wakeScheduled_ = false;
            if (!busy_)
                next();
        });
    }

    // Books one of the school's new accounts for today, or marks the pending
    // account held till tomorrow. True when booked.
    // `making`: the maker makes the account itself (else the address has one
    // already, which is none of this maker's own after a crash).
    QFuture<bool> reserve(const DocumentPath &path, const QString &school, bool making)
    {
        const QString day = today();
        auto booked = std::make_shared<bool>(false);
        const int perDay = perDay_;
        const bool needsConfirmation = needsConfirmation_;
        return server_
            ->runTransaction([path, school, day, booked, perDay, needsConfirmation, making](cloud::Transaction &tx) {
                *booked = false;
                const cloud::DocumentSnapshot schoolDoc = tx.get(DocumentPath({c::schools, school}));
                const DocumentPath counter({c::accountMailDailyCounts, school + QLatin1Char('_') + day});
                const cloud::DocumentSnapshot stored = tx.get(counter);
                const qint64 limit = ParentAccountMaker::dailyAllowance(schoolDoc.data, perDay, needsConfirmation);
                const Value sent = stored.data.value(QStringLiteral("count"));
                const qint64 count = sent.isInteger() ? sent.toInteger() : 0;
                if (count >= limit) {
                    // To the back of the queue, so that other schools' accounts go on.
                    tx.update(path, {{kHeldOn, day}, {f::createdAt, Value::serverTimestamp()}});
                    return;
                }
                tx.set(counter, {{f::schoolId, school}, {QStringLiteral("day"), day}, {QStringLiteral("count"), count + 1}});
                tx.update(path, {{making ? f::creating : kBooked, true}, {kHeldOn, Value::deleteField()}});
                *booked = true;
            })
            .then([booked] { return *booked; });
    }

    void make(const cloud::DocumentSnapshot &item)
    {
        const DocumentPath path = item.path;
        const QString email = pendingText(item.data, f::email);
        const QString name = pendingText(item.data, f::name);
        // An address that has an account already (another school's) uses the
        // allowance as a new one does, so that an import tells them apart by
        // nothing.
        const bool booked = item.data.value(f::creating) == Value(true) || item.data.value(kBooked) == Value(true);
        // Marked first, so that an account made just before a crash is known
        // to be this maker's own when it is found on the next start. One the
        // crash left being made has its allowance already.
        QFuture<bool> granted = booked ? QtFuture::makeReadyFuture(true)
                                  : reserve(path, pendingText(item.data, f::schoolId),
                                            !identity_.accountByEmail(email).has_value());
        QFuture<void> done = granted.then(this,
                                     [this, path, email, name](bool go) -> QFuture<void> {
                                         if (!go)
                                             return QtFuture::makeReadyFuture();
                                         if (const auto account = identity_.accountByEmail(email))
                                             return server_->update(path, {{f::uid, account->uid}});
                                         return identity_.createAccountWithoutPassword(email, name)
                                             .then(this, [this, path](const QString &uid) {
                                                 return server_->update(path, {{f::uid, uid}});
                                             })
                                             .unwrap();
                                     })
                                 .unwrap();
        done.then(this, [this] { next(); })
            .onFailed(this, [this, path, id = item.id()](const lorvane::Error &error) {
                // An address taken meanwhile is found on the next look; anything
                // else waits for the next start.
                if (error.code() == QLatin1String(auth::errc::EmailAlreadyInUse) && !retried_.contains(id)) {
                    retried_.insert(id);
                    next();
                    return;
                }
                given_.insert(id);
                qCWarning(lcParentAccounts).noquote() << "No parent account could be made:" << error.code();
                // To the back of the queue, so that it does not hold up the others.
                server_->update(path, {{f::createdAt, Value::serverTimestamp()}})
                    .onFailed([](const lorvane::Error &) {})
                    .then(this, [this] { next(); });
            })
            .onFailed(this, [this, id = item.id()] {
                given_.insert(id);
                qCWarning(lcParentAccounts) << "No parent account could be made.";
                next();
            });
    }

    std::shared_ptr<cloud::Database> server_;
    auth::IdentityService &identity_;
    cloud::ListenerRegistration listener_;
    QList<cloud::DocumentSnapshot> items_;
    QSet<QString> given_;    // failed; left for the next start
    QSet<QString> retried_;  // found taken once already
    const int perDay_;
    const bool needsConfirmation_;
    bool busy_ = false;
    bool wakeScheduled_ = false;
};

ParentAccountMaker::ParentAccountMaker(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity,
                                       int perSchoolPerDay, bool needsOperatorConfirmation)
    : thread_(std::make_unique<QThread>()),
      worker_(new Worker(std::move(server), identity, perSchoolPerDay, needsOperatorConfirmation))
{
    thread_->setObjectName(QStringLiteral("lorvane-parent-accounts"));
    worker_->moveToThread(thread_.get());
    thread_->start();
}

ParentAccountMaker::~ParentAccountMaker()
{
    // Once its thread has stopped, the worker is gone with its listener; the
    // continuations it was waiting for are cancelled with it.
    thread_->quit();
    thread_->wait();
    delete worker_;
}

void ParentAccountMaker::start()
{
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->start(); }, Qt::QueuedConnection);
}

}  // namespace lorvane::server
