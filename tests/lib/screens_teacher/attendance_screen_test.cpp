// The attendance tab as a teacher drives it: the classes offered, the daily
// roll and what it stores and texts, against the school's access rules.
#include "teacher_fixture.h"

#include "lib/screens/teacher/attendance_register.h"
#include "lib/services/server_link.h"
#include "lib/screens/teacher/daily_roll.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/sliced_fill.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace lorvane::test {
namespace {

using teacher::DailyRoll;

// The spaces at both ends belong to the text, since the tests join the student's name straight
// before it and the date straight after: "Kojo Mensah", this, then "2025-05-07.".
const QString kAbsentText = QStringLiteral(" was marked ABSENT on ");

// The names of the roll rows of `ids`, in their order.
QStringList rollRowNames(const QStringList &ids)
{
    // The result is compared whole with laidOutNames, so a row that is missing, doubled or out of
    // order fails as surely as a wrong one.
    QStringList names;
    for (const QString &id : ids)
        names.append(QStringLiteral("rollRow_") + id);
    return names;
}

// The helpers work the screen by what it shows: a control is found by its text or object name and
// gets real mouse clicks. What was saved is read back from the stored document with storedRows, so
// a test can tell a mark on the screen from one that was written.
class AttendanceScreenTest : public TeacherFixture {
protected:
    // The screen on show, on the Daily Roll with `className` chosen and loaded.
    TeacherAttendanceScreen *openRoll(TestWindow *&window, const QString &className)
    {
        auto *screen = new TeacherAttendanceScreen(container_->students());
        // The window is handed back through the reference and the caller takes it into a
        // unique_ptr at once. The screen pointer returned here must not be used after that window
        // is gone.
        window = new TestWindow(screen);
        // The classes arrive some time after the screen is made, and click would find no chip to
        // press before then. EXPECT is used because a fatal gtest assertion cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return screen->classes().contains(className); }));
        click(screen, QStringLiteral("Daily Roll"));
        click(screen, className);
        // Rows come a slice at a time: a slow machine may not have made them all
        // by the time the save button shows.
        EXPECT_TRUE(waitUntil([&] {
            // The list is looked up anew at each poll, as loading a class may change what is on
            // show. When there is no list, the save button alone ends the wait, so a class without
            // students must not be opened this way.
            const QWidget *list = visibleChild<QWidget>(screen, QStringLiteral("rollList"));
            return saveButton(screen) != nullptr && (!list || !isFilling(list));
        }));
        return screen;
    }

    // Presses the button carrying `text` and lets the posted events run, so what the click changes
    // at once can be checked right after. Loading and saving still need waitUntil.
    static void click(QWidget *root, const QString &text)
    {
        // The fatal assertion below leaves this helper and not the test that called it: the
        // failure is recorded with the text looked for, and the test goes on.
        QAbstractButton *button = findByText<QAbstractButton>(root, text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        processEvents();
    }

    // Gives null when no save button is on show, which the tests use as a check in itself. They
    // ask again after each step instead of keeping the pointer, so they do not depend on the
    // button staying the same widget.
    static QPushButton *saveButton(QWidget *root)
    {
        return visibleChild<QPushButton>(root, QStringLiteral("saveAttendance"));
    }

    // The history's date labels in the order they stand in the widget tree; the history test
    // relies on that order when it reads the first and the last.
    static QList<QLabel *> visibleDates(QWidget *root)
    {
        QList<QLabel *> dates;
        // findChildren returns hidden labels too, so each is checked against its window before it
        // counts as shown.
        for (QLabel *label : root->findChildren<QLabel *>(QStringLiteral("historyDate")))
            if (label->isVisibleTo(root->window()))
                dates.append(label);
        return dates;
    }

    // The student rows of one stored day. `docId` is the class name with its space turned into an
    // underscore, then the ISO date: "JHS 1" on 7 May 2025 is "JHS_1_2025-05-07".
    QList<cloud::ValueMap> storedRows(const QString &docId)
    {
        QList<cloud::ValueMap> rows;
        for (const cloud::Value &row : stored(record(QStringLiteral("attendance"), docId)).value("records").toList())
            rows.append(row.toMap());
        return rows;
    }
};

TEST_F(AttendanceScreenTest, ClassesComeFromTheProfileAndConfirmedSubstitutions)
{
    const QString uid = signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("Basic 2")});
    // Stores one substitution for the signed-in teacher. The class, the status and the date vary,
    // as these decide whether the class is offered and whether it is marked.
    const auto substitution = [&](const QString &id, const QString &className, const QString &status,
                                  const QString &date) {
        seed(record(QStringLiteral("substitutes"), id), {{QStringLiteral("substituteId"), uid},
                                                         {QStringLiteral("className"), className},
                                                         {QStringLiteral("status"), status},
                                                         {QStringLiteral("date"), date}});
    };
    // Confirmed, and dated on the day these tests have as today unless they call setToday: KG 1
    // joins the two profile classes and carries the mark.
    substitution(QStringLiteral("s1"), QStringLiteral("KG 1"), QStringLiteral("confirmed"), QStringLiteral("2025-05-07"));
    // Dated today but still pending, so Basic 6 must stay out; if it were let in, the wait for
    // three classes would meet four.
    substitution(QStringLiteral("s2"), QStringLiteral("Basic 6"), QStringLiteral("pending"), QStringLiteral("2025-05-07"));
    // Confirmed for another day, and for a class the profile has already: JHS 1 must be listed
    // once, without the mark.
    substitution(QStringLiteral("s3"), QStringLiteral("JHS 1"), QStringLiteral("confirmed"), QStringLiteral("2025-05-05"));

