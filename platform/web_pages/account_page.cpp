/*
 * Serves the page on which someone with an emailed or handed-over code chooses a password, plus
 * its stylesheet. A request passes the path check and the per-address throttle; then a GET shows
 * the form for the code's account, while a POST is validated and either shows the form again or
 * asks the identity service to set the password. Failures are turned into pages by
 * codeProblemPage, with failurePage for the rest. The throttle's attempt list is the state shared
 * between requests and is guarded by a mutex.
 */
#include "platform/web_pages/account_page.h"

#include "platform/auth/identity_service.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"

namespace lorvane::web_pages {

namespace {

// Served from its own path because the Content-Security-Policy allows styles from the same origin
// only; inline styles would be blocked.
const QByteArray kAccountPageStyle = R"(*{box-sizing:border-box}
html{background:#f3f4f7;color:#191c1d;font-family:"Inter","Segoe UI",Roboto,Arial,sans-serif;font-size:16px;line-height:1.5}
body{margin:0}
header{background:#001948;color:#fff;padding:16px 20px;font-size:20px;font-weight:700;letter-spacing:.5px}
header span{color:#fe8028}
main{max-width:440px;margin:32px auto;padding:0 16px}
.card{background:#fff;border:1px solid #e5e7eb;border-radius:12px;padding:24px}
h1{color:#001948;font-size:22px;margin:0 0 8px}
p{margin:0 0 16px;color:#44464f}
.account{color:#191c1d;font-weight:600;overflow-wrap:anywhere}
label{display:block;font-weight:600;margin:16px 0 6px;color:#191c1d}
input[type=password]{width:100%;font:inherit;padding:12px;border:1px solid #757780;border-radius:8px;background:#fff;color:#191c1d}
input[type=password]:focus{outline:3px solid #fe8028;outline-offset:1px;border-color:#001948}
button{margin-top:24px;width:100%;font:inherit;font-weight:700;padding:12px;border:0;border-radius:8px;background:#001948;color:#fff;cursor:pointer}
button:focus{outline:3px solid #fe8028;outline-offset:2px}
.error{background:#fdecea;border:1px solid #ba1a1a;color:#7a1010;border-radius:8px;padding:10px 12px;margin:0 0 8px}
.hint{font-size:14px;color:#44464f;margin:6px 0 0}
.done{border-left:4px solid #15803d}
footer{text-align:center;color:#44464f;font-size:13px;margin:24px 0}
)";

// Converts the characters &, <, > and the double quote, but not the single quote, so attributes in
// the templates have to stay double-quoted.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// `content` goes in as finished markup: callers escape their own values, and only the title is
// escaped here.
WebResponse htmlPage(int status, const QString &title, const QString &content)
{
    // The three values are filled in by one arg() call, so a "%1" inside `content` is left as it
    // is.
    const QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<meta name=\"referrer\" content=\"no-referrer\">"
                       "<title>%1 · Lorvane</title><link rel=\"stylesheet\" href=\"%2\"></head>\n"
                       "<body><header>Lor<span>vane</span></header><main>%3</main>"
                       "<footer>Lorvane school management</footer></body></html>\n")
            .arg(escaped(title), QString::fromLatin1(AccountPage::kStylePath), content);
    return WebResponse{status, "text/html; charset=utf-8", html.toUtf8(), {}};
}

// `cardClass` is inserted unescaped and is meant for fixed class names such as "done"; title and
// message are escaped.
WebResponse messagePage(int status, const QString &title, const QString &message, const QString &cardClass = {})
{
    return htmlPage(status, title,
                    QStringLiteral("<div class=\"card %1\"><h1>%2</h1><p>%3</p></div>")
                        .arg(cardClass, escaped(title), escaped(message)));
}

// `first`: the account has no password yet (a new account's link), so
// nothing speaks of a new one.
WebResponse formPage(int status, const QString &code, const QString &email, bool first, const QString &error = {})
{
    const QString alert =
        error.isEmpty() ? QString() : QStringLiteral("<p class=\"error\" role=\"alert\">%1</p>").arg(escaped(error));
    const QString password = first ? QStringLiteral("Password") : QStringLiteral("New password");
    const QString confirm = first ? QStringLiteral("Confirm password") : QStringLiteral("Confirm new password");
    // The code travels in a hidden field, so the POST carries it in the body and a form shown
    // again after an error still works.
    const QString content =
        QStringLiteral(
            "<div class=\"card\"><h1>Choose your password</h1>"
            "<p>For the Lorvane account <span class=\"account\">%1</span></p>%2"
            "<form method=\"post\" action=\"%3\">"
            "<input type=\"hidden\" name=\"code\" value=\"%4\">"
            "<label for=\"password\">%6</label>"
            "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"new-password\" minlength=\"%5\" "
            "maxlength=\"256\" required aria-describedby=\"password-hint\">"
            "<p class=\"hint\" id=\"password-hint\">At least %5 characters.</p>"
            "<label for=\"confirm\">%7</label>"
            "<input type=\"password\" id=\"confirm\" name=\"confirm\" autocomplete=\"new-password\" minlength=\"%5\" "
            "maxlength=\"256\" required>"
            "<button type=\"submit\">Set password</button></form></div>")
            .arg(escaped(email), alert, QString::fromLatin1(AccountPage::kPath), escaped(code))
            .arg(AccountPage::kMinPasswordLength)
            .arg(password, confirm);
    return htmlPage(status, first ? QStringLiteral("Choose your password") : QStringLiteral("Choose a new password"),
                    content);
}

// The page for a code that cannot be used, or nothing when `error` is not about the code.
std::optional<WebResponse> codeProblemPage(const Error &error)
{
    if (error.code() == QLatin1String(auth::errc::ExpiredActionCode))
        return messagePage(410, QStringLiteral("This link has expired"),
                           QStringLiteral("Links to choose a password work for a limited time only. Ask your school's "
                                          "administrator to send you a new one."));
    // Invalid code, disabled account and missing account share one answer, so the visitor cannot
    // tell from the page which of them applies.
    if (error.code() == QLatin1String(auth::errc::InvalidActionCode)
        || error.code() == QLatin1String(auth::errc::UserDisabled)
        || error.code() == QLatin1String(auth::errc::UserNotFound))
        return messagePage(404, QStringLiteral("This link does not work"),
                           QStringLiteral("The link is not valid, or it has already been used. Each link works once. "
                                          "Ask your school's administrator to send you a new one."));
    // Callers take the empty result as their cue for failurePage.
    return std::nullopt;
}

// Says nothing of the cause, so internal error texts do not reach the visitor.
WebResponse failurePage()
{
    return messagePage(500, QStringLiteral("Something went wrong"),
                       QStringLiteral("Your password could not be set just now. Please try again in a moment."));
}

// Wraps an answer that is already built in a finished future, so handle() has one return type for
// immediate and delayed answers.
QFuture<WebResponse> ready(WebResponse response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

}  // namespace

AccountPage::AccountPage(auth::IdentityService &identity) : identity_(identity) {}

// An unknown address counts as "not first", which selects the "new password" wording.
bool AccountPage::firstPassword(const QString &email) const
{
    const std::optional<auth::AccountInfo> account = identity_.accountByEmail(email);
    return account && !identity_.hasPassword(account->uid);
}

// no-store keeps the page, which contains the code, out of caches; no-referrer keeps the link's
// query string from being sent to other pages. "default-src 'none'" blocks scripts but does not
// govern form targets, so the form can still be posted.
HeaderList AccountPage::securityHeaders()
{
    return {
        {"Cache-Control", "no-store"},
        {"Content-Security-Policy", "default-src 'none'; style-src 'self'"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Content-Type-Options", "nosniff"},
    };
}

// Builds the page's address below `base`. Trailing slashes are cut first so that none is doubled:
// a base path of "/portal//" becomes "/portal" before kPath is added. Query and fragment of the
// base are dropped.
QUrl AccountPage::address(const QUrl &base)
{
    QUrl url = base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QString::fromLatin1(kPath));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Sliding window per peer address. Each accepted attempt leaves a timestamp; refused ones leave
// none, so continued tries do not prolong the block, which ends as the oldest timestamps expire.
bool AccountPage::throttled(const QHostAddress &peer)
{
    const qint64 now = lorvane::clock().now().toMSecsSinceEpoch();
    std::lock_guard lock(mutex_);
    // Forget addresses that have been quiet for a whole window.
    for (auto it = attempts_.begin(); it != attempts_.end();) {
        // Timestamps are appended in order of arrival, so the last is the newest and decides for
        // the whole list. This sweep keeps the map from growing with each address ever seen.
        if (it->isEmpty() || it->last() <= now - kThrottleWindowMs)
            it = attempts_.erase(it);
        else
            ++it;
    }
    // Creates an empty list for a new address; the reference is used only while the lock is held.
    QList<qint64> &times = attempts_[peer.toString()];
    times.removeIf([now](qint64 at) { return at <= now - kThrottleWindowMs; });
    // Tested before appending: with kThrottleLimit timestamps in the window, the next attempt is
    // the first one refused.
    if (times.size() >= kThrottleLimit)
        return true;
    times.append(now);
    return false;
}

QFuture<WebResponse> AccountPage::handle(const WebRequest &request)
{
    // Stylesheet and unknown paths are answered ahead of the throttle and use up no attempts.
    // Viewing the form and submitting it count as one attempt each.
    if (request.path == QLatin1String(kStylePath) && request.method == "GET")
        return ready(WebResponse{200, "text/css; charset=utf-8", kAccountPageStyle, {}});
    if (request.path != QLatin1String(kPath))
        return ready(messagePage(404, QStringLiteral("Page not found"), QStringLiteral("There is no page at this address.")));
    if (throttled(request.peer))
        return ready(messagePage(429, QStringLiteral("Too many attempts"),
                                 QStringLiteral("Too many attempts from this device. Please try again later.")));

    // Any method other than POST is treated as a request to see the form.
    const bool posted = request.method == "POST";
    const QUrlQuery fields = posted ? request.form() : request.query;
    // Whitespace around the code is dropped, as copying a link can add some. The passwords are
    // taken untrimmed, since spaces in them count.
    const QString code = fields.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).trimmed();
    const QString password = fields.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    const QString confirm = fields.queryItemValue(QStringLiteral("confirm"), QUrl::FullyDecoded);
    QString formError;
    // Repeats the browser's own length check, which a client can skip. size() counts UTF-16 units,
    // so an emoji outside the basic plane counts as two.
    if (posted && password.size() < kMinPasswordLength)
        formError = QStringLiteral("Password must be at least %1 characters.").arg(kMinPasswordLength);
    else if (posted && password != confirm)
        formError = QStringLiteral("The two passwords do not match.");

    // Showing the form: the code is looked up the same way whether it is known or not.
    if (!posted || !formError.isEmpty()) {
        // Reached by a GET and by a POST that failed validation. Such a POST has not touched the
        // password, and the form comes back with status 400, the same code and empty password
        // fields.
        QString email;
        try {
            email = identity_.accountForCode(code);
        } catch (const Error &error) {
            if (auto page = codeProblemPage(error))
                return ready(*page);
            return ready(failurePage());
        } catch (...) {
            return ready(failurePage());
        }
        return ready(formPage(posted ? 400 : 200, code, email, firstPassword(email), formError));
    }
    // Whether this is the account's first password, asked of the code alike
    // whether it is known or not (an unknown one is refused below).
    bool first = false;
    // Has to be asked before the reset, because afterwards the account has a password. Errors are
    // ignored since `first` only selects the wording of the final page; the reset itself reports a
    // bad code.
    try {
        first = firstPassword(identity_.accountForCode(code));
    } catch (...) {
    }
    // Setting the password: the identity service hashes the new one before it
    // looks at the code, which is what takes the time.
    return identity_.confirmPasswordReset(code, password)
        .then([first] {
            // Runs only when the reset succeeded; a failure skips it and lands in the handlers
            // below. The continuations capture `first` by value and not the page object, so they
            // do not depend on its lifetime.
            return messagePage(200, QStringLiteral("Your password is set"),
                               first ? QStringLiteral("You can now sign in to Lorvane with your password.")
                                     : QStringLiteral("You can now sign in to Lorvane with your new password."),
                               QStringLiteral("done"));
        })
        .onFailed([](const Error &error) {
            // Handles the project's Error type; the handler after it catches whatever else was
            // thrown.
            if (auto page = codeProblemPage(error))
                return *page;
            return failurePage();
        })
        .onFailed([] { return failurePage(); });
}

std::unique_ptr<WebPageServer> makeAccountPageServer(auth::IdentityService &identity, QObject *parent)
{
    // The handler holds a copy of the shared pointer, which keeps the page and its throttle counts
    // alive across requests for as long as the handler exists.
    auto page = std::make_shared<AccountPage>(identity);
    return std::make_unique<WebPageServer>([page](const WebRequest &request) { return page->handle(request); },
                                           AccountPage::securityHeaders(), parent);
}

}  // namespace lorvane::web_pages
