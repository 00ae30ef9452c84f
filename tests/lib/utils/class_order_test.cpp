#include "lib/utils/class_order.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(ClassOrder, GesRank)
{
    const struct {
        const char *name;
        int rank;
    } cases[] = {
        {"Nursery 2", 0},
        {"Creche", 0},
        {"Cr\u00E8che", 0},
        {"KG 1", 1},
        {"kg1", 1},
        {"Kindergarten 1", 1},
        {"KG", 1},
        {" Kindergarten ", 1},
        {"KG 2", 2},
        {"KG2", 2},
        {"Primary 1", 3},
        {"Basic 6", 8},
        {"Class 3", 5},
        {"P1", 3},
        {"b6", 8},
        {"P7", 9},
        {"JHS 1", 9},
        {"jhs1", 9},
        {"J.H.S 3", 11},
        {"Junior 2", 10},
        {"Basic 7", 9},
        {"Primary 10", 12},
        {"JHS 4", 12},
        {"P10", 99},
        {"Form 2", 99},
        {"", 99},
        {"Primary 99999999999999999999", 99},
        // A stream letter right after the number ranks like the class itself.
        {"Primary 1A", 3},
        {"KG 1B", 1},
        {"KG2a", 2},
        {"JHS 2B", 10},
        {"P6A", 8},
        {"Basic 7c", 9},
        // More than one letter is not a stream.
        {"Primary 1AB", 99},
        {"P6AB", 99},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gesRank(QString::fromUtf8(c.name)), c.rank) << c.name;
}

TEST(ClassOrder, SortByGesOrder)
{
    const QStringList input{"JHS 1", "KG 2", "Basic 7", "Primary 3", "Nursery", "Form 2"};
    EXPECT_EQ(sortByGesOrder(input),
              QStringList({"Nursery", "KG 2", "Primary 3", "Basic 7", "JHS 1", "Form 2"}));
    EXPECT_EQ(input.first(), "JHS 1");  // the argument is left alone

    // Within a rank: code-unit order, upper case first; streams follow their class.
    EXPECT_EQ(sortByGesOrder({"primary 1", "Primary 1", "P2", "Primary 1B", "Primary 1A", "zeta", "Alpha"}),
              QStringList({"Primary 1", "Primary 1A", "Primary 1B", "primary 1", "P2", "Alpha", "zeta"}));
    EXPECT_TRUE(sortByGesOrder({}).isEmpty());
}

}  // namespace
}  // namespace lorvane
