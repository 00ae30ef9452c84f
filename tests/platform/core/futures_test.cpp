#include "platform/core/futures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QPromise>

namespace lorvane::test {
namespace {

// Values come back in the order of the futures, whatever order they finish in,
// and the first failure fails the whole.
TEST(AllOf, KeepsTheOrderAndFailsWithTheFirstFailure)
{
    QPromise<int> a, b, c;
    a.start();
    b.start();
    c.start();
    QFuture<QList<int>> all = allOf(QList<QFuture<int>>{a.future(), b.future(), c.future()});
    c.addResult(3);
    c.finish();
    a.addResult(1);
    a.finish();
    EXPECT_FALSE(all.isFinished());
    b.addResult(2);
    b.finish();
    EXPECT_EQ(await(all), (QList<int>{1, 2, 3}));

    QPromise<int> ok, bad;
    ok.start();
    bad.start();
    QFuture<QList<int>> failing = allOf(QList<QFuture<int>>{ok.future(), bad.future()});
    bad.setException(Error(QStringLiteral("unavailable"), QStringLiteral("gone")));
    bad.finish();
    ok.addResult(1);
    ok.finish();
    try {
        await(failing);
        ADD_FAILURE() << "a failed read was not reported";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), QStringLiteral("unavailable"));
    }

    EXPECT_TRUE(await(allOf(QList<QFuture<int>>{})).isEmpty());
}

}  // namespace
}  // namespace lorvane::test
