// The rules of the access and communication screens that turn stored values
// into text: day counts, durations, labels, colours and storage paths.
#include "lib/screens/admin/comms/admin_incoming_transfers_screen.h"
#include "lib/screens/admin/comms/admin_login_sessions_screen.h"
#include "lib/screens/admin/comms/admin_user_access_screen.h"
#include "lib/screens/admin/comms/announcements_tab.h"
#include "lib/screens/admin/comms/audit_tab.h"
#include "lib/screens/admin/comms/compose_sheet.h"
#include "lib/screens/admin/comms/leave_tab.h"
#include "lib/theme/app_colors.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

// The count is the distance between the two dates plus one: 2026-03-02 to 2026-03-06 is 4 + 1 = 5
// days. A single day takes the singular, and a missing, empty or unreadable date on either side
// gives a dash rather than a number.
TEST(CommsTexts, LeaveDayCountsCountBothEnds)
{
    const struct {
        std::optional<QString> start, end;
        const char *text;
    } cases[] = {
        {"2026-03-02", "2026-03-06", "5 days"},  // Monday to Friday
        {"2026-03-02", "2026-03-02", "1 day"},
        {"2026-01-30", "2026-02-02", "4 days"},
        {"2024-02-28", "2024-03-01", "3 days"},  // leap year
        {"2026-03-07", "2026-03-08", "2 days"},  // a weekend counts
        {"2026-03-02", std::nullopt, "\u2014"},
        {std::nullopt, "2026-03-02", "\u2014"},
        {"2026-03-02", "", "\u2014"},
        {"2026-03-02", "02/03/2026", "\u2014"},
        {"yesterday", "2026-03-02", "\u2014"},
    };
    // The expected text is read as UTF-8 because the dash takes several bytes; read as Latin-1 it
    // would turn into several characters and no dash case could match.
    for (const auto &c : cases)
        EXPECT_EQ(LeaveTab::dayCount(c.start, c.end), QString::fromUtf8(c.text))
            << c.start.value_or("-").toStdString() << " " << c.end.value_or("-").toStdString();
}

TEST(CommsTexts, LeaveTypeLabels)
{
    // Only exact matches get a label. A type the screen does not know, "maternity" or a
    // capitalised "Sick", is shown as it was stored, so nothing disappears from the card.
    const std::pair<const char *, const char *> cases[] = {
        {"sick", "Sick / Medical"}, {"annual", "Annual Leave"}, {"professional-development", "Prof. Development"},
        {"compassionate", "Compassionate"}, {"maternity", "maternity"}, {"Sick", "Sick"}, {"", ""},
    };
    for (const auto &[type, label] : cases)
        EXPECT_EQ(LeaveTab::typeLabel(QString::fromLatin1(type)), QString::fromLatin1(label));
}

