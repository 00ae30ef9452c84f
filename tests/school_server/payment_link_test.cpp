/*
 * Tests the callable that asks for a fee payment link, through the callers and the student "s1"
 * that PortalFixture seeds. A refused request must leave no record, while an accepted one is
 * recorded and still answered with a failure, because no payment service is connected. Both tests
 * therefore check the caller's error and the stored requests together.
 */
#include "portal_fixture.h"

#include <limits>

namespace lorvane::server::test {
namespace {

class PaymentLinkTest : public PortalFixture {
protected:
    static ValueMap request(const Value &amount)
    {
        return {{"schoolId", "A"}, {"studentId", "s1"}, {"studentName", "Ama Owusu"}, {"amountGhs", amount}};
    }
};

TEST_F(PaymentLinkTest, RefusesStrangersAndBadAmounts)
{
    const QString otherParent = createUser("other@home.gh", kPassword, {{"role", "parent"}, {"schoolId", "A"}});
    // The first four rows send a good amount, so the caller alone causes the refusal; the rest
    // come from the child's own parent, so the amount does.
    const struct {
        const char *what;
        QString caller;
        Value amount;
        const char *code;
    } cases[] = {
        {"nobody", QString(), 100.0, "unauthenticated"},
        {"another child's parent", otherParent, 100.0, "permission-denied"},
        {"another school's administrator", adminB, 100.0, "permission-denied"},
        {"the student", studentUser, 100.0, "permission-denied"},
        {"a zero amount", parent, 0.0, "invalid-argument"},
        {"a negative amount", parent, -5, "invalid-argument"},
        {"NaN", parent, std::numeric_limits<double>::quiet_NaN(), "invalid-argument"},
        {"infinity", parent, std::numeric_limits<double>::infinity(), "invalid-argument"},
        {"an amount as text", parent, "100", "invalid-argument"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(callCode("sendFeePaymentLink", request(c.amount), c.caller), QLatin1String(c.code)) << c.what;
    EXPECT_TRUE(all(kPaymentLinkRequestsCollection).isEmpty());
}

TEST_F(PaymentLinkTest, RecordsTheRequestButNeverReportsALinkThatWasNotSent)
{
    // Three callers with two calls each, one amount fractional and one an integer, make the six
    // records counted below, although all six calls fail.
    for (const QString &caller : {parent, adminA, teacherA}) {
        EXPECT_EQ(callMessage("sendFeePaymentLink", request(250.5), caller),
                  "Payment links are not sent: no payment service is connected.");
        EXPECT_EQ(callCode("sendFeePaymentLink", request(qint64(250)), caller), "failed-precondition");
    }
    const auto requests = all(kPaymentLinkRequestsCollection);
    ASSERT_EQ(requests.size(), 6);
    EXPECT_EQ(requests[0].data.value("schoolId"), Value("A"));
    EXPECT_EQ(requests[0].data.value("studentId"), Value("s1"));
    EXPECT_EQ(requests[0].data.value("status"), Value("not_sent"));
    // The administrator may ask for school A, so the refusal comes from the student's id, which
    // matches no record.
    EXPECT_EQ(callCode("sendFeePaymentLink", {{"schoolId", "A"}, {"studentId", "nobody"}, {"amountGhs", 10.0}}, adminA),
              "not-found");
}

}  // namespace
}  // namespace lorvane::server::test
