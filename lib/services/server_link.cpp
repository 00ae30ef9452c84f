/*
 * Keeps two process-wide sets of callbacks and answers each static call through them. The setters
 * replace a whole set at once, and a callback left empty gives a default: an empty address,
 * reachable, no unsettled saves, or an unconnected connection.
 */
#include "lib/services/server_link.h"

namespace lorvane {

namespace {

// The function-local static is built on first use, so a caller that runs during static
// initialisation still finds a constructed Source.
ServerLink::Source &current()
{
    static ServerLink::Source source;
    return source;
}

ServerLink::WriteSource &writes()
{
    static ServerLink::WriteSource source;
    return source;
}

}  // namespace

void ServerLink::setSource(Source source)
{
    current() = std::move(source);
}

void ServerLink::setWriteSource(WriteSource source)
{
    writes() = std::move(source);
}

QString ServerLink::address()
{
    return current().address ? current().address() : QString();
}

bool ServerLink::isReachable()
{
    return current().reachable ? current().reachable() : true;
}

bool ServerLink::isStoreReachable()
{
    return current().storeReachable ? current().storeReachable() : true;
}

QMetaObject::Connection ServerLink::follow(QObject *context, std::function<void()> slot)
{
    return current().follow ? current().follow(context, std::move(slot)) : QMetaObject::Connection();
}

int ServerLink::unsettledWrites()
{
    return writes().unsettledWrites ? writes().unsettledWrites() : 0;
}

QMetaObject::Connection ServerLink::followWrites(QObject *context,
                                                 std::function<void(std::optional<WriteOutcome> settled)> slot)
{
    if (!writes().followWrites)
        return {};
    // The source reports a plain int. With the enum's present order 0 becomes Saved and 2
    // Unknowable, while -1 falls outside the range and becomes nullopt.
    return writes().followWrites(context, [slot = std::move(slot)](int outcome) {
        if (outcome >= int(WriteOutcome::Saved) && outcome <= int(WriteOutcome::Unknowable))
            slot(WriteOutcome(outcome));
        else
            slot(std::nullopt);
    });
}

}  // namespace lorvane
