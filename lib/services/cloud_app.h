#pragma once

#include "platform/auth/identity.h"
#include "platform/cloud/database.h"

#include <QObject>
#include <memory>

namespace lorvane {

using auth::AccountInfo;

// The default cloud app: the platform services the application reaches, set once
// at start-up by the entry (tests set it per test). Object storage and the
// callable invoker join here when their users arrive.
class CloudApp {
public:
    struct Services {
        std::shared_ptr<cloud::Database> database;  // the client for the signed-in user
        // The identity service. The entry hands in the engine's plug-in, which
        // outlives the application's widgets and so the cloud app.
        std::shared_ptr<auth::Identity> identity;
    };

    // Throws lorvane::Error("invalid-argument") when a service is missing. A second
    // call replaces the services and ends the single-instance services made for the
    // previous ones.
    static void initialize(Services services);
    // Releases the services and the single-instance services (tests, shutdown).
    static void shutdown();
    static bool isInitialized();

    // Throw lorvane::Error("failed-precondition") before initialize().
    static cloud::Database &database();
    static auth::Identity &identity();

    // Parent of the single-instance services (AuthService, NotificationService, ...),
    // so that none outlives the services it was made for.
    //
    // It lives on the UI thread and is the context of the services' continuations.
    // The store, the identity service and the work pool do their work on threads of
    // their own and finish a future on the thread that asked for it, once that
    // thread takes events (docs/architecture.md, "Where a future finishes"); a
    // continuation without a context runs wherever its future is finished, which a
    // chain's earlier steps decide. So in lib/ a continuation or failure handler names a
    // context on the UI thread (this scope in services, the widget or provider on
    // screens, guarded by QPointer where it may go away) whenever it calls the store,
    // a service, CloudApp or anything else shared, or changes state that other steps
    // of its chain read. Only a continuation that computes its result from its
    // argument and its own copied captures, calling nothing but pure functions, may
    // stay without one. A chain whose context is gone (a closed screen, the cloud
    // app shut down) stops there and its future ends cancelled. A failure handler
    // (`.onFailed`) of a value further down such a chain takes the same context, so
    // that it is dropped with it: Qt 6.4 reads the missing result of a cancelled
    // future in a failure handler that runs, and crashes.
    static QObject *serviceScope();
};

}  // namespace lorvane
