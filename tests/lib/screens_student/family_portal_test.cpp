// The family portals' faces: the parent's access window and blocked pages
// with the clock held still, the child switcher, the home's figures and
// banner, and the settings page's password change.
#include "family_fixture.h"

#include "lib/screens/shared/settings_kit.h"
#include "lib/screens/parent/parent_home_screen.h"
#include "lib/screens/parent/parent_layout.h"
#include "lib/screens/parent/parent_settings_screen.h"
#include "lib/screens/parent/parent_timetable_screen.h"
#include "lib/screens/shared/family/attendance_view.h"
#include "lib/screens/shared/family/family_kit.h"
#include "lib/screens/student/student_attendance_screen.h"
#include "lib/screens/student/student_grades_screen.h"
#include "lib/screens/student/student_home_screen.h"
#include "lib/screens/student/student_layout.h"
#include "lib/screens/student/student_settings_screen.h"
#include "lib/services/parent_data_service.h"
#include "lib/widgets/shell/child_switcher.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

namespace lorvane::test {
namespace {

// A day in milliseconds. The 64-bit type matters: 90 * kDay is 7,776,000,000, more than a 32-bit
// int holds.
constexpr qint64 kDay = 86'400'000LL;

// Adds a clock that stands still to the family fixture. Tests whose result depends on the date
// call holdClock before they build a screen, so ages, terms and day counts come out the same on
// whatever day they run.
class FamilyPortalTest : public FamilyFixture {
protected:
    // Holds the clock at a fixed moment; returns it.
    QDateTime holdClock(const QDateTime &now = QDateTime(QDate(2026, 3, 10), QTime(9, 0)))
    {
        // The clock gets the moment in UTC, while the caller gets back its own local value. Both
        // are the same instant, but dates formatted from the returned one are local calendar days.
        clock_ = std::make_shared<ManualClock>(now.toUTC());
        setClock(clock_);
        return now;
    }
    // Empty until holdClock runs; a second call puts a new clock in its place.
    std::shared_ptr<ManualClock> clock_;
};

// One parent stays signed in while each case adds a single child, opens a fresh layout on it and
// removes the child again. The face therefore always depends on that one child alone.
TEST_F(FamilyPortalTest, AccessWindowDecidesThePortal)
{
    struct Case {
        const char *name;
        // Age of the departure in milliseconds, counted back from the held moment.
        std::optional<qint64> leftMsAgo;  // none: still enrolled
        ParentLayout::Face face;
    };
    const qint64 window = ParentDataService::kReadOnlyWindowMs;
    // The limit itself is already outside the window: an hour short of it the portal still opens,
    // at exactly the full length it does not.
    const QList<Case> cases{
        {"enrolled", std::nullopt, ParentLayout::Face::Portal},
        {"left 89 days 23 hours ago", window - 3'600'000, ParentLayout::Face::Portal},
        {"left exactly 90 days ago", window, ParentLayout::Face::AccessEnded},
        {"left long ago", window * 3, ParentLayout::Face::AccessEnded},
    };
    const QDateTime now = holdClock();
    const QString uid = signIn(QStringLiteral("parent"));
    for (const Case &c : cases) {
        ValueMap fields{{"parentUserId", uid}};
        // An enrolled child gets none of these three fields, so that case also checks that their
        // absence means full access.
        if (c.leftMsAgo) {
            fields.insert("active", false);
            fields.insert("deactivationReason", "transferred");
            fields.insert("deactivatedAt", Value(cloud::Timestamp::fromDateTime(now.addMSecs(-*c.leftMsAgo))));
        }
        const QString id = addStudent(QString::fromLatin1(c.name), fields);
        auto *layout = new ParentLayout;
        TestWindow shown(layout);
        // The layout reaches its face only after its data has been read, hence the wait. A miss is
        // recorded without leaving the loop, so the child is still removed and the later cases
        // still run.
        EXPECT_TRUE(waitUntil([&] { return layout->face() == c.face; })) << c.name;
        if (c.face == ParentLayout::Face::AccessEnded) {
            const QStringList texts = layout->blockedTexts();
            EXPECT_TRUE(texts.contains("Portal access has ended")) << c.name;
            // The case name doubles as the child's first name, so it opens the sentence. The date
            // has no leading zeros: 90 days before 10 March 2026 gives "10/12/2025".
            EXPECT_TRUE(texts.contains(QString::fromLatin1(c.name) + " has transferred and is no longer enrolled (since "
                                       + now.addMSecs(-*c.leftMsAgo).toString("d/M/yyyy") + ")"))
                << texts.join(" | ").toStdString();
        }
        // Without this the next case would find two children under the same parent, and the
        // earlier one could decide the face.
        await(runtime_->server()->remove(DocumentPath({"schools", "A", "students", id})));
    }
}

TEST_F(FamilyPortalTest, ParentWithoutChildrenIsToldSo)
{
    // No student is added for this parent, and no date plays a part, so the clock is left alone.
    signIn(QStringLiteral("parent"));
    auto *layout = new ParentLayout;
    TestWindow shown(layout);
    ASSERT_TRUE(waitUntil([&] { return layout->face() == ParentLayout::Face::NoChildren; }));
    EXPECT_TRUE(layout->blockedTexts().contains("No children registered"));
}

TEST_F(FamilyPortalTest, ReadOnlyNoticeCountsTheDaysLeft)
{
    struct Case {
        qint64 leftMsAgo;
        const char *expected;
    };
    // Part of a day counts as a whole one: 89 days and 1 hour leave 23 hours, shown as "1 more
    // day", in the singular. With 80 days gone 10 remain, and at 90 the sentence changes to say
    // that access has ended.
    const QList<Case> cases{
        {80 * kDay, "Esi has transferred and is no longer enrolled. Read-only access for 10 more days."},
        {89 * kDay + 3'600'000, "Esi has transferred and is no longer enrolled. Read-only access for 1 more day."},
        {90 * kDay, "Esi has transferred and is no longer enrolled. Read-only access has ended."},
    };
    const QDateTime now = holdClock();
    for (const Case &c : cases) {
        // The child is built in memory and handed straight to the notice, so this needs no
        // sign-in, stored record or screen.
        const LinkedChild child("A", FirestoreDoc("s1", {{"firstName", "Esi"},
                                                         {"active", false},
                                                         {"deactivationReason", "transferred"},
                                                         {"deactivatedAt", Value(cloud::Timestamp::fromDateTime(
                                                                               now.addMSecs(-c.leftMsAgo)))}}));
        EXPECT_EQ(HomeView::readOnlyNotice(child), QString::fromUtf8(c.expected));
    }
}

// Two separate screens follow one shared choice of child: the click happens on the home, and the
// timetable, which is never touched, must change with it.
TEST_F(FamilyPortalTest, SwitchingChildMovesEveryParentScreen)
{
    holdClock();
    const QString uid = signIn(QStringLiteral("parent"));
    const QString first = addStudent("Esi", {{"parentUserId", uid}, {"className", "Basic 4"}});
    const QString second = addStudent("Kwame", {{"parentUserId", uid}, {"className", "Basic 6"}});
    // The children come in the order of their ids; without a choice the first shows.
    const bool esiFirst = first.compare(second) < 0;
    // The target is whichever child does not show first, so the test holds for either order of the
    // generated ids.
    const QString target = esiFirst ? second : first;
    const QString targetClass = esiFirst ? "Basic 6" : "Basic 4";
    // The schedule nests day, period, class and lesson. Only the target's class has a lesson, so
    // the timetable is empty for the first child and filled for the other, which makes the switch
    // visible.
    seed(DocumentPath({"schools", "A", "timetable", "current"}),
         {{"schedule", ValueMap{{"Monday", ValueMap{{"1", ValueMap{{targetClass, ValueMap{{"subject", "Science"}}}}}}}}}});

    auto *home = new ParentHomeScreen;
    TestWindow window(home);
    auto *timetable = new ParentTimetableScreen;
    timetable->resize(900, 700);
    ASSERT_TRUE(waitUntil([&] { return home->face() == HomeView::Face::Content; }));
    // Seeing the empty face first proves that the later week view comes from the switch and was
    // not there from the start.
    ASSERT_TRUE(waitUntil([&] { return timetable->face() == TimetableView::Face::Empty; }));
    auto *switcher = home->findChild<ChildSwitcher *>();
    ASSERT_NE(switcher, nullptr);
    ASSERT_EQ(switcher->entries().size(), 2);
    // Entries follow the order of the ids, so index 1 is the target child.
    QTest::mouseClick(switcher->entries().at(1), Qt::LeftButton);
    EXPECT_EQ(selectedChildIdProvider().value(), std::optional<QString>(target));
    ASSERT_TRUE(waitUntil([&] {
        return home->shownTexts().contains(esiFirst ? "MENSAH, Kwame" : "MENSAH, Esi");
    }));
    ASSERT_TRUE(waitUntil([&] { return timetable->face() == TimetableView::Face::Week; }));
    EXPECT_TRUE(timetable->shownTexts().contains("Science"));
    // The timetable was never given a parent or put in the window, so the test has to free it
    // itself.
    delete timetable;
}

TEST_F(FamilyPortalTest, HomeFiguresAndBannerForTheStudentsRole)
{
    holdClock(QDateTime(QDate(2026, 10, 5), QTime(9, 0)));  // term 1
    const QString uid = signIn(QStringLiteral("student"));
    const QString student = addStudent("Akua", {{"userId", uid}});
    // The average takes in two of these four rows: (70 + 81.5) / 2 = 75.75, shown as 76%. A score
    // stored as text counts if it reads as a number, "absent" is left out rather than taken as 0,
    // and the term 2 score of 10 would pull the figure down to 54%.
    addGrade(student, "English", "1", Value(70), Value("B"));
    addGrade(student, "Science", "1", Value("81.5"), Value("A"));
    addGrade(student, "French", "1", Value("absent"), Value());
    addGrade(student, "History", "2", Value(10), Value("F"));
    // Not due yet, so the grades are not locked and the home shows their average.
    addFee(student, 500.0, {{"dueDate", "2026-12-01"}});
    // The balance is 500 + 300 less the verified 200, which gives 600.00. The pending 100 is not
    // deducted; if it were, the home would show 500.00.
    addFee(student, 300.0, {{"dueDate", "2026-12-01"}});
    addPayment(student, 200.0, "verified");
    addPayment(student, 100.0, "pending");
    add("announcements", {{"title", "Staff meeting"}, {"targetRoles", ValueList{"teacher"}},
                          {"createdAt", Value::serverTimestamp()}});
    // With no target roles the announcement is open to the student too. Its date is taken from the
    // machine's clock, not the held one.
    add("announcements", {{"title", "Sports day on Friday"}, {"createdAt", Value(cloud::Timestamp::fromDateTime(
                                                                            QDateTime::currentDateTimeUtc().addDays(-1)))}});

    auto *home = new StudentHomeScreen;
    TestWindow window(home);
    // The three texts must be present at the same time. Only once the banner has settled does the
    // check below, that the staff announcement is missing, mean anything.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList texts = home->shownTexts();
        return texts.contains("76%") && texts.contains("₵600.00") && texts.contains("Sports day on Friday");
    })) << home->shownTexts().join(" | ").toStdString();
    // The staff-only announcement, though newer, is not the student's banner.
    EXPECT_FALSE(home->shownTexts().contains("Staff meeting"));
}

