/*
 * Checks how a system network report is reduced to one link kind, and that the plug-in can be
 * queried and watched. The mapping is tested as a plain function with fixed inputs, while the
 * plug-in test accepts whatever link the machine reports.
 */
#include <gtest/gtest.h>

#include "platform/plugins/connectivity/network_connectivity.h"

using lorvane::connectivity::Connectivity;
using lorvane::connectivity::fromNetworkInformation;
using lorvane::connectivity::toString;
using R = QNetworkInformation::Reachability;
using M = QNetworkInformation::TransportMedium;

TEST(Connectivity, SystemReportMapsToALinkKind)
{
    // Unknown reachability outranks a known medium, while Site and Local let the medium decide
    // just as Online does.
    const struct {
        R reachability;
        M medium;
        Connectivity expected;
        const char *text;
    } cases[] = {
        {R::Online, M::Ethernet, Connectivity::ethernet, "ethernet"},
        {R::Online, M::WiFi, Connectivity::wifi, "wifi"},
        {R::Site, M::Cellular, Connectivity::mobile, "mobile"},
        {R::Local, M::Bluetooth, Connectivity::bluetooth, "bluetooth"},
        {R::Online, M::Unknown, Connectivity::other, "other"},
        // A link without a network behind it is no connection at all.
        {R::Disconnected, M::WiFi, Connectivity::none, "none"},
        {R::Unknown, M::Ethernet, Connectivity::unknown, "unknown"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fromNetworkInformation(c.reachability, c.medium), c.expected) << c.text;
        EXPECT_EQ(toString(c.expected), QString::fromLatin1(c.text));
    }
}

TEST(Connectivity, AnswersEvenWithoutASystemBackend)
{
    lorvane::connectivity::NetworkConnectivity plugin;
    const QString answer = toString(plugin.check());
    EXPECT_FALSE(answer.isEmpty());
    // Declared after the plug-in, so the listener's context is destroyed first.
    QObject context;
    EXPECT_TRUE(plugin.onChanged(&context, [](Connectivity) {}));
}
