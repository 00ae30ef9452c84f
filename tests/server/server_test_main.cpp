// The server's tests run their in-process servers, and the clients beside
// them, on the event loop lorvane-server runs on.
#include "server/event_dispatcher.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication::setEventDispatcher(new lorvane::server_host::EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
