#pragma once

#include "platform/web_pages/web_page_server.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <memory>
#include <mutex>

namespace lorvane::auth {
class IdentityService;
}

namespace lorvane::web_pages {

// The account page that the identity service's mails link to: it takes the
// mailed code, shows whose account it is for (the e-mail address only), asks
// for the new password twice and sets it, which ends the account's other
// sessions. Plain HTML and CSS, no script, no cookies, never cached.
class AccountPage {
public:
    static constexpr auto kPath = "/account/password";
    static constexpr auto kStylePath = "/account/style.css";
    // Requests with a code, per client address, within kThrottleWindowMs.
    static constexpr int kThrottleLimit = 30;
    static constexpr qint64 kThrottleWindowMs = 15 * 60 * 1000;
    static constexpr int kMinPasswordLength = 8;

    // `identity` must outlive the page.
    explicit AccountPage(auth::IdentityService &identity);

    QFuture<WebResponse> handle(const WebRequest &request);

    // The headers every answer of the page carries.
    static HeaderList securityHeaders();
    // The page's address under `base` (scheme, host and port).
    static QUrl address(const QUrl &base);

private:
    bool throttled(const QHostAddress &peer);
    // Whether the account of `email` is still to get its first password.
    bool firstPassword(const QString &email) const;

    auth::IdentityService &identity_;
    std::mutex mutex_;
    QHash<QString, QList<qint64>> attempts_;
};

// A page server answering with `page` (which it keeps alive) and its headers.
std::unique_ptr<WebPageServer> makeAccountPageServer(auth::IdentityService &identity, QObject *parent = nullptr);

}  // namespace lorvane::web_pages
