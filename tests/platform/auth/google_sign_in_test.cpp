// Google sign-in end to end against a small provider served by the test: the
// authorisation redirect, the token endpoint and the signing keys.
#include "platform/auth/identity_service.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <sodium.h>

#include <functional>

using namespace lorvane;
using namespace lorvane::auth;
using lorvane::test::await;

namespace {

// JWT parts, the numbers of a JWK and the PKCE challenge all use this unpadded alphabet. A 32-byte
// SHA-256 digest gives 43 characters here; ordinary base64 would add a "=" and the comparison with
// the challenge would fail.
QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Owns one freshly generated key pair for the lifetime of the object. The destructor frees it, so
// copying is deleted: two copies would free the same EVP_PKEY twice.
class RsaKey {
public:
    RsaKey() : key_(EVP_RSA_gen(2048)) {}
    ~RsaKey() { EVP_PKEY_free(key_); }
    RsaKey(const RsaKey &) = delete;
    RsaKey &operator=(const RsaKey &) = delete;

    // Gives out the public half alone, the modulus and the exponent. The kid has to equal the one
    // in a token's header for a verifier to pick this key.
    QJsonObject jwk(const QString &kid) const
    {
        return QJsonObject{{"kty", "RSA"}, {"kid", kid}, {"alg", "RS256"}, {"use", "sig"},
                           {"n", QString::fromLatin1(b64url(param(OSSL_PKEY_PARAM_RSA_N)))},
                           {"e", QString::fromLatin1(b64url(param(OSSL_PKEY_PARAM_RSA_E)))}};
    }

    // RS256 is RSA with PKCS#1 v1.5 padding over SHA-256, and that padding is what EVP_DigestSign
    // uses for a plain RSA key unless told otherwise. A 2048-bit key yields 256 bytes.
    QByteArray sign(const QByteArray &data) const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        size_t length = 0;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_);
        // With a null output buffer this call signs nothing and only reports how much room a
        // signature may need.
        EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        QByteArray signature(qsizetype(length), '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        // The second call overwrites length with the bytes really written, which may be fewer than
        // the room asked for.
        signature.resize(qsizetype(length));
        return signature;
    }

private:
    // Reads one public number of the key as big-endian bytes. OpenSSL allocates the BIGNUM because
    // the pointer passed in is null, so it has to be freed here.
    QByteArray param(const char *name) const
    {
        BIGNUM *bn = nullptr;
        EVP_PKEY_get_bn_param(key_, name, &bn);
        // BN_num_bytes counts no leading zero bytes, which is the form a JWK requires. The usual
        // exponent 65537 becomes the three bytes 01 00 01, written "AQAB".
        QByteArray out(BN_num_bytes(bn), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char *>(out.data()));
        BN_free(bn);
        return out;
    }
    EVP_PKEY *key_;
};

// The provider: /authorize redirects back with a code, /token exchanges it for
// an ID token (checking the PKCE verifier), /jwks publishes the key.
class FakeGoogle : public QTcpServer {
public:
    // Used in three places that have to agree: the settings given to the service, the check at
    // /token and the default aud claim.
    static constexpr auto ClientId = "lorvane-desktop.apps.example";