    auto *screen = new TeacherAttendanceScreen(container_->students());
    TestWindow window(screen);
    // Two classes come from the profile and one from the substitutions, so a count of three means
    // both sources have arrived and the duplicate JHS 1 was folded.
    ASSERT_TRUE(waitUntil([&] { return screen->classes().size() == 3; }));
    EXPECT_EQ(screen->classes(), QStringList({"KG 1", "Basic 2", "JHS 1"})) << "national class order";
    EXPECT_EQ(screen->innerTab(), "register");
    EXPECT_FALSE(screen->selectedClass()) << "more than one class: nothing chosen";
    // The mark is part of the chip's own text, so the chip is looked up with it.
    EXPECT_NE(findByText<Chip>(screen, QStringLiteral("KG 1 ✦")), nullptr);
    EXPECT_NE(findByText<Chip>(screen, QStringLiteral("JHS 1")), nullptr) << "substituted on another day: no mark";
    EXPECT_TRUE(showsText(screen, QStringLiteral("✦ Substituting today")));
    auto *empty = screen->findChild<EmptyStateWidget *>(QStringLiteral("attendanceEmptyState"));
    ASSERT_TRUE(empty && empty->isVisible());
    EXPECT_EQ(empty->title(), "Select a class above to begin taking attendance.");
}

TEST_F(AttendanceScreenTest, ASingleClassIsChosenAndTheDateOffersTodayAndThePreviousSchoolDay)
{
    // Set before the screen is made, so that the dates offered are worked out from this day.
    setToday(QDate(2025, 5, 5));  // a Monday
    signInTeacher({QStringLiteral("JHS 1")});
    auto *screen = new TeacherAttendanceScreen(container_->students());
    TestWindow window(screen);
    // Nothing is clicked here: with one class in the profile the screen chooses it by itself,
    // while with several it leaves the choice open.
    ASSERT_TRUE(waitUntil([&] { return screen->selectedClass() == QStringLiteral("JHS 1"); }));
    screen->selectInnerTab(QStringLiteral("roll"));
    auto *date = screen->findChild<QComboBox *>(QStringLiteral("rollDate"));
    ASSERT_TRUE(date && date->isVisible());
    ASSERT_EQ(date->count(), 2);
    EXPECT_EQ(date->itemText(0), "Mon, 5 May 2025 (Today)");
    // From Monday the 5th the previous school day is Friday the 2nd, three days back, because the
    // weekend is skipped. The label still reads "Yesterday".
    EXPECT_EQ(date->itemText(1), "Fri, 2 May 2025 (Yesterday)");
    // The date chosen at the start is today's, the first entry, in ISO form as the stored days use
    // it.
    EXPECT_EQ(screen->selectedDate(), "2025-05-05");
}

TEST_F(AttendanceScreenTest, ANewDayIsSavedWithEveryStudentAndOnlyTodaysAbsenteesAreTexted)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    // One number is a guardian's and the next a parent's: either field must be enough for a text
    // to go out.
    const QString ama = addStudent("Ama", "Owusu", "JHS 1", guardianPhone("0241234567"));
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1", parentPhone("0201112222"));
    const QString esi = addStudent("Esi", "Asante", "JHS 1");                          // no phone
    const QString yaw = addStudent("Yaw", "Boadu", "JHS 1", parentPhone("  "));  // a blank number
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();

    EXPECT_EQ(saveButton(screen)->text(), "Save Attendance");
    EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("alreadySavedBanner")), nullptr);
    // Nobody has been marked yet and all four count as present, so the teacher has only the
    // exceptions to tap.
    EXPECT_TRUE(showsText(screen, QStringLiteral("4 Present")));

    for (const QString &id : {ama, kojo, esi, yaw})
        QTest::mouseClick(visibleChild<Chip>(screen, id + QStringLiteral("_absent")), Qt::LeftButton);
    // Esi goes from absent to late, as a student has one status at a time. Of the four marked
    // absent, three stay so (Ama, Kojo and Yaw) and one is late.
    QTest::mouseClick(visibleChild<Chip>(screen, esi + QStringLiteral("_late")), Qt::LeftButton);
    EXPECT_TRUE(showsText(screen, QStringLiteral("3 Absent")));
    EXPECT_TRUE(showsText(screen, QStringLiteral("1 Late")));

    // A note typed for Esi.
    click(screen, QStringLiteral("Add note for ASANTE, Esi"));
    // The field comes on show once the note button is pressed, and its object name ends in the
    // student's id.
    auto *note = visibleChild<QLineEdit>(screen, QStringLiteral("note_") + esi);
    ASSERT_NE(note, nullptr);
    QTest::keyClicks(note, QStringLiteral("bus broke down"));

    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    // Saving finishes later than the click, so the stored day may be read only after the roll
    // reports it.
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    EXPECT_TRUE(showsText(screen, QStringLiteral("✓ Saved")));
    EXPECT_EQ(saveButton(screen)->text(), "Update Attendance");

    const QList<cloud::ValueMap> rows = storedRows(QStringLiteral("JHS_1_2025-05-07"));
    // All four students are written, in the order Asante, Boadu, Mensah, Owusu. That is why index
    // 0 below is Esi and index 1 is Yaw.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].value("studentName"), cloud::Value("Esi Asante")) << "the class list's order: by last name";
    EXPECT_EQ(rows[0].value("status"), cloud::Value("late"));
    EXPECT_EQ(rows[0].value("note"), cloud::Value("bus broke down"));
    EXPECT_EQ(rows[1].value("studentId"), cloud::Value(yaw));
    EXPECT_EQ(rows[1].value("status"), cloud::Value("absent"));
    // Beside the student rows, the day's document says who took the roll and when.
    const cloud::ValueMap day = stored(record(QStringLiteral("attendance"), QStringLiteral("JHS_1_2025-05-07")));
    EXPECT_EQ(day.value("teacherId"), cloud::Value(uid_));
    EXPECT_EQ(day.value("teacherName"), cloud::Value("Kofi Boateng"));
    EXPECT_TRUE(day.value("submittedAt").isTimestamp());

    // Three students are absent but two texts are due: Yaw's number is blank. Esi has no number
    // and is late, so she adds none. The texts may follow the save, hence a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return outbox().size() == 2; }));
    EXPECT_EQ(outbox(), QStringList({"0201112222: Lorvane: Kojo Mensah" + kAbsentText
                                         + "2025-05-07. Please contact the school if you need assistance.",
                                     "0241234567: Lorvane: Ama Owusu" + kAbsentText
                                         + "2025-05-07. Please contact the school if you need assistance."}));

    // Changing a chip hides "Saved" and shows the stored day's banner; saving
    // again texts only the student newly marked absent.
    QTest::mouseClick(visibleChild<Chip>(screen, esi + QStringLiteral("_absent")), Qt::LeftButton);
    // The roll stops counting as saved as soon as one mark differs from what was stored, before
    // anything is written.
    EXPECT_FALSE(roll->isSaved());
    EXPECT_NE(visibleChild<QWidget>(screen, QStringLiteral("alreadySavedBanner")), nullptr);
    // Taking Yaw back to present leaves Esi as the one student whose absence is new in the second
    // save.
    QTest::mouseClick(visibleChild<Chip>(screen, yaw + QStringLiteral("_present")), Qt::LeftButton);
    // Esi had no number when the screen opened. The second save must use the one she has by then,
    // so the student's record is changed while the roll is on show.
    await(runtime_->server()->update(record(QStringLiteral("students"), esi), parentPhone("0557654321")));
    // The number has to be stored, and the screen given a turn to take it in, before the save;
    // otherwise the save could still see Esi without a phone.
    ASSERT_TRUE(waitUntil([&] { return stored(record(QStringLiteral("students"), esi)).contains("parentPhone"); }));
    processEvents();
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    // Two texts from the first save and one for Esi make three.
    ASSERT_TRUE(waitUntil([&] { return outbox().size() == 3; }));
    EXPECT_TRUE(outbox().contains("0557654321: Lorvane: Esi Asante" + kAbsentText
                                  + "2025-05-07. Please contact the school if you need assistance."));
    // A text that must not come cannot be waited for, so the test allows a short while in which an
    // extra one would show. Ama and Kojo are still absent in this second save and would be the
    // ones texted twice.
    QTest::qWait(100);
    EXPECT_EQ(outbox().size(), 3) << "Ama and Kojo were told already";
}

