#include "server/connection_trouble_log.h"

#include <algorithm>

namespace lorvane::server_host {

ConnectionTroubleLog::ConnectionTroubleLog(int windowMs, QObject *parent) : QObject(parent), windowMs_(windowMs)
{
    timer_.setInterval(windowMs_);
    connect(&timer_, &QTimer::timeout, this, &ConnectionTroubleLog::endWindow);
}

void ConnectionTroubleLog::note(const QHostAddress &from, const QString &what)
{
    // Windows run only while there is something to tell or to forget.
    if (!timer_.isActive())
        timer_.start();
    const QString who = from.isNull() ? QStringLiteral("(no address)") : from.toString();
    Seen &seen = addresses_[from];
    // A line in this window or the last: a window at least passes between two.
    const bool lineLately = seen.window != 0 && seen.window >= window_ - 1;
    if (!lineLately && linesThisWindow_ < kLinesPerWindow) {
        seen.window = window_;
        ++linesThisWindow_;
        qWarning("lorvane-server: a connection from %s: %s", qPrintable(who), qPrintable(what));
        return;
    }
    ++seen.held;
    ++held_;
    latest_ = QStringLiteral("%1: %2").arg(who, what);
}

void ConnectionTroubleLog::endWindow()
{
    if (held_ > 0) {
        const auto heldFrom = std::count_if(addresses_.cbegin(), addresses_.cend(), [](const Seen &s) { return s.held > 0; });
        qWarning("lorvane-server: %d more %s from %d %s had trouble in the last %d s (the latest from %s)", held_,
                 held_ == 1 ? "connection" : "connections", int(heldFrom), heldFrom == 1 ? "address" : "addresses",
                 std::max(1, windowMs_ / 1000), qPrintable(latest_));
    }
    held_ = 0;
    latest_.clear();
    linesThisWindow_ = 0;
    ++window_;
    // An address keeps its place until the window after its line is over.
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        if (it->window < window_ - 1) {
            it = addresses_.erase(it);
        } else {
            it->held = 0;
            ++it;
        }
    }
    if (addresses_.isEmpty()) {
        // A flood's thousands of entries leave no table behind.
        addresses_.squeeze();
        timer_.stop();
    }
}

}  // namespace lorvane::server_host