    FakeGoogle()
    {
        // No port is named, so the system picks a free one and parallel test runs do not collide.
        // base() gives a usable address only after this call.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, hence the loop. The socket is
            // also the context of the inner connection, so the handler goes away together with it.
            while (QTcpSocket *socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    GoogleSignInSettings settings() const
    {
        GoogleSignInSettings s;
        // Has to match the iss claim of the default payload letter for letter. It does not point
        // at this server, unlike the three endpoint addresses below.
        s.issuer = QStringLiteral("https://accounts.example.test");
        s.authorizationUrl = QUrl(base() + QStringLiteral("/authorize"));
        s.tokenUrl = QUrl(base() + QStringLiteral("/token"));
        s.jwksUrl = QUrl(base() + QStringLiteral("/jwks"));
        s.clientId = QString::fromLatin1(ClientId);
        return s;
    }

    // What the next ID token says; tests change single claims.
    QJsonObject claims;
    // Signs with a key that is not published.
    bool signWithStrangerKey = false;
    // The person presses "Cancel" on the provider's page.
    bool deny = false;
    // The token endpoint refuses the code.
    bool rejectToken = false;
    // What the provider saw.
    bool pkceChecked = false;
    QString challengeMethod;

private:
    // TCP may deliver a request in pieces, so each call adds to the socket's buffer and returns
    // until the headers and the whole body are there. With the blank line found at 100 and a
    // Content-Length of 50, nothing is answered before 154 bytes have arrived.
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray head = buffer.left(headerEnd);
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. The header name with its colon is 15 characters long, so mid(15) starts at the
        // value. A request without the header, such as a GET, keeps length 0 and is complete at
        // the blank line.
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QByteArray body = buffer.mid(headerEnd + 4, length);
        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        // Invalidates the reference buffer, so head and body have to be copied out before this.
        // Nothing may touch buffer afterwards.
        buffers_.remove(socket);
        // The request line carries just a path and query; the base in front makes it a full URL
        // that QUrl can take apart. A malformed line gives an empty path and ends in the 404
        // branch.
        const QUrl target(base() + QString::fromLatin1(requestLine.value(1)));
        respond(socket, target, body);
    }

    // Content-Length is appended straight after headers, so a non-empty headers argument has to
    // end with its own line break. disconnectFromHost() still sends what is waiting to be written
    // before it closes.
    void reply(QTcpSocket *socket, const QByteArray &status, const QByteArray &headers, const QByteArray &body)
    {
        socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    // The three endpoints share state: /authorize remembers the challenge and the nonce, and
    // /token checks the first and puts the second into the ID token. A /token request without an
    // earlier /authorize is therefore refused.
    void respond(QTcpSocket *socket, const QUrl &target, const QByteArray &body)
    {
        const QUrlQuery query(target);
        if (target.path() == QLatin1String("/authorize")) {
            // The address arrives percent-encoded inside another query, so it has to be decoded
            // before it can be parsed as a URL of its own.
            QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            QUrlQuery answer;
            if (deny) {
                answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
            } else {
                answer.addQueryItem(QStringLiteral("code"), QStringLiteral("code-123"));
            }
            // Sent back on success and on denial alike, so that the client can tie either answer
            // to the sign-in it started.
            answer.addQueryItem(QStringLiteral("state"), query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
            back.setQuery(answer);
            challenge_ = query.queryItemValue(QStringLiteral("code_challenge"));
            challengeMethod = query.queryItemValue(QStringLiteral("code_challenge_method"));
            nonce_ = query.queryItemValue(QStringLiteral("nonce"));
            redirectUri_ = back.adjusted(QUrl::RemoveQuery).toString();
            reply(socket, "302 Found", "Location: " + back.toEncoded() + "\r\n", {});
        } else if (target.path() == QLatin1String("/token")) {
            // The body is form-encoded, the same syntax as a URL query, so QUrlQuery can parse it.
            const QUrlQuery form{QString::fromUtf8(body)};
            const QByteArray verifier = form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded).toLatin1();
            // The S256 rule: the challenge seen earlier has to equal the base64url form of the
            // verifier's SHA-256. An empty challenge counts as a failure, so a client that leaves
            // out PKCE gets no token.
            pkceChecked = !challenge_.isEmpty()
                          && b64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)) == challenge_.toLatin1();
            if (rejectToken || !pkceChecked || form.queryItemValue(QStringLiteral("code")) != QLatin1String("code-123")
                || form.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != QLatin1String(ClientId)) {
                reply(socket, "400 Bad Request", "Content-Type: application/json\r\n", R"({"error":"invalid_grant"})");
                return;
            }
            // By default an honest token: right issuer, audience and nonce, a verified address and
            // an hour left to run.
            QJsonObject payload{{"iss", "https://accounts.example.test"}, {"aud", ClientId}, {"sub", "1098765"},
                                {"email", "ama@example.com"}, {"email_verified", true}, {"nonce", nonce_},
                                {"iat", double(QDateTime::currentSecsSinceEpoch())},
                                {"exp", double(QDateTime::currentSecsSinceEpoch() + 3600)}};
            // Applied last, so a test's claim replaces the default of the same name and leaves the
            // others valid. Setting aud alone yields a token that is wrong in that one respect.
            for (auto it = claims.begin(); it != claims.end(); ++it)
                payload[it.key()] = it.value();
            const QByteArray signedPart = b64url(R"({"alg":"RS256","kid":"k1","typ":"JWT"})") + '.'
                                          + b64url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
            // The signature covers the encoded header, the dot and the encoded payload exactly as
            // sent. The stranger's signature still goes out under kid "k1", so the key is found
            // and the signature itself has to give the forgery away.
            const QByteArray jwt = signedPart + '.' + b64url((signWithStrangerKey ? stranger_ : key_).sign(signedPart));
            const QJsonObject answer{{"access_token", "at-1"}, {"token_type", "Bearer"}, {"expires_in", 3600},
                                     {"id_token", QString::fromLatin1(jwt)}};
            reply(socket, "200 OK", "Content-Type: application/json\r\n", QJsonDocument(answer).toJson());
        } else if (target.path() == QLatin1String("/jwks")) {
            const QJsonObject keys{{"keys", QJsonArray{key_.jwk(QStringLiteral("k1"))}}};
            reply(socket, "200 OK", "Content-Type: application/json\r\n", QJsonDocument(keys).toJson());
        } else {
            reply(socket, "404 Not Found", {}, {});
        }
    }

