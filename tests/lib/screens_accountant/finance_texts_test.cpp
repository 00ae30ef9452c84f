/*
 * Checks the texts and numbers of the finance screens without widgets or a store: how amounts are
 * shown, how stored values are written out, how typed amounts are read, and which labels stand for
 * stored keys. Most cases are tables, so a new rule usually means a new row.
 */
#include "lib/screens/shared/finance_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvane::accountant {
namespace {

TEST(FinanceTexts, MoneyText)
{
    // 999.999 rounds up and gains a separator, -0.001 rounds to zero but keeps its sign, and
    // amounts that are not finite show a dash instead of a number.
    const struct {
        double amount;
        const char *text;
    } cases[] = {
        {0, "GHS 0.00"},
        {1234.5, "GHS 1,234.50"},
        {1234567.891, "GHS 1,234,567.89"},
        {-1234.5, "GHS -1,234.50"},
        {999.999, "GHS 1,000.00"},
        {0.5, "GHS 0.50"},
        {100, "GHS 100.00"},
        {350.5, "GHS 350.50"},
        {-0.001, "GHS -0.00"},
        {std::numeric_limits<double>::quiet_NaN(), "GHS —"},
        {std::numeric_limits<double>::infinity(), "GHS —"},
    };
    // The dash is not ASCII, so the expected text has to be decoded as UTF-8.
    for (const auto &c : cases)
        EXPECT_EQ(finance::fmtGhs(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

TEST(FinanceTexts, StoredAmountsAsStored)
{
    // The stored type decides the text: the integer 150 has no decimals, the double 150.0 keeps
    // one.
    EXPECT_EQ(finance::plainAmount(cloud::Value(qint64(150))), QStringLiteral("150"));
    EXPECT_EQ(finance::plainAmount(cloud::Value(150.0)), QStringLiteral("150.0"));
    EXPECT_EQ(finance::plainAmount(cloud::Value(150.5)), QStringLiteral("150.5"));
    // No value reads as "0", and so does a string, even one that looks like a number: text is not
    // converted.
    EXPECT_EQ(finance::plainAmount(cloud::Value()), QStringLiteral("0"));
    EXPECT_EQ(finance::plainAmount(cloud::Value(QStringLiteral("150"))), QStringLiteral("0"));
}

TEST(FinanceTexts, AmountFieldsReadOnlyPlainNumbers)
{
    using R = finance::AmountRule;
    // An empty optional means refused. The rules differ only for "0" and "-0", which ZeroOrAbove
    // accepts. "1e3" is read as 1000, while "1e400" is beyond the range of a double and is refused
    // by both.
    const struct {
        const char *text;
        std::optional<double> payment;   // AboveZero
        std::optional<double> template_; // ZeroOrAbove
    } cases[] = {
        {"1200", 1200.0, 1200.0},
        {" 150.50 ", 150.5, 150.5},
        {"0.5", 0.5, 0.5},
        {".5", 0.5, 0.5},
        {"1e3", 1000.0, 1000.0},
        {"0", std::nullopt, 0.0},
        {"-0", std::nullopt, 0.0},
        {"1,200", std::nullopt, std::nullopt},
        {"12 00", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"GHS 5", std::nullopt, std::nullopt},
        {"-50", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"NaN", std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(finance::parseAmount(text, R::AboveZero), c.payment) << c.text;
        EXPECT_EQ(finance::parseAmount(text, R::ZeroOrAbove), c.template_) << c.text;
    }
}

TEST(FinanceTexts, LabelsOfStoredKeys)
{
    EXPECT_EQ(finance::methodLabel(QStringLiteral("mobile_money")), QStringLiteral("Mobile Money"));
    EXPECT_EQ(finance::methodLabel(QStringLiteral("bank_transfer")), QStringLiteral("Bank Transfer"));
    // An unknown method has no label at all, whereas an unknown category below comes back as its
    // own key.
    EXPECT_EQ(finance::methodLabel(QStringLiteral("card")), std::nullopt);
    // The two category lists are separate: "transport" is unknown among the templates and returned
    // as stored, but has a label among the expenses.
    EXPECT_EQ(finance::categoryLabel(finance::templateCategories(), QStringLiteral("pta")), QStringLiteral("PTA"));
    EXPECT_EQ(finance::categoryLabel(finance::templateCategories(), QStringLiteral("transport")),
              QStringLiteral("transport"));
    EXPECT_EQ(finance::categoryLabel(finance::expenseCategories(), QStringLiteral("transport")),
              QStringLiteral("Transport"));
    EXPECT_EQ(finance::categoryLabel(finance::expenseCategories(), QStringLiteral("rent")), QStringLiteral("rent"));
}

}  // namespace
}  // namespace lorvane::accountant
