/*
 * Keeps server functions by name and runs them for callers whose account has been checked first. A
 * call copies the registered entry, has verify() turn the principal into a CallerInfo from the
 * account state and the stored records, then hands the handler a CallContext with the data, the
 * caller and the databases. The steps are chained as futures, so an error thrown in any of them
 * skips the rest and arrives at the end of call(), where errors of other kinds are replaced by a
 * general one. Handlers use the require methods of CallContext to insist on a caller, a role or a
 * field.
 */
#include "platform/server/callables.h"

#include "platform/core/futures.h"
#include "platform/server/access_rules.h"

#include <QLoggingCategory>

namespace lorvane::server {

namespace {

Q_LOGGING_CATEGORY(lcCallables, "lorvane.server.callables")

QString callerText(const cloud::ValueMap &map, const QString &field)
{
    const auto it = map.constFind(field);
    return it != map.cend() && it->isString() ? it->toString() : QString();
}

lorvane::Error unauthenticated()
{
    return lorvane::Error(errc::Unauthenticated, QStringLiteral("The function must be called while authenticated."));
}

// Anything but our own error reaches the caller as "internal", without its
// text: it may hold details the caller has no business seeing.
lorvane::Error internalError(const QString &name, const char *what)
{
    qCWarning(lcCallables).noquote() << "Callable" << name << "failed:" << what;
    return lorvane::Error(errc::Internal, QStringLiteral("INTERNAL"));
}

}  // namespace

// The reference points into this context, so a handler that chains further work should copy what
// it needs.
const CallerInfo &CallContext::requireCaller() const
{
    if (!caller)
        throw unauthenticated();
    return *caller;
}

// Compares the stored role by exact text. Operators get no exemption here: their role has to be in
// the list like any other.
const CallerInfo &CallContext::requireRole(const QStringList &roles) const
{
    const CallerInfo &info = requireCaller();
    if (!roles.contains(info.role))
        throw lorvane::Error(errc::PermissionDenied, QStringLiteral("You do not have permission to do this."));
    return info;
}

// Returns the trimmed text: " a " comes back as "a", while blanks alone, a missing field and a
// value that is not text all count as missing.
QString CallContext::requireText(const QString &field) const
{
    const QString value = callerText(data, field).trimmed();
    if (value.isEmpty())
        throw lorvane::Error(errc::InvalidArgument, QStringLiteral("Missing required field: %1").arg(field));
    return value;
}

// context_ lives in the thread that builds the registry. Continuations given it run there, so that
// thread needs a running event loop.
CallableRegistry::CallableRegistry(std::shared_ptr<cloud::Database> server, AccountLookup accounts,
                                   std::shared_ptr<const AccountSchema> schema)
    : server_(std::move(server)),
      accounts_(std::move(accounts)),
      schema_(std::move(schema)),
      context_(std::make_unique<QObject>())
{
}

CallableRegistry::~CallableRegistry() = default;

void CallableRegistry::setCallerDatabase(CallerDatabase callerDatabase)
{
    std::lock_guard lock(mutex_);
    callerDatabase_ = std::move(callerDatabase);
}

// Registering a name again replaces its handler; a call already under way keeps the entry it
// copied.
void CallableRegistry::registerCallable(const QString &name, CallableHandler handler, CallableOptions options)
{
    std::lock_guard lock(mutex_);
    entries_.insert(name, Entry{std::move(handler), options});
}

bool CallableRegistry::contains(const QString &name) const
{
    std::lock_guard lock(mutex_);
    return entries_.contains(name);
}

QFuture<CallerInfo> CallableRegistry::verify(const Principal &caller) const
{
    // Without a lookup function no account can be confirmed, so every signed-in caller is refused.
    const std::optional<AccountState> account = accounts_ ? accounts_(caller.uid) : std::nullopt;
    if (!account || account->disabled)
        return lorvane::failedFuture<CallerInfo>(unauthenticated());
    CallerInfo info;
    info.uid = caller.uid;
    info.email = account->email;
    // Without a schema there is nowhere to read a record from, and the caller goes on with uid and
    // email but no role.
    if (!schema_)
        return QtFuture::makeReadyFuture(info);
    const std::shared_ptr<cloud::Database> server = server_;
    const std::shared_ptr<const AccountSchema> schema = schema_;
    return server->get(schema->accountDoc(caller.uid))
        .then(context_.get(),
              [server, schema, info](const cloud::DocumentSnapshot &profile) mutable -> QFuture<CallerInfo> {
                  // A missing record is no refusal: the caller passes with hasProfile unset and an
                  // empty role, which role checks then turn away.
                  if (!profile.exists)
                      return QtFuture::makeReadyFuture(info);
                  info.hasProfile = true;
                  const AccountFacts facts = schema->readAccount(profile.data);
                  info.role = facts.role;
                  info.schoolId = facts.schoolId;
                  info.organizationId = facts.organizationId;
                  info.operatorRole = schema->isOperatorRole(facts.role);
                  // Comes before the operator shortcut below, so a disabled operator is refused as
                  // well. The throw turns into a failed future.
                  if (!facts.active)
                      throw lorvane::Error(errc::PermissionDenied, QStringLiteral("This account has been disabled."));
                  // Operators skip the school check, as they do in AccessRules::check, and without
                  // a school id there is no record to read.
                  if (info.isOperator() || info.schoolId.isEmpty())
                      return QtFuture::makeReadyFuture(info);
                  return server->get(schema->schoolDoc(info.schoolId))
                      .then([schema, info](const cloud::DocumentSnapshot &school) {
                          if (school.exists && schema->isSuspended(school.data))
                              throw lorvane::Error(errc::PermissionDenied,
                                                   QStringLiteral("This school has been suspended."));
                          return info;
                      });
              })
        .unwrap();
}

QFuture<cloud::ValueMap> CallableRegistry::call(const QString &name, const cloud::ValueMap &data,
                                                const Principal &caller) const
{
    Entry entry;
    CallerDatabase callerDatabase;
    {
        // The lock covers only the copying. The handler runs later without it, so it may use the
        // registry itself without deadlock.
        std::lock_guard lock(mutex_);
        const auto it = entries_.constFind(name);
        if (it == entries_.cend())
            return lorvane::failedFuture<cloud::ValueMap>(
                lorvane::Error(errc::NotFound, QStringLiteral("No function named %1.").arg(name)));
        entry = *it;
        callerDatabase = callerDatabase_;
    }
    // allowUnauthenticated only admits callers who are not signed in. One who is signed in is
    // verified even there, so a disabled account is refused by open functions too.
    QFuture<std::optional<CallerInfo>> verified;
    if (caller.isSignedIn())
        verified = verify(caller).then([](const CallerInfo &info) { return std::optional<CallerInfo>(info); });
    else if (entry.options.allowUnauthenticated)
        verified = QtFuture::makeReadyFuture(std::optional<CallerInfo>());
    else
        verified = lorvane::failedFuture<std::optional<CallerInfo>>(unauthenticated());

    // The handler runs on the registry's thread: it may start network requests
    // there, and it only ever chains on the store's futures.
    return verified
        .then(context_.get(),
              [entry, data, server = server_, owner = context_.get(),
               callerDatabase](const std::optional<CallerInfo> &info) {
                  std::shared_ptr<cloud::Database> asCaller = server;
                  if (info && callerDatabase)
                      asCaller = callerDatabase(info->uid);
                  return entry.handler(CallContext{data, info, server, owner, asCaller});
              })
        .unwrap()
        .onFailed([name](const std::exception &failure) -> cloud::ValueMap {
            // Catches failures of the verification, of the handler and of the future it returned.
            // The platform's own errors are thrown on with their code and message.
            if (const auto *error = dynamic_cast<const lorvane::Error *>(&failure))
                throw *error;
            throw internalError(name, failure.what());
        });
}

}  // namespace lorvane::server