TEST_F(AttendanceScreenTest, YesterdaysRollTextsNobodyAndAStoredDayOpensAsSaved)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1", guardianPhone("0241234567"));
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    // The stored day has Kojo and an id that is on no class list, and lacks Ama. Opening it has to
    // combine these rows with the class as it is now. The last argument is the note put on the
    // rows.
    addDay(QStringLiteral("JHS 1"), QStringLiteral("2025-05-06"),
           {{kojo, QStringLiteral("late")}, {QStringLiteral("left-the-school"), QStringLiteral("absent")}},
           QStringLiteral("rain"));
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();

    auto *date = screen->findChild<QComboBox *>(QStringLiteral("rollDate"));
    date->setCurrentIndex(1);
    // In Qt, setCurrentIndex does not send activated, which stands for a choice made by the user,
    // so the test sends it itself.
    emit date->activated(1);
    // The button is null while none is on show, so that is checked before its text. "Update
    // Attendance" is the sign that the stored day has been loaded.
    ASSERT_TRUE(waitUntil([&] { return saveButton(screen) && saveButton(screen)->text() == "Update Attendance"; }));
    EXPECT_NE(visibleChild<QWidget>(screen, QStringLiteral("alreadySavedBanner")), nullptr);
    EXPECT_TRUE(visibleChild<Chip>(screen, kojo + QStringLiteral("_late"))->isChecked());
    EXPECT_EQ(roll->rows().value(kojo).note, "rain");
    // Kojo comes from the stored day and Ama from the class list, which makes two.
    EXPECT_EQ(roll->rows().size(), 2) << "a student who left is not on the roll";

    QTest::mouseClick(visibleChild<Chip>(screen, ama + QStringLiteral("_absent")), Qt::LeftButton);
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    const QList<cloud::ValueMap> rows = storedRows(QStringLiteral("JHS_1_2025-05-06"));
    // The stored day held two rows before as well, Kojo and the student who left. Now they are Ama
    // and Kojo; had the old row been kept, there would be three.
    ASSERT_EQ(rows.size(), 2) << "only the current students are written";
    // Ama is newly absent and has a phone number, so the date is what keeps the text back. The
    // pause leaves time for one to show up.
    QTest::qWait(100);
    EXPECT_TRUE(outbox().isEmpty()) << "the previous school day texts nobody";
}

TEST_F(AttendanceScreenTest, AFailedSaveShowsItsReasonAndKeepsTheRoll)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1", guardianPhone("0241234567"));
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();

    QTest::mouseClick(visibleChild<Chip>(screen, ama + QStringLiteral("_absent")), Qt::LeftButton);
    // Switched on after the student is stored and the roll is loaded, so that the save is the
    // write that fails.
    writes_->failing = true;
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !roll->errorText().isEmpty(); }));
    EXPECT_EQ(roll->errorText(), "The connection was lost.");
    EXPECT_TRUE(showsText(screen, QStringLiteral("The connection was lost.")));
    // The button must be usable again after the failure, since pressing it once more is how the
    // teacher retries.
    EXPECT_TRUE(saveButton(screen)->isEnabled());
    // The mark lives on in the roll although nothing was stored, so the retry below needs no
    // second tap on the chip.
    EXPECT_EQ(roll->rows().value(ama).status, "absent");
    QTest::qWait(100);
    // The absence was not recorded, so no parent may be told of it, even though Ama has a number.
    EXPECT_TRUE(outbox().isEmpty());

    writes_->failing = false;
    // The same press with the same marks now goes through: it clears the old reason and sends the
    // single text that the failed try held back.
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    EXPECT_TRUE(roll->errorText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return outbox().size() == 1; }));
}

