/*
 * Checks that values, queries, writes, documents, errors and accounts survive the trip through the
 * wire encoding, and that malformed input is refused with the invalid-argument code. The
 * round-trip tests encode a part, put it in a map where it is not one already, pass it through
 * encodeFrame and decodeFrame, then decode the part and compare it with the original. The refusal
 * tests skip the encoders and hand CBOR items or raw bytes straight to a decoder, with
 * expectInvalid judging the outcome. The closing test joins both: it encodes one frame holding
 * each kind of part, then damages its bytes at random. The tests share helpers but no state, so
 * they may run in any order.
 */
#include "platform/remote/wire.h"

#include <QCborArray>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

namespace lorvane::cloud {
// Failures show the value rather than its bytes.
void PrintTo(const Value &value, std::ostream *out)
{
    *out << value.debugString().toStdString();
}
}  // namespace lorvane::cloud

namespace lorvane::remote::wire {
namespace {

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

// Every test goes through the bytes, as a peer would see them.
QCborMap throughBytes(const QCborMap &message)
{
    // Going through real bytes matters because a QCborMap kept in memory would hide whatever the
    // serialised form cannot hold, such as text that is not valid UTF-16.
    return decodeFrame(encodeFrame(message));
}

// The value is wrapped under a key because a frame has to be a map; decodeFrame refuses a bare
// list, for instance.
Value roundTrip(const Value &value)
{
    return decodeValue(throughBytes(QCborMap{{QStringLiteral("v"), encodeValue(value)}}).value(QStringLiteral("v")));
}

// Gives GoogleTest a std::string for the messages streamed after an expectation, where PrintTo is
// not consulted.
std::string show(const Value &v)
{
    return v.debugString().toStdString();
}

TEST(WireValues, ArriveWithTheirExactType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Half a surrogate pair can sit in a QString but has no valid UTF-8 form, and CBOR text is
    // UTF-8. Such strings need another form on the wire or they would come back altered; the
    // well-formed pair below covers the ordinary case.
    const QString loneHigh = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b");
    const QString loneLow = QString(QChar(0xDE00)) + QStringLiteral("z");
    const QString pair = QStringLiteral("Ama \U0001F600 Ɛ");
    // Near-equal neighbours are deliberate: 350, 350.0 and "350" must stay an integer, a double
    // and a string, and the list holding 1, 1.0 and "1" asks the same inside a container. The
    // qint64 limits would lose digits if they passed through a double. The write markers are
    // values too, so they take the same route as plain data.
    const QList<Value> cases = {
        Value(),
        Value(true),
        Value(false),
        Value(0),
        Value(350),
        Value(350.0),
        Value(-1),
        Value(std::numeric_limits<qint64>::max()),
        Value(std::numeric_limits<qint64>::min()),
        Value(0.1),
        Value(1e300),
        Value(nan),
        Value(inf),
        Value(-inf),
        Value(cloud::Timestamp{0}),
        Value(cloud::Timestamp{1'700'000'000'123'456}),
        Value(cloud::Timestamp{-1}),
        Value(""),
        Value("350"),
        Value(pair),
        Value(loneHigh),
        Value(loneLow),
        Value(ValueList{}),
        Value(ValueMap{}),
        Value(ValueList{1, 1.0, "1", Value(), ValueList{ValueMap{{"k", 2.5}}}}),
        Value(ValueMap{{"absent", Value()}, {"n", 7}, {loneHigh, "key with a lone surrogate"},
                       {"nested", ValueMap{{"list", ValueList{cloud::Timestamp{5}}}, {"empty", ValueMap{}}}}}),
        Value::serverTimestamp(),
        Value::deleteField(),
        Value::increment(3),
        Value::increment(-0.5),
        Value::arrayUnion({1, "two", ValueMap{{"three", 3.0}}}),
        Value::arrayRemove({}),
    };
    for (const Value &in : cases) {
        const Value out = roundTrip(in);
        // The type is compared apart from the value so that an integer arriving as a double is
        // reported as such, whatever equality makes of the two.
        EXPECT_EQ(out.type(), in.type()) << show(in);
        // This also needs NaN to equal NaN under Value's own comparison, unlike the plain double
        // comparison.
        EXPECT_EQ(out, in) << show(in) << " arrived as " << show(out);
    }
    // -0.0 equals 0.0, so its sign is checked on its own.
    EXPECT_TRUE(std::signbit(roundTrip(Value(-0.0)).toDouble()));
}

TEST(WireValues, NullAndMissingFieldStayApart)
{
    // One map has a field set to null and the other has no field at all. An encoder that dropped
    // nulls would make the two look alike.
    const QCborMap message{{QStringLiteral("m"), encodeMap(ValueMap{{"a", Value()}})},
                           {QStringLiteral("e"), encodeMap(ValueMap{})}};
    const QCborMap back = throughBytes(message);
    const ValueMap withNull = decodeMap(back.value(QStringLiteral("m")));
    // Presence is asserted before the null check, because a lookup that falls back to a default
    // Value would also read as null and hide a lost field.
    ASSERT_TRUE(withNull.contains("a"));
    EXPECT_TRUE(withNull.value("a").isNull());
    EXPECT_TRUE(decodeMap(back.value(QStringLiteral("e"))).isEmpty());
}

TEST(WireQueries, CarryEveryPartOfAQuery)
{
    using cloud::FilterOp;
    // The middle segment contains a slash. Paths travel as a single text split on slashes, so the
    // segment has to be escaped or the path would come back with four segments instead of three.
    const cloud::CollectionPath students({"schools", "Lorvane School/2", "students"});
    const QList<cloud::Query> cases = {
        cloud::Query::collection(students),
        cloud::Query::collection(students)
            .whereEqualTo("class", "Basic 4")
            .whereIn("gender", {"F", "M"})
            .where("fees", FilterOp::Less, 350.0)
            .where("fees", FilterOp::LessOrEqual, 350)
            .where("admitted", FilterOp::Greater, cloud::Timestamp{12})
            .where("guardian.name", FilterOp::GreaterOrEqual, "A")
            .orderBy("fees", cloud::Direction::Descending)
            .orderBy("surname")
            .limit(25),
        cloud::Query::collectionGroup("payments").whereEqualTo("paid", true).limit(0),
    };
    for (const cloud::Query &in : cases) {
        const cloud::Query out = decodeQuery(throughBytes(encodeQuery(in)));
        EXPECT_EQ(out.isCollectionGroup(), in.isCollectionGroup());
        EXPECT_EQ(out.collectionPath(), in.collectionPath());
        EXPECT_EQ(out.collectionId(), in.collectionId());
        EXPECT_EQ(out.limitCount(), in.limitCount());
        // The sizes are asserted, not merely expected: a fatal failure leaves the test before the
        // loop can index past the end of a shorter list. The orders below follow the same rule.
        ASSERT_EQ(out.filters().size(), in.filters().size());
        for (qsizetype i = 0; i < in.filters().size(); ++i) {
            EXPECT_EQ(out.filters()[i].field, in.filters()[i].field);
            EXPECT_EQ(out.filters()[i].op, in.filters()[i].op);
            // The two fees filters differ in number type, 350.0 against 350, so the operand's type
            // has to survive along with the operator and the order of the filters.
            EXPECT_EQ(out.filters()[i].value, in.filters()[i].value) << show(in.filters()[i].value);
        }
        ASSERT_EQ(out.orders().size(), in.orders().size());
        for (qsizetype i = 0; i < in.orders().size(); ++i) {
            EXPECT_EQ(out.orders()[i].field, in.orders()[i].field);
            EXPECT_EQ(out.orders()[i].direction, in.orders()[i].direction);
        }
    }
}

TEST(WireWrites, CarryKindPathAndData)
{
    // The last segment holds both a percent sign and a slash. Escaping the slash alone would not
    // do if the escape itself uses a percent sign, since a literal one could then be misread on
    // decoding.
    const cloud::DocumentPath odd({"schools", "s 1", "fees", "50%/term"});
    // Each kind carries data typical of it: a server time for Set, a field deletion and an empty
    // map for Merge, an increment for Update and nothing for Delete. Empty data must still arrive
    // as a map.
    const QList<cloud::WriteOperation> in = {
        {cloud::WriteKind::Set, odd, ValueMap{{"amount", 350.0}, {"at", Value::serverTimestamp()}}},
        {cloud::WriteKind::Merge, odd, ValueMap{{"gone", Value::deleteField()}, {"m", ValueMap{}}}},
        {cloud::WriteKind::Update, odd, ValueMap{{"count", Value::increment(1)}}},
        {cloud::WriteKind::Delete, odd, {}},
    };
    const QList<cloud::WriteOperation> out =
        decodeWrites(throughBytes(QCborMap{{QStringLiteral("w"), encodeWrites(in)}}).value(QStringLiteral("w")));
    ASSERT_EQ(out.size(), in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].kind, in[i].kind);
        EXPECT_EQ(out[i].path, in[i].path);
        // Wrapping both maps in Value lets a mismatch print through PrintTo as readable text.
        EXPECT_EQ(Value(out[i].data), Value(in[i].data));
    }
}

TEST(WireDocuments, ExistingAndMissingDocumentsKeepTheirState)
{
    // The update time lies before both the epoch and the create time. The codec has to carry the
    // two as they are, without clamping negatives or putting them in order.
    const cloud::DocumentSnapshot present{cloud::DocumentPath({"schools", "a", "students", "k"}), true,
                                          ValueMap{{"name", "Kofi"}, {"fees", 350}}, cloud::Timestamp{10},
                                          cloud::Timestamp{-20}};
    // A document that does not exist still carries its path, so the receiver can tell which
    // document the answer is about.
    const cloud::DocumentSnapshot missing{cloud::DocumentPath({"schools", "a", "students", "x"}), false, {}, {}, {}};
    const QList<cloud::DocumentSnapshot> out =
        decodeDocuments(throughBytes(QCborMap{{QStringLiteral("d"), encodeDocuments({present, missing})}})
                            .value(QStringLiteral("d")));
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].path, present.path);
    EXPECT_TRUE(out[0].exists);
    EXPECT_EQ(Value(out[0].data), Value(present.data));
    EXPECT_EQ(out[0].createTime, present.createTime);
    EXPECT_EQ(out[0].updateTime, present.updateTime);
    EXPECT_EQ(out[1].path, missing.path);
    EXPECT_FALSE(out[1].exists);
    EXPECT_TRUE(out[1].data.isEmpty());
}