    RsaKey key_;
    RsaKey stranger_;
    QString challenge_;
    QString nonce_;
    QString redirectUri_;
    // Partial requests, one entry per socket, dropped as soon as the request is complete.
    QHash<QTcpSocket *, QByteArray> buffers_;
};

class GoogleSignInTest : public ::testing::Test {
protected:
    // Each call uses the same folder, so a service opened later finds the accounts and the session
    // of an earlier one.
    std::unique_ptr<IdentityService> open()
    {
        IdentityOptions o;
        o.databaseFile = dir.filePath(QStringLiteral("identity.sqlite"));
        o.sessionFile = dir.filePath(QStringLiteral("session"));
        // The lowest costs libsodium accepts, which keeps password hashing short.
        o.hashLimits = std::make_pair(static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_MIN),
                                      static_cast<size_t>(crypto_pwhash_MEMLIMIT_MIN));
        o.google = provider.settings();
        // The test is the browser: it follows the provider's redirect back to the
        // program's loopback address.
        o.openBrowser = [this](const QUrl &url) {
            opened = url;
            // Qt 6 follows a redirect from http to http by itself, so this single request passes
            // through /authorize and ends at the program's listener. The reply is released with
            // deleteLater because it may not be deleted inside its own signal.
            QNetworkReply *page = browser.get(QNetworkRequest(url));
            QObject::connect(page, &QNetworkReply::finished, page, &QObject::deleteLater);
        };
        o.googleTimeoutMs = 20000;
        return IdentityService::open(o);
    }

    QTemporaryDir dir;
    FakeGoogle provider;
    QNetworkAccessManager browser;
    QUrl opened;
};