// Saved from the keyboard, the roll keeps the focus on its button while it
// saves and after, and says the outcome there: "Saved" as a notice, a failure
// as the button's message.
TEST_F(AttendanceScreenTest, SavingFromTheKeyboardKeepsTheFocusAndSaysTheOutcome)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();
    // QApplication::focusWidget gives null unless a window of the program is active, so every
    // focus check below depends on this step.
    window->window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window->window));
    // Reads what the announcer says at this moment; a missing or hidden announcer gives an empty
    // string, so a notice counts only while it is on show.
    const auto notice = [&] {
        auto *found = window->window.findChild<QWidget *>(QStringLiteral("lvAnnouncer"));
        return found && found->isVisible() ? found->accessibleName() : QString();
    };

    writes_->failing = true;
    QPushButton *save = saveButton(screen);
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Space);
    // Checked straight after the key, without a wait, to catch the time while the save is under
    // way. Qt moves the focus away from a widget that becomes disabled, so disabling the button
    // for the save would show here.
    EXPECT_EQ(QApplication::focusWidget(), save) << "while saving";
    ASSERT_TRUE(waitUntil([&] { return !roll->errorText().isEmpty(); }));
    EXPECT_EQ(QApplication::focusWidget(), saveButton(screen));
    // The reason is put on the focused button as its accessible description, where a screen reader
    // finds it without the user moving.
    EXPECT_EQ(saveButton(screen)->accessibleDescription(), "The connection was lost.");

    writes_->failing = false;
    QTest::keyClick(saveButton(screen), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    // Lets the notice come up before it is read below.
    processEvents();
    EXPECT_EQ(QApplication::focusWidget(), saveButton(screen));
    EXPECT_EQ(saveButton(screen)->text(), "Update Attendance");
    EXPECT_EQ(notice(), "Saved");
    EXPECT_EQ(roll->rows().value(ama).status, "present");
}

// No SMS gateway is set up in the tests' server: the teacher learns that the
// parents were not texted yet, rather than taking the texts for sent, in the
// words of where the records are kept.
TEST_F(AttendanceScreenTest, WithoutAnSmsGatewayTheRollSaysTheTextsAreQueued)
{
    signInTeacher({QStringLiteral("JHS 1")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1", guardianPhone("0241234567"));
    // Each case pairs the address the server link reports with the note expected for it; the two
    // notes differ in where they say the gateway is missing.
    const struct {
        const char *address;
        const char *note;
    } cases[] = {
        {"", "Absence texts are queued, not sent: no SMS gateway is set up on this computer."},
        {"wss://school.example:8443",
         "Absence texts are queued, not sent: no SMS gateway is set up for this school's server."},
    };
    // Counts the saves with a new absence over both cases. The outbox and the stored day carry
    // over from one pass to the next, so one text is expected after the first and two after the
    // second.
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        const QString address = QString::fromLatin1(c.address);
        // Set before the screen is opened, so the roll is built with this case's address. The
        // lambda keeps its own copy of the address, as it may be asked at any later time.
        ServerLink::setSource({[address] { return address; }, {}, {}, {}});
        TestWindow *window = nullptr;
        TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
        std::unique_ptr<TestWindow> owner(window);
        // Opening the roll must not show the note; it belongs to a save that had texts to send.
        EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("textsQueuedNote")), nullptr);

        // Absent, then present and absent again: a new absence each time.
        if (!visibleChild<Chip>(screen, ama + QStringLiteral("_absent"))->isChecked())
            QTest::mouseClick(visibleChild<Chip>(screen, ama + QStringLiteral("_absent")), Qt::LeftButton);
        QTest::mouseClick(saveButton(screen), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return showsText(screen, QString::fromUtf8(c.note)); }));
        EXPECT_NE(visibleChild<QWidget>(screen, QStringLiteral("textsQueuedNote")), nullptr);
        ++sent;
        // The text is in the outbox even though no gateway will take it: the note speaks of queued
        // texts, and this shows that one is there.
        EXPECT_EQ(outbox().size(), sent);
        // Saving Ama as present ends this absence. Without it the next pass would find her absent
        // already, and her absence would not be a new one to text about.
        QTest::mouseClick(visibleChild<Chip>(screen, ama + QStringLiteral("_present")), Qt::LeftButton);
        QTest::mouseClick(saveButton(screen), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return screen->dailyRoll()->isSaved(); }));
    }
    // The source is set on the class and not on an object, so it outlives this test's windows and
    // is cleared here for the tests that follow.
    ServerLink::setSource({});
}

// A school the operator has not confirmed for texts sends none, and the
// teacher is told why instead of being told the texts wait.
TEST_F(AttendanceScreenTest, TheRollSaysWhyNoTextWasSent)
{
    signInTeacher({QStringLiteral("JHS 1")});
    // The school's record has a name and an active status and nothing that confirms it for texts.
    // Being active is not enough.
    seed(cloud::DocumentPath({QStringLiteral("schools"), kSchool}),
         {{QStringLiteral("name"), QStringLiteral("Accra Basic")}, {QStringLiteral("status"), QStringLiteral("active")}});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1", guardianPhone("0241234567"));
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);

    QTest::mouseClick(visibleChild<Chip>(screen, ama + QStringLiteral("_absent")), Qt::LeftButton);
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return showsText(screen, QStringLiteral("Absence texts were not sent: Texts from this school wait for the "
                                                "platform operator's confirmation."));
    }));
    // The two notes exclude each other: texts that were refused must not also be described as
    // waiting for a gateway.
    EXPECT_FALSE(showsText(screen, QStringLiteral("Absence texts are queued, not sent: no SMS gateway is set up for "
                                                  "this school's server.")));
    // Ama is absent today and has a number, so the missing confirmation is what keeps the outbox
    // empty.
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(AttendanceScreenTest, MarkAllSetsEveryRowAndKeepsTheNotes)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();
    // The note is written before the marks are set for all, to show that a change of status leaves
    // the note alone.
    click(screen, QStringLiteral("Add note for OWUSU, Ama"));
    ASSERT_TRUE(waitUntil([&] { return visibleChild<QLineEdit>(screen, QStringLiteral("note_") + ama) != nullptr; }));
    QTest::keyClicks(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + ama), QStringLiteral("sick"));

    click(screen, QStringLiteral("Mark all Late"));
    EXPECT_TRUE(showsText(screen, QStringLiteral("2 Late")));
    // Both chips of a row are checked, since setting one status must also clear the one the row
    // had before.
    EXPECT_TRUE(visibleChild<Chip>(screen, kojo + QStringLiteral("_late"))->isChecked());
    EXPECT_FALSE(visibleChild<Chip>(screen, kojo + QStringLiteral("_present"))->isChecked());
    EXPECT_EQ(roll->rows().value(ama).note, "sick");
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    click(screen, QStringLiteral("Mark all Present"));
    EXPECT_FALSE(roll->isSaved()) << "a change after saving";
    // Read after "Mark all Present", yet the rows still say late: a mark stays on the screen until
    // the next save.
    const QList<cloud::ValueMap> rows = storedRows(QStringLiteral("JHS_1_2025-05-07"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("status"), cloud::Value("late"));
    // By last name Mensah comes before Owusu, so the second row is Ama's, with the note she was
    // given before the marks changed.
    EXPECT_EQ(rows[1].value("note"), cloud::Value("sick"));
}

