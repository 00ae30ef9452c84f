#pragma once

#include <QMetaObject>
#include <QString>
#include <functional>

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

    static void setSource(Source source);

    // The school server's address ("wss://host:port"), or empty for this computer.
    static QString address();
    static bool isReachable();
    // Whether the school server says it can reach its database (true when
    // it has not said otherwise, or the records are on this computer).
    static bool isStoreReachable();
    // Follows reachability from now on; views made before the source was set
    // are not told.
    static QMetaObject::Connection follow(QObject *context, std::function<void()> slot);
};

}  // namespace lorvane
