// Money, words, dates and labels that every document prints.

#include "document_readers.h"

#include <cmath>
#include <limits>

using namespace lorvane;
using namespace lorvane::test;

TEST(DocumentWording, MoneyIsWrittenWithGhsGroupedAndTwoDecimals)
{
    // A missing amount and a NaN both print as zero. The minus stands between GHS and the figure,
    // and rounding comes before grouping: 999.999 becomes 1000.00 and only then gains its comma.
    const struct {
        std::optional<double> amount;
        const char *text;
    } cases[] = {
        {std::nullopt, "GHS 0.00"},
        {0.0, "GHS 0.00"},
        {100, "GHS 100.00"},
        {950, "GHS 950.00"},
        {1000, "GHS 1,000.00"},
        {1234567.5, "GHS 1,234,567.50"},
        {-1200, "GHS -1,200.00"},
        {-1234.5, "GHS -1,234.50"},
        {999.999, "GHS 1,000.00"},
        {0.125, "GHS 0.13"},  // an exact tie rounds away from zero
        {1.005, "GHS 1.00"},  // stored just below the tie
        // A subtraction's tiny negative rest must not print as "-0.00".
        {0.1 + 0.2 - 0.30000000000000004 - 1e-12, "GHS 0.00"},
        {std::numeric_limits<double>::quiet_NaN(), "GHS 0.00"},
    };
    for (const auto &c : cases) {
        // A missing amount is reported as -0 on failure, which sets it apart from the real 0.0
        // case.
        EXPECT_EQ(DocumentExport::fmtGhsPdf(c.amount), QString::fromUtf8(c.text))
            << (c.amount ? *c.amount : -0.0);
    }
}