TEST_F(AttendanceScreenTest, ANoteBeingTypedKeepsItsFocusWhileTheClassChanges)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    const QString yaw = addStudent("Yaw", "Quaye", "JHS 1");
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();
    QTest::mouseClick(visibleChild<Chip>(screen, yaw + QStringLiteral("_absent")), Qt::LeftButton);
    click(screen, QStringLiteral("Add note for OWUSU, Ama"));
    // A QPointer turns null when its widget is deleted. The checks further down can thus tell
    // whether this very field lived through the updates, without touching a dead pointer.
    QPointer<QLineEdit> note = visibleChild<QLineEdit>(screen, QStringLiteral("note_") + ama);
    ASSERT_TRUE(note);
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("sick"));

    // Another student's name is corrected and another day of the class is stored meanwhile.
    await(runtime_->server()->merge(record(QStringLiteral("students"), kojo), {{"firstName", "Kwadwo"}}));
    // A second stored day makes the class's history change as well, so the roll is updated from
    // two sides while the note is being typed.
    addDay(QStringLiteral("JHS 1"), QStringLiteral("2025-05-06"), {{ama, "present"}});
    // The two changes may arrive in either order, so the test waits for both to be on show: the
    // corrected name and the one date in the history.
    ASSERT_TRUE(waitUntil([&] { return showsText(screen, QStringLiteral("MENSAH, Kwadwo")) && visibleDates(screen).size() == 1; }));
    ASSERT_TRUE(note) << "the note field was made anew";
    EXPECT_TRUE(note->isVisibleTo(&owner->window));
    // Asks the window for its own focus widget, which needs no active window, unlike
    // QApplication::focusWidget.
    EXPECT_EQ(owner->window.focusWidget(), note.data());
    // Typing simply goes on. "sick at home" comes out only if the text and the cursor were left as
    // they were by the updates.
    QTest::keyClicks(note, QStringLiteral(" at home"));
    EXPECT_EQ(roll->rows().value(ama).note, "sick at home");
    EXPECT_TRUE(visibleChild<Chip>(screen, yaw + QStringLiteral("_absent"))->isChecked()) << "unsaved marks stay";
    EXPECT_NE(findByText<QAbstractButton>(screen, QStringLiteral("MENSAH, Kwadwo: Present")), nullptr)
        << "(the chips are named after the student)";
    // A row's three statuses are one choice, which a screen reader meets as radio buttons.
    installAccessibleControls();
    for (const char *status : {"_present", "_absent", "_late"}) {
        QAccessibleInterface *chip =
            QAccessible::queryAccessibleInterface(visibleChild<Chip>(screen, yaw + QLatin1String(status)));
        ASSERT_NE(chip, nullptr);
        // The role and the checked state are read through the accessibility interface, as a screen
        // reader would. Yaw was marked absent, so of his three chips that one alone reports itself
        // checked.
        EXPECT_EQ(chip->role(), QAccessible::RadioButton) << status;
        // Comparing with a string_view compares the characters; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(chip->state().checked, status == std::string_view("_absent")) << status;
    }

    // One pupil leaves as another joins: the class keeps its size and the newcomer has a row.
    cloud::WriteBatch batch;
    // Both changes go in one batch, so the class has three students before and after. A roll that
    // looked at the number of students alone would miss the exchange.
    batch.merge(record(QStringLiteral("students"), yaw), {{"active", false}});
    batch.set(record(QStringLiteral("students"), QStringLiteral("abena")),
              {{"firstName", "Abena"}, {"lastName", "Addo"}, {"className", "JHS 1"}, {"active", true}});
    await(runtime_->server()->commit(batch));
    ASSERT_TRUE(waitUntil([&] { return visibleChild<Chip>(screen, QStringLiteral("abena_present")) != nullptr; }));
    // A student who joins while the roll is open starts as present, like everyone else.
    EXPECT_TRUE(visibleChild<Chip>(screen, QStringLiteral("abena_present"))->isChecked());
    EXPECT_EQ(visibleChild<Chip>(screen, yaw + QStringLiteral("_absent")), nullptr);
    // Yaw's unsaved absent mark goes with him, so it cannot reach the stored day.
    EXPECT_FALSE(roll->rows().contains(yaw));
    ASSERT_TRUE(note);
    EXPECT_EQ(owner->window.focusWidget(), note.data());
    EXPECT_EQ(note->text(), "sick at home");

    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    const QList<cloud::ValueMap> rows = storedRows(QStringLiteral("JHS_1_2025-05-07"));
    // Addo, Mensah, Owusu: the newcomer is first and Ama is third, which the indexes below rely
    // on.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value("studentId"), cloud::Value("abena"));
    EXPECT_EQ(rows[0].value("status"), cloud::Value("present"));
    EXPECT_EQ(rows[2].value("note"), cloud::Value("sick at home"));
}

