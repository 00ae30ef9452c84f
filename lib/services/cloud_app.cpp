/*
 * Holds the program's one set of platform services, plus the parent object of the services built
 * on them, in a function-local static shared by the static methods. initialize() checks its input
 * before tearing down the old set, so a refused call leaves the previous services in place.
 * database(), identity() and serviceScope() throw until initialize() has run, and again after
 * shutdown().
 */
#include "lib/services/cloud_app.h"

#include "platform/core/error.h"

namespace lorvane {

namespace {

struct State {
    CloudApp::Services services;
    std::unique_ptr<QObject> scope;
};

State &state()
{
    static State s;
    return s;
}

[[noreturn]] void throwNotInitialized()
{
    throw Error(errc::FailedPrecondition, QStringLiteral("The cloud app has not been initialised."));
}

}  // namespace

void CloudApp::initialize(Services services)
{
    if (!services.database || !services.identity)
        throw Error(errc::InvalidArgument, QStringLiteral("The cloud app needs a database and an identity service."));
    shutdown();
    state().services = std::move(services);
    state().scope = std::make_unique<QObject>();
}

void CloudApp::shutdown()
{
    // Services first: their destructors may still release listeners on the database.
    state().scope.reset();
    state().services = {};
}

bool CloudApp::isInitialized()
{
    // The database alone stands for the whole set, because initialize() accepts no partial one.
    return state().services.database != nullptr;
}

cloud::Database &CloudApp::database()
{
    if (!state().services.database)
        throwNotInitialized();
    return *state().services.database;
}

auth::Identity &CloudApp::identity()
{
    if (!state().services.identity)
        throwNotInitialized();
    return *state().services.identity;
}

QObject *CloudApp::serviceScope()
{
    if (!state().scope)
        throwNotInitialized();
    return state().scope.get();
}

}  // namespace lorvane
