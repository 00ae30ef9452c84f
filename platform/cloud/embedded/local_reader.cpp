#include "platform/cloud/embedded/sqlite_util.h"
#include "platform/cloud/embedded/store_impl.h"

#include <QFile>

namespace lorvane::cloud::embedded::internal {

namespace {

// A connection of its own to the store's file, for one thread's gets. In WAL
// mode a read sees every commit finished before it began and never waits for
// the store's writer, so a get made here finds what the store's thread would.
class ThreadReader final : public LocalReader {
public:
    ThreadReader(std::weak_ptr<Store> store, const QString &filePath) : store_(std::move(store))
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(filePath).constData(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const Error e = sqliteError(db_, rc, QStringLiteral("The database file could not be opened"));
            sqlite3_close_v2(db_);
            throw Error(errc::Unavailable, e.message());
        }
        statements_ = std::make_unique<StatementCache>(db_);
        sqlite3_busy_timeout(db_, 10000);
        execute(db_, "PRAGMA query_only=ON");
        execute(db_, "PRAGMA mmap_size=268435456");
    }

    ~ThreadReader() override
    {
        statements_.reset();
        sqlite3_close_v2(db_);
    }

    DocumentSnapshot get(const DocumentPath &path, const AccessPolicy *policy) override
    {
        const std::shared_ptr<Store> store = store_.lock();
        if (!store)
            throw Error(errc::Unavailable, QStringLiteral("The store is closed."));
        store->throwIfReadFails(path);
        // The document and the caller's records the rules read come from one
        // read transaction, as of one commit.
        Statement(*statements_, "BEGIN").run();
        // Ending a read cannot fail in a way that matters to what was read.
        struct End {
            sqlite3_stmt *commit;
            ~End()
            {
                sqlite3_step(commit);
                sqlite3_reset(commit);
            }
        } end{statements_->get("COMMIT")};
        return readJudged(*this, path, policy);
    }

    std::optional<StoredDocument> loadDocument(const DocumentPath &path)
    {
        const qint64 parent = collectionKey(path.parent().toString());
        if (parent == 0)
            return std::nullopt;
        return readStoredDocument(*statements_, parent, path.id());
    }

    std::optional<ValueMap> loadData(const DocumentPath &path)
    {
        std::optional<StoredDocument> doc = loadDocument(path);
        return doc ? std::optional<ValueMap>(std::move(doc->data)) : std::nullopt;
    }

private:
    // A collection's number never changes once committed (collections are
    // never removed), so a found one is kept; one not found yet is asked again.
    qint64 collectionKey(const QString &collectionText)
    {
        if (auto it = collectionKeys_.constFind(collectionText); it != collectionKeys_.cend())
            return it.value();
        Statement s(*statements_, "SELECT id FROM collections WHERE path = ?");
        s.bind(1, collectionText);
        if (!s.step())
            return 0;
        const qint64 key = s.integer(0);
        collectionKeys_.insert(collectionText, key);
        return key;
    }

    std::weak_ptr<Store> store_;
    sqlite3 *db_ = nullptr;
    std::unique_ptr<StatementCache> statements_;
    QHash<QString, qint64> collectionKeys_;
};

}  // namespace

std::unique_ptr<LocalReader> Store::localReader()
{
    return std::make_unique<ThreadReader>(weak_from_this(), options_.filePath);
}

}  // namespace lorvane::cloud::embedded::internal
