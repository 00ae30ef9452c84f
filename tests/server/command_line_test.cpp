/*
 * Runs the server's command line parser over a table of limits, pairing each flag with the
 * HostOptions field it sets and the smallest value it takes. For each row it checks the default,
 * the usage text, an ordinary value, the smallest value and three refused ones. A new limit that
 * follows these rules needs only a new row.
 */
#include "server/command_line.h"

#include <QTextStream>
#include <gtest/gtest.h>

namespace lorvane::server_host {
namespace {

// Every bound a client meets can be set where the server is started, and a
// value that would switch a bound off or make it meaningless is refused.
TEST(ServerCapFlags, EachCapIsSetFromItsFlagAndRefusesWhatCannotBeABound)
{
    const struct {
        const char *flag;
        // A pointer to member lets the one loop read the right field from any HostOptions, parsed
        // or default.
        int HostOptions::*field;
        int least;  // the smallest value taken
    } caps[] = {
        {"--listeners-per-connection", &HostOptions::maxListenersPerConnection, 1},
        {"--listeners-per-account", &HostOptions::maxListenersPerAccount, 1},
        {"--listeners-per-school", &HostOptions::maxListenersPerSchool, 1},
        {"--frame-limit-before-sign-in", &HostOptions::maxFrameBytesBeforeSignIn, 1},
        {"--unfinished-bytes-per-address", &HostOptions::maxUnfinishedBytesPerAddress, 1},
        {"--write-ids-per-account", &HostOptions::writeIdsPerAccount, 1},
        {"--store-check-interval", &HostOptions::storeCheckIntervalMs, 1},
        {"--pushes-per-turn", &HostOptions::pushesPerTurn, 1},
        {"--pushes-per-slice", &HostOptions::pushesPerSlice, 1},
        // 0: sized to the school.
        {"--parent-accounts-per-school", &HostOptions::parentAccountsPerSchoolPerDay, 0},
    };
    const QStringList base{QStringLiteral("--data-dir"), QStringLiteral("/tmp/x")};
    QString messages;
    // Messages are cleared on each call, so a check on them sees only the latest parse. The base
    // arguments supply a data folder, leaving the flag under test as the only difference.
    const auto parse = [&](const QStringList &extra) {
        messages.clear();
        QTextStream err(&messages);
        return parseRunOptions(base + extra, err);
    };
    const std::optional<HostOptions> defaults = parse({});
    ASSERT_TRUE(defaults.has_value()) << messages.toStdString();
    for (const auto &cap : caps) {
        SCOPED_TRACE(cap.flag);
        const QString flag = QString::fromLatin1(cap.flag);
        EXPECT_EQ((*defaults).*cap.field, HostOptions().*cap.field) << "the default is the host's own";
        EXPECT_TRUE(usage().contains(flag)) << "the usage names it";

        // Seven above the default, so a flag that was accepted but ignored would be noticed.
        const int value = HostOptions().*cap.field + 7;
        const std::optional<HostOptions> given = parse({flag, QString::number(value)});
        ASSERT_TRUE(given.has_value()) << messages.toStdString();
        EXPECT_EQ((*given).*cap.field, value);
        // Only this cap moved.
        for (const auto &other : caps)
            if (other.field != cap.field)
                EXPECT_EQ((*given).*other.field, HostOptions().*other.field) << other.flag;

        const std::optional<HostOptions> least = parse({flag, QString::number(cap.least)});
        ASSERT_TRUE(least.has_value()) << messages.toStdString();
        EXPECT_EQ((*least).*cap.field, cap.least);

        // One below the smallest value (0 for most rows, -1 where 0 is allowed), a word and an
        // empty argument. Each must be refused with a message that names the flag.
        for (const QString &wrong : {QString::number(cap.least - 1), QStringLiteral("many"), QString()}) {
            EXPECT_FALSE(parse({flag, wrong}).has_value()) << wrong.toStdString();
            EXPECT_TRUE(messages.contains(flag)) << messages.toStdString();
        }
    }
}

}  // namespace
}  // namespace lorvane::server_host
