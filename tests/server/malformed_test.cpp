/*
 * Sends the server frames that a well-behaved client would not send and checks how each is turned
 * away. Where a request's id can be read, the answer is an error carrying that id and the
 * connection stays open; where it can't, or the frame itself breaks the protocol, the connection
 * is closed. WireClient covers whole messages, while RawWireConnection writes frame bytes by hand
 * for headers that a websocket library would not produce. The tests that end connections or
 * scramble bytes finish with expectServing, and the last test fills the limit on requests in
 * flight and frees it again.
 */
#include "host_fixture.h"
#include "platform/remote/protocol.h"

#include "platform/remote/wire.h"
#include "school_server/server_runtime.h"
#include "support/test_support.h"

#include <QCborArray>
#include <QPromise>
#include <QRandomGenerator>
#include <QtEndian>

namespace lorvane::server_host::test {
namespace {

namespace wire = remote::wire;

class MalformedFrames : public HostFixture {
protected:
    // The server still serves: a fresh connection signs in and reads.
    void expectServing()
    {
        auto client = signedInClient(QStringLiteral("admin@a.test"));
        EXPECT_EQ(errorOf(client->request(QStringLiteral("get"), {{QStringLiteral("path"), studentDoc("A", "a1").toString()}})),
                  "");
    }
};

// Requests whose id can be read are answered "invalid-argument"; the
// connection stays open for the next.
TEST_F(MalformedFrames, RequestsWithAnIdAreAnsweredInvalidArgument)
{
    // One signed-in connection carries all the cases, so a case that closed it would make the next
    // one fail, and a refusal can't be blamed on a missing account.
    auto client = signedInClient(QStringLiteral("admin@a.test"));
    const auto request = [](const QCborValue &op, const QCborValue &args) {
        QCborMap message{{QStringLiteral("id"), 42}, {QStringLiteral("op"), op}};
        if (!args.isUndefined())
            message.insert(QLatin1String("args"), args);
        return message;
    };
    // Only the kind, 99, is out of range; the path and the data beside it are well formed.
    const QCborMap badWrites{{QStringLiteral("writes"), QCborArray{QCborArray{99, QStringLiteral("a/b"), QCborMap()}}}};
    // Each case has one thing wrong. "schools" is a single segment and so names a collection,
    // where "a/b" would name a document; the oversized sign-in does include a password, leaving
    // the 5000-character email as its only fault.
    const QList<std::pair<const char *, QCborMap>> cases = {
        {"op not text", request(7, QCborMap())},
        {"args not a map", request(QStringLiteral("get"), QCborArray())},
        {"unknown op", request(QStringLiteral("dropDatabase"), QCborMap())},
        {"missing path", request(QStringLiteral("get"), QCborMap())},
        {"path of a collection", request(QStringLiteral("get"), QCborMap{{QStringLiteral("path"), QStringLiteral("schools")}})},
        {"path not text", request(QStringLiteral("get"), QCborMap{{QStringLiteral("path"), 12}})},
        {"query not a query", request(QStringLiteral("query"), QCborMap{{QStringLiteral("query"), QStringLiteral("all")}})},
        {"unknown write kind", request(QStringLiteral("commit"), badWrites)},
        {"listener without sub", request(QStringLiteral("listenDoc"), QCborMap{{QStringLiteral("path"), QStringLiteral("a/b")}})},
        {"transaction read without exists",
         request(QStringLiteral("txCommit"),
                 QCborMap{{QStringLiteral("reads"), QCborArray{QCborMap{{QStringLiteral("path"), QStringLiteral("a/b")}}}}})},
        {"sign-in without password", request(QStringLiteral("signIn"), QCborMap{{QStringLiteral("email"), QStringLiteral("a@b.c")}})},
        {"upload without bytes", request(QStringLiteral("upload"), QCborMap{{QStringLiteral("path"), QStringLiteral("users/x/avatar")}})},
        {"oversized text", request(QStringLiteral("signIn"), QCborMap{{QStringLiteral("email"), QString(5000, QLatin1Char('a'))},
                                                                     {QStringLiteral("password"), QStringLiteral("x")}})},
    };
    for (const auto &[what, message] : cases) {
        // Every case uses id 42, so the id can't tell a new answer from the one before. The
        // growing count does, and with one request out at a time the last message is its answer.
        const qsizetype before = client->received().size();
        client->sendRaw(wire::encodeFrame(message));
        ASSERT_TRUE(lorvane::test::waitUntil([&] { return client->received().size() > before; })) << what;
        const QCborMap answer = client->received().last();
        EXPECT_EQ(answer.value(QLatin1String("id")).toInteger(), 42) << what;
        EXPECT_EQ(errorOf(answer), "invalid-argument") << what;
    }
    EXPECT_TRUE(client->isOpen());
}

// Frames nothing can be answered to end the connection; the server goes on.
TEST_F(MalformedFrames, UnreadableFramesCloseTheConnection)
{
    QByteArray noise(4096, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(QRandomGenerator::global()->bounded(256));
    // A parser that calls itself for each level would go 10000 calls deep on these 10000 bytes and
    // could exhaust its stack.
    QByteArray deep;
    for (int i = 0; i < 10000; ++i)
        deep.append(char(0x81));  // an array of one array of one ...
    // The text message does hold an id, but in a text frame, and is refused for that. The lambdas
    // capture noise and deep by reference, so both must outlive this list.
    const QList<std::pair<const char *, std::function<void(WireClient &)>>> cases = {
        {"random bytes", [&](WireClient &c) { c.sendRaw(noise); }},
        {"empty frame", [](WireClient &c) { c.sendRaw(QByteArray()); }},
        {"not a map", [](WireClient &c) { c.sendRaw(QCborValue(QCborArray{1, 2}).toCbor()); }},
        {"no id", [](WireClient &c) { c.sendRaw(wire::encodeFrame({{QStringLiteral("op"), QStringLiteral("hello")}})); }},
        {"id not a number", [](WireClient &c) {
             c.sendRaw(wire::encodeFrame({{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("op"), QStringLiteral("hello")}}));
         }},
        {"nested past any sense", [&](WireClient &c) { c.sendRaw(deep); }},
        {"truncated map", [](WireClient &c) {
             // Dropping the last three bytes leaves the map without its end.
             c.sendRaw(wire::encodeFrame({{QStringLiteral("id"), 1}, {QStringLiteral("op"), QStringLiteral("hello")}}).chopped(3));
         }},
        {"text message", [](WireClient &c) { c.sendText(QStringLiteral("{\"id\": 1}")); }},
    };
    for (const auto &[what, sendBad] : cases) {
        auto client = connectClient();
        // Shows that the connection was open until the bad frame went out, so the close that
        // follows is the server's response to it.
        ASSERT_TRUE(client->isOpen()) << what;
        sendBad(*client);
        EXPECT_TRUE(client->waitClosed()) << what;
    }
    {
        // Above the frame limit: refused on the frame's header. Not a byte of the
        // payload it announces is sent, so a server that read on before deciding
        // would never close, or close only when tired of waiting ("going away").
        RawWireConnection connection(certificateFile());
        ASSERT_TRUE(connection.open(url()));
        QByteArray header("\x82\xFF", 2);  // a final binary frame, masked, with a 64-bit length
        // Two bytes are already there; eight for the length and four for the masking key make 14.
        header.resize(2 + 8 + 4);
        // One byte over the limit is the smallest size that must be refused. Websocket lengths are
        // big-endian, whatever the machine's own order.
        qToBigEndian(quint64(wire::kMaxFrameBytes) + 1, header.data() + 2);
        // Any key will do, as no payload follows. generate() returns 32 bits, which exactly fills
        // the four bytes from offset 10; a wider value would write past the header.
        qToBigEndian(QRandomGenerator::global()->generate(), header.data() + 10);
        connection.write(header);
        EXPECT_EQ(connection.waitCloseCode(), int(QWebSocketProtocol::CloseCodeTooMuchData)) << "above the frame limit";
    }
    {
        // A frame sent unmasked, as only a server may: the connection is
        // closed, whatever the frame holds (here a well-formed hello).
        RawWireConnection connection(certificateFile());
        ASSERT_TRUE(connection.open(url()));
        const QByteArray hello = wire::encodeFrame(
            {{QStringLiteral("id"), 1}, {QStringLiteral("op"), QStringLiteral("hello")},
             {QStringLiteral("args"), QCborMap{{QStringLiteral("version"), remote::protocol::kVersion}}}});
        // A length up to 125 fits in the second header byte; 126 and 127 announce a longer length
        // field. Staying below 126 also leaves the top bit clear, and that bit is the mask flag
        // this case needs unset.
        ASSERT_LT(hello.size(), 126);
        QByteArray frame("\x82", 1);
        frame.append(char(hello.size()));
        connection.write(frame + hello);
        EXPECT_EQ(connection.waitCloseCode(), int(QWebSocketProtocol::CloseCodeProtocolError)) << "an unmasked frame";
    }
    expectServing();
}

// Well-formed requests with bytes changed at random: whatever the server
// makes of each, it answers or closes, and keeps serving.
TEST_F(MalformedFrames, MutatedRequestsNeverBringTheServerDown)
{
    const DocumentPath path = subjectDoc("A", "maths");
    // The templates carry no id; each round adds its own. The commit includes an increment and a
    // server timestamp so that the encoding of special values gets damaged too.
    const QList<QCborMap> requests = {
        {{QStringLiteral("op"), QStringLiteral("get")}, {QStringLiteral("args"), QCborMap{{QStringLiteral("path"), path.toString()}}}},
        {{QStringLiteral("op"), QStringLiteral("commit")},
         {QStringLiteral("args"),
          QCborMap{{QStringLiteral("writes"),
                    wire::encodeWrites({{cloud::WriteKind::Merge, path,
                                         {{"n", Value::increment(Value(qint64(1)))}, {"at", Value::serverTimestamp()}}}})}}}},
        {{QStringLiteral("op"), QStringLiteral("query")},
         {QStringLiteral("args"),
          QCborMap{{QStringLiteral("query"),
                    wire::encodeQuery(cloud::Query::collectionGroup(QStringLiteral("subjects")).orderBy("n").limit(3))}}}},
        {{QStringLiteral("op"), QStringLiteral("listenDoc")},
         {QStringLiteral("args"), QCborMap{{QStringLiteral("sub"), 5}, {QStringLiteral("path"), path.toString()}}}},
        {{QStringLiteral("op"), QStringLiteral("signIn")},
         {QStringLiteral("args"), QCborMap{{QStringLiteral("email"), QStringLiteral("admin@a.test")},
                                           {QStringLiteral("password"), QLatin1String(kPassword)}}}},
    };
    // A fixed seed repeats the same mutations on every run, so a failing round number can be
    // reproduced.
    QRandomGenerator random(20261214);
    std::unique_ptr<WireClient> client;
    for (int round = 0; round < 100; ++round) {
        // A mutated frame may have closed the connection in the round before, which is allowed;
        // the next round then needs a new one.
        if (!client || !client->isOpen())
            client = connectClient();
        // Takes a copy, so the templates stay intact, and cycles through the five: round 7 uses
        // index 2, the query.
        QCborMap request = requests[round % requests.size()];
        request.insert(QLatin1String("id"), round);
        QByteArray frame = wire::encodeFrame(request);
        // Overwrites one to three bytes, as bounded(3) gives 0 to 2. A byte may be hit twice or
        // receive its old value, so some frames change less or not at all.
        for (int flips = 1 + int(random.bounded(3)); flips > 0; --flips)
            frame[random.bounded(int(frame.size()))] = char(random.bounded(256));
        const qsizetype before = client->received().size();
        client->sendRaw(frame);
        // Either outcome passes; only a server that neither sends anything nor closes fails the
        // round.
        ASSERT_TRUE(lorvane::test::waitUntil([&] { return client->received().size() > before || !client->isOpen(); }))
            << "round " << round;
    }
    expectServing();
}

TEST_F(MalformedFrames, RequestsBeyondTheLimitInFlightAreRefused)
{
    // Both hosts start from the same options, so the first is taken down before the second comes
    // up. The callable and the client must come after this, as they belong to the new host.
    host.reset();
    HostOptions narrow = options();
    narrow.maxRequestsInFlight = 2;
    host = ServerHost::start(narrow);
    // A callable that answers only when the test lets it.
    auto pending = std::make_shared<QList<std::shared_ptr<QPromise<cloud::ValueMap>>>>();
    // The lambda shares ownership of the list because the host keeps the callable after this
    // test's local variables are gone.
    host->runtime().callables().registerCallable(QStringLiteral("slow"), [pending](const server::CallContext &) {
        auto promise = std::make_shared<QPromise<cloud::ValueMap>>();
        promise->start();
        // Keeping the promise holds the call open; destroying an unfinished QPromise would cancel
        // its future.
        pending->append(promise);
        return promise->future();
    });
    auto client = signedInClient(QStringLiteral("admin@a.test"));
    const QCborMap slow{{QStringLiteral("name"), QStringLiteral("slow")}};
    // send returns without waiting for the answer; request would wait here for one that comes only
    // when the test finishes the promise.
    const qint64 first = client->send(QStringLiteral("call"), slow);
    const qint64 second = client->send(QStringLiteral("call"), slow);
    // Both calls must have reached the callable before the next request, so that the two places
    // are certainly taken.
    ASSERT_TRUE(lorvane::test::waitUntil([&] { return pending->size() == 2; }));
    const QCborMap get{{QStringLiteral("path"), studentDoc("A", "a1").toString()}};
    EXPECT_EQ(errorOf(client->request(QStringLiteral("get"), get)), "resource-exhausted");

    for (const auto &promise : std::as_const(*pending)) {
        promise->addResult(cloud::ValueMap{{"done", true}});
        promise->finish();
    }
    // Both held calls still get their answers. Waiting for them also makes sure the places are
    // free before the same read is tried again.
    EXPECT_EQ(errorOf(client->waitAnswer(first)), "");
    EXPECT_EQ(errorOf(client->waitAnswer(second)), "");
    EXPECT_EQ(errorOf(client->request(QStringLiteral("get"), get)), "");
}

}  // namespace
}  // namespace lorvane::server_host::test
