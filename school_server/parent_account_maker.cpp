#include "school_server/parent_account_maker.h"

#include "records/school_records.h"

#include <QLoggingCategory>
#include <QSet>
#include <QThread>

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

}  // namespace

class ParentAccountMaker::Worker : public QObject {
public:
    static constexpr int kWindow = 32;

    Worker(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity)
        : server_(std::move(server)), identity_(identity)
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
        for (const cloud::DocumentSnapshot &item : std::as_const(items_)) {
            if (!pendingText(item.data, f::uid).isEmpty() || given_.contains(item.id()))
                continue;
            busy_ = true;
            make(item);
            return;
        }
    }

    void make(const cloud::DocumentSnapshot &item)
    {
        const DocumentPath path = item.path;
        const QString email = pendingText(item.data, f::email);
        const QString name = pendingText(item.data, f::name);
        QFuture<void> done;
        if (const auto account = identity_.accountByEmail(email)) {
            done = server_->update(path, {{f::uid, account->uid}});
        } else {
            // Marked first, so that an account made just before a crash is
            // known to be this maker's own when it is found on the next start.
            done = server_->update(path, {{f::creating, true}})
                       .then(this, [this, email, name] { return identity_.createAccountWithoutPassword(email, name); })
                       .unwrap()
                       .then(this, [this, path](const QString &uid) { return server_->update(path, {{f::uid, uid}}); })
                       .unwrap();
        }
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
    bool busy_ = false;
};

ParentAccountMaker::ParentAccountMaker(std::shared_ptr<cloud::Database> server, auth::IdentityService &identity)
    : thread_(std::make_unique<QThread>()), worker_(new Worker(std::move(server), identity))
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