TEST_F(AttendanceScreenTest, AnotherClassTakesOverTheRowsWithItsOwnStudentsMarksAndNotes)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    const QString yaw = addStudent("Yaw", "Quaye", "JHS 1");
    const QString efua = addStudent("Efua", "Addo", "JHS 2");
    const QString kwame = addStudent("Kwame", "Boateng", "JHS 2");
    // JHS 2 has a stored day for today with "traffic" as the note of both students, while JHS 1
    // has none. Each switch therefore also moves between a stored and a fresh roll.
    addDay(QStringLiteral("JHS 2"), QStringLiteral("2025-05-07"),
           {{efua, QStringLiteral("present")}, {kwame, QStringLiteral("late")}}, QStringLiteral("traffic"));
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();
    // The roll's keys need not come in the class's order, so both sides are sorted before they are
    // compared as sets. The list is taken by value, which leaves the caller's in its own order.
    const auto sorted = [](QStringList ids) {
        ids.sort();
        return ids;
    };
    // The class's rows all made, in the list's order, each showing its own student.
    const auto shows = [&](const QStringList &ids) {
        QWidget *list = visibleChild<QWidget>(screen, QStringLiteral("rollList"));
        // The roll's data and its row widgets may be ready at different times. The wait therefore
        // asks for the right students, a finished list and a usable save button before it compares
        // the rows themselves.
        if (!list || isFilling(list) || sorted(roll->rows().keys()) != sorted(ids) || !saveButton(screen)
            || !saveButton(screen)->isEnabled())
            return false;
        QStringList names;
        for (const QString &id : ids)
            names.append(QStringLiteral("rollRow_") + id);
        return laidOutNames(list) == names;
    };

    // Unsaved marks and an open note in JHS 1.
    QTest::mouseClick(visibleChild<Chip>(screen, yaw + QStringLiteral("_absent")), Qt::LeftButton);
    click(screen, QStringLiteral("Add note for MENSAH, Kojo"));
    QTest::keyClicks(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + kojo), QStringLiteral("sick"));

    // A smaller class: its two students in the list's order (by last name), with their stored day.
    click(screen, QStringLiteral("JHS 2"));
    ASSERT_TRUE(waitUntil([&] { return shows({efua, kwame}); }));
    for (const QString &id : {ama, kojo, yaw}) {
        EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("rollRow_") + id), nullptr) << id.toStdString();
        // Unlike visibleChild, findChildren also returns hidden widgets. A spare row that still
        // had its old object names would be found here and could be mistaken for a student's.
        EXPECT_TRUE(roll->findChildren<QWidget *>(id + QStringLiteral("_absent")).isEmpty())
            << "a row kept aside answers to nobody: " << id.toStdString();
    }
    // The name a chip gives to a screen reader has to change hands too, not just its object name.
    EXPECT_EQ(findByText<QAbstractButton>(screen, QStringLiteral("QUAYE, Yaw: Absent")), nullptr);
    EXPECT_TRUE(showsText(screen, QStringLiteral("ADDO, Efua")));
    EXPECT_TRUE(showsText(screen, QStringLiteral("BOATENG, Kwame")));
    const struct {
        QString chip;
        bool checked;
    } marks[] = {
        {efua + QStringLiteral("_present"), true},  {efua + QStringLiteral("_absent"), false},
        {kwame + QStringLiteral("_late"), true},    {kwame + QStringLiteral("_present"), false},
        {kwame + QStringLiteral("_absent"), false},
    };
    // The chips must show the stored day of JHS 2, Efua present and Kwame late, and nothing of the
    // absent mark just made in JHS 1.
    for (const auto &mark : marks) {
        Chip *chip = visibleChild<Chip>(screen, mark.chip);
        ASSERT_NE(chip, nullptr) << mark.chip.toStdString();
        EXPECT_EQ(chip->isChecked(), mark.checked) << mark.chip.toStdString();
    }
    EXPECT_NE(findByText<QAbstractButton>(screen, QStringLiteral("BOATENG, Kwame: Late")), nullptr);
    // A stored note shows open, under a button that says so.
    EXPECT_NE(findByText<QAbstractButton>(screen, QStringLiteral("Hide note for BOATENG, Kwame")), nullptr);
    ASSERT_NE(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + kwame), nullptr);
    EXPECT_EQ(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + kwame)->text(), "traffic");
    // Kojo's note was open when the class was left, and must not stay open in a row that now shows
    // someone else.
    EXPECT_EQ(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + kojo), nullptr);
    EXPECT_TRUE(showsText(screen, QStringLiteral("1 Present")));
    EXPECT_TRUE(showsText(screen, QStringLiteral("1 Late")));

    // What is tapped and typed lands on the student the row now shows.
    QTest::mouseClick(visibleChild<Chip>(screen, efua + QStringLiteral("_absent")), Qt::LeftButton);
    QLineEdit *note = visibleChild<QLineEdit>(screen, QStringLiteral("note_") + efua);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "traffic");
    EXPECT_EQ(note->accessibleName(), "Note for ADDO, Efua");
    // The field holds the stored "traffic", so it is emptied first; otherwise the keys would add
    // to that text.
    note->clear();
    QTest::keyClicks(note, QStringLiteral("fever"));
    EXPECT_EQ(roll->rows().value(efua).status, "absent");
    EXPECT_EQ(roll->rows().value(efua).note, "fever");
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));
    const QList<cloud::ValueMap> saved = storedRows(QStringLiteral("JHS_2_2025-05-07"));
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].value("studentId"), cloud::Value(efua));
    EXPECT_EQ(saved[0].value("status"), cloud::Value("absent"));
    EXPECT_EQ(saved[0].value("note"), cloud::Value("fever"));
    // Kwame was not touched, and his stored status is written back as it was.
    EXPECT_EQ(saved[1].value("status"), cloud::Value("late"));

    // Back to the larger class: every student has a row again, starting from
    // what is stored (nothing), and no mark or note of JHS 2 is carried over.
    click(screen, QStringLiteral("JHS 1"));
    // Mensah, Owusu, Quaye: the order by last name, not the order in which the students were
    // added.
    ASSERT_TRUE(waitUntil([&] { return shows({kojo, ama, yaw}); }));
    for (const QString &id : {ama, kojo, yaw}) {
        // Yaw had been marked absent here and Kojo given a note, both unsaved. Leaving the class
        // dropped them, so all three start as present with no note open.
        EXPECT_TRUE(visibleChild<Chip>(screen, id + QStringLiteral("_present"))->isChecked()) << id.toStdString();
        EXPECT_FALSE(visibleChild<Chip>(screen, id + QStringLiteral("_absent"))->isChecked()) << id.toStdString();
        EXPECT_EQ(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + id), nullptr) << id.toStdString();
    }
    EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("rollRow_") + efua), nullptr);
    EXPECT_TRUE(showsText(screen, QStringLiteral("3 Present")));
    // JHS 1 has no stored day, so the wording goes back from "Update" to "Save".
    EXPECT_EQ(saveButton(screen)->text(), "Save Attendance");
    QTest::mouseClick(visibleChild<Chip>(screen, yaw + QStringLiteral("_late")), Qt::LeftButton);
    EXPECT_EQ(roll->rows().value(yaw).status, "late");
    // Kojo is checked along with Yaw to show that the tap reached one student and not another
    // whose row was put to new use.
    EXPECT_EQ(roll->rows().value(kojo).status, "present");
}

