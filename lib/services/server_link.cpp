#include "lib/services/server_link.h"

namespace lorvane {

namespace {

ServerLink::Source &current()
{
    static ServerLink::Source source;
    return source;
}

}  // namespace

void ServerLink::setSource(Source source)
{
    current() = std::move(source);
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

}  // namespace lorvane