TEST(WireErrorsAndAccounts, ArriveWhole)
{
    // The outcome flag is checked in both states, here unset and below set, so a decoder that
    // returned a constant would fail one of them.
    const Error error = decodeError(throughBytes(encodeError(Error("permission-denied", "Not your school."))));
    EXPECT_EQ(error.code(), "permission-denied");
    EXPECT_EQ(error.message(), "Not your school.");
    EXPECT_FALSE(error.outcomeUnknown());
    // A write that may have been stored says so.
    const Error unknown = decodeError(throughBytes(encodeError(Error("unavailable", "Gone.").withOutcomeUnknown())));
    EXPECT_EQ(unknown.code(), "unavailable");
    EXPECT_TRUE(unknown.outcomeUnknown());

    auth::AccountInfo account;
    account.uid = "u1";
    account.email = "ama@example.com";
    account.displayName = "Ama Mensah";
    account.phone = "+233200000000";
    account.photoUrl = "lorvane://photos/u1";
    account.disabled = true;
    account.emailVerified = true;
    account.providers = {"password", "google.com"};
    // The odd 123 milliseconds show whether the moment is kept finer than whole seconds.
    account.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    const auth::AccountInfo out = decodeAccount(throughBytes(encodeAccount(account)));
    EXPECT_EQ(out.uid, account.uid);
    EXPECT_EQ(out.email, account.email);
    EXPECT_EQ(out.displayName, account.displayName);
    EXPECT_EQ(out.phone, account.phone);
    EXPECT_EQ(out.photoUrl, account.photoUrl);
    EXPECT_TRUE(out.disabled);
    EXPECT_TRUE(out.emailVerified);
    // Neither pending nor lastSignInAt was set above, so these checks cover the defaults: a flag
    // that stays false and a time that stays invalid instead of turning into the epoch.
    EXPECT_FALSE(out.pending);
    EXPECT_EQ(out.providers, account.providers);
    EXPECT_EQ(out.createdAt, account.createdAt);
    EXPECT_FALSE(out.lastSignInAt.isValid()) << "a moment that never happened stays unset";
}

