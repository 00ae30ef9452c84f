// The four-week register as a teacher taps it: the window, the tap cycle, the
// delayed day saves, what is written and texted, and the saves that must not
// be lost when the register closes or the connection fails.
#include "teacher_fixture.h"

#include "lib/screens/teacher/attendance_register.h"
#include "lib/screens/teacher/register_table_model.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

namespace lorvane::test {
namespace {

using teacher::AttendanceRegister;

// A Wednesday. The tests that do not call setToday expect this date to be today, with 2025-05-06
// as the previous school day and 5 to 9 May as the last week of the window.
const QString kToday = QStringLiteral("2025-05-07");

// Helpers for driving the register through its real widgets and reading back what was stored. The
// tests poll with waitUntil because loading and saving finish at a later turn of the event loop,
// not when the call returns.
class RegisterTest : public TeacherFixture {
protected:
    // The attendance screen in a window, showing the register of `className`.
    AttendanceRegister *open(std::unique_ptr<TestWindow> &window, const QString &className, int width = 1280)
    {
        auto *screen = new TeacherAttendanceScreen(container_->students());
        window = std::make_unique<TestWindow>(screen, width);
        // The class list arrives asynchronously, so the class is chosen only once the screen
        // offers it. EXPECT is used here because the ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(waitUntil([&] { return screen->classes().contains(className); }));
        screen->selectClass(className);
        AttendanceRegister *reg = screen->attendanceRegister();
        // The summary becoming visible shows that the register is laid out, not that stored marks
        // have arrived. Tests that depend on a stored mark wait for that mark as well.
        EXPECT_TRUE(waitUntil([&] { return visibleChild<QWidget>(reg, QStringLiteral("registerSummary")) != nullptr; }));
        // Callers pass in the window and keep it alive for as long as they use this pointer.
        return reg;
    }

    // A click on the student's cell of the day, where the teacher would tap.
    void tapCell(AttendanceRegister *reg, const QString &studentId, const QString &day)
    {
        QTableView *table = reg->table();
        ASSERT_NE(table, nullptr);
        // The cast is unchecked, so the table must hold the register's own model directly. A proxy
        // model in between would make rowOf and columnOf wrong here.
        const auto *model = static_cast<teacher::RegisterTableModel *>(table->model());
        const QModelIndex index = model->index(model->rowOf(studentId), model->columnOf(day));
        ASSERT_TRUE(index.isValid()) << day.toStdString();
        // Scrolling must come before visualRect: a cell outside the viewport has a rectangle
        // outside it too, and the click would land on nothing. The click goes to the viewport
        // because an item view receives its mouse events there, in the same coordinates visualRect
        // uses.
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    }

    // A present mark reads "/", an absent one "O" and an unmarked school day "—", while a day
    // still to come reads as empty text. The same cellText call also answers for totals, under
    // keys such as "week3" and "cum".
    static QString shownMark(AttendanceRegister *reg, const QString &studentId, const QString &day)
    {
        return reg->cellText(studentId, day);
    }

