/*
 * Pins down how a stored document's fields are read as text, booleans, numbers, times and lists of
 * maps. Two tests build the document from a snapshot; the others take a fresh sampleDoc() and ask
 * for its fields by key. A field that is absent, null or of the wrong type gives the fallback, an
 * empty optional or an empty list, never an error or a parsed value. Only between integers and
 * doubles is there a conversion. Loops over keys trace the key, so a failure names the field.
 */
#include "lib/models/firestore_doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lorvane {
namespace {

using cloud::Timestamp;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// One document holding a value of every stored type, plus nulls and look-alikes.
FirestoreDoc sampleDoc()
{
    // The look-alikes sit beside the real thing: "12" beside 5, "true" beside true, and a day as
    // text beside a timestamp. The tests refer to these keys by name, so changing a value here
    // changes what they prove.
    ValueMap data{
        {"name", "Ama"},
        {"numericText", "12"},
        {"trueText", "true"},
        {"dayText", "2025-03-05"},
        {"flag", true},
        {"whole", 5},
        {"zero", 0},
        {"real", 7.9},
        {"negative", -7.9},
        {"nan", std::nan("")},
        {"huge", 1e300},
        {"when", Timestamp::fromMillis(1741132800000)},
        {"nothing", nullptr},
        {"map", ValueMap{{"a", 1}}},
        {"records", ValueList{ValueMap{{"studentId", "s1"}}, "stray", ValueMap{{"studentId", "s2"}}, 3}},
    };
    return FirestoreDoc("doc1", data);
}

TEST(FirestoreDoc, SnapshotOfMissingDocumentReadsAsDefaults)
{
    cloud::DocumentSnapshot snapshot;
    snapshot.path = cloud::DocumentPath({"schools", "s1"});
    snapshot.exists = false;
    const FirestoreDoc doc = FirestoreDoc::fromSnapshot(snapshot);

    // The id comes from the last segment of the path, so it is known even though the document
    // doesn't exist.
    EXPECT_EQ(doc.id(), "s1");
    EXPECT_TRUE(doc.data().isEmpty());
    EXPECT_FALSE(doc.str("name").has_value());
    EXPECT_EQ(doc.strOr("name"), "");
    EXPECT_FALSE(doc.boolOr("flag"));
    // The default fallback is an integer zero, not a null value.
    EXPECT_EQ(doc.numOr("n"), Value(0));
    EXPECT_EQ(doc.intOr("n"), 0);
    EXPECT_EQ(doc.doubleOr("n"), 0.0);
    EXPECT_FALSE(doc.dateTime("when").has_value());
    EXPECT_TRUE(doc.listOfMaps("records").isEmpty());
}

TEST(FirestoreDoc, SnapshotKeepsIdAndData)
{
    cloud::DocumentSnapshot snapshot;
    snapshot.path = cloud::DocumentPath({"schools", "s1", "students", "st9"});
    snapshot.exists = true;
    snapshot.data = ValueMap{{"firstName", "Kofi"}};
    const FirestoreDoc doc = FirestoreDoc::fromSnapshot(snapshot);
    EXPECT_EQ(doc.id(), "st9");
    EXPECT_EQ(doc.strOr("firstName"), "Kofi");
}

TEST(FirestoreDoc, TextReadsAreStrict)
{
    const FirestoreDoc doc = sampleDoc();
    EXPECT_EQ(doc.str("name"), QString("Ama"));
    EXPECT_EQ(doc.strOr("name", "x"), "Ama");
    // Numbers, booleans, timestamps and nulls are never text.
    for (const char *key : {"whole", "real", "flag", "when", "nothing", "map", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(doc.str(key).has_value());
        EXPECT_EQ(doc.strOr(key, "fallback"), "fallback");
    }
}

TEST(FirestoreDoc, BooleanReadsAreStrict)
{
    const FirestoreDoc doc = sampleDoc();
    EXPECT_TRUE(doc.boolOr("flag"));
    for (const char *key : {"trueText", "whole", "nothing", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(doc.boolOr(key));
        // Asked again with the opposite fallback, to show that the fallback itself comes back and
        // not a fixed false. The text "true" and the number 5 are not taken for a boolean.
        EXPECT_TRUE(doc.boolOr(key, true));
    }
}

TEST(FirestoreDoc, NumbersKeepTheirStoredType)
{
    const FirestoreDoc doc = sampleDoc();
    EXPECT_TRUE(doc.numOr("whole").isInteger());
    EXPECT_EQ(doc.numOr("whole"), Value(5));
    EXPECT_TRUE(doc.numOr("real").isDouble());
    EXPECT_EQ(doc.numOr("real"), Value(7.9));
    EXPECT_EQ(doc.numOr("absent", 10), Value(10));
    // A stored zero is a value like any other; a read that took it for missing would give 10.
    EXPECT_EQ(doc.numOr("zero", 10), Value(0));
    for (const char *key : {"numericText", "flag", "nothing", "when"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(doc.numOr(key, 10), Value(10));
    }
}

TEST(FirestoreDoc, IntAndDoubleConvert)
{
    const FirestoreDoc doc = sampleDoc();
    // Integers are cut towards zero, so -7.9 reads as -7 and not -8. The text "12" is not parsed
    // and reads as 0.
    const struct {
        const char *key;
        qint64 intValue;
        double doubleValue;
    } cases[] = {
        {"real", 7, 7.9},
        {"negative", -7, -7.9},
        {"whole", 5, 5.0},
        {"numericText", 0, 0.0},
        {"nothing", 0, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(doc.intOr(c.key), c.intValue);
        EXPECT_EQ(doc.doubleOr(c.key), c.doubleValue);
    }
    EXPECT_EQ(doc.intOr("absent", 3), 3);
    // Values no integer can hold read without undefined behaviour.
    EXPECT_EQ(doc.intOr("nan", 4), 4);
    // 1e300 is far above the range of qint64 and is held at its maximum, while NaN, which has no
    // nearest integer, gives the fallback.
    EXPECT_EQ(doc.intOr("huge"), std::numeric_limits<qint64>::max());
}

TEST(FirestoreDoc, DateTimeOnlyFromTimestamps)
{
    const FirestoreDoc doc = sampleDoc();
    const auto when = doc.dateTime("when");
    ASSERT_TRUE(when.has_value());
    // These milliseconds are midnight UTC on 2025-03-05, the same day as dayText. Comparing the
    // epoch value keeps the check independent of the machine's time zone, although the result is
    // in local time.
    EXPECT_EQ(when->toMSecsSinceEpoch(), 1741132800000);
    EXPECT_EQ(when->timeSpec(), Qt::LocalTime);
    for (const char *key : {"dayText", "whole", "nothing", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(doc.dateTime(key).has_value());
    }
}

TEST(FirestoreDoc, ListOfMapsKeepsOnlyMapsInOrder)
{
    const FirestoreDoc doc = sampleDoc();
    const QList<ValueMap> records = doc.listOfMaps("records");
    // Four entries are stored, and the text "stray" and the number 3 are dropped. This has to stop
    // the test on failure, because the lines below index the list.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].value("studentId"), Value("s1"));
    EXPECT_EQ(records[1].value("studentId"), Value("s2"));
    // A single map is not wrapped into a list of one.
    EXPECT_TRUE(doc.listOfMaps("map").isEmpty());
    EXPECT_TRUE(doc.listOfMaps("nothing").isEmpty());
    EXPECT_TRUE(doc.listOfMaps("absent").isEmpty());
}

}  // namespace
}  // namespace lorvane
