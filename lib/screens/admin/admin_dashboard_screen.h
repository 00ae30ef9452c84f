#pragma once

#include "lib/models/user_profile.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QTime>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QStackedWidget;
class QVBoxLayout;

namespace lorvane {

class DashboardBody;
class TopBar;

// The "Home" tab of the administrator's portal: the top bar and, once the
// signed-in administrator's school is known, the dashboard of that school in a
// scroll area (a spinner until then). `onNavigate` switches the portal's tab.
class AdminDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminDashboardScreen(std::function<void(int)> onNavigate, QWidget *parent = nullptr);
    ~AdminDashboardScreen() override;

    TopBar *topBar() const;
    // The dashboard content while a school is known, else nullptr.
    DashboardBody *body() const;

    // The rules of the figures and texts the dashboard shows.
    // "₵1.3M", "₵12.5k", "₵950".
    static QString fmtShort(double amount);
    // "Good morning" before 12:00, "Good evening" from 17:00, else "Good afternoon".
    static QString greeting(const QTime &time);
    // "Sunday, 13th December 2026".
    static QString formatGreetingDate(const QDate &date);
    // "First Term" (September to December), "Second Term" (January to April),
    // "Third Term" (May to August).
    static QString termLabel(const QDate &date);
    // "2026/2027" from September 2026, "2025/2026" before it.
    static QString academicYear(const QDate &date);
    // The term of `date` as local moments: its first day's start up to, not
    // including, the start of the next term.
    static std::pair<QDateTime, QDateTime> termPeriod(const QDate &date);
    // The profile's first name, "Admin" without a profile.
    static QString greetingName(const std::optional<UserProfile> &profile);
    // The upper-cased first letter of the name without honorifics (of the name
    // itself when stripping leaves nothing), "A" for an empty name.
    static QString avatarLetter(const QString &name);

private:
    void follow();
    void setTopBar(const QString &avatarText);

    std::function<void(int)> onNavigate_;
    QVBoxLayout *layout_;
    QPointer<TopBar> topBar_;
    QString avatarText_;
    QStackedWidget *pages_;
    QWidget *bodyHolder_;
    QVBoxLayout *bodyLayout_;
    QPointer<DashboardBody> body_;
    // What the current body was made for.
    std::optional<std::tuple<QString, QString, std::optional<QString>>> bodyInputs_;
};

}  // namespace lorvane
