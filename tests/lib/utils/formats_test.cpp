/*
 * Pins the exact text and rounding of the number and date helpers, and how typed day texts are
 * read back into dates. Tables of literal inputs are looped through a helper and compared with
 * literal results, so a change in behaviour shows up as one failing row. The tests pass nothing to
 * each other, but the date test changes the default QLocale, which belongs to the whole process,
 * and has to put it back before it ends.
 */
#include "lib/utils/formats.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

namespace lorvane {
namespace {

// NaN compares unequal even to itself, so the tests using this compare the text or integer a
// helper returns, not the double.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Formats, ShortestDouble)
{
    // The text carries just enough digits to read back as the same double, which is why 0.1 + 0.2
    // needs seventeen. Whole values keep ".0" and negative zero keeps its sign. Exponent form
    // starts at 1e21 and is already in use at 1e-7, while 1e20 and 0.000001 are still written out.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {150.0, "150.0"},
        {72.5, "72.5"},
        {70.6, "70.6"},
        {-123.0, "-123.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {kNotANumber, "NaN"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formats::shortestDouble(c.value), c.text) << c.text;
}

TEST(Formats, NumberTextKeepsIntegersWhole)
{
    EXPECT_EQ(formats::integerText(150), "150");
    EXPECT_EQ(formats::integerText(-42), "-42");
    // The stored type decides the text, not the size of the number: an integer 150 gives "150", a
    // double 150.0 gives "150.0". A string gives empty text even if it looks like a number, since
    // it is not parsed.
    EXPECT_EQ(formats::numberText(cloud::Value(150)), "150");
    EXPECT_EQ(formats::numberText(cloud::Value(150.0)), "150.0");
    EXPECT_EQ(formats::numberText(cloud::Value("150")), "");
}

TEST(Formats, FixedRoundsTheExactValueWithTiesAwayFromZero)
{
    // The sign survives rounding to zero, so -0.001 at two places is "-0.00". From 1e21 on, the
    // number of places is ignored and the exponent form is used.
    const struct {
        double value;
        int places;
        const char *text;
    } cases[] = {
        {1.25, 1, "1.3"},   // exact tie: up, where printf gives 1.2
        {0.125, 2, "0.13"},  // exact tie: up, where printf gives 0.12
        {-1.25, 1, "-1.3"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {1.005, 2, "1.00"},  // stored as 1.00499999999999989...
        {1.45, 1, "1.4"},    // stored just below the tie
        {0.0005, 3, "0.001"},  // stored just above the tie
        {999.999, 2, "1000.00"},
        {9.995, 2, "9.99"},
        {1234567.5, 2, "1234567.50"},
        {123.456, 0, "123"},
        {0.0, 2, "0.00"},
        {-0.001, 2, "-0.00"},
        {5e-324, 3, "0.000"},
        {0.1, 20, "0.10000000000000000555"},
        {0.1, 25, "0.10000000000000000555"},  // at most 20 places
        {1e20, 2, "100000000000000000000.00"},
        {1e21, 2, "1e+21"},
        {kNotANumber, 2, "NaN"},
        {-kInf, 2, "-Infinity"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formats::fixed(c.value, c.places), c.text) << c.text;
}

TEST(Formats, Grouped)
{
    // Rounding comes before grouping, otherwise 999.999 would miss the comma it gains on becoming
    // 1,000.00. The minus sign is not counted as a digit, so -123 gets no comma after it.
    const struct {
        double value;
        int places;
        const char *text;
    } cases[] = {
        {1234567.5, 2, "1,234,567.50"},
        {0, 2, "0.00"},
        {-123, 2, "-123.00"},
        {-1234.5, 2, "-1,234.50"},
        {999.999, 2, "1,000.00"},
        {999.5, 0, "1,000"},
        {123456, 0, "123,456"},
        {100, 1, "100.0"},
        {kNotANumber, 2, "NaN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formats::grouped(c.value, c.places), c.text) << c.text;
}

TEST(Formats, Rounding)
{
    // The value is scaled, rounded and scaled back: 89.975 at one place becomes 899.75, then 900,
    // then 90.0.
    const struct {
        double value;
        int places;
        double rounded;
    } cases[] = {
        {2.5, 0, 3.0}, {-2.5, 0, -3.0}, {2.4, 0, 2.0}, {89.975, 1, 90.0}, {72.45, 1, 72.5}, {-72.45, 1, -72.5},
        {1.005, 2, 1.0},  // 1.005 * 100 is just below 100.5
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(formats::roundHalfAway(c.value, c.places), c.rounded) << c.value << " at " << c.places;

    // Rounding the decimal a person reads, whatever binary value stands for it.
    const struct {
        double value;
        int places;
        double rounded;
    } decimalCases[] = {
        {28.25, 1, 28.3}, {-28.25, 1, -28.3}, {28.175, 2, 28.18}, {1.005, 2, 1.01}, {28.24, 1, 28.2},
        {9.95, 1, 10.0},  {0.05, 1, 0.1},   {99.99, 0, 100.0}, {1e-9, 1, 0.0},     {45.0, 1, 45.0},
    };
    // 1.005 at two places tells the two helpers apart: roundHalfAway gives 1.0 above, roundDecimal
    // gives 1.01 here. EXPECT_DOUBLE_EQ tolerates a difference of four units in the last place, so
    // the result need not match the literal bit for bit.
    for (const auto &c : decimalCases)
        EXPECT_DOUBLE_EQ(formats::roundDecimal(c.value, c.places), c.rounded) << c.value << " at " << c.places;

    EXPECT_EQ(formats::roundToInteger(2.5), 3);
    EXPECT_EQ(formats::roundToInteger(-2.5), -3);
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these results
    // have to be chosen explicitly: zero for NaN, and the nearest qint64 limit for values too
    // large or too small.
    EXPECT_EQ(formats::roundToInteger(kNotANumber), 0);
    EXPECT_EQ(formats::roundToInteger(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(formats::roundToInteger(-kInf), std::numeric_limits<qint64>::min());
}

TEST(Formats, DatesAreEnglishWhateverTheLocale)
{
    // A default-constructed QLocale copies the current default, so this must run before
    // setDefault; afterwards it would capture French and the restore would do nothing.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));

    const struct {
        QDate date;
        const char *dayMonthYear, *longDate, *slashDate;
    } cases[] = {
        {QDate(2025, 3, 5), "5 Mar 2025", "Wednesday, 5 March 2025", "5/3/2025"},
        {QDate(2026, 12, 13), "13 Dec 2026", "Sunday, 13 December 2026", "13/12/2026"},
        {QDate(2024, 9, 1), "1 Sep 2024", "Sunday, 1 September 2024", "1/9/2024"},
        {QDate(), "", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formats::dayMonthYear(c.date), c.dayMonthYear);
        EXPECT_EQ(formats::longDate(c.date), c.longDate);
        EXPECT_EQ(formats::slashDate(c.date), c.slashDate);
    }
    // Reached even when an expectation above fails, because EXPECT carries on. An ASSERT in the
    // loop would return early and leave French as the default for later tests in the same process.
    QLocale::setDefault(previous);
}

TEST(Formats, MomentsAreShownInLocalTime)
{
    // Late evening locally may be the next day in UTC (or the previous one).
    const QDateTime local(QDate(2026, 12, 13), QTime(23, 30), Qt::LocalTime);
    // At five hours behind UTC, for example, this moment is 04:30 on the 14th, so the helpers must
    // convert back to local time to print the 13th. On a machine running in UTC both days agree
    // and the test cannot tell the difference.
    const QDateTime utc = local.toUTC();
    EXPECT_EQ(formats::dayMonthYear(utc), "13 Dec 2026");
    EXPECT_EQ(formats::longDate(utc), "Sunday, 13 December 2026");
    EXPECT_EQ(formats::slashDate(utc), "13/12/2026");
    EXPECT_EQ(formats::slashDate(QDateTime()), "");
}

TEST(Formats, DaysAsACashBookWritesThem)
{
    // With numbers only, the day comes before the month, so 2/10/2026 is 2 October; a four-digit
    // first part is read as the year. Two-digit years land in the 2000s, and month names may be
    // short or full, in either case.
    const std::pair<const char *, QDate> read[] = {
        {"16/09/2026", QDate(2026, 9, 16)},  {"2/10/2026", QDate(2026, 10, 2)},   {"2/10/26", QDate(2026, 10, 2)},
        {"16-09-2026", QDate(2026, 9, 16)},  {"16.09.2026", QDate(2026, 9, 16)},  {"2026-09-16", QDate(2026, 9, 16)},
        {"02-Oct-2026", QDate(2026, 10, 2)}, {"2 Nov 2026", QDate(2026, 11, 2)},  {" 2  nov 2026 ", QDate(2026, 11, 2)},
        {"2nd November 2026", QDate(2026, 11, 2)}, {"Nov 2, 2026", QDate(2026, 11, 2)},
        {"29/02/2028", QDate(2028, 2, 29)},  {"3 Sept 2026", QDate(2026, 9, 3)},
    };
    for (const auto &[text, day] : read)
        EXPECT_EQ(formats::readDay(QString::fromUtf8(text)), day) << text;
    // Impossible days are refused, not rolled over: 31/02/2026 does not become a day in March, and
    // 29/02 is accepted for 2028 but not for 2027. Mixed separators, a missing year and a
    // five-digit year are refused too.
    for (const char *text : {"", "anything", "32/13/2015", "31/02/2026", "29/02/2027", "16/09", "16/09-2026",
                             "2 Nox 2026", "0/1/2026", "2026-13-01", "16/09/20266"})
        EXPECT_FALSE(formats::readDay(QString::fromUtf8(text)).has_value()) << text;
}

}  // namespace
}  // namespace lorvane
