/*
 * Pins down the rules that turn raw record fields into import ids, due moments, account roles, fee
 * states and document ids, by listing inputs with their expected results. The cases lean on odd
 * input such as blanks, wrong types, other letter case and non-finite numbers. The helpers are
 * called directly without a store, so the tests do not depend on one another.
 */
#include "records/school_records.h"
#include "lib/services/record_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lorvane;
using lorvane::cloud::Value;

TEST(SchoolRecords, DefaultImportPrefix)
{
    struct Case {
        const char *letter, *school;
        int year;
        const char *expected;
    };
    // Letter, three capitals from the school name, last two digits of the year, then 0000. A short
    // name is padded with X: "4 U" keeps only U and gives UXX.
    const Case cases[] = {
        {"S", "Abc Academy", 2025, "SABC250000"},
        {"S", "4 U", 2025, "SUXX250000"},
        {"W", "  St. Mary's  ", 2026, "WSTM260000"},
        {"S", "", 2009, "SXXX090000"},
        {"S", "Ọba école", 2100, "SBAC000000"},  // letters outside A-Z are dropped
    };
    for (const Case &c : cases)
        EXPECT_EQ(record_import::buildImportId(QString::fromUtf8(c.letter), QString::fromUtf8(c.school), c.year),
                  QString::fromUtf8(c.expected))
            << c.school;
}

TEST(SchoolRecords, FeeDueMomentReadsTimestampsAndDayTexts)
{
    const QDateTime moment(QDate(2025, 3, 10), QTime(14, 30));
    EXPECT_EQ(records::feeDueMoment(Value(moment)), moment);
    EXPECT_EQ(records::feeDueMoment(Value("2025-02-01")), QDate(2025, 2, 1).startOfDay());
    // A text must be a real day with two-digit month and day and nothing after it, and a number is
    // refused even when its digits spell a day.
    for (const Value &unreadable : {Value(), Value(""), Value("01/02/2025"), Value("2025-13-01"), Value("2025-2-1"),
                                    Value(qint64(20250201)), Value("2025-02-01T00:00")})
        EXPECT_FALSE(records::feeDueMoment(unreadable).has_value()) << unreadable.debugString().toStdString();
}

TEST(SchoolRecords, OnlyStaffRolesCanBeGranted)
{
    // Roles without a portal get no account at all rather than a teacher's.
    const std::pair<const char *, const char *> cases[] = {
        {"admin", "admin"},     {"accountant", "accountant"}, {"teacher", "teacher"},
        {"", "teacher"},        {"super_admin", ""},          {"central_admin", ""},
        {"Head Teacher", ""},   {"Admin", ""},                {"parent", ""},
        {"non-teaching", ""},   {"student", ""},
    };
    // An empty role becomes teacher, but a given one must match exactly, so "Admin" is refused
    // with an empty result.
    for (const auto &[given, granted] : cases)
        EXPECT_EQ(records::staffAccountRole(QString::fromUtf8(given)), QString::fromUtf8(granted)) << given;
}

TEST(SchoolRecords, OpenFeeStatuses)
{
    using records::isOpenFeeStatus;
    // A missing or null status counts as open, whereas an empty text counts as closed.
    EXPECT_TRUE(isOpenFeeStatus({}));
    EXPECT_TRUE(isOpenFeeStatus({{"status", nullptr}}));
    for (const char *open : {"unpaid", "partial", "outstanding"})
        EXPECT_TRUE(isOpenFeeStatus({{"status", open}})) << open;
    for (const char *closed : {"paid", "Unpaid", "cancelled", ""})
        EXPECT_FALSE(isOpenFeeStatus({{"status", closed}})) << closed;
}

TEST(SchoolRecords, ReportCardMetaIdAndFiniteAmounts)
{
    EXPECT_EQ(records::reportCardMetaId("a1", "2025/2026", "1"), "a1_2025-2026_T1");
    EXPECT_EQ(records::reportCardMetaId("a1", "2025/2026", "2"), "a1_2025-2026_T2");

    EXPECT_TRUE(records::isFiniteNumber(Value(350)));
    EXPECT_TRUE(records::isFiniteNumber(Value(-0.5)));
    EXPECT_FALSE(records::isFiniteNumber(Value(std::nan(""))));
    EXPECT_FALSE(records::isFiniteNumber(Value(std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(records::isFiniteNumber(Value("350")));
    EXPECT_FALSE(records::isFiniteNumber(Value()));
}
