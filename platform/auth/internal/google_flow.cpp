/*
 * Signs a person in with Google through the browser and delivers a verified identity as a future.
 * runGoogleFlow() creates a GoogleFlow, whose start() listens on a local port, requests the
 * authorization page and returns without waiting for the answer. From there signals drive it: a
 * grant leads to onGranted(), which fetches the signing keys and hands the ID token to
 * verifyIdToken(). Whichever of succeed() and fail() comes first settles the promise, and the
 * object then deletes itself, so the thread needs a running event loop.
 */
#include "platform/auth/internal/google_flow.h"

#include "platform/auth/internal/id_token.h"
#include "platform/core/clock.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>

namespace lorvane::auth::internal {

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The count is of raw bytes, not characters: 48 bytes become 64 characters, within the 43 to 128
// that PKCE allows for a verifier, and 24 bytes become 32.
QByteArray randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return base64Url(raw);
}

// One sign-in attempt. Lives on the caller's thread and deletes itself when done.
class GoogleFlow : public QObject {
public:
    GoogleFlow(const IdentityOptions &options, QObject *parent)
        : QObject(parent), settings_(options.google), openBrowser_(options.openBrowser), oauth_(this),
          network_(new QNetworkAccessManager(this)), verifier_(randomText(48)), nonce_(randomText(24))
    {
        promise_.start();
        timeout_.setSingleShot(true);
        timeout_.setInterval(options.googleTimeoutMs);
    }

    QFuture<GoogleIdentity> start()
    {
        // Taken first because fail() may settle the promise before this method returns; the future
        // keeps the outcome after the flow is deleted.
        QFuture<GoogleIdentity> future = promise_.future();
        // Loopback only: the code must never be offered to other machines.
        auto *handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, this);
        // Port 0 lets the system choose a free port. Without a listener the redirect could not
        // arrive, so the flow ends before a browser opens.
        if (!handler->isListening()) {
            fail(Error(QString::fromLatin1(lorvane::errc::Unavailable),
                       QStringLiteral("Google sign-in could not start: no local port is free.")));
            return future;
        }
        handler->setCallbackText(QStringLiteral("Signed in. You can close this window and return to Lorvane."));

        // Sharing network_ lets the finished handler below see the code exchange that oauth_
        // performs.
        oauth_.setNetworkAccessManager(network_);
        oauth_.setReplyHandler(handler);
        oauth_.setAuthorizationUrl(settings_.authorizationUrl);
        oauth_.setAccessTokenUrl(settings_.tokenUrl);
        oauth_.setClientIdentifier(settings_.clientId);
        if (!settings_.clientSecret.isEmpty())
            oauth_.setClientIdentifierSharedKey(settings_.clientSecret);
        oauth_.setScope(settings_.scope);

