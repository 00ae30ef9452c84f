// The teacher's home tab: greeting, figures, substitution answers and the
// latest submissions.

#include "lib/screens/teacher/pages/teacher_dashboard_screen.h"
#include "lib/screens/teacher/pages/teacher_timetable_screen.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/status_badge.h"
#include "teacher_fixture.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// Checks the dashboard against stored profiles, grade submissions and substitution records, with
// the clock set by hand because greeting, term and today's covers depend on it. Helpers write the
// records first; the screen is then created in a window and the tests wait for it to catch up.
// Widgets are collected by object name and filtered by visibility, so hidden sections count as
// absent. The last test also follows the answers back into the database, where accepting and
// declining leave different traces.
class DashboardTest : public TeacherFixture {
protected:
    void addSubmission(const QString &uid, const std::optional<QString> &status, const QString &className,
                       const QDateTime &at)
    {
        cloud::ValueMap data{{"teacherId", uid},
                             {"className", className},
                             {"subject", "Maths"},
                             {"term", "1"},
                             {"submittedAt", cloud::Timestamp::fromDateTime(at)}};
        // Without a status the field is left out of the document altogether, which is a different
        // case from storing an empty text.
        if (status)
            data.insert("status", *status);
        await(db_->add(collection("grades"), data));
    }
    // Returns the id of the new document, so a test can look the record up again after the teacher
    // has answered.
    QString addCover(const QString &uid, const QString &className, const QString &date, const QString &status)
    {
        return await(db_->add(collection("substitutes"),
                              {{"substituteId", uid}, {"className", className}, {"date", date}, {"status", status}}));
    }
    // Folds each visible card into "title=value/caption", for example "My Classes=2/Assigned to
    // you", so that one list comparison checks titles, figures, captions and order together.
    static QStringList statValues(QWidget *screen)
    {
        QStringList values;
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("statCard")))
            if (card->isVisibleTo(screen))
                values << card->accessibleName() + "=" + texts(card, "statValue").join("") + "/" +
                              texts(card, "statCaption").join("");
        return values;
    }
    // isVisibleTo asks whether a widget would show if the screen itself were shown, so the result
    // depends on what the screen hides and not on the state of the test window.
    static QList<QWidget *> visible(QWidget *screen, const QString &name)
    {
        QList<QWidget *> shown;
        for (QWidget *w : screen->findChildren<QWidget *>(name))
            if (w->isVisibleTo(screen))
                shown << w;
        return shown;
    }
};

TEST_F(DashboardTest, GreetingFiguresAndSections)
{
    // One minute before noon is the last moment of "Good morning"; the step to 12:00 further down
    // checks the other side of that boundary.
    setNow(QDateTime(QDate(2026, 8, 10), QTime(11, 59)));
    const QString uid = signInTeacher();
    // The number 5 among the classes is ignored, so the figure is 2 and the chips list two classes
    // followed by the subject.
    addProfile(uid, {"JHS 1", qint64(5), "JHS 2"}, {"Maths"});
    const QDateTime t(QDate(2026, 8, 1), QTime(9, 0));
    addSubmission(uid, "pending", "JHS 1", t);
    addSubmission(uid, "published", "JHS 2", t.addSecs(60));
    addSubmission(uid, std::nullopt, "JHS 2", t.addSecs(120));
    addSubmission(uid, "approved", "JHS 1", t.addSecs(180));

    auto &screen = *new TeacherDashboardScreen;
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return visible(&screen, "submissionRow").size() == 4; }));
    EXPECT_EQ(texts(&screen, "greeting"), QStringList{"Good morning, Ama"});
    EXPECT_EQ(texts(&screen, "todayLine"), QStringList{"Monday, 10 August 2026"});
    EXPECT_EQ(visible(&screen, "termPill").value(0)->accessibleName(), "Third Term — 2025/2026");
    // The four submissions give one pending and one published. The one without a status is not
    // counted under Pending Approval, although its row further down carries the Pending badge, and
    // the approved one enters neither figure.
    ASSERT_TRUE(waitUntil([&] {
        return statValues(&screen) == QStringList{"My Classes=2/Assigned to you", "Pending Approval=1/Awaiting admin review",
                                                  "Published Grades=1/This academic year",
                                                  "Timetable= /View weekly schedule"};
    })) << statValues(&screen).join(" | ").toStdString();
    QStringList chips;
    for (QWidget *p : visible(&screen, "classChips").value(0)->findChildren<QWidget *>("pill"))
        chips << p->accessibleName();
    EXPECT_EQ(chips, (QStringList{"JHS 1", "JHS 2", "Maths"}));
    EXPECT_TRUE(screen.findChild<QWidget *>("gradeCharts"));
    // Newest first; a submission without status reads as pending.
    QStringList badges;
    // Rows run opposite to the order of insertion: the approved submission, sent 180 seconds after
    // the first, comes at the top.
    for (QWidget *row : visible(&screen, "submissionRow"))
        badges << row->findChild<StatusBadge *>()->text();
    EXPECT_EQ(badges, (QStringList{"Approved", "Pending", "Published", "Pending"}));

    // The afternoon begins at noon.
    setNow(QDateTime(QDate(2026, 9, 1), QTime(12, 0)));
    // The new record gives the screen fresh data after the clock has moved; the wait then looks
    // for the greeting that belongs to the new time. The date also crosses into September, which
    // turns the third term of 2025/2026 into the first of 2026/2027.
    addSubmission(uid, "pending", "JHS 1", t.addSecs(240));
    ASSERT_TRUE(waitUntil([&] { return texts(&screen, "greeting") == QStringList{"Good afternoon, Ama"}; }));
    EXPECT_EQ(visible(&screen, "termPill").value(0)->accessibleName(), "First Term — 2026/2027");

    // The timetable card opens the week in the sidebar page.
    QWidget *timetableCard = nullptr;
    for (QWidget *card : visible(&screen, "statCard"))
        if (card->accessibleName() == "Timetable")
            timetableCard = card;
    ASSERT_TRUE(timetableCard);
    QTest::mouseClick(timetableCard, Qt::LeftButton);
    // The casts check the route as well as the target: the navigator's current page must be the
    // shell, and the timetable must be its child.
    auto *page = qobject_cast<NavShellPage *>(window.navigator->currentWidget());
    ASSERT_TRUE(page);
    EXPECT_TRUE(qobject_cast<TeacherTimetableScreen *>(page->child()));
}

