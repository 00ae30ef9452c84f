// Leave requests on both hosts, and the settings screen's profile card.

#include "lib/screens/teacher/pages/leave_section.h"
#include "lib/screens/teacher/pages/teacher_dashboard_screen.h"
#include "lib/screens/teacher/pages/teacher_settings_screen.h"
#include "lib/widgets/status_badge.h"
#include "teacher_fixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// Exercises the leave section inside its two hosts, the settings screen and the dashboard. The
// tests open the form with the toggle, submit it and compare the stored request, or store requests
// first and compare the rows shown. The section appears only after the host has loaded, so tests
// wait for it before taking its pointer. Dates default to the fixture's clock, which is set
// wherever a stored or reset date is checked. The profile card of the settings screen is covered
// at the end.
class LeaveTest : public TeacherFixture {
protected:
    // Start and end dates are fixed because the list tests depend on the creation time alone. An
    // empty status or note leaves its field out, so the rows can be checked against incomplete
    // records.
    void addRequest(const QString &uid, const QString &type, const QString &status, const QDateTime &at,
                    const QString &note = {})
    {
        cloud::ValueMap data{{"teacherId", uid},
                             {"type", type},
                             {"startDate", "2026-03-10"},
                             {"endDate", "2026-03-12"},
                             {"createdAt", cloud::Timestamp::fromDateTime(at)}};
        if (!status.isEmpty())
            data.insert("status", status);
        if (!note.isEmpty())
            data.insert("adminNote", note);
        await(db_->add(collection("leaveRequests"), data));
    }
    // Collects the rows in the order they are found, skipping hidden ones; index 0 is expected to
    // be the newest request.
    static QList<QWidget *> rows(QWidget *root)
    {
        QList<QWidget *> shown;
        for (QWidget *w : root->findChildren<QWidget *>(QStringLiteral("leaveRow")))
            if (w->isVisibleTo(root))
                shown << w;
        return shown;
    }
};

