#include "platform/core/stay_awake.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

using namespace std::chrono_literals;

// Awake is never for good: the loop goes back to sleeping once the last span
// asked for is over, and a settled span cuts a longer one short.
TEST(StayAwake, GoesBackToSleepWhenItsTimeIsUp)
{
    StayAwake awake;
    EXPECT_FALSE(awake.isAwake());

    awake.extend(2ms);
    awake.extend(1ms);  // a shorter one leaves the longer standing
    EXPECT_TRUE(awake.isAwake());
    EXPECT_TRUE(waitUntil([&] { return !awake.isAwake(); }));

    awake.extend(std::chrono::hours(1));
    awake.settle(1ms);
    EXPECT_TRUE(waitUntil([&] { return !awake.isAwake(); }));
}

}  // namespace
}  // namespace lorvane::test
