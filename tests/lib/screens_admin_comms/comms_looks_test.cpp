// Every access and communication screen, filled, reads in both themes on a
// wide and a narrow window. With LORVANE_LOOKS_DIR set, each is also saved as
// a PNG there for a person to look at.
#include "comms_fixture.h"

#include "lib/screens/admin/comms/admin_incoming_transfers_screen.h"
#include "lib/screens/admin/comms/admin_login_sessions_screen.h"
#include "lib/screens/admin/comms/admin_user_access_screen.h"
#include "lib/screens/admin/comms/announcements_tab.h"
#include "lib/screens/admin/comms/audit_tab.h"
#include "lib/screens/admin/comms/compose_sheet.h"
#include "lib/screens/admin/comms/leave_tab.h"
#include "lib/widgets/bottom_sheet.h"

#include <QDir>
#include <QTabBar>

namespace lorvane::test {
namespace {

// Gives an empty string when the variable isn't set, and look() then saves nothing.
QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

// Seeds at least one record for each screen, varied so that different kinds of row and card have
// their texts checked, and then runs every page through look().
class CommsLooks : public CommsFixture {
protected:
    void SetUp() override
    {
        CommsFixture::SetUp();
        // The other school in both transfers below; the base fixture makes only school A.
        seed(DocumentPath({"schools", "B"}), {{"name", "Tema Community Basic"}, {"status", "active"}});
        // Signed in before the rest is seeded, because school A's record further down needs this
        // uid.
        admin_ = signInAdmin();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The first request has no status field, while the second is rejected and carries an
        // administrator's note, so the tab is checked with two different cards.
        seed(schoolRecord("leaveRequests", "r1"),
             {{"teacherName", "Kofi Boateng"}, {"type", "professional-development"}, {"startDate", "2026-03-02"},
              {"endDate", "2026-03-06"}, {"reason", "GES workshop on the new curriculum in Kumasi"},
              {"createdAt", now}});
        seed(schoolRecord("leaveRequests", "r2"),
             {{"teacherName", "Efua Mensah"}, {"type", "sick"}, {"status", "rejected"}, {"startDate", "2026-02-02"},
              {"endDate", "2026-02-03"}, {"adminNote", "Mock exams that week"}, {"createdAt", now.addSecs(-60)}});
        // Audit entries lie in a collection at the top and not under the school, so the schoolId
        // field is what ties this one to school A.
        seed(DocumentPath({"auditLogs", "e1"}), {{"schoolId", kSchool}, {"resource", "fee"}, {"action", "delete"},
                                                 {"timestamp", now}, {"details", "Fee record of GH₵ 450.00"},
                                                 {"performedBy", "Abena Owusu"}});
        // The times agree with the stored length: login 7200 seconds ago and logout 3600 seconds
        // ago make a session of 3600 seconds.
        seed(schoolRecord("loginSessions", "s1"),
             {{"displayName", "Kofi Boateng"}, {"role", "teacher"}, {"deviceType", "desktop"},
              {"loginAt", now.addSecs(-7200)}, {"logoutAt", now.addSecs(-3600)}, {"durationSeconds", qint64(3600)},
              {"active", false}, {"schoolId", kSchool}});
        const QString kofi = account("kofi@example.com", {{"displayName", "Kofi Boateng"}, {"role", "teacher"},
                                                          {"schoolId", kSchool}, {"email", "kofi@example.com"}});
        // The privileges record is named by the account's uid, so the account has to be created
        // first.
        seed(schoolRecord("userPrivileges", kofi), {{"allowedTabs", ValueList{"home", "grades"}}});
        // Writes school A's record again, now with the administrator's uid and the organization
        // "O" that both transfers carry.
        seed(DocumentPath({"schools", kSchool}), {{"name", "Accra Basic"}, {"status", "active"},
                                                  {"organizationId", "O"}, {"lockedAdminUid", admin_}});
        // This transfer comes into school A and is pending; the next one leaves it and is
        // completed. Each direction of the transfers screen thus has a tile to show.
        seed(DocumentPath({"transfers", "t1"}),
             {{"organizationId", "O"}, {"entityType", "student"}, {"entityName", "Ama Serwaa Owusu"},
              {"fromSchoolId", "B"}, {"toSchoolId", kSchool}, {"fromSchoolName", "Tema Community Basic"},
              {"toSchoolName", "Accra Basic"}, {"status", "pending"}, {"reason", "Relocation"},
              {"reasonNote", "Family moved to Accra"}, {"initiatedByName", "Kofi Central"}, {"createdAt", now}});
        seed(DocumentPath({"transfers", "t2"}),
             {{"organizationId", "O"}, {"entityType", "staff"}, {"entityName", "Yaw Asante"},
              {"fromSchoolId", kSchool}, {"toSchoolId", "B"}, {"toSchoolName", "Tema Community Basic"},
              {"status", "completed"}, {"createdAt", now}});
        // One pinned announcement with an author and one with neither, so both groups of the list
        // are filled.
        seed(schoolRecord("announcements", "n1"),
             {{"title", "Mid-term break"}, {"body", "School closes on Friday at noon and reopens on Monday."},
              {"category", "holiday"}, {"pinned", true}, {"createdBy", "Abena Owusu"}, {"createdAt", now}});
        seed(schoolRecord("announcements", "n2"),
             {{"title", "PTA meeting"}, {"body", "All parents are invited to the hall."}, {"category", "meeting"},
              {"createdAt", now.addSecs(-3600)}});
    }