// Passes only if decode throws an Error with the invalid-argument code. Returning normally or
// throwing another code is recorded as a non-fatal failure under the case's name, so the remaining
// cases still run. An exception of another type is not caught here and ends the test.
void expectInvalid(const std::function<void()> &decode, const char *name)
{
    try {
        decode();
        ADD_FAILURE() << name << ": accepted";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), errc::InvalidArgument) << name << ": " << e.toString().toStdString();
    }
}

// Wraps the integer 1 in depth one-element lists: nested(0) is 1 and nested(2) is [[1]]. It builds
// CBOR directly, so the decoder's depth limit is reached without the encoder's limit stepping in
// first.
QCborValue nested(int depth)
{
    QCborValue v(1);
    for (int i = 0; i < depth; ++i)
        v = QCborArray{v};
    return v;
}

TEST(WireMalformed, DecodersRefuseWhatTheyCannotTrust)
{
    // The shape is that of a proper marker, a kind followed by a list of operands, so the kind
    // number is what gets refused.
    const QCborValue sentinelTag = QCborValue(QCborTag(1002), QCborArray{9, QCborArray{}});
    // Builds a list holding one write as the triple of kind, path and data, so that a case can
    // spoil one element and keep the others valid.
    const auto write = [](QCborValue kind, QCborValue path, QCborValue data) {
        return QCborArray{QCborArray{kind, path, data}};
    };
    // Starts from a valid query on a collection and adds the given entries, so a refusal comes
    // from the addition and not from the base.
    const auto query = [](std::initializer_list<std::pair<QCborValue, QCborValue>> extra) {
        QCborMap q{{QStringLiteral("kind"), QStringLiteral("collection")}, {QStringLiteral("path"), QStringLiteral("schools")}};
        for (const auto &[k, v] : extra)
            q.insert(k, v);
        return QCborValue(q);
    };
    const QCborMap goodDoc{{QStringLiteral("path"), QStringLiteral("a/b")}, {QStringLiteral("exists"), true},
                           {QStringLiteral("data"), QCborMap{}}, {QStringLiteral("createTime"), 1},
                           {QStringLiteral("updateTime"), 2}};
    // Copies the good document and changes one key. An undefined value means removal, which is how
    // a case leaves out a required entry.
    const auto doc = [&](const char *key, QCborValue value) {
        QCborMap d = goodDoc;
        if (value.isUndefined())
            d.remove(QLatin1String(key));
        else
            d.insert(QLatin1String(key), value);
        return QCborValue(d);
    };
    struct Case {
        const char *name;
        std::function<void()> decode;
    };
    // The hex frames open with a1 61 61, a map of one pair with the key "a", so the trouble lies
    // in the value that follows. Integers must fit qint64: 3b 80 00 and six more zero bytes encode
    // -1 - 2^63, one below the smallest. The huge text and list headers announce sizes with no
    // bytes behind them, so a declared count must not be used to reserve memory before it is
    // checked.
    const QList<Case> cases = {
        {"byte string value", [] { decodeValue(QCborValue(QByteArray("x"))); }},
        {"undefined value", [] { decodeValue(QCborValue()); }},
        {"simple type value", [] { decodeValue(QCborValue(QCborSimpleType(40))); }},
        {"unknown tag", [] { decodeValue(QCborValue(QCborTag(77), 1)); }},
        {"timestamp of text", [] { decodeValue(QCborValue(QCborTag(1001), QStringLiteral("now"))); }},
        {"odd utf-16 text", [] { decodeValue(QCborValue(QCborTag(1003), QCborValue(QByteArray("abc")))); }},
        {"unknown marker", [&] { decodeValue(sentinelTag); }},
        {"marker not a list", [] { decodeValue(QCborValue(QCborTag(1002), 4)); }},
        {"increment of two", [] { decodeValue(QCborValue(QCborTag(1002), QCborArray{4, QCborArray{1, 2}})); }},
        {"delete with operands", [] { decodeValue(QCborValue(QCborTag(1002), QCborArray{3, QCborArray{1}})); }},
        {"integer map key", [] { decodeMap(QCborMap{{1, 2}}); }},
        {"duplicate key", [] {
             // For the CBOR map these are two different keys, a text and a tagged byte string.
             // Bytes 61 00 are one little-endian UTF-16 unit, "a", so both decode to the same
             // field name. The decoder must compare names after decoding, or one value would
             // silently replace the other.
             QCborMap m;
             m.insert(QStringLiteral("a"), 1);
             m.insert(QCborValue(QCborTag(1003), QCborValue(QByteArray("a\0", 2))), 2);
             decodeMap(m);
         }},
        {"map that is a list", [] { decodeMap(QCborArray{}); }},
        {"too deep", [] { decodeValue(nested(200)); }},
        {"write kind out of range", [&] { decodeWrites(write(9, QStringLiteral("a/b"), QCborMap{})); }},
        {"write to a collection", [&] { decodeWrites(write(0, QStringLiteral("a"), QCborMap{})); }},
        {"write with empty segment", [&] { decodeWrites(write(0, QStringLiteral("a//b/c"), QCborMap{})); }},
        {"write data not a map", [&] { decodeWrites(write(0, QStringLiteral("a/b"), QCborArray{})); }},
        {"write too short", [] { decodeWrites(QCborArray{QCborArray{0, QStringLiteral("a/b")}}); }},
        {"writes not a list", [] { decodeWrites(QCborMap{}); }},
        {"query kind unknown", [] { decodeQuery(QCborMap{{QStringLiteral("kind"), QStringLiteral("all")}}); }},
        {"query without path", [] { decodeQuery(QCborMap{{QStringLiteral("kind"), QStringLiteral("collection")}}); }},
        {"query on a document", [] {
             // Two segments name a document, while a collection path has an odd number of them.
             decodeQuery(QCborMap{{QStringLiteral("kind"), QStringLiteral("collection")}, {QStringLiteral("path"), QStringLiteral("a/b")}});
         }},
        {"group with a slash", [] {
             decodeQuery(QCborMap{{QStringLiteral("kind"), QStringLiteral("group")}, {QStringLiteral("group"), QStringLiteral("a/b")}});
         }},
        {"filter op out of range", [&] { decodeQuery(query({{QStringLiteral("filters"), QCborArray{QCborArray{QStringLiteral("f"), 6, 1}}}})); }},
        {"filter without value", [&] { decodeQuery(query({{QStringLiteral("filters"), QCborArray{QCborArray{QStringLiteral("f"), 0}}}})); }},
        {"order direction as text", [&] { decodeQuery(query({{QStringLiteral("orders"), QCborArray{QCborArray{QStringLiteral("f"), QStringLiteral("desc")}}}})); }},
        {"limit beyond int", [&] { decodeQuery(query({{QStringLiteral("limit"), qint64(1) << 40}})); }},
        {"limit as double", [&] { decodeQuery(query({{QStringLiteral("limit"), 5.0}})); }},
        {"document without exists", [&] { decodeDocument(doc("exists", QCborValue())); }},
        {"missing document with data", [&] {
             // Each entry is well formed by itself; the contradiction is between exists being
             // false and data holding a field.
             QCborMap d = goodDoc;
             d.insert(QStringLiteral("exists"), false);
             d.insert(QStringLiteral("data"), QCborMap{{QStringLiteral("a"), 1}});
             decodeDocument(d);
         }},
        {"document time as double", [&] { decodeDocument(doc("updateTime", 1.5)); }},
        {"document path of a collection", [&] { decodeDocument(doc("path", QStringLiteral("a"))); }},
        {"documents not a list", [&] { decodeDocuments(goodDoc); }},
        {"error without code", [] { decodeError(QCborMap{{QStringLiteral("message"), QStringLiteral("x")}}); }},
        {"account without uid", [] { decodeAccount(QCborMap{{QStringLiteral("email"), QStringLiteral("a@b")}}); }},
        {"account disabled as text", [] {
             decodeAccount(QCborMap{{QStringLiteral("uid"), QStringLiteral("u")}, {QStringLiteral("disabled"), QStringLiteral("yes")}});
         }},
        {"frame of a list", [] { decodeFrame(QCborValue(QCborArray{1}).toCbor()); }},
        {"empty frame", [] { decodeFrame({}); }},
        {"truncated frame", [] {
             // The whole frame is five bytes, a1 62 69 64 01. Without the last one the map
             // announces a pair whose value never comes.
             const QByteArray b = QCborValue(QCborMap{{QStringLiteral("id"), 1}}).toCbor();
             decodeFrame(b.left(b.size() - 1));
         }},
        {"trailing bytes", [] { decodeFrame(QCborValue(QCborMap{}).toCbor() + QByteArray(1, '\0')); }},
        {"invalid utf-8", [] { decodeFrame(QByteArray::fromHex("a1616162ff41")); }},
        {"text length beyond the frame", [] { decodeFrame(QByteArray::fromHex("a16161" "7bffffffffffffff00")); }},
        {"list count beyond the frame", [] { decodeFrame(QByteArray::fromHex("a16161" "9b7fffffffffffffff")); }},
        {"frame nested beyond reason", [] { decodeFrame(QByteArray::fromHex("a16161") + QByteArray(200000, char(0x81)) + QByteArray(1, char(0x01))); }},
        {"integer above 64 bits", [] { decodeFrame(QByteArray::fromHex("a16161" "1bffffffffffffffff")); }},
        {"integer below 64 bits", [] { decodeFrame(QByteArray::fromHex("a16161" "3bffffffffffffffff")); }},
        {"integer just below 64 bits", [] { decodeFrame(QByteArray::fromHex("a16161" "3b8000000000000000")); }},
        {"frame over the limit", [] { decodeFrame(QByteArray(kMaxFrameBytes + 1, char(0xa0))); }},
    };
    for (const Case &c : cases)
        expectInvalid(c.decode, c.name);
}

