// A second process on the same store, driven by the tests. <file> is the store
// file, or "postgres:<schema>" for a schema on the server LORVANE_TEST_POSTGRES names.
//   store_child batches <file>            writes 500-document batches until killed
//   store_child count <file> <times>      adds one to counters/shared in that many transactions
//   store_child set <file> <collection> <id> <value>
//   store_child follow-crash <file> <count>
//                                         follows the "duties" feed, commits that many documents
//                                         and is killed inside the handler, after its writes
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/cloud/postgres/postgres_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <csignal>
#include <cstdio>

using namespace lorvane::cloud;

namespace {

std::shared_ptr<StoreEngine> openStore(const QString &where)
{
    if (where.startsWith(QLatin1String("postgres:"))) {
        PostgresStore::Options options;
        options.connectionString = qEnvironmentVariable("LORVANE_TEST_POSTGRES");
        options.schema = where.mid(9);
        return PostgresStore::open(options);
    }
    return EmbeddedStore::open({where, {}, nullptr});
}

// Waits for `future` with the event loop running: this process's futures
// are finished on its main thread. Rethrows a failure.
void settle(QFuture<void> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    future.waitForFinished();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    try {
        auto store = openStore(args[2]);
        auto db = store->server();
        if (args[1] == QLatin1String("batches")) {
            const QString payload(200, QLatin1Char('x'));
            for (int batch = 0;; ++batch) {
                WriteBatch b;
                for (int i = 0; i < kMaxBatchOperations; ++i)
                    b.set(CollectionPath::root("crash").doc(QStringLiteral("%1-%2").arg(batch).arg(i)),
                          {{"batch", batch}, {"i", i}, {"payload", payload}});
                settle(db->commit(b));
                std::printf("%d\n", batch);
                std::fflush(stdout);
            }
        } else if (args[1] == QLatin1String("count") && args.size() == 4) {
            const int times = args[3].toInt();
            const DocumentPath counter = CollectionPath::root("counters").doc("shared");
            for (int i = 0; i < times; ++i) {
                settle(db->runTransaction([&](Transaction &t) {
                    const qint64 n = t.get(counter).data.value("n").toInteger();
                    t.set(counter, {{"n", n + 1}});
                }));
            }
        } else if (args[1] == QLatin1String("follow-crash") && args.size() == 4) {
            ListenerRegistration following = store->followChanges(
                QStringLiteral("duties"), [](const QList<LoggedChange> &changes, Transaction &tx) {
                    for (const LoggedChange &c : changes)
                        tx.set(CollectionPath::root("handled").doc(c.path.id()), {{"by", "crashed"}});
                    // A read after the writes puts them in the store's open transaction.
                    tx.get(CollectionPath::root("handled").doc(changes.first().path.id()));
                    std::raise(SIGKILL);
                });
            WriteBatch batch;
            for (int i = 0; i < args[3].toInt(); ++i)
                batch.set(CollectionPath::root("admissions").doc(QString::number(i)), {{"i", i}});
            // A client's commit, as the application makes it.
            settle(store->client(nullptr)->commit(batch));
            // The feed's turn comes after the commit; it ends this process.
            QThread::sleep(10);
            return 3;
        } else if (args[1] == QLatin1String("set") && args.size() == 6) {
            settle(db->set(CollectionPath::root(args[3]).doc(args[4]), {{"value", args[5]}}));
        } else {
            return 2;
        }
    } catch (const lorvane::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