    // Shows `page` at each size and theme, checks it and saves it.
    void look(const QString &name, const std::function<QWidget *()> &make, const std::function<bool(QWidget *)> &ready,
              const std::function<QWidget *(QWidget *)> &checked = {})
    {
        // A fresh page is made for each size. The theme is changed on the living page, so the
        // check covers widgets that must recolour themselves and not only ones made under that
        // theme.
        for (const QSize size : {QSize(1280, 720), QSize(600, 900)}) {
            QWidget *page = make();
            TestWindow window(page, size.width(), size.height());
            // `ready` is polled, so it may run many times before it returns true. The callers use
            // it to open cards and switch tabs too, and such steps must stand being repeated. A
            // failed wait leaves look() alone, and the test goes on to the next page.
            ASSERT_TRUE(waitUntil([&] { return ready(page); })) << name.toStdString();
            // Asked for only after `ready` has passed, because a target such as the compose
            // sheet's panel doesn't exist before then. Without `checked`, the whole window is
            // read.
            QWidget *target = checked ? checked(page) : &window.window;
            for (const bool dark : {false, true}) {
                (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
                processEvents();
                ASSERT_TRUE(waitForAnimations());  // sheets slide in, colours turn
                // Gives names such as "leave-1280-light" or "compose-600-dark", used both in
                // failure messages and as the file name.
                const QString tag = name + QStringLiteral("-%1-%2").arg(size.width()).arg(dark ? "dark" : "light");
                expectReadableText(target, tag);
                if (!looksDir().isEmpty()) {
                    QDir().mkpath(looksDir());
                    // The picture is of the whole window, even where only a panel in it had its
                    // texts checked.
                    window.window.grab().save(QDir(looksDir()).filePath(tag + QStringLiteral(".png")));
                }
            }
            // Back to light before the next page is made, so that each one starts from the same
            // theme.
            AppTheme::light().apply(*qApp);
            processEvents();
        }
    }

    QString admin_;
};

TEST_F(CommsLooks, EveryScreenReadsWideAndNarrowInBothThemes)
{
    look("leave", [this] { return new LeaveTab(container_->academics(), kSchool); },
         [](QWidget *w) { return w->findChild<QWidget *>(QStringLiteral("leaveCard")) != nullptr; });
    look("audit", [this] { return new AuditTab(container_->communication(), kSchool); },
         [](QWidget *w) { return w->findChild<QWidget *>(QStringLiteral("auditRow")) != nullptr; });
    look("sessions", [this] { return new AdminLoginSessionsScreen(container_->communication(), kSchool); },
         [](QWidget *w) { return w->findChildren<QWidget *>(QStringLiteral("sessionRow")).size() >= 2; });
    look("user-access", [this] { return new AdminUserAccessScreen(container_->people(), container_->schoolSettings(), kSchool); }, [](QWidget *w) {
        // The restrictions show only after this button is clicked. Until the page has loaded there
        // is no button, the try counts as not ready, and the next one looks again.
        QAbstractButton *tabs = button(w, QStringLiteral("Tab restrictions"));
        if (tabs)
            tabs->click();
        return w->findChild<QWidget *>(QStringLiteral("tabRestrictions")) != nullptr;
    });
    look("transfers-in", [] { return new AdminIncomingTransfersScreen; }, [](QWidget *w) {
        // The cast holds because the function beside it makes a page of just this type.
        auto *screen = static_cast<AdminIncomingTransfersScreen *>(w);
        const auto tiles = screen->currentList()->tiles();
        if (tiles.isEmpty())
            return false;
        // Opened so that the texts inside the tile are checked along with its heading.
        static_cast<IncomingTile *>(tiles.first())->setExpanded(true);
        return true;
    });
    look("transfers-out", [] { return new AdminIncomingTransfersScreen; }, [](QWidget *w) {
        auto *screen = static_cast<AdminIncomingTransfersScreen *>(w);
        // Turns to the second tab before the list is read, since currentList() is that of the
        // chosen tab. Setting the same index again on a later try changes nothing.
        screen->tabBar()->setCurrentIndex(1);
        return !screen->currentList()->tiles().isEmpty();
    });
    const auto announcements = [this] {
        // The uid "u" belongs to no account. That is enough here, as these pages are only looked
        // at and nothing is sent.
        return new AnnouncementsTab(container_->communication(), kSchool, "Abena Owusu", "u");
    };
    look("announcements", announcements, [](QWidget *w) {
        const auto cards = static_cast<AnnouncementsTab *>(w)->cards();
        // Waits for both seeded announcements, so that the page isn't judged half filled; the
        // first is then opened to show its byline.
        if (cards.size() < 2)
            return false;
        cards.first()->setExpanded(true);
        return true;
    });
    look(
        "compose", announcements,
        [](QWidget *w) {
            auto *tab = static_cast<AnnouncementsTab *>(w);
            // The sheet is opened only once the page behind it has a card. Returning true right
            // after openCompose() ends the polling, so no second sheet is opened.
            if (tab->cards().isEmpty())
                return false;
            tab->openCompose();
            return true;
        },
        [](QWidget *w) { return w->window()->findChild<BottomSheet *>()->panel(); });
}

}  // namespace
}  // namespace lorvane::test