        // PKCE (S256) and the OpenID nonce, which this Qt version does not add itself.
        const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier_, QCryptographicHash::Sha256));
        // The browser request carries just the hash of verifier_, and the verifier itself goes
        // with the code exchange, so the server can tie both to one client.
        oauth_.setModifyParametersFunction(
            [this, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *parameters) {
                if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                    parameters->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
                    parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
                    parameters->insert(QStringLiteral("nonce"), QString::fromLatin1(nonce_));
                } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                    parameters->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier_));
                }
            });

        connect(&oauth_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl &url) {
            if (openBrowser_)
                openBrowser_(url);
            else if (!QDesktopServices::openUrl(url))
                fail(Error(QString::fromLatin1(lorvane::errc::Unavailable),
                           QStringLiteral("Google sign-in could not open the web browser.")));
        });
        connect(&oauth_, &QAbstractOAuth::granted, this, &GoogleFlow::onGranted);
        // This Qt version drops a refused code exchange silently; watch for it here
        // instead of leaving the person waiting for the time-out.
        connect(network_, &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
            // network_ also fetches the signing keys, whose errors onGranted() reports. A
            // successful exchange is left unread here, because oauth_ needs its body.
            if (reply->url() != settings_.tokenUrl || reply->error() == QNetworkReply::NoError)
                return;
            const QString reason =
                QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("error")).toString();
            fail(Error(QString::fromLatin1(errc::InvalidCredential),
                       QStringLiteral("Google refused the sign-in: %1")
                           .arg(reason.isEmpty() ? reply->errorString() : reason)));
        });
        connect(&oauth_, &QAbstractOAuth2::error, this,
                [this](const QString &error, const QString &description, const QUrl &) {
                    // access_denied is the standard answer when the person declines, so it counts
                    // as a cancellation rather than a bad credential.
                    if (error == QLatin1String("access_denied"))
                        fail(Error(QString::fromLatin1(errc::Cancelled), QStringLiteral("Google sign-in was cancelled.")));
                    else
                        fail(Error(QString::fromLatin1(errc::InvalidCredential),
                                   QStringLiteral("Google refused the sign-in: %1")
                                       .arg(description.isEmpty() ? error : description)));
                });
        connect(&timeout_, &QTimer::timeout, this, [this] {
            fail(Error(QString::fromLatin1(errc::Cancelled),
                       QStringLiteral("Google sign-in did not finish in time. Please try again.")));
        });
        timeout_.start();
        // The handlers above must be connected by now, because grant() can request the browser
        // straight away.
        oauth_.grant();
        return future;
    }

private:
    void onGranted()
    {
        const QByteArray idToken = oauth_.extraTokens().value(QStringLiteral("id_token")).toString().toLatin1();
        if (idToken.isEmpty()) {
            fail(Error(QString::fromLatin1(errc::InvalidCredential),
                       QStringLiteral("Google sign-in answered without an ID token.")));
            return;
        }
        QNetworkReply *reply = network_->get(QNetworkRequest(settings_.jwksUrl));
        // With this as context, the handler is dropped if the flow is deleted first, for example
        // after the time-out.
        connect(reply, &QNetworkReply::finished, this, [this, reply, idToken] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                fail(Error(QString::fromLatin1(lorvane::errc::Unavailable),
                           QStringLiteral("Google's signing keys could not be fetched: %1").arg(reply->errorString())));
                return;
            }
            // verifyIdToken() throws on refusal, and Qt does not support exceptions leaving a
            // slot, so an Error becomes a failed future here.
            try {
                succeed(verifyIdToken(idToken, reply->readAll(), settings_, QString::fromLatin1(nonce_),
                                      lorvane::clock().now()));
            } catch (const Error &e) {
                fail(e);
            }
        });
    }

    void succeed(const GoogleIdentity &identity)
    {
        if (finished_)
            return;
        finished_ = true;
        promise_.addResult(identity);
        promise_.finish();
        done();
    }

    void fail(const Error &error)
    {
        if (finished_)
            return;
        finished_ = true;
        promise_.setException(error);
        promise_.finish();
        done();
    }

    void done()
    {
        timeout_.stop();
        // Deferred because this can run inside signals from members such as timeout_ and oauth_,
        // which must outlive their own emission.
        deleteLater();
    }

    GoogleSignInSettings settings_;
    std::function<void(const QUrl &)> openBrowser_;
    QOAuth2AuthorizationCodeFlow oauth_;
    QNetworkAccessManager *network_;
    QTimer timeout_;
    QByteArray verifier_;
    QByteArray nonce_;
    // If context is destroyed before an outcome, the flow goes with it and QPromise's destructor
    // cancels the future, so nobody waits on it for good.
    QPromise<GoogleIdentity> promise_;
    // The time-out can fire while the keys are being fetched, or one error can follow another;
    // this flag lets the first outcome stand and ignores the rest.
    bool finished_ = false;
};

}  // namespace

QFuture<GoogleIdentity> runGoogleFlow(const IdentityOptions &options, QObject *context)
{
    return (new GoogleFlow(options, context))->start();
}

}  // namespace lorvane::auth::internal