// The Home opens on its top bar while the student's record is read (and, for
// a moment, found not linked); once its content is there, the focus goes into
// it, so that a screen reader does not stay on the bar's Notifications button.
TEST_F(FamilyPortalTest, HomeTakesTheFocusFromTheTopBarOnceItsContentArrives)
{
    holdClock();
    const QString uid = signIn(QStringLiteral("student"));
    addStudent("Akua", {{"userId", uid}});
    // The portal opens in a window that has the focus already, as after signing in.
    TestWindow shown(new QWidget);
    // Keyboard focus takes effect only in an active window, so the window must be active before
    // the layout goes in.
    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    auto *layout = new StudentLayout;
    shown.navigator->push(layout);
    HomeView *home = nullptr;
    QWidget *bell = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        home = layout->findChild<HomeView *>();
        for (QAbstractButton *button : layout->findChildren<QAbstractButton *>())
            bell = button->accessibleName() == QLatin1String("Notifications") ? button : bell;
        return home && bell;
    }));
    // If the content were already there, the move of the focus could not be observed, so the test
    // stops here rather than pass for nothing.
    ASSERT_NE(home->face(), HomeView::Face::Content);
    bell->setFocus();
    ASSERT_TRUE(waitUntil([&] { return home->face() == HomeView::Face::Content; }));
    // Rebuilt as the figures come in, the page keeps the user on its content.
    QWidget *focus = nullptr;
    // The focused widget is looked up afresh on every poll, because a rebuild can replace the one
    // seen before. It must be a quick action inside the home, not just anything outside the top
    // bar.
    EXPECT_TRUE(waitUntil([&] {
        focus = QApplication::focusWidget();
        return focus && home->isAncestorOf(focus) && focus->objectName() == QLatin1String("quickAction");
    }, std::chrono::milliseconds(3000))) << (focus ? focus->metaObject()->className() + (" " + focus->accessibleName().toStdString()) : "no focus");
}

