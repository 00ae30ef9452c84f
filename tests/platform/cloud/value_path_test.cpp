/*
 * Pins down the rules of the cloud layer's values and paths without a store. Values have three
 * comparisons: strict equality keeps types apart, query equality lets an integer match a double,
 * and compare gives one order across types. Paths are checked by building them, writing them as
 * text and parsing them back, and by the error code thrown for bad shapes.
 */
#include "platform/cloud/path.h"
#include "platform/cloud/value.h"
#include "platform/core/error.h"
#include "ordered_values.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace lorvane::cloud {
namespace {

TEST(Value, TypesStayDistinctAndAccessorsReadOnlyTheirOwnType)
{
    EXPECT_NE(Value(350), Value(350.0));
    EXPECT_NE(Value("true"), Value(true));
    EXPECT_NE(Value(), Value(false));
    EXPECT_NE(Value(Timestamp{0}), Value(0));
    EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()), Value(std::numeric_limits<double>::quiet_NaN()));

    EXPECT_TRUE(Value(QDateTime()).isNull());
    EXPECT_EQ(Value("12").toInteger(), 0);
    // Reading an integer as a double widens it, but the reverse is refused: 12.5 gives 0, not 12.
    EXPECT_EQ(Value(12).toDouble(), 12.0);
    EXPECT_EQ(Value(12.5).toInteger(), 0);
    EXPECT_TRUE(Value(1).toString().isEmpty());
    EXPECT_TRUE(Value("x").toMap().isEmpty());
}

TEST(Value, QueryEqualityIsByValueForNumbersOnly)
{
    EXPECT_TRUE(Value::queryEquals(Value(350), Value(350.0)));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Converting the integer to double
    // first would round it to 9007199254740992 and wrongly report a match.
    EXPECT_FALSE(Value::queryEquals(Value(qint64(9007199254740993)), Value(9007199254740992.0)));
    EXPECT_FALSE(Value::queryEquals(Value("350"), Value(350)));
    EXPECT_FALSE(Value::queryEquals(Value(true), Value(1)));
    EXPECT_TRUE(Value::queryEquals(Value(), Value()));
    // Number matching stops at the top level: inside lists, 1 and 1.0 stay different.
    EXPECT_FALSE(Value::queryEquals(Value(ValueList{1}), Value(ValueList{1.0})));
}

TEST(Value, TotalOrderAcrossAndWithinTypes)
{
    const QList<QList<Value>> groups = testing::orderedValueGroups();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        for (qsizetype j = 0; j < groups.size(); ++j) {
            for (const Value &a : groups[i]) {
                for (const Value &b : groups[j]) {
                    const auto c = Value::compare(a, b);
                    // Values sharing a group must compare equal, and otherwise the group order
                    // decides. As i and j both run over the whole list, each pair is compared in
                    // both directions.
                    const auto expected = i <=> j;
                    EXPECT_TRUE(c == expected) << a.debugString().toStdString() << " vs " << b.debugString().toStdString();
                }
            }
        }
    }
}

TEST(Path, IdsAreOpaqueAndTextFormsAreDistinct)
{
    // "a/b" and "a%2Fb" would share one text if the percent sign were not escaped along with the
    // slash.
    const QStringList ids = {"Basic 1/A", "kofi@example.com", "50% off", "a%2Fb", "a/b", "a b", ".", "%25"};
    QSet<QString> texts;
    for (const QString &id : ids) {
        const DocumentPath path = CollectionPath({"schools", "Lorvane School", "classes"}).doc(id);
        EXPECT_EQ(path.id(), id);
        EXPECT_EQ(path.segments().size(), 4);
        EXPECT_EQ(DocumentPath::fromString(path.toString()), path) << id.toStdString();
        EXPECT_EQ(path.parent().parent().id(), QStringLiteral("Lorvane School"));
        texts.insert(path.toString());
    }
    EXPECT_EQ(texts.size(), ids.size());
}

TEST(Path, MalformedPathsAreRejected)
{
    const auto code = [](auto make) {
        try {
            make();
        } catch (const Error &e) {
            return e.code();
        }
        // An empty code means nothing was thrown, so a path wrongly accepted shows up as a
        // mismatch.
        return QString();
    };
    // Documents need an even, non-zero number of segments and collections an odd number, so one
    // segment and two segments fail here.
    EXPECT_EQ(code([] { DocumentPath({"schools"}); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(code([] { DocumentPath(QStringList{}); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(code([] { CollectionPath({"schools", "x"}); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(code([] { CollectionPath::root("schools").doc(QString()); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(code([] { CollectionPath().doc("x"); }), QStringLiteral("invalid-argument"));
    EXPECT_FALSE(CollectionPath::root("schools").parent().isValid());
}

}  // namespace
}  // namespace lorvane::cloud