TEST(CommsTexts, SessionDurations)
{
    // Seconds are shown only below one hour: 3661 is 1 h, 1 min and 1 s but reads "1h 1m". Hours
    // are not folded into days, so 90061 = 25 * 3600 + 61 reads "25h 1m". Zero and negative
    // lengths give a dash.
    const std::pair<qint64, const char *> cases[] = {
        {-5, "\u2014"}, {0, "\u2014"}, {1, "1s"},          {59, "59s"},       {60, "1m 0s"},
        {3599, "59m 59s"}, {3600, "1h 0m"}, {3661, "1h 1m"}, {90061, "25h 1m"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(AdminLoginSessionsScreen::formatDuration(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(CommsTexts, SessionRolesAndDates)
{
    // "super_admin" has a label of its own but shares the fallback colour. "central_admin" has
    // neither: only its first letter is raised and the underscore stays. An empty role stays
    // empty. The colours are written as alpha, red, green, blue.
    const struct {
        const char *role, *label;
        QRgb color;
    } cases[] = {
        {"admin", "Admin", 0xFF001948u},       {"super_admin", "Super Admin", 0xFF44464Fu},
        {"accountant", "Accountant", 0xFF9A4600u}, {"central_admin", "Central_admin", 0xFF44464Fu},
        {"\u2014", "\u2014", 0xFF44464Fu},     {"", "", 0xFF44464Fu},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AdminLoginSessionsScreen::roleLabel(QString::fromUtf8(c.role)), QString::fromUtf8(c.label));
        EXPECT_EQ(AdminLoginSessionsScreen::roleColor(QString::fromUtf8(c.role)).rgba(), c.color) << c.role;
    }
    EXPECT_EQ(AdminLoginSessionsScreen::capFirst("mobile"), "Mobile");
    // The clock has twelve hours and the day is padded: 14:07 becomes 02:07 PM.
    EXPECT_EQ(AdminLoginSessionsScreen::dateText(QDateTime(QDate(2026, 3, 5), QTime(14, 7))),
              "05 Mar 2026, 02:07 PM");
    // Half past midnight must read 12:30 AM, not 00:30.
    EXPECT_EQ(AdminLoginSessionsScreen::dateText(QDateTime(QDate(2026, 12, 25), QTime(0, 30))),
              "25 Dec 2026, 12:30 AM");
}

TEST(CommsTexts, AuditActionColoursRespectCase)
{
    // The lookup is by exact text, so "Create" gets the same fallback colour as an empty or
    // unknown action.
    const std::pair<const char *, QColor> cases[] = {
        {"create", AppColors::green()}, {"update", AppColors::blue()}, {"delete", QColor(0xFFEF4444u)},
        {"approve", AppColors::navy()}, {"reject", AppColors::amber()}, {"Create", QColor(0xFF44464Fu)},
        {"", QColor(0xFF44464Fu)},      {"export", QColor(0xFF44464Fu)},
    };
    for (const auto &[action, color] : cases)
        EXPECT_EQ(AuditTab::actionColor(QString::fromLatin1(action)), color) << action;
    // Unlike the session dates, day and month are not padded here, while the hour is padded and
    // runs to 23.
    EXPECT_EQ(AuditTab::timeText(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), "7/3/2026 09:05");
    EXPECT_EQ(AuditTab::timeText(QDateTime(QDate(2026, 11, 17), QTime(23, 59))), "17/11/2026 23:59");
}

TEST(CommsTexts, TabSwitchesAndTheLastTab)
{
    const QStringList teacher = {"home", "classes", "attendance", "grades"};
    // The result is the list to store, and its two empty-looking forms differ: an empty list means
    // that every tab of the role is on, while no value means that the switch is refused. A tab
    // switched on goes to the end, so "home, grades" plus "classes" gives "home, grades, classes",
    // not the role's own order.
    const struct {
        QStringList effective;
        const char *key;
        bool on;
        std::optional<QStringList> stored;
    } cases[] = {
        {{"home", "grades"}, "classes", true, QStringList{"home", "grades", "classes"}},
        {{"home", "grades", "classes"}, "attendance", true, QStringList{}},  // all on: no restriction
        {teacher, "grades", false, QStringList{"home", "classes", "attendance"}},
        {{"home", "grades"}, "grades", true, QStringList{"home", "grades"}},  // already on
        {{"home"}, "home", false, std::nullopt},                             // the last one stays on
        // Keys of another role (left from a role change) do not keep a tab on.
        {{"home", "finance"}, "home", false, std::nullopt},
    };
    for (const auto &c : cases) {
        // The last argument is the role's full tab list. It decides when everything is on (three
        // tabs plus "attendance" make all four) and which keys count when the last tab is guarded.
        EXPECT_EQ(AdminUserAccessScreen::switchedTabs(c.effective, QString::fromLatin1(c.key), c.on, teacher), c.stored)
            << c.effective.join(',').toStdString() << " " << c.key;
    }
}

TEST(CommsTexts, UserLabelsAndInitials)
{
    const std::pair<const char *, const char *> initials[] = {
        {"Ama Mensah", "AM"}, {"  kofi   annan  ", "KA"}, {"Yaw", "Y"}, {"Ama Serwaa Mensah", "AS"}, {"", "??"},
        {"   ", "??"},
    };
    for (const auto &[name, text] : initials)
        EXPECT_EQ(AdminUserAccessScreen::initials(QString::fromLatin1(name)), QString::fromLatin1(text));
    EXPECT_EQ(AdminUserAccessScreen::roleLabel("admin"), "Administrator");
    // An unknown role is shown as stored, where the sessions screen would raise its first letter.
    EXPECT_EQ(AdminUserAccessScreen::roleLabel("central_admin"), "central_admin");
    EXPECT_EQ(AdminUserAccessScreen::roleColor("central_admin"), AppColors::grey());
    // The position is part of the check: "Statements" has to stay third among the accountant's
    // tabs.
    EXPECT_EQ(AdminUserAccessScreen::tabsFor("accountant").at(2).label, "Statements");
    // A role without switchable tabs gives an empty list, which callers must be ready for.
    EXPECT_TRUE(AdminUserAccessScreen::tabsFor("parent").isEmpty());
}

TEST(CommsTexts, AnnouncementLooksAndAuthors)
{
    EXPECT_EQ(AdminAnnouncementCard::categoryColor("urgent"), QColor(0xFFEF4444u));
    EXPECT_EQ(AdminAnnouncementCard::categoryColor("holiday"), AppColors::amber());
    // A category without a colour of its own falls back to the neutral one.
    EXPECT_EQ(AdminAnnouncementCard::categoryColor("exam"), QColor(0xFF44464Fu));
    // The author is taken from "postedBy", then "authorName", then "createdBy". An empty
    // "createdBy" counts as missing, so the card says "Admin" instead of showing a blank.
    const struct {
        cloud::ValueMap data;
        const char *author;
    } authors[] = {
        {{{"postedBy", "Head"}, {"authorName", "B"}, {"createdBy", "C"}}, "Head"},
        {{{"authorName", "Bursar"}, {"createdBy", "C"}}, "Bursar"},
        {{{"createdBy", "Abena Owusu"}}, "Abena Owusu"},
        {{{"createdBy", ""}}, "Admin"},
        {{}, "Admin"},
    };
    for (const auto &a : authors)
        EXPECT_EQ(AdminAnnouncementCard::authorOf(FirestoreDoc("x", a.data)), QString::fromLatin1(a.author));
}

TEST(CommsTexts, AnnouncementImagePaths)
{
    const QDate march(2026, 3, 9);
    // The picked name supplies nothing but the ending, lowercased and taken after the last dot:
    // "my.holiday.png" gives "png". Without a dot the whole name serves as the ending, and when
    // nothing is left after the dot it becomes "img".
    const std::pair<const char *, const char *> cases[] = {
        {"photo.JPG", "announcement_images/A/2026-03/n1/img_0.jpg"},
        {"my.holiday.png", "announcement_images/A/2026-03/n1/img_0.png"},
        {"scan", "announcement_images/A/2026-03/n1/img_0.scan"},
        // Only letters and digits of a picked name reach the path.
        {"x.j:p\\g", "announcement_images/A/2026-03/n1/img_0.jpg"},
        {"x.", "announcement_images/A/2026-03/n1/img_0.img"},
    };
    for (const auto &[name, path] : cases)
        EXPECT_EQ(ComposeSheet::imagePath("A", march, "n1", 0, QString::fromLatin1(name)), QString::fromLatin1(path));
    // The picture's index numbers the file, so several pictures of one announcement do not
    // overwrite each other.
    EXPECT_EQ(ComposeSheet::imagePath("A", QDate(2026, 11, 1), "n1", 1, "a.png"),
              "announcement_images/A/2026-11/n1/img_1.png");
}

TEST(CommsTexts, OutgoingStatusLabels)
{
    // The pairs are written out by hand, so a status added to the enum needs a row here; the loop
    // would not notice that it is missing.
    const std::pair<TransferStatus::Value, const char *> cases[] = {
        {TransferStatus::pending, "Pending"},     {TransferStatus::accepted, "Accepted"},
        {TransferStatus::rejected, "Rejected"},   {TransferStatus::cancelled, "Cancelled"},
        {TransferStatus::completed, "Completed"}, {TransferStatus::failed, "Failed"},
    };
    for (const auto &[status, label] : cases)
        EXPECT_EQ(OutgoingTile::statusLabel(status), QString::fromLatin1(label));
}

}  // namespace
}  // namespace lorvane