TEST_F(LeaveTest, FormChecksTheDatesAndSendsTheRequest)
{
    setNow(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
    // Without a display name the settings screen signs requests with a dash.
    const QString uid = signInTeacher({{"displayName", cloud::Value()}});
    auto &screen = *new TeacherSettingsScreen;
    TestWindow window(&screen);
    // Waits for the empty-list text too, so the list has finished loading and a row seen later
    // must come from this test's own request.
    ASSERT_TRUE(waitUntil([&] { return screen.leaveSection() && !texts(&screen, "noLeave").isEmpty(); }));
    teacher::LeaveSection *leave = screen.leaveSection();
    EXPECT_EQ(texts(&screen, "profileName"), QStringList{"—"});
    // Without a name there is no first letter to show, so the avatar falls back to a question
    // mark.
    EXPECT_EQ(texts(&screen, "profileInitial"), QStringList{"?"});

    QTest::mouseClick(leave->toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(leave->isFormOpen());
    EXPECT_EQ(leave->toggleButton()->text(), "Cancel");

    // A start after the end moves the end along; an end before the start is
    // refused on submission.
    leave->pickStartDate(QDate(2026, 3, 10));
    // The end date stood at 2 March, the current day, and follows the start to the 10th.
    EXPECT_EQ(leave->endDate(), QDate(2026, 3, 10));
    // The picker itself accepts the 9th; the check happens on submission and must stop the request
    // before it is stored.
    leave->pickEndDate(QDate(2026, 3, 9));
    QTest::mouseClick(leave->submitButton(), Qt::LeftButton);
    EXPECT_EQ(leave->errorText(), "End date must be on or after start date.");
    // Lets pending work run first, so a request sent by mistake would have a chance to show up in
    // the store.
    processEvents();
    EXPECT_TRUE(stored("leaveRequests").isEmpty());

    // Closing and reopening with the toggle clears the message, keeps the values.
    QTest::mouseClick(leave->toggleButton(), Qt::LeftButton);
    QTest::mouseClick(leave->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(leave->errorText(), QString());
    // The refused date of 9 March is still there, so the teacher can correct it without filling in
    // the form again.
    EXPECT_EQ(leave->endDate(), QDate(2026, 3, 9));

    leave->pickEndDate(QDate(2026, 3, 12));
    chooseEntry(leave->typePicker(), "Compassionate / Bereavement");
    // A reason made of spaces alone is trimmed and stored as empty text; the request still goes
    // through, so a reason is not required.
    leave->reasonField()->setPlainText("   ");
    QTest::mouseClick(leave->submitButton(), Qt::LeftButton);
    // The form closes once the request is accepted, and the notice takes its place.
    ASSERT_TRUE(waitUntil([&] { return !leave->isFormOpen(); }));
    EXPECT_TRUE(leave->noticeShown());
    const auto requests = stored("leaveRequests");
    ASSERT_EQ(requests.size(), 1);
    const cloud::ValueMap &r = requests.first().data;
    EXPECT_EQ(r.value("teacherId").toString(), uid);
    EXPECT_EQ(r.value("teacherName").toString(), "—");
    // The picker shows a long label, but the record stores the short key that belongs to it.
    EXPECT_EQ(r.value("type").toString(), "compassionate");
    EXPECT_EQ(r.value("startDate").toString(), "2026-03-10");
    EXPECT_EQ(r.value("endDate").toString(), "2026-03-12");
    EXPECT_EQ(r.value("reason").toString(), "");
    // New requests start out as pending.
    EXPECT_EQ(r.value("status").toString(), "pending");
    // The form starts afresh.
    EXPECT_EQ(leave->startDate(), QDate(2026, 3, 2));
    EXPECT_EQ(leave->typePicker()->currentData().toString(), "sick");
    // The list picks up the new request by itself, without the screen being rebuilt.
    ASSERT_TRUE(waitUntil([&] { return rows(&screen).size() == 1; }));

    // Opening and cancelling brings the notice back.
    QTest::mouseClick(leave->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(leave->noticeShown());
    // The separate cancel button closes the form just as the toggle does.
    QTest::mouseClick(screen.findChild<QPushButton *>("leaveCancel"), Qt::LeftButton);
    EXPECT_TRUE(leave->noticeShown());
}

TEST_F(LeaveTest, SameDayRequestFromTheDashboardIsSignedWithTheName)
{
    setNow(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
    signInTeacher();
    auto &screen = *new TeacherDashboardScreen;
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return screen.leaveSection() != nullptr; }));
    teacher::LeaveSection *leave = screen.leaveSection();
    QTest::mouseClick(leave->toggleButton(), Qt::LeftButton);
    // Submits the untouched form. Start and end both default to 6 May, which passes the date check
    // because an end equal to the start is allowed, and the type stays at sick.
    QTest::mouseClick(leave->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !stored("leaveRequests").isEmpty(); }));
    const cloud::ValueMap r = stored("leaveRequests").first().data;
    // The dashboard signs with the teacher's display name, where the settings test above had none
    // and got a dash.
    EXPECT_EQ(r.value("teacherName").toString(), "Ama Mensah");
    EXPECT_EQ(r.value("type").toString(), "sick");
    EXPECT_EQ(r.value("startDate").toString(), "2026-05-06");
    EXPECT_EQ(r.value("endDate").toString(), "2026-05-06");
}