TEST_F(DashboardTest, WithoutProfileOrSubmissions)
{
    // 17:00 already counts as evening, so this fixes the start of the third greeting.
    setNow(QDateTime(QDate(2026, 3, 2), QTime(17, 0)));
    signInTeacher();
    auto &screen = *new TeacherDashboardScreen;
    TestWindow window(&screen);
    // A missing profile gives a dash and its own caption, not a zero.
    ASSERT_TRUE(waitUntil([&] { return statValues(&screen).value(0) == "My Classes=—/Not yet assigned"; }));
    EXPECT_EQ(texts(&screen, "greeting"), QStringList{"Good evening, Ama"});
    EXPECT_TRUE(visible(&screen, "classChips").isEmpty());
    EXPECT_FALSE(screen.findChild<QWidget *>("gradeCharts"));
    EXPECT_TRUE(visible(&screen, "recentSubmissions").isEmpty());
    // Leave can be requested even by a teacher with no profile and no submissions.
    EXPECT_TRUE(screen.leaveSection());
}

TEST_F(DashboardTest, SubstitutionRequestsAndTodaysCovers)
{
    setNow(QDateTime(QDate(2026, 3, 4), QTime(8, 0)));
    const QString uid = signInTeacher();
    // The two pending requests lie on either side of today, 4 March, and both are listed. The
    // later date comes first, so Basic 6 is at index 0 and Basic 3 at index 1.
    const QString pendingId = addCover(uid, "Basic 3", "2026-03-03", "pending");
    const QString laterId = addCover(uid, "Basic 6", "2026-03-05", "pending");
    addCover(uid, "JHS 3", "2026-03-04", "confirmed");
    addCover(uid, "KG 1", "2026-03-04", "confirmed");
    // Confirmed but dated yesterday, so it must stay out of the banner, which names today's
    // covers.
    addCover(uid, "Basic 1", "2026-03-03", "confirmed");

    auto &screen = *new TeacherDashboardScreen;
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return visible(&screen, "substitutionRequest").size() == 2; }));
    EXPECT_EQ(texts(visible(&screen, "substitutionRequest").at(1), "substitutionText"),
              QStringList{"You have been asked to cover Basic 3 on 2026-03-03. You will not have access to this class "
                          "until you accept."});
    const QStringList banner = texts(&screen, "bannerClasses");
    EXPECT_EQ(banner.size(), 1);
    // The two covers share a date and the test does not fix their order, so either sequence
    // passes.
    EXPECT_TRUE(banner.value(0) == "JHS 3, KG 1" || banner.value(0) == "KG 1, JHS 3") << banner.join("").toStdString();

    QTest::mouseClick(visible(&screen, "substitutionRequest").at(1)->findChild<QPushButton *>("acceptSubstitute"),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return visible(&screen, "substitutionRequest").size() == 1; }));
    // Accepting keeps the document, sets its status to confirmed and adds the time of
    // confirmation.
    const auto accepted = await(db_->get(cloud::DocumentPath({"schools", kSchool, "substitutes", pendingId})));
    EXPECT_EQ(accepted.data.value("status").toString(), "confirmed");
    EXPECT_TRUE(accepted.data.value("confirmedAt").isTimestamp());

    // After the first answer a single request is left, so index 0 is now the Basic 6 one.
    QTest::mouseClick(visible(&screen, "substitutionRequest").at(0)->findChild<QPushButton *>("declineSubstitute"),
                      Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return visible(&screen, "substitutionRequest").isEmpty(); }));
    // Declining removes the document instead of marking it, so the lookup reports that it no
    // longer exists.
    EXPECT_FALSE(await(db_->get(cloud::DocumentPath({"schools", kSchool, "substitutes", laterId}))).exists);
}

}  // namespace
}  // namespace lorvane::test
