#include "platform/cloud/engine_core/codec.h"
#include "platform/core/error.h"
#include "ordered_values.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace lorvane::cloud::engine_core {
namespace {

QByteArray key(const Value &v, Direction d = Direction::Ascending)
{
    QByteArray out;
    appendIndexKey(out, v, d);
    return out;
}

int sign(int c)
{
    return (c > 0) - (c < 0);
}

int memcmpOrder(const QByteArray &a, const QByteArray &b)
{
    const int c = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
    return c != 0 ? sign(c) : sign(int(a.size() - b.size()));
}

TEST(Codec, DocumentsRoundTripEveryTypeExactly)
{
    ValueMap doc;
    int n = 0;
    for (const auto &group : testing::orderedValueGroups())
        for (const Value &v : group)
            doc.insert(QStringLiteral("f%1").arg(n++, 3, 10, QLatin1Char('0')), v);
    doc.insert(QStringLiteral("nested"), ValueMap{{"list", ValueList{ValueMap{{"deep", 1.0}}, "x"}}});
    doc.insert(QString::fromUcs4(U"\U0001F600 key"), QString(QChar(0xD800)));  // a lone surrogate stays as it is

    const ValueMap back = decodeDocument(encodeDocument(doc));
    ASSERT_EQ(back.size(), doc.size());
    for (auto it = doc.cbegin(); it != doc.cend(); ++it) {
        const Value &got = back.value(it.key());
        EXPECT_EQ(got, it.value()) << it.key().toStdString() << ": " << got.debugString().toStdString();
        EXPECT_EQ(got.type(), it.value().type());
    }
}

// Documents decoded one after another, as a query reads them: each comes back
// with its own keys, whether its neighbours hold the same keys at the same
// places, other keys of the same length, longer or shorter ones, or keys in UTF-16.
TEST(Codec, DocumentsDecodedInTurnKeepTheirOwnKeys)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString longKey(200, QLatin1Char('k'));
    const QList<ValueMap> docs = {
        {{"amount", 1}, {"method", "cash"}, {"status", "verified"}},
        {{"amount", 2}, {"method", "cash"}, {"status", "verified"}},
        {{"amount", 3}, {"methox", "cash"}, {"status", "pending"}},
        {{"amount", 4}, {"method", "momo"}},
        {{"amount", 5}, {"className", "B1"}, {"method", "cash"}, {"status", "verified"}},
        {{"a" + emoji, 6}, {"method", "cash"}},
        {{"a" + emoji, 7}, {"method", "cash"}},
        {{"b" + emoji, 8}, {longKey, "x"}},
        {{"b" + emoji, 9}, {longKey, "y"}},
        {},
        {{"amount", 10}, {"method", ValueMap{{"amount", 1}, {"method", "nested"}}}},
        {{"amount", 11}, {"method", "cash"}, {"status", "verified"}},
    };
    QList<QByteArray> stored;
    for (const ValueMap &d : docs)
        stored.append(encodeDocument(d));
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype k = 0; k < docs.size(); ++k) {
            const qsizetype i = pass == 0 ? k : docs.size() - 1 - k;
            const ValueMap back = decodeDocument(stored[i]);
            EXPECT_EQ(back.keys(), docs[i].keys()) << "document " << i << " pass " << pass;
            EXPECT_TRUE(back == docs[i]) << "document " << i << " pass " << pass;
        }
    }
}

TEST(Codec, IndexKeysSortLikeTheDatabaseOrderInBothDirections)
{
    const auto groups = testing::orderedValueGroups();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        for (qsizetype j = 0; j < groups.size(); ++j) {
            for (const Value &a : groups[i]) {
                for (const Value &b : groups[j]) {
                    const int expected = sign(int(i - j));
                    EXPECT_EQ(memcmpOrder(key(a), key(b)), expected)
                        << a.debugString().toStdString() << " vs " << b.debugString().toStdString();
                    EXPECT_EQ(memcmpOrder(key(a, Direction::Descending), key(b, Direction::Descending)), -expected)
                        << a.debugString().toStdString() << " vs " << b.debugString().toStdString();
                }
            }
        }
    }
}

TEST(Codec, CompositeKeysCompareFieldByField)
{
    // Ascending then descending: the first field decides unless equal, whatever
    // the lengths of the encodings.
    const QList<std::pair<Value, Value>> ordered = {
        {Value("a"), Value("z")},
        {Value("a"), Value(2)},
        {Value(QStringLiteral("a") + QChar(0)), Value(1)},
        {Value("ab"), Value()},
    };
    for (qsizetype i = 0; i + 1 < ordered.size(); ++i) {
        QByteArray a, b;
        appendIndexKey(a, ordered[i].first);
        appendIndexKey(a, ordered[i].second, Direction::Descending);
        appendIndexKey(b, ordered[i + 1].first);
        appendIndexKey(b, ordered[i + 1].second, Direction::Descending);
        EXPECT_LT(memcmpOrder(a, b), 0) << i;
    }
}

TEST(Codec, DamagedBytesFailWithDataLossAndNeverCrash)
{
    const QByteArray good = encodeDocument(ValueMap{{"name", "Ama"}, {"scores", ValueList{1, 2.5, ValueMap{{"x", true}}}}});
    QRandomGenerator random(20260112);
    int failures = 0;
    const auto attempt = [&](const QByteArray &bytes) {
        try {
            decodeDocument(bytes);
        } catch (const Error &e) {
            EXPECT_EQ(e.code(), QStringLiteral("data-loss"));
            ++failures;
        }
    };
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = good;
        switch (round % 3) {
        case 0:  // flip bytes
            for (int k = 0; k < 3; ++k)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            break;
        case 1:  // cut short
            bytes.truncate(random.bounded(int(bytes.size())));
            break;
        default:  // noise
            bytes.resize(random.bounded(64));
            for (auto &c : bytes)
                c = char(random.bounded(256));
        }
        attempt(bytes);
    }
    // Huge counts and deep nesting are refused without allocating or recursing.
    attempt(QByteArray("\x02\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10));
    QByteArray deep("\x02\x01\x02" "a", 4);  // format 2, one field "a", then lists in lists
    for (int i = 0; i < 5000; ++i)
        deep += QByteArray("\x07\x01", 2);
    attempt(deep);
    EXPECT_GT(failures, 10000);
}

}  // namespace
}  // namespace lorvane::cloud::engine_core