TEST(WireMalformed, NestingIsCappedAboveWhatTheStoreKeeps)
{
    // Unlike nested, this builds store values, so the depth has to pass the encoder as well as the
    // decoder.
    const auto nestedValue = [](int depth) {
        Value v(1);
        for (int i = 0; i < depth; ++i)
            v = Value(ValueList{v});
        return v;
    };
    // The deepest field a document may hold (its data map is the first level)
    // travels inside a request as deep as the server reads writes.
    const Value deepest = nestedValue(99);
    const QCborMap request{{QStringLiteral("args"),
                            QCborMap{{QStringLiteral("writes"),
                                      encodeWrites({{cloud::WriteKind::Set, cloud::DocumentPath({"a", "b"}),
                                                     ValueMap{{"f", deepest}}}})}}}};
    const auto writes = decodeWrites(throughBytes(request).value(QStringLiteral("args")).toMap().value(QStringLiteral("writes")));
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].data.value("f"), deepest);

    // The sender refuses such a value with the same code the decoders use, so it fails before a
    // frame is made.
    const Value tooDeep = nestedValue(200);
    expectInvalid([&] { encodeValue(tooDeep); }, "too deep to send");
}

// Decodes a frame the way a server reads a request, touching every decoder.
void decodeEverything(const QByteArray &bytes)
{
    // The frame must parse before a part is read, and the first refusal ends the call. A key
    // damaged by an edit looks up as undefined, which decodeValue refuses like any other bad
    // value.
    const QCborMap frame = decodeFrame(bytes);
    decodeValue(frame.value(QStringLiteral("value")));
    decodeQuery(frame.value(QStringLiteral("query")));
    decodeWrites(frame.value(QStringLiteral("writes")));
    decodeDocuments(frame.value(QStringLiteral("docs")));
    decodeError(frame.value(QStringLiteral("error")));
    decodeAccount(frame.value(QStringLiteral("account")));
}