// The leave section sits low on the dashboard: the form it opens comes into
// view with its buttons, at the window sizes schools use.
TEST_F(LeaveTest, TheOpenedFormIsScrolledIntoView)
{
    // A teacher of six classes, with the term's sheets sent: a full dashboard.
    const QString uid = signInTeacher();
    addProfile(uid, {"Basic 1", "Basic 2", "Basic 3", "Basic 4", "Basic 5", "Basic 6"}, {"Maths"});
    // Six pending submissions, one for each class on consecutive days, fill the sections of the
    // dashboard and push the leave section down.
    for (int i = 0; i < 6; ++i)
        await(db_->add(collection("grades"), {{"teacherId", uid}, {"className", QStringLiteral("Basic %1").arg(i + 1)},
                                              {"subject", "Maths"}, {"term", "1"}, {"status", "pending"},
                                              {"submittedAt", cloud::Timestamp::fromDateTime(
                                                                  QDateTime(QDate(2026, 1, 10 + i), QTime(9, 0)))}}));
    for (const QSize size : {QSize(1560, 960), QSize(1280, 720)}) {
        // Adds the window height to failure messages, since the same checks run once for each
        // size.
        SCOPED_TRACE(size.height());
        auto &screen = *new TeacherDashboardScreen;
        TestWindow window(&screen, size.width(), size.height());
        ASSERT_TRUE(waitUntil([&] { return screen.leaveSection() != nullptr; }));
        teacher::LeaveSection *leave = screen.leaveSection();
        QScrollArea *scroll = nullptr;
        // Climbs from the section through its parents and stops at the nearest scroll area, the
        // one whose viewport decides what can be seen.
        for (QWidget *w = leave->parentWidget(); w && !scroll; w = w->parentWidget())
            scroll = qobject_cast<QScrollArea *>(w);
        ASSERT_NE(scroll, nullptr);
        QTest::mouseClick(leave->toggleButton(), Qt::LeftButton);
        // Translates the widget's rectangle into viewport coordinates and requires the whole of it
        // to fit, so a button cut off at the edge does not count as visible.
        const auto inView = [&](QWidget *w) {
            const QRect shown(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            return scroll->viewport()->rect().contains(shown);
        };
        // Scrolling may take a moment, so this waits. As an expectation and not an assertion, a
        // failure at the first size still lets the second one run, and the message gives the
        // button's position against the viewport height.
        EXPECT_TRUE(waitUntil([&] { return inView(leave->submitButton()); }))
            << leave->submitButton()->mapTo(scroll->viewport(), QPoint(0, 0)).y() << " of "
            << scroll->viewport()->height();
    }
}

TEST_F(LeaveTest, ListsOnBothHosts)
{
    const QString uid = signInTeacher();
    const QDateTime t(QDate(2026, 1, 5), QTime(9, 0));
    // These fall one to nineteen days before t, so the two requests added next, a minute or two
    // after t, are newer than any of them.
    for (int i = 0; i < 19; ++i)
        addRequest(uid, "annual", "approved", t.addDays(-i - 1));
    // An unknown type and no status: the row must fall back to the raw type text and to the
    // Pending badge.
    addRequest(uid, "sabbatical", "", t.addSecs(60));
    addRequest(uid, "sick", "rejected", t.addSecs(120), "No cover");
    addRequest(uid, "annual", "approved", t.addDays(-30));  // the 21st, oldest

    auto &settings = *new TeacherSettingsScreen;
    TestWindow window(&settings);
    // Settings stops at twenty rows although more requests are stored.
    ASSERT_TRUE(waitUntil([&] { return rows(&settings).size() == 20; })) << rows(&settings).size();
    const QWidget *newest = rows(&settings).at(0);
    EXPECT_EQ(texts(const_cast<QWidget *>(newest), "leaveType"), QStringList{"Sick / Medical Leave"});
    // The admin's note follows the dates in quotation marks; the other rows checked here have
    // none.
    EXPECT_EQ(texts(const_cast<QWidget *>(newest), "leaveDates"), QStringList{"2026-03-10 – 2026-03-12 · \"No cover\""});
    EXPECT_EQ(newest->findChild<StatusBadge *>()->text(), "Rejected");
    EXPECT_EQ(texts(rows(&settings).at(1), "leaveType"), QStringList{"sabbatical"});
    EXPECT_EQ(rows(&settings).at(1)->findChild<StatusBadge *>()->text(), "Pending");

    auto &dashboard = *new TeacherDashboardScreen;
    TestWindow second(&dashboard);
    // The dashboard reads the same requests but keeps to the first five.
    ASSERT_TRUE(waitUntil([&] { return rows(&dashboard).size() == 5; }));
}

TEST_F(LeaveTest, SettingsProfileCard)
{
    const QString uid = signInTeacher();
    // Subjects but no classes, so the card shows a subjects row and leaves the classes row out
    // instead of showing it empty.
    addProfile(uid, {}, {"Science", "ICT"});
    auto &screen = *new TeacherSettingsScreen;
    TestWindow window(&screen);
    // The subjects come from the profile, so once their row exists the profile has loaded, and the
    // missing classes row below is a real result and not a matter of timing.
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<QWidget *>("subjectsRow") != nullptr; }));
    EXPECT_EQ(texts(&screen, "profileName"), QStringList{"Ama Mensah"});
    EXPECT_EQ(texts(&screen, "profileEmail"), QStringList{"ama@example.com"});
    EXPECT_EQ(texts(&screen, "profileInitial"), QStringList{"A"});
    EXPECT_TRUE(screen.findChild<QWidget *>("profileDivider"));
    EXPECT_FALSE(screen.findChild<QWidget *>("classesRow"));
    // Its sign-out is checked with every portal's, in tests/lib/main/settings_pages_test.cpp.
}

}  // namespace
}  // namespace lorvane::test