// A note saved with the day shows when the day is opened again; hidden, its
// button says there is one. While the next class comes, the rows of the class
// left take no typing, which would be lost with them.
TEST_F(AttendanceScreenTest, SavedNotesShowAndTheRowsWaitWhileTheNextClassComes)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    addStudent("Efua", "Addo", "JHS 2");
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    DailyRoll *roll = screen->dailyRoll();

    click(screen, QStringLiteral("Add note for OWUSU, Ama"));
    QTest::keyClicks(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + ama), QStringLiteral("sick"));
    QTest::mouseClick(saveButton(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return roll->isSaved(); }));

    // Away and back: the saved day opens with its note on show.
    click(screen, QStringLiteral("JHS 2"));
    // Waits until JHS 2 is really on show, so that going back loads JHS 1 afresh from what was
    // stored.
    ASSERT_TRUE(waitUntil([&] { return showsText(screen, QStringLiteral("ADDO, Efua")) && saveButton(screen); }));
    click(screen, QStringLiteral("JHS 1"));
    ASSERT_TRUE(waitUntil([&] {
        return saveButton(screen) && saveButton(screen)->text() == "Update Attendance"
               && visibleChild<QLineEdit>(screen, QStringLiteral("note_") + ama) != nullptr;
    }));
    EXPECT_EQ(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + ama)->text(), "sick");
    EXPECT_NE(findByText<QAbstractButton>(screen, QStringLiteral("Hide note for OWUSU, Ama")), nullptr);
    EXPECT_NE(findByText<QAbstractButton>(screen, QStringLiteral("Add note for MENSAH, Kojo")), nullptr);
    click(screen, QStringLiteral("Hide note for OWUSU, Ama"));
    EXPECT_EQ(visibleChild<QLineEdit>(screen, QStringLiteral("note_") + ama), nullptr);
    // The button has three wordings: "Add" without a note, "Hide" while the field is open, and
    // "Show" when a note exists but is hidden.
    EXPECT_NE(findByText<QAbstractButton>(screen, QStringLiteral("Show note for OWUSU, Ama")), nullptr);
    click(screen, QStringLiteral("Add note for MENSAH, Kojo"));
    QLineEdit *note = visibleChild<QLineEdit>(screen, QStringLiteral("note_") + kojo);
    ASSERT_NE(note, nullptr);

    // The next class is chosen: until it comes, the note left takes nothing.
    QTest::mouseClick(findByText<QAbstractButton>(screen, QStringLiteral("JHS 2")), Qt::LeftButton);
    // The class above was chosen with a bare mouseClick and not with click, whose event processing
    // could let the next class arrive before this check.
    EXPECT_FALSE(note->isEnabled());
    QTest::keyClicks(note, QStringLiteral("late bus"));
    EXPECT_EQ(note->text(), QString());
    ASSERT_TRUE(waitUntil([&] { return showsText(screen, QStringLiteral("ADDO, Efua")) && saveButton(screen)
                                       && saveButton(screen)->isEnabled(); }));
    // The rows were shut while the class was loading and have to open again once the new one is
    // there.
    EXPECT_TRUE(visibleChild<QWidget>(screen, QStringLiteral("rollList"))->isEnabled());
}

TEST_F(AttendanceScreenTest, AClassWithoutStudentsHasNoSaveButton)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    // openRoll cannot be used here: it waits for a save button, and this class must not have one.
    auto *screen = new TeacherAttendanceScreen(container_->students());
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->classes().size() == 2; }));
    screen->selectInnerTab(QStringLiteral("roll"));
    screen->selectClass(QStringLiteral("JHS 2"));
    ASSERT_TRUE(waitUntil([&] {
        // The roll may hold more than one empty state, so the one on show with this class's title
        // is looked for.
        for (auto *w : screen->dailyRoll()->findChildren<EmptyStateWidget *>())
            if (w->isVisibleTo(screen->window()) && w->title() == "No active students in JHS 2.")
                return true;
        return false;
    }));
    EXPECT_EQ(saveButton(screen), nullptr);
}

TEST_F(AttendanceScreenTest, HistoryListsTheNewestTenDays)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    // Stores 1 to 25 March, present on odd days and absent on even ones, so that neighbouring days
    // have different totals.
    for (int d = 1; d <= 25; ++d)
        addDay(QStringLiteral("JHS 1"), QDate(2025, 3, d).toString(Qt::ISODate),
               {{ama, d % 2 ? QStringLiteral("present") : QStringLiteral("absent")}});
    TestWindow *window = nullptr;
    TeacherAttendanceScreen *screen = openRoll(window, QStringLiteral("JHS 1"));
    std::unique_ptr<TestWindow> owner(window);
    ASSERT_TRUE(waitUntil([&] { return visibleDates(screen).size() == 10; }));
    const auto dates = visibleDates(screen);
    // The newest day comes first. Ten days counted back from the 25th end at the 16th, and the
    // fifteen older ones are left out.
    EXPECT_EQ(dates.first()->text(), "2025-03-25");
    EXPECT_EQ(dates.last()->text(), "2025-03-16");
    // The class has one student, so a day's totals are a single 1: the 25th is odd and gives one
    // present, while the 24th is even and gives one absent.
    EXPECT_TRUE(showsText(screen, QStringLiteral("1 P · 0 A · 0 L")));
    EXPECT_TRUE(showsText(screen, QStringLiteral("0 P · 1 A · 0 L")));
}

