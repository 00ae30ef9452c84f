#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace lorvane {

// Where this run keeps its records and whether it reaches them now, as the
// entry learns it from the cloud plug-in. Until a source is set (and after it
// is cleared) the records are on this computer and always within reach.
class ServerLink {
public:
    struct Source {
        std::function<QString()> address;  // empty: this computer
        std::function<bool()> reachable;
        // Runs the slot on the context's thread whenever reachability changes,
        // for as long as both live.
        std::function<QMetaObject::Connection(QObject *, std::function<void()>)> follow;
        // Whether the school server can reach its own database.
        std::function<bool()> storeReachable;
    };
    // The saves whose answer the link lost, as the entry learns them from
    // the cloud plug-in; none until set.
    struct WriteSource {
        // Saves whose outcome the link could not learn before it stopped
        // waiting, not yet settled with the server.
        std::function<int()> unsettledWrites;
        // Runs the slot on the context's thread whenever unsettledWrites()
        // changes, with the outcome of the save just settled (a WriteOutcome)
        // or -1 when none was.
        std::function<QMetaObject::Connection(QObject *, std::function<void(int outcome)>)> followWrites;
    };

    // What the school server said of a save whose answer was lost.
    enum class WriteOutcome {
        Saved,
        NotSaved,
        // Asked after the server had forgotten it.
        Unknowable,
    };

    static void setSource(Source source);
    static void setWriteSource(WriteSource source);

    // The school server's address ("wss://host:port"), or empty for this computer.
    static QString address();
    static bool isReachable();
    // Whether the school server says it can reach its database (true when
    // it has not said otherwise, or the records are on this computer).
    static bool isStoreReachable();
    // Follows reachability from now on; views made before the source was set
    // are not told.
    static QMetaObject::Connection follow(QObject *context, std::function<void()> slot);
    static int unsettledWrites();
    static QMetaObject::Connection followWrites(QObject *context,
                                                std::function<void(std::optional<WriteOutcome> settled)> slot);
};

}  // namespace lorvane