TEST(DocumentWording, AmountsAreWordedInCedisAndPesewas)
{
    // The unit is singular only for exactly one, so 1 gives "Cedi" but 1000001 gives "Cedis".
    // "And" joins only the pesewas, and zero cedis are still spoken when there are pesewas.
    // Millions are the largest unit, so 2500000000 is worded as 2500 millions. The case 0.29
    // guards the rounding: times 100 it is slightly below 29 in floating point, and cutting off
    // the fraction would give twenty eight.
    const struct {
        double amount;
        const char *words;
    } cases[] = {
        {0, "Zero Ghana Cedis Only"},
        {1, "One Ghana Cedi Only"},
        {2, "Two Ghana Cedis Only"},
        {0.01, "Zero Ghana Cedis and One Pesewa Only"},
        {21, "Twenty One Ghana Cedis Only"},
        {101, "One Hundred One Ghana Cedis Only"},
        {1250.5, "One Thousand Two Hundred Fifty Ghana Cedis and Fifty Pesewas Only"},
        {12345.67, "Twelve Thousand Three Hundred Forty Five Ghana Cedis and Sixty Seven Pesewas Only"},
        {1000000, "One Million Ghana Cedis Only"},
        {1000001, "One Million One Ghana Cedis Only"},
        {2500000000.0, "Two Thousand Five Hundred Million Ghana Cedis Only"},
        {19.99, "Nineteen Ghana Cedis and Ninety Nine Pesewas Only"},
        {0.29, "Zero Ghana Cedis and Twenty Nine Pesewas Only"},
        // 99.6 pesewas round to a whole cedi, as the figure beside the words does.
        {12.996, "Thirteen Ghana Cedis Only"},
        {-5, "Minus Five Ghana Cedis Only"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DocumentExport::amountInWords(c.amount), QString::fromUtf8(c.words)) << c.amount;
}

TEST(DocumentWording, DatesMethodsAndLetterheads)
{
    EXPECT_EQ(DocumentExport::fmtDate(std::nullopt), QStringLiteral("—"));
    // A minute before midnight shows that the time is dropped without carrying the date into the
    // next day.
    EXPECT_EQ(DocumentExport::fmtDate(QDateTime(QDate(2025, 3, 5), QTime(23, 59))), QStringLiteral("5 Mar 2025"));
    EXPECT_EQ(DocumentExport::fmtDateTime(QDateTime(QDate(2025, 3, 5), QTime(14, 7))),
              QStringLiteral("5 Mar 2025 14:07"));
    // The day has no leading zero in the cases above, while hours and minutes are padded to two
    // digits: 9:03 becomes 09:03.
    EXPECT_EQ(DocumentExport::fmtDateTime(QDateTime(QDate(2025, 12, 25), QTime(9, 3))),
              QStringLiteral("25 Dec 2025 09:03"));

    // Known keys turn into labels and an unknown one such as "card" is passed through unchanged.
    // "Cash" with a capital already reads as its label, and a missing method gives a dash.
    const struct {
        std::optional<QString> method;
        const char *label;
    } methods[] = {
        {QStringLiteral("mobile_money"), "Mobile Money"}, {QStringLiteral("cash"), "Cash"},
        {QStringLiteral("bank_transfer"), "Bank Transfer"}, {QStringLiteral("cheque"), "Cheque"},
        {QStringLiteral("card"), "card"},                   {QStringLiteral("Cash"), "Cash"},
        {std::nullopt, "—"},
    };
    for (const auto &m : methods)
        EXPECT_EQ(DocumentExport::paymentMethodLabel(m.method), QString::fromUtf8(m.label));

    // No record yet: the product's own letterhead.
    EXPECT_EQ(SchoolLetterhead::fromDoc(std::nullopt), SchoolLetterhead{});
    // The comparison above would still hold if the default name changed on both sides, so the name
    // itself is pinned here.
    EXPECT_EQ(SchoolLetterhead::fromDoc(std::nullopt).name, QStringLiteral("Lorvane"));

    const SchoolLetterhead full = SchoolLetterhead::fromDoc(doc(QStringLiteral("s1"),
        {{"name", "Akwaaba Academy"}, {"address", "P.O. Box 12, Kumasi"}, {"phone", "0241234567"},
         {"email", "office@akwaaba.edu.gh"}, {"motto", "Knowledge is light"}, {"logoUrl", "https://x/logo.png"}}));
    // The expected value is filled by position, in the order name, address, phone, email, motto,
    // logo. Reordering the members of SchoolLetterhead would quietly swap texts here.
    EXPECT_EQ(full, (SchoolLetterhead{QStringLiteral("Akwaaba Academy"), QStringLiteral("P.O. Box 12, Kumasi"),
                                      QStringLiteral("0241234567"), QStringLiteral("office@akwaaba.edu.gh"),
                                      QStringLiteral("Knowledge is light"), QStringLiteral("https://x/logo.png")}));

    // A stored empty name stays empty; a non-text name and other fields fall back.
    EXPECT_EQ(SchoolLetterhead::fromDoc(doc(QStringLiteral("s2"), {{"name", ""}})).name, QString());
    // Numbers are not turned into text: 42 does not become the name "42". The name falls back to
    // the product's and the phone to an empty text, so the fallback differs by field.
    const SchoolLetterhead odd = SchoolLetterhead::fromDoc(doc(QStringLiteral("s3"), {{"name", 42}, {"phone", 233}}));
    EXPECT_EQ(odd.name, QStringLiteral("Lorvane"));
    EXPECT_EQ(odd.phone, QString());
}

TEST(DocumentWording, GradeLegendsFollowTheLevel)
{
    EXPECT_EQ(gradeLegend(GradeCluster::preschool).size(), 4);
    EXPECT_EQ(gradeLegend(GradeCluster::lowerPrimary).size(), 4);
    EXPECT_EQ(gradeLegend(GradeCluster::upperPrimary).size(), 5);
    // Stops the test if the count is wrong, because last() below needs a list that is not empty.
    ASSERT_EQ(gradeLegend(GradeCluster::jhs).size(), 9);
    const GradeLegendEntry last = gradeLegend(GradeCluster::jhs).last();
    EXPECT_EQ(last.grade, QStringLiteral("9"));
    EXPECT_EQ(last.descriptor, QStringLiteral("Fail"));
    // The range is written with an en dash, not a hyphen, so the two must not be exchanged when
    // the legend is edited.
    EXPECT_EQ(last.scoreRange, QStringLiteral("0–39"));
    // Every legend line agrees with the grading rules' own descriptor.
    for (GradeCluster cluster : {GradeCluster::preschool, GradeCluster::lowerPrimary, GradeCluster::upperPrimary,
                                 GradeCluster::jhs}) {
        // Each grade is looked up together with its own cluster, so changing a descriptor in
        // either the legend or the grading rules alone fails here. For JHS, grade "9" must give
        // "Fail" from both.
        for (const GradeLegendEntry &entry : gradeLegend(cluster))
            EXPECT_EQ(gradeDescriptor(entry.grade, cluster), entry.descriptor) << entry.grade.toStdString();
    }
}
