#include "platform/server/chain_depths.h"

#include <gtest/gtest.h>

namespace lorvane::server {
namespace {

QString auditPath(int i) { return QStringLiteral("schools/s1/audit/%1").arg(i); }

// Under steady writes whose changes another server handles, none comes back:
// the record keeps the newest writes, with their depths, and no more.
TEST(ChainDepthsTest, WritesThatNeverComeBackAreLetGoOldestFirst)
{
    ChainDepths depths(100);
    for (int i = 0; i < 10000; ++i)
        depths.note(auditPath(i), 1 + i % 3);
    EXPECT_EQ(depths.size(), 100);
    EXPECT_LE(depths.orderSize(), 200);
    EXPECT_EQ(depths.take(auditPath(0)), 0);     // long let go
    EXPECT_EQ(depths.take(auditPath(9899)), 0);  // the newest but 100
    EXPECT_EQ(depths.take(auditPath(9900)), 1 + 9900 % 3);
    EXPECT_EQ(depths.take(auditPath(9999)), 1 + 9999 % 3);
    EXPECT_EQ(depths.take(auditPath(9999)), 0);  // taken once
}

// One document written round after round (a count) keeps one entry, its
// deepest round, and leaves no trail of stale places behind.
TEST(ChainDepthsTest, ADocumentWrittenAgainKeepsOneEntryAndItsDeepestRound)
{
    ChainDepths depths(10);
    depths.note(QStringLiteral("schools/s1"), 5);
    for (int round = 0; round < 10000; ++round)
        depths.note(QStringLiteral("schools/s1"), 2);
    EXPECT_EQ(depths.size(), 1);
    EXPECT_LE(depths.orderSize(), 20);
    // Written again lately, it outlives writes older than its last one.
    for (int i = 0; i < 9; ++i)
        depths.note(auditPath(i), 1);
    depths.note(QStringLiteral("schools/s1"), 1);
    for (int i = 9; i < 18; ++i)
        depths.note(auditPath(i), 1);
    EXPECT_EQ(depths.size(), 10);
    EXPECT_EQ(depths.take(QStringLiteral("schools/s1")), 5);
}

// Taken entries make room; a write taken back and written again starts over.
TEST(ChainDepthsTest, ChangesThatComeBackMakeRoom)
{
    ChainDepths depths(3);
    for (int round = 0; round < 1000; ++round) {
        depths.note(auditPath(round), round % 16);
        EXPECT_EQ(depths.take(auditPath(round)), round % 16);
    }
    EXPECT_EQ(depths.size(), 0);
    EXPECT_LE(depths.orderSize(), 6);
    depths.note(auditPath(1), 1);
    EXPECT_EQ(depths.take(auditPath(1)), 1);
}

}  // namespace
}  // namespace lorvane::server