    // The stored statuses of a class day, by student id.
    QHash<QString, QString> storedDay(const QString &docId)
    {
        // A student without a row reads as an empty string through value(), so a test can poll for
        // a status before the day has been written. If an id came twice, the later row would win.
        QHash<QString, QString> statuses;
        for (const cloud::Value &row : stored(record(QStringLiteral("attendance"), docId)).value("records").toList())
            statuses.insert(row.toMap().value("studentId").toString(), row.toMap().value("status").toString());
        return statuses;
    }
};

TEST_F(RegisterTest, TheWindowOpensOnTheLastFourWeeksAndMovesByFour)
{
    // With today at Wednesday 7 May, the window runs from the Monday three weeks before this
    // week's Monday, 14 April, to this week's Friday, 9 May.
    signInTeacher({QStringLiteral("JHS 1")});
    addStudent("Ama", "Owusu", "JHS 1");
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    EXPECT_EQ(visibleChild<QLabel>(reg, QStringLiteral("windowRange"))->text(), "14 Apr – 9 May 2025");
    // The register opens on the latest window, so there is nothing later to move to until the
    // teacher has gone back once.
    EXPECT_FALSE(visibleChild<QPushButton>(reg, QStringLiteral("nextWindow"))->isEnabled());
    QTest::mouseClick(visibleChild<QPushButton>(reg, QStringLiteral("prevWindow")), Qt::LeftButton);
    // Moving the window makes the register load other days, so the range is read after the summary
    // is visible again. 28 days back from 14 April is 17 March, and its last school day is 11
    // April.
    ASSERT_TRUE(waitUntil([&] { return visibleChild<QWidget>(reg, QStringLiteral("registerSummary")) != nullptr; }));
    EXPECT_EQ(visibleChild<QLabel>(reg, QStringLiteral("windowRange"))->text(), "17 Mar – 11 Apr 2025");
    EXPECT_TRUE(visibleChild<QPushButton>(reg, QStringLiteral("nextWindow"))->isEnabled());
}

// A wide window gives the names the room the days leave: whole names, and
// no empty stretch of table beside them; a narrow one scrolls sideways.
TEST_F(RegisterTest, TheNamesTakeTheRoomTheDaysLeave)
{
    signInTeacher({QStringLiteral("JHS 1")});
    const QString id = addStudent("Akosua Serwaa", "Asantewaa-Boakye", "JHS 1");
    for (const int width : {1560, 1280, 700}) {
        SCOPED_TRACE(width);
        std::unique_ptr<TestWindow> window;
        AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"), width);
        QTableView *table = reg->table();
        ASSERT_NE(table, nullptr);
        // Lets the layout settle, since the column widths depend on the final size of the
        // viewport.
        processEvents();
        int total = 0;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            total += table->columnWidth(column);
        const QString name = table->model()->index(0, 0).data().toString();
        // The student is the only one in the class, so row 0 holds the long name. The width is
        // measured in the table's own font, so the check does not depend on which font the machine
        // has.
        const int needed = table->fontMetrics().horizontalAdvance(name) + 16;
        // 140 is the least width of the name column. If the other columns add up to 1000, a
        // viewport of 1140 or more must be filled exactly, with the name column taking the
        // surplus. Below that the name column stays at 140 and the table scrolls.
        if (table->viewport()->width() >= 140 + total - table->columnWidth(0)) {
            EXPECT_EQ(total, table->viewport()->width()) << "no empty stretch beside the days";
            // The whole name is demanded at 1280 and 1560 only. A narrower window may fill its
            // width and still have to cut the name.
            if (width >= 1280)
                EXPECT_GE(table->columnWidth(0), needed) << name.toStdString() << " is cut";
        } else {
            EXPECT_EQ(table->columnWidth(0), 140) << "a narrow window keeps the column and scrolls";
        }
    }
    Q_UNUSED(id);
}

TEST_F(RegisterTest, OnlyTodayAndThePreviousSchoolDayCanBeTapped)
{
    // On a Monday the previous school day is Friday 2 May, so the weekend has to be skipped. It is
    // set before the window opens, since the register takes its tappable days from it.
    setToday(QDate(2025, 5, 5));  // a Monday
    signInTeacher({QStringLiteral("JHS 1")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    const struct {
        const char *day;
        bool tappable;
    } cases[] = {{"2025-05-05", true}, {"2025-05-02", true}, {"2025-05-01", false}, {"2025-05-06", false},
                 {"2025-04-28", false}};
    // The rule and the real click are checked together. A tap on a tappable day must change the
    // cell, and a tap on any other listed day must leave its text as it was, even though the click
    // reaches the cell.
    for (const auto &c : cases) {
        EXPECT_EQ(reg->isTappable(c.day), c.tappable) << c.day;
        const QString before = shownMark(reg, ama, c.day);
        tapCell(reg, ama, c.day);
        EXPECT_EQ(shownMark(reg, ama, c.day) != before, c.tappable) << c.day;
    }
    EXPECT_EQ(shownMark(reg, ama, "2025-05-06"), "") << "a day still to come shows nothing";
    EXPECT_TRUE(reg->isFadedDay("2025-05-06"));
    EXPECT_FALSE(reg->isFadedDay("2025-05-05"));
}

TEST_F(RegisterTest, TapsCycleAtOnceAndTheDayIsWrittenAfterTheLastTap)
{
    signInTeacher({QStringLiteral("JHS 1")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    // The roll stored Kojo late with a note.
    addDay(QStringLiteral("JHS 1"), kToday, {{kojo, QStringLiteral("late")}}, QStringLiteral("rain"));
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    // Waiting for Kojo's mark ensures the stored day has been loaded before Ama is tapped, so the
    // save that follows has his status to carry over.
    ASSERT_TRUE(waitUntil([&] { return shownMark(reg, kojo, kToday) == "/"; })) << "late counts as present";

    // Ama starts unmarked, so four taps go present, absent, cleared and present again. The last
    // mark is the one that must be stored.
    const QStringList expected{"/", "O", "—", "/"};
    for (const QString &mark : expected) {
        // There is no waiting between tap and check: the cell must change at once, long before the
        // save.
        tapCell(reg, ama, kToday);
        EXPECT_EQ(shownMark(reg, ama, kToday), mark);
    }
    // This has to follow the taps directly, because the delayed save runs about 350 ms after the
    // last one. The day itself exists already, through Kojo's stored row, so the check is on Ama's
    // status and not on the document.
    EXPECT_TRUE(storedDay("JHS_1_2025-05-07").value(ama).isEmpty()) << "nothing written within 350 ms of a tap";
    ASSERT_TRUE(waitUntil([&] { return storedDay("JHS_1_2025-05-07").value(ama) == "present"; }));
    // The day is written as a whole, so Kojo's row is rewritten although nobody tapped him: his
    // "late" becomes "present" and his note "rain" is dropped.
    const cloud::ValueMap day = stored(record(QStringLiteral("attendance"), QStringLiteral("JHS_1_2025-05-07")));
    for (const cloud::Value &row : day.value("records").toList()) {
        EXPECT_EQ(row.toMap().value("note"), cloud::Value("")) << "the register keeps no notes";
        if (row.toMap().value("studentId") == cloud::Value(kojo)) {
            EXPECT_EQ(row.toMap().value("status"), cloud::Value("present")) << "the register writes late as present";
        }
    }
    EXPECT_EQ(day.value("teacherName"), cloud::Value("Kofi Boateng"));
    // The weeks count from 0, so "week3" is the fourth and last week, 5 to 9 May, where Ama has
    // the one mark just tapped.
    EXPECT_EQ(reg->cellText(ama, "week3"), "1");
}

TEST_F(RegisterTest, OnlyNewlyAbsentStudentsAreTexted)
{
    signInTeacher({QStringLiteral("JHS 1")});
    // One student has a guardian's number and the other a parent's, so both fields are covered as
    // the place a text is sent to.
    const QString ama = addStudent("Ama", "Owusu", "JHS 1", guardianPhone("0241234567"));
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1", parentPhone("0201112222"));
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));

    // Two taps take an unmarked cell through present to absent. Both fall inside the delay, so the
    // intermediate "present" is not waited for.
    tapCell(reg, ama, kToday);
    tapCell(reg, ama, kToday);
    ASSERT_TRUE(waitUntil([&] { return storedDay("JHS_1_2025-05-07").value(ama) == "absent"; }));
    ASSERT_TRUE(waitUntil([&] { return outbox().size() == 1; }));

    // This second save covers the same day, with Ama still absent in it. Only the comparison with
    // the day as stored before keeps her parents from getting another text.
    tapCell(reg, kojo, kToday);
    tapCell(reg, kojo, kToday);
    ASSERT_TRUE(waitUntil([&] { return storedDay("JHS_1_2025-05-07").value(kojo) == "absent"; }));
    ASSERT_TRUE(waitUntil([&] { return outbox().size() == 2; }));
    // A wrong extra text would arrive after the save, so the outbox is given a moment before it is
    // compared as a whole.
    QTest::qWait(100);
    EXPECT_EQ(outbox(), QStringList({"0201112222: Lorvane: Kojo Mensah was marked ABSENT on 2025-05-07. Please contact "
                                     "the school if you need assistance.",
                                     "0241234567: Lorvane: Ama Owusu was marked ABSENT on 2025-05-07. Please contact "
                                     "the school if you need assistance."}))
        << "Ama's parents are not texted a second time";

    // The previous school day is written but texts nobody.
    tapCell(reg, ama, QStringLiteral("2025-05-06"));
    // The second tap makes Ama absent on 6 May, a new absence on that day. The outbox must still
    // hold two texts afterwards, because only today's absences are texted.
    tapCell(reg, ama, QStringLiteral("2025-05-06"));
    ASSERT_TRUE(waitUntil([&] { return storedDay("JHS_1_2025-05-06").value(ama) == "absent"; }));
    QTest::qWait(100);
    EXPECT_EQ(outbox().size(), 2);
}

TEST_F(RegisterTest, AMarkTappedJustBeforeClosingIsStillWritten)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1", guardianPhone("0241234567"));
    // Gives the second class a student, so that switching to it shows a real register and a save
    // under the wrong class would have something to write.
    addStudent("Kwesi", "Appiah", "JHS 2");
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    tapCell(reg, ama, kToday);
    tapCell(reg, ama, kToday);
    // Another class chosen at once: the tapped class's day is still the one written.
    window->navigator->findChild<TeacherAttendanceScreen *>()->selectClass(QStringLiteral("JHS 2"));
    // From here on the register must not be touched through reg. The checks below read the store
    // and the outbox, which outlive the window.
    window.reset();  // the portal closes within 350 ms of the taps
    ASSERT_TRUE(waitUntil([&] { return storedDay("JHS_1_2025-05-07").value(ama) == "absent"; }));
    // The text to the guardian depends on the save, so it too has to be carried through after the
    // screen is gone.
    ASSERT_TRUE(waitUntil([&] { return outbox().size() == 1; }));
    EXPECT_TRUE(all(QStringLiteral("attendance")).size() == 1) << "JHS 2 was not written";
}

TEST_F(RegisterTest, AFailedSaveIsReportedKeepsItsMarksAndCanBeRetried)
{
    signInTeacher({QStringLiteral("JHS 1")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    addDay(QStringLiteral("JHS 1"), kToday, {{ama, QStringLiteral("present")}});
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    // The stored mark must be on show before the tap. From "/" one tap gives "O", whereas from an
    // unmarked cell it would give "/" and the rest of the test would not hold.
    ASSERT_TRUE(waitUntil([&] { return shownMark(reg, ama, kToday) == "/"; }));

    // Makes the coming save fail. It is switched on only after loading, so the register starts
    // from a correctly stored day.
    writes_->failing = true;
    tapCell(reg, ama, kToday);
    ASSERT_TRUE(waitUntil([&] { return !reg->failedSaves().isEmpty(); }));
    auto *box = visibleChild<QLabel>(reg, QStringLiteral("registerSaveError"));
    ASSERT_NE(box, nullptr);
    // The message names the class and the day as well as the reason, since the teacher may have
    // moved to another class by the time a delayed save fails.
    EXPECT_EQ(box->text(), "The register of JHS 1 for Wed, 7 May 2025 could not be saved: The connection was lost.");
    // Runs whatever updates are still queued, so that a late refresh from the stored "present"
    // would have shown itself before the mark is checked.
    processEvents();
    EXPECT_EQ(shownMark(reg, ama, kToday), "O") << "the tapped mark stays although the day is stored";

    // The connection is restored before the retry is clicked. The retry must send the mark kept
    // from the failed save, without another tap.
    writes_->failing = false;
    QTest::mouseClick(visibleChild<QPushButton>(reg, QStringLiteral("retryRegisterSave")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return storedDay("JHS_1_2025-05-07").value(ama) == "absent"; }));
    // The store can change before the register hears that its save succeeded, so the end of the
    // failed state is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return reg->failedSaves().isEmpty(); }));
    EXPECT_EQ(visibleChild<QLabel>(reg, QStringLiteral("registerSaveError")), nullptr);
    EXPECT_EQ(shownMark(reg, ama, kToday), "O");
}

TEST_F(RegisterTest, TotalsCountTheLoadedDaysUpToToday)
{
    // Today has no stored day here, so the totals run over the seven days up to 6 May.
    signInTeacher({QStringLiteral("JHS 1")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    // Five school days of this week and last: Ama absent once, Kojo on Mondays only.
    const QStringList days{"2025-04-28", "2025-04-29", "2025-04-30", "2025-05-01", "2025-05-02", "2025-05-05",
                           "2025-05-06"};
    for (const QString &day : days)
        addDay(QStringLiteral("JHS 1"), day,
               {{ama, day == "2025-04-30" ? QStringLiteral("absent") : QStringLiteral("present")},
                {kojo, QDate::fromString(day, Qt::ISODate).dayOfWeek() == 1 ? QStringLiteral("present")
                                                                             : QStringLiteral("absent")}});
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    // Ama is absent on 30 April alone, hence 6 of 7. Kojo is present on the Mondays 28 April and 5
    // May, hence 2 of 7.
    ASSERT_TRUE(waitUntil([&] { return reg->cellText(ama, "cum") == "6/7"; }));
    EXPECT_EQ(reg->cellText(kojo, "cum"), "2/7");
    // Last week has five school days less her absence on Wednesday, which gives 4. This week has 5
    // and 6 May, which gives 2.
    EXPECT_EQ(reg->cellText(ama, "week2"), "4");
    EXPECT_EQ(reg->cellText(ama, "week3"), "2");
    // The summary adds up the class: 6 and 2 make 8 present, 1 and 5 make 6 absent, and 8 of 14 is
    // 57.1, shown as 57%.
    EXPECT_EQ(visibleChild<QLabel>(reg, QStringLiteral("daysPresent"))->text(), "Days Present = 8");
    EXPECT_EQ(visibleChild<QLabel>(reg, QStringLiteral("daysAbsent"))->text(), "Days Absent = 6");
    EXPECT_EQ(visibleChild<QLabel>(reg, QStringLiteral("percentPresent"))->text(), "Percentage Present = 57%");
}

// The rows of the model that `spy` (on dataChanged) saw changed.
QSet<int> changedRows(const QSignalSpy &spy)
{
    // The set ignores columns and repeats, because the tests ask which students were touched and
    // not how often.
    QSet<int> rows;
    for (const QList<QVariant> &signal : spy) {
        const QModelIndex from = signal.at(0).toModelIndex();
        const QModelIndex to = signal.at(1).toModelIndex();
        // A signal covers a block from its top left to its bottom right index, both included, so
        // one that spans rows 1 to 3 adds 1, 2 and 3.
        for (int row = from.row(); row <= to.row(); ++row)
            rows.insert(row);
    }
    return rows;
}

TEST_F(RegisterTest, ATapOrARenamedStudentChangesOnlyThatStudentsRow)
{
    signInTeacher({QStringLiteral("JHS 1")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah", "JHS 1");
    const QString yaw = addStudent("Yaw", "Quaye", "JHS 1");
    addDay(QStringLiteral("JHS 1"), QStringLiteral("2025-05-06"), {{ama, "present"}, {kojo, "absent"}, {yaw, "present"}});
    // Ama's stored mark makes today a counted day already. Kojo's later tap therefore leaves the
    // number of days at 2, and the other rows have nothing to update.
    addDay(QStringLiteral("JHS 1"), kToday, {{ama, "present"}});
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    ASSERT_TRUE(waitUntil([&] { return reg->cellText(kojo, "cum") == "0/2"; }));
    auto *model = static_cast<teacher::RegisterTableModel *>(reg->table()->model());
    // The spies are set up after the marks have loaded, so that the signals of the first filling
    // are not counted.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

    // The rename is made on the server and reaches the register as a change from outside. The last
    // name stays, so the student keeps the same place in the order.
    await(runtime_->server()->merge(record(QStringLiteral("students"), yaw), {{"firstName", "Yao"}}));
    const QModelIndex yawName = model->index(model->rowOf(yaw), 0);
    ASSERT_TRUE(waitUntil([&] { return model->data(yawName).toString() == "QUAYE, Yao"; }));
    EXPECT_EQ(changedRows(changes), QSet<int>{model->rowOf(yaw)});
    EXPECT_EQ(resets.size(), 0) << "the grid was set up anew";
    EXPECT_EQ(model->data(model->index(model->rowOf(yaw), model->columnOf("2025-05-06")), Qt::AccessibleTextRole)
                  .toString(),
              "QUAYE, Yao, 2025-05-06: Present");

    // A tap, checked at once: only the tapped student's row changes.
    changes.clear();
    // Kojo's row holds his day cell and his totals, so all three must change within the tap
    // itself, from 0/2 to 1/2.
    tapCell(reg, kojo, kToday);
    EXPECT_EQ(reg->cellText(kojo, kToday), "/");
    EXPECT_EQ(reg->cellText(kojo, "cum"), "1/2");
    EXPECT_EQ(reg->cellText(kojo, "week3"), "1");
    EXPECT_EQ(changedRows(changes), QSet<int>{model->rowOf(kojo)});

    EXPECT_EQ(reg->cellText(ama, "cum"), "2/2");
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(RegisterTest, AnotherClassShowsOnlyItsOwnRowsAndMarks)
{
    signInTeacher({QStringLiteral("JHS 1"), QStringLiteral("JHS 2")});
    const QStringList first = addLargeClass(QStringLiteral("JHS 1"), 30, QStringLiteral("a"));
    const QStringList second = addLargeClass(QStringLiteral("JHS 2"), 20, QStringLiteral("b"));
    addDay(QStringLiteral("JHS 1"), QStringLiteral("2025-05-06"), {{first[0], "absent"}});
    addDay(QStringLiteral("JHS 2"), QStringLiteral("2025-05-05"), {{second[0], "present"}});
    addDay(QStringLiteral("JHS 2"), QStringLiteral("2025-05-06"), {{second[0], "present"}});
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    // The first class must really be on show before the switch, or the check that its rows
    // disappear would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return reg->cellText(first[0], "2025-05-06") == "O"; }));
    auto *screen = window->navigator->findChild<TeacherAttendanceScreen *>();

    // Chosen back and forth before anything arrives: only the last choice shows.
    screen->selectClass(QStringLiteral("JHS 2"));
    EXPECT_EQ(reg->cellText(first[0], "2025-05-06"), "(none)") << "the other class's rows stay on show";
    screen->selectClass(QStringLiteral("JHS 1"));
    screen->selectClass(QStringLiteral("JHS 2"));
    // Marks that arrive late for a class chosen in between must not end up in this grid. The
    // pending events are run afterwards, so that such an arrival would be seen by the row checks.
    ASSERT_TRUE(waitUntil([&] { return reg->cellText(second[0], "cum") == "2/2"; }));
    processEvents();
    auto *model = static_cast<teacher::RegisterTableModel *>(reg->table()->model());
    ASSERT_EQ(model->rowCount(), second.size());
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(model->studentAt(row), second[row]);
    EXPECT_EQ(reg->cellText(second[1], "2025-05-06"), "—");
    // A first mark of today adds a day to every running total, not only the tapped student's.
    tapCell(reg, second[1], kToday);
    // 7 May joins 5 and 6 May as a counted day. The second student goes to 1/3, and the first,
    // untouched today, falls from 2/2 to 2/3.
    EXPECT_EQ(reg->cellText(second[1], "cum"), "1/3");
    EXPECT_EQ(reg->cellText(second[0], "cum"), "2/3");
    EXPECT_EQ(visibleChild<QLabel>(reg, QStringLiteral("daysPresent"))->text(), "Days Present = 3");
    EXPECT_EQ(reg->table()->accessibleName(), "Register of JHS 2");
    int total = 0;
    for (int column = 0; column < model->columnCount(); ++column)
        total += reg->table()->columnWidth(column);
    EXPECT_EQ(total, reg->table()->viewport()->width()) << "the columns fill the table again";
    // The table is as high as its rows, with no vertical scrolling inside it: 44 and 36 for each
    // of 20 students make 764, plus frame and scroll bar. A height left over from the 30 students
    // of the first class would start from 1124.
    EXPECT_EQ(reg->table()->height(), 44 + 36 * 20 + 2 * reg->table()->frameWidth()
                                          + reg->table()->horizontalScrollBar()->sizeHint().height());
}

// The grid paints its cells itself; they look as the style draws them: names
// cut short, marks in their colours and weights, the wash on the days that
// can be marked, the totals, in both themes, and the current cell's frame.
TEST_F(RegisterTest, TheGridsCellsLookAsTheStyleDrawsThem)
{
    signInTeacher({QStringLiteral("JHS 1")});
    const QString ama = addStudent("Ama", "Owusu", "JHS 1");
    const QString kojo = addStudent("Kojo", "Mensah-Bonsu Asamoah-Gyadu", "JHS 1");
    addStudent("Yaw", "Quaye", "JHS 1");
    // The three days together give present, absent and unmarked cells, and Yaw has no mark at all,
    // so every kind of mark is in the picture.
    addDay(QStringLiteral("JHS 1"), QStringLiteral("2025-05-05"), {{ama, "present"}, {kojo, "absent"}});
    addDay(QStringLiteral("JHS 1"), QStringLiteral("2025-05-06"), {{ama, "absent"}});
    addDay(QStringLiteral("JHS 1"), kToday, {{kojo, "present"}});
    std::unique_ptr<TestWindow> window;
    AttendanceRegister *reg = open(window, QStringLiteral("JHS 1"));
    ASSERT_TRUE(waitUntil([&] { return reg->cellText(ama, "cum") == "1/3"; }));
    QTableView *table = reg->table();
    // The frame of the current cell is drawn only with focus and a current index, so both are set
    // before the first picture.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(1, 3));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        processEvents();
        const QImage painted = table->viewport()->grab().toImage();
        // The view does not own its delegate, so the register's own one is kept here and survives
        // the exchange. It is put back before the local one goes out of scope and before the
        // assertion that can leave the test.
        QAbstractItemDelegate *own = table->itemDelegate();
        QStyledItemDelegate styled;
        table->setItemDelegate(&styled);
        const QImage drawn = table->viewport()->grab().toImage();
        table->setItemDelegate(own);
        // The pixel loop reads both images at the same coordinates, so it needs equal sizes.
        ASSERT_EQ(painted.size(), drawn.size());
        int differing = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                differing += painted.pixel(x, y) != drawn.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
    // The theme belongs to the application object, which later tests in the same process share.
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane::test
