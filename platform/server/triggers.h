#pragma once

#include "platform/cloud/embedded/embedded_store.h"
#include "platform/server/path_pattern.h"

#include <QMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lorvane::server {

// One committed change of a document that a trigger watches.
struct TriggerEvent {
    enum class Kind { Created, Updated, Deleted };

    cloud::DocumentPath path;
    QMap<QString, QString> params;  // the pattern's wildcards
    std::optional<cloud::ValueMap> before;
    std::optional<cloud::ValueMap> after;
    cloud::Timestamp commitTime;

    Kind kind() const { return !before ? Kind::Created : (!after ? Kind::Deleted : Kind::Updated); }
};

// Runs with server rights. Writes through `server` are commits of their own and
// fire the triggers of what they write in turn. A thrown error is logged and
// does not undo the change that fired the trigger.
using TriggerHandler = std::function<void(const TriggerEvent &event, cloud::Database &server)>;

// After-commit hooks per document pattern: the records that the application
// reads but never writes are kept by these.
class TriggerRegistry {
public:
    explicit TriggerRegistry(std::shared_ptr<cloud::EmbeddedStore> store);
    TriggerRegistry(const TriggerRegistry &) = delete;
    TriggerRegistry &operator=(const TriggerRegistry &) = delete;
    ~TriggerRegistry();

    // Every create, update and delete of a document matching `pattern`
    // ("schools/{schoolId}/students/{studentId}").
    void onWrite(const QString &pattern, TriggerHandler handler);

private:
    struct Entry {
        PathPattern pattern;
        TriggerHandler handler;
    };
    void dispatch(const cloud::CommitInfo &commit);

    std::shared_ptr<cloud::EmbeddedStore> store_;
    std::shared_ptr<cloud::Database> server_;
    mutable std::mutex mutex_;
    QList<std::shared_ptr<const Entry>> entries_;
    cloud::ListenerRegistration observer_;
};

}  // namespace lorvane::server