// The account is created with capitals in its address while the token has it in lower case.
// Getting the same uid back shows that matching ignores case, and the providers show that Google
// was added beside the password.
TEST_F(GoogleSignInTest, VerifiedGoogleAddressSignsInToTheAccountWithThatAddress)
{
    auto ids = open();
    const QString uid = await(ids->createAccount(QStringLiteral("Ama@Example.com"), QStringLiteral("secret-1"), {}));

    const AccountInfo info = await(ids->signInWithGoogle());
    EXPECT_EQ(info.uid, uid);
    EXPECT_TRUE(info.providers.contains(QStringLiteral("google.com")));
    EXPECT_TRUE(info.providers.contains(QStringLiteral("password")));
    EXPECT_TRUE(info.emailVerified);
    ASSERT_TRUE(ids->currentUser());
    EXPECT_EQ(ids->currentUser()->uid, uid);

    // The browser went to the provider with PKCE, and the redirect came back to loopback.
    EXPECT_TRUE(provider.pkceChecked);
    EXPECT_EQ(provider.challengeMethod, QStringLiteral("S256"));
    // opened holds the address the service asked the browser to visit, before any redirect.
    const QUrl redirect(QUrlQuery(opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    // The session is kept like any other.
    ids.reset();
    // The first service has been destroyed, so this user can only come from what was saved on
    // disk.
    EXPECT_EQ(open()->currentUser()->uid, uid);
}

// Starts each case from an honest provider, spoils one thing and expects the matching error code
// with nobody signed in.
TEST_F(GoogleSignInTest, RefusedSignInsLeaveNobodySignedIn)
{
    struct Case {
        const char *name;
        std::function<void(FakeGoogle &)> arrange;
        const char *code;
    };
    // The expired case ends its token a full hour before this moment, so a small allowance for
    // clock differences would not let it pass.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Case cases[] = {
        {"no account for the address", [](FakeGoogle &g) { g.claims["email"] = "stranger@example.com"; }, "user-not-found"},
        {"unverified address", [](FakeGoogle &g) { g.claims["email_verified"] = false; }, "invalid-credential"},
        {"token for another app", [](FakeGoogle &g) { g.claims["aud"] = "someone-else"; }, "invalid-credential"},
        {"another issuer", [](FakeGoogle &g) { g.claims["iss"] = "https://evil.example"; }, "invalid-credential"},
        {"expired token", [now](FakeGoogle &g) { g.claims["exp"] = double(now - 3600); }, "invalid-credential"},
        {"wrong nonce", [](FakeGoogle &g) { g.claims["nonce"] = "replayed"; }, "invalid-credential"},
        {"forged signature", [](FakeGoogle &g) { g.signWithStrangerKey = true; }, "invalid-credential"},
        {"person cancels", [](FakeGoogle &g) { g.deny = true; }, "cancelled"},
        {"code exchange refused", [](FakeGoogle &g) { g.rejectToken = true; }, "invalid-credential"},
    };
    auto ids = open();
    await(ids->createAccount(QStringLiteral("ama@example.com"), QStringLiteral("secret-1"), {}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without these resets a case would inherit the fault before it. Many cases expect the
        // same code, so a leftover unverified address could make the audience case pass without
        // its own check working.
        provider.claims = {};
        provider.signWithStrangerKey = false;
        provider.deny = false;
        provider.rejectToken = false;
        c.arrange(provider);
        try {
            await(ids->signInWithGoogle());
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "signed in";
        } catch (const Error &e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code)) << e.message().toStdString();
            // This refusal has to tell the person what to do, so its wording is checked as well as
            // its code.
            if (e.code() == QLatin1String("user-not-found")) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("created by your school"))) << e.message().toStdString();
            }
        }
        // One service goes through all the cases, so a session wrongly opened by any of them shows
        // here.
        EXPECT_FALSE(ids->currentUser());
    }
}

// The provider's token is valid throughout, so the refusal can only come from the state of the
// account.
TEST_F(GoogleSignInTest, DisabledAccountIsRefused)
{
    auto ids = open();
    const QString uid = await(ids->createAccount(QStringLiteral("ama@example.com"), QStringLiteral("secret-1"), {}));
    await(ids->setDisabled(uid, true));
    try {
        await(ids->signInWithGoogle());
        ADD_FAILURE() << "signed in";
    } catch (const Error &e) {
        EXPECT_EQ(e.code(), QStringLiteral("user-disabled"));
    }
    EXPECT_FALSE(ids->currentUser());
}

}  // namespace