TEST_F(AttendanceScreenTest, ALargeClassArrivesASliceAtATimeAndAnotherClassChosenMidwayShowsOnlyItsOwnRows)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QStringList first = addLargeClass(QStringLiteral("JHS 1"), 300, QStringLiteral("a"));
    const QStringList second = addLargeClass(QStringLiteral("JHS 2"), 150, QStringLiteral("b"));
    // Opened by hand, because openRoll waits until all rows are made, and this test needs the
    // moment before that.
    auto *screen = new TeacherAttendanceScreen(container_->students());
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->classes().size() == 2; }));
    click(screen, QStringLiteral("Daily Roll"));
    click(screen, QStringLiteral("JHS 1"));
    DailyRoll *roll = screen->dailyRoll();
    // The roll knows all 300 students before it has made their rows. Marks and totals rest on this
    // data, not on the widgets.
    ASSERT_TRUE(waitUntil([&] { return roll->rows().size() == 300 && saveButton(screen); }));

    // The top of the class shows at once; the rest is still to come.
    QWidget *list = visibleChild<QWidget>(screen, QStringLiteral("rollList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(isFilling(list));
    const QStringList early = laidOutNames(list);
    EXPECT_GT(early.size(), 0);
    ASSERT_LT(early.size(), 300);
    // The rows made so far must be the front of the class in its order, with no gaps, so that the
    // teacher can start at the top.
    EXPECT_EQ(early, rollRowNames(first).mid(0, early.size()));

    // Another class chosen before the rows are all made: its own rows only, all in order.
    click(screen, QStringLiteral("JHS 2"));
    // Asking for a student of the second class comes first, since a finished list alone could
    // still be that of JHS 1.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *shown = visibleChild<QWidget>(screen, QStringLiteral("rollList"));
        return roll->rows().contains(second.first()) && shown && !isFilling(shown);
    }));
    EXPECT_EQ(laidOutNames(visibleChild<QWidget>(screen, QStringLiteral("rollList"))), rollRowNames(second));
    // Gives a slice left over from the first class the chance to run, so that the check below
    // would catch a row it added.
    processEvents();
    EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("rollRow_") + first.last()), nullptr);

    // The rows made last work as the first do.
    const QString last = second.last();
    QTest::mouseClick(visibleChild<Chip>(screen, last + QStringLiteral("_absent")), Qt::LeftButton);
    EXPECT_EQ(roll->rows().value(last).status, "absent");
    EXPECT_EQ(visibleChild<QLabel>(screen, QStringLiteral("summary_absent"))->text(), "1 Absent");
}

TEST_F(AttendanceScreenTest, ClassesChosenBeforeTheRowsAreAllMadeShowEachOfTheirRowsOnce)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2"), QStringLiteral("JHS 3")});
    // With 200, 300 and 120 students, the switches below both add rows and put rows aside.
    const QStringList first = addLargeClass(QStringLiteral("JHS 1"), 200, QStringLiteral("a"));
    const QStringList second = addLargeClass(QStringLiteral("JHS 2"), 300, QStringLiteral("b"));
    const QStringList third = addLargeClass(QStringLiteral("JHS 3"), 120, QStringLiteral("c"));
    auto *screen = new TeacherAttendanceScreen(container_->students());
    TestWindow window(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->classes().size() == 3; }));
    click(screen, QStringLiteral("Daily Roll"));
    click(screen, QStringLiteral("JHS 1"));
    DailyRoll *roll = screen->dailyRoll();
    const auto shown = [&] { return visibleChild<QWidget>(screen, QStringLiteral("rollList")); };
    // True once the class's data is loaded and its rows are all made. The size and the first id
    // together tell the three classes apart.
    const auto settled = [&](const QStringList &ids) {
        return roll->rows().size() == ids.size() && roll->rows().contains(ids.first()) && shown()
               && !isFilling(shown());
    };
    const auto filling = [&](const QStringList &ids) {
        return roll->rows().contains(ids.first()) && shown() && isFilling(shown());
    };
    // Starts from a finished list of 200, so the next class has rows to take over as well as new
    // ones to make.
    ASSERT_TRUE(waitUntil([&] { return settled(first); }));

    // The largest class is still being relabelled and made when a smaller
    // one is chosen; then each class in turn, the largest again midway.
    const struct {
        QString className;
        QStringList ids;
        // When true, the step is left as soon as the class's data is there, while its rows are
        // still being made, and the next class is chosen on top of it.
        bool midway;
    } steps[] = {{QStringLiteral("JHS 2"), second, true},
                 {QStringLiteral("JHS 3"), third, false},
                 {QStringLiteral("JHS 2"), second, false},
                 {QStringLiteral("JHS 3"), third, false},
                 {QStringLiteral("JHS 2"), second, true},
                 {QStringLiteral("JHS 1"), first, false}};
    for (const auto &step : steps) {
        click(screen, step.className);
        if (step.midway) {
            ASSERT_TRUE(waitUntil([&] { return roll->rows().contains(step.ids.first()); }));
            // Nearly always still filling here; when a busy machine let the
            // fill finish first, the step is an ordinary switch.
            if (filling(step.ids))
                continue;
        }
        ASSERT_TRUE(waitUntil([&] { return settled(step.ids); })) << step.className.toStdString();
        // Comparing the whole list finds rows shown twice or left from an interrupted class, which
        // a count of the students would not.
        EXPECT_EQ(laidOutNames(shown()), rollRowNames(step.ids)) << step.className.toStdString();
    }
    // The first and the last student of the two other classes stand for the rest: neither end of
    // an earlier list may still be on show.
    for (const QString &id : {second.first(), second.last(), third.first(), third.last()})
        EXPECT_EQ(visibleChild<QWidget>(screen, QStringLiteral("rollRow_") + id), nullptr) << id.toStdString();

    // Every row acts on its own student, the last as the first.
    for (const QString &id : {first.first(), first.at(137), first.last()}) {
        QTest::mouseClick(visibleChild<Chip>(screen, id + QStringLiteral("_late")), Qt::LeftButton);
        EXPECT_EQ(roll->rows().value(id).status, "late") << id.toStdString();
    }
    // Three taps on three different rows give three late. A tap that landed on the wrong student,
    // or was counted twice, would change the total.
    EXPECT_EQ(visibleChild<QLabel>(screen, QStringLiteral("summary_late"))->text(), "3 Late");
}

}  // namespace
}  // namespace lorvane::test