TEST(WireMalformed, MutatedFramesFailCleanly)
{
    const cloud::DocumentPath path({"schools", "s", "students", "k"});
    auth::AccountInfo account;
    account.uid = "u";
    account.createdAt = QDateTime::fromMSecsSinceEpoch(5, Qt::UTC);
    const ValueMap data{{"name", "Kofi"}, {"fees", 350.0}, {"at", cloud::Timestamp{3}},
                        {"tags", ValueList{"a", ValueMap{{"b", Value()}}}}};
    const QCborMap frame{
        {QStringLiteral("value"), encodeValue(Value(data))},
        {QStringLiteral("query"),
         encodeQuery(cloud::Query::collection(path.parent()).whereIn("c", {1, 2}).orderBy("n").limit(3))},
        {QStringLiteral("writes"),
         encodeWrites({{cloud::WriteKind::Update, path, ValueMap{{"n", Value::increment(1)}, {"u", Value::arrayUnion({1})}}}})},
        {QStringLiteral("docs"), encodeDocuments({{path, true, data, {1}, {2}}})},
        {QStringLiteral("error"), encodeError(Error("aborted", "again"))},
        {QStringLiteral("account"), encodeAccount(account)},
    };
    const QByteArray good = encodeFrame(frame);
    // The undamaged frame has to decode in full. Otherwise the refusals counted below could come
    // from the frame itself and not from the edits.
    decodeEverything(good);

    // A fixed seed gives the same edits on each run, so a failure can be repeated.
    QRandomGenerator random(20261214);
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        // Each round starts from a fresh copy, so damage does not pile up: a round holds one to
        // four edits and no more.
        QByteArray bytes = good;
        const int edits = 1 + random.bounded(4);
        for (int e = 0; e < edits; ++e) {
            // bounded(n) yields 0 to n - 1, so the position is a valid index as long as the buffer
            // is not empty.
            const int at = random.bounded(int(bytes.size()));
            switch (random.bounded(4)) {
            case 0: bytes[at] = char(random.bounded(256)); break;
            case 1: bytes[at] = char(bytes[at] ^ (1 << random.bounded(8))); break;
            case 2: bytes.truncate(at); break;
            default: bytes.insert(at, char(random.bounded(256))); break;
            }
            // Truncating at position 0 leaves nothing to edit, and the next round of this loop
            // would ask for a position in an empty buffer. The break leaves the loop over edits,
            // and the empty frame is still decoded.
            if (bytes.isEmpty())
                break;
        }
        // Decoding without an error is acceptable, since an edit may change a digit or a letter
        // and leave the frame well formed. What counts is that a refusal uses the one expected
        // code and that no other exception escapes.
        try {
            decodeEverything(bytes);
        } catch (const Error &e) {
            ASSERT_EQ(e.code(), errc::InvalidArgument) << e.toString().toStdString();
            ++refused;
        }
    }
    // Guards against a test that proves nothing: if no edit had been refused, the error check
    // above would not have run at all.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace lorvane::remote::wire