TEST_F(FamilyPortalTest, OddlyTypedGradesAndMarksCountAsMissing)
{
    // This date falls in term 2, the term of the grades below.
    holdClock(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    const QString uid = signIn(QStringLiteral("student"));
    const QString student = addStudent("Akua", {{"userId", uid}});
    // Rows written by something other than the portals: numbers and flags where text belongs.
    addGrade(student, "English", "2", Value(70), Value(qint64(2)));
    // Written directly to the collection because the remarks have to be a number, which the
    // addGrade calls used here have no place for.
    add("grades", {{"className", "Basic 4"}, {"subject", "Science"}, {"term", "2"}, {"academicYear", "2025/2026"},
                   {"status", "published"}, {"createdAt", Value::serverTimestamp()},
                   {"records", ValueList{ValueMap{{"studentId", student}, {"score", "81.5"}, {"grade", "A"},
                                                  {"remarks", 4.5}}}}});
    // Each day lists another student first, with a flag as status, so the view has to get past a
    // malformed row that is not its own.
    const auto addDay = [&](const QString &date, const Value &status, const Value &note) {
        add("attendance", {{"className", "Basic 4"}, {"date", date},
                           {"records", ValueList{ValueMap{{"studentId", "other"}, {"status", true}},
                                                 ValueMap{{"studentId", student}, {"status", status}, {"note", note}}}}});
    };
    // Each day has one malformed field: here the status is a number beside a readable note, on the
    // next the note is a flag beside a readable status.
    addDay("2026-03-09", Value(qint64(1)), Value("bus"));
    addDay("2026-03-06", Value("absent"), Value(false));

    auto *grades = new StudentGradesScreen;
    TestWindow window(grades);
    ASSERT_TRUE(waitUntil([&] { return grades->face() == GradesView::Face::Grades; }))
        << grades->shownTexts().join(" | ").toStdString();
    const QStringList gradeTexts = grades->shownTexts();
    EXPECT_TRUE(gradeTexts.contains("English"));
    EXPECT_TRUE(gradeTexts.contains("Science"));
    EXPECT_TRUE(gradeTexts.contains("81.5"));
    EXPECT_TRUE(gradeTexts.contains("—")) << "the numeric grade shows as none";

    auto *attendance = new StudentAttendanceScreen;
    attendance->resize(900, 700);
    // Owned here because no window holds it; it is freed even when the assertion below ends the
    // test early.
    std::unique_ptr<StudentAttendanceScreen> owner(attendance);
    ASSERT_TRUE(waitUntil([&] { return attendance->face() == AttendanceView::Face::Days; }))
        << attendance->shownTexts().join(" | ").toStdString();
    // The note belongs to the day with the numeric status, so an unreadable status must not drop
    // the whole day from the list.
    EXPECT_TRUE(attendance->shownTexts().contains("bus"));
}

TEST_F(FamilyPortalTest, AttendanceVerdicts)
{
    // 89 and 90 sit on either side of the step to the top verdict. 75 already counts as good,
    // while 67 does not.
    const QList<std::pair<qint64, const char *>> cases{{67, "Needs improvement — aim for 90%+"},
                                                       {75, "Good, keep it up!"},
                                                       {89, "Good, keep it up!"},
                                                       {90, "Excellent attendance!"}};
    for (const auto &[rate, verdict] : cases)
        EXPECT_EQ(AttendanceView::verdict(rate), QString::fromUtf8(verdict)) << rate;
}

// The attempts share one screen and one account and build on each other, so their order matters:
// the fourth really changes the password that the last one enters.
TEST_F(FamilyPortalTest, PasswordChangeReportsEveryOutcome)
{
    signIn(QStringLiteral("student"));
    StudentSettingsScreen screen;
    screen.resize(900, 900);
    screen.show();
    // Fills both fields, clicks and waits until the button is no longer busy, so the checks after
    // each call see the finished outcome.
    const auto attempt = [&](const QString &current, const QString &next) {
        screen.currentPassword()->setText(current);
        screen.newPassword()->setText(next);
        QTest::mouseClick(screen.updateButton(), Qt::LeftButton);
        waitUntil([&] { return !screen.updateButton()->isBusy(); });
    };
    // An empty current password sets no message. This has to come first, while no message from an
    // earlier attempt can be showing.
    attempt("", "secret1");
    EXPECT_FALSE(screen.message().has_value());
    // The current password is right and the new one has five characters, so only the length can be
    // the reason for refusal.
    attempt(kPassword, "12345");
    EXPECT_EQ(screen.message(), std::optional<QString>("Password must be at least 6 characters."));
    attempt("not it", "newpass1");
    EXPECT_EQ(screen.message(), std::optional<QString>("Current password is incorrect."));
    // A refused attempt keeps what was typed, whereas a successful one clears the field.
    EXPECT_EQ(screen.currentPassword()->text(), QStringLiteral("not it"));
    attempt(kPassword, "newpass1");
    EXPECT_EQ(screen.message(), std::optional<QString>("Password updated successfully."));
    EXPECT_TRUE(screen.messageIsSuccess());
    EXPECT_TRUE(screen.currentPassword()->text().isEmpty());

    // Signed out meanwhile: the attempt ends with a message, not silently.
    runtime_->identity().signOut();
    // "newpass1" is the valid password by now, so the missing sign-in is what makes this fail. The
    // wording is left open; only a message that is not a success is required.
    attempt("newpass1", "newpass2");
    ASSERT_TRUE(screen.message().has_value());
    EXPECT_FALSE(screen.messageIsSuccess());
}

TEST_F(FamilyPortalTest, KitRules)
{
    EXPECT_EQ(family::termOf(QDate(2026, 9, 1)), "1");
    EXPECT_EQ(family::termOf(QDate(2026, 2, 1)), "2");
    EXPECT_EQ(family::termOf(QDate(2026, 5, 1)), "3");
    // An empty subject gets the same colour as Mathematics, and two subjects may share one, as
    // Social Studies and Computing do.
    const QList<std::pair<QString, QColor>> subjects{{"Mathematics", QColor(0xFF001948u)},
                                                     {"Science", QColor(0xFFF59E0Bu)},
                                                     {"Social Studies", QColor(0xFF3B82F6u)},
                                                     {"Computing", QColor(0xFF3B82F6u)},
                                                     {"Creative Arts", QColor(0xFFBA1A1Au)},
                                                     {"", QColor(0xFF001948u)}};
    for (const auto &[subject, color] : subjects)
        EXPECT_EQ(family::subjectColor(subject), color) << subject.toStdString();
    // Three scales meet here and two run in opposite directions: a bare "1" is the best grade, but
    // "Level 1" is among the lowest and "Level 4" is good. Judging by the digit alone would colour
    // them wrongly.
    const QList<std::pair<QString, QColor>> grades{{"1", QColor(0xFF22C55Eu)}, {"Level 4", QColor(0xFF22C55Eu)},
                                                   {"A", QColor(0xFF22C55Eu)}, {"3", QColor(0xFF3B82F6u)},
                                                   {"5", QColor(0xFFF59E0Bu)}, {"6", QColor(0xFFBA1A1Au)},
                                                   {"Level 1", QColor(0xFFBA1A1Au)}, {"F", QColor(0xFFBA1A1Au)}};
    for (const auto &[grade, color] : grades)
        EXPECT_EQ(family::gradeColor(grade), color) << grade.toStdString();
}

// A payment's lines on the family pages: the first reference entered in the
// family pages' own order (a receipt number before a transaction id), blanks and
// values that are not text passed over, and the fallbacks of each line.
TEST_F(FamilyPortalTest, PaymentLinesTakeTheFirstEnteredReference)
{
    const QDateTime paidAt(QDate(2026, 3, 5), QTime(10, 30));
    // In p1 the reference is trimmed and wins over the receipt number. In p4 the numbers 42 and 7
    // are passed over, leaving the cheque number and the plain word "Payment". A method without a
    // label of its own, like bank_transfer, shows as stored. The last case has no reference, so
    // its title takes the first eight characters of the id, and its date, being text and not a
    // timestamp, becomes a dash.
    const struct {
        const char *id;
        cloud::ValueMap fields;
        const char *title;
        const char *subtitle;
    } cases[] = {
        {"p1",
         {{"reference", "  R-1 "}, {"receiptNumber", "RCP-1"}, {"method", "mobile_money"}, {"createdAt", paidAt}},
         "R-1",
         "MoMo · 5 Mar 2026"},
        {"p2", {{"receiptNumber", "RCP-9"}, {"transactionId", "TX-1"}, {"method", "cash"}}, "RCP-9", "Cash · —"},
        {"p3", {{"reference", "   "}, {"transactionId", "TX-2"}, {"method", "bank_transfer"}}, "TX-2", "bank_transfer · —"},
        {"p4", {{"reference", 42}, {"chequeNumber", "CHQ-3"}, {"method", 7}}, "CHQ-3", "Payment · —"},
        {"abcdefghijkl", {{"createdAt", "2026-03-05"}}, "Payment abcdefgh", "Payment · —"},
    };
    for (const auto &c : cases) {
        const FirestoreDoc payment(QString::fromUtf8(c.id), c.fields);
        EXPECT_EQ(family::paymentTitle(payment), QString::fromUtf8(c.title)) << c.id;
        EXPECT_EQ(family::paymentSubtitle(payment), QString::fromUtf8(c.subtitle)) << c.id;
    }
}

}  // namespace
}  // namespace lorvane::test
