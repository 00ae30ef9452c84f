/*
 * Checks the attendance register at two levels: the plain functions that sort marks into weeks and
 * pages, and the tab that shows them for a chosen class. The tab tests seed pupils and recorded
 * days in the store, open the tab, click its chips and page buttons, and read the result back as
 * short text lines. The clock stands at Wednesday 4 March 2026 throughout, and the expected
 * ranges, empty cells and totals depend on that date. Results reach the screen some events after a
 * click, so most tests wait for a known state before they compare anything.
 */
#include "console_fixture.h"

#include "lib/screens/admin/academics/attendance_register.h"
#include "lib/screens/admin/academics/attendance_tab.h"
#include "lib/screens/admin/academics/register_table.h"
#include "lib/widgets/chip.h"

namespace lorvane::test {
namespace {

namespace reg = attendance_register;
const QString kAttendance = records::collection::attendance;

// Because pages are cut from the oldest week on, the newest page holds whatever is left over, from
// one to four weeks.
TEST(AttendanceRegisterTest, PagesHoldFourWeeksCountedFromTheOldest)
{
    const QDate today(2026, 3, 4);  // a Wednesday
    // The offset counts pages back from the newest, which is 0.
    struct Case {
        QString earliest;  // the earliest recorded day ("" for none)
        int offset;
        QString range;
        int weeks;
        bool older, newer;
    };
    // Weeks run from the Monday of the earliest day up to the current week. 2026-02-11 lies in the
    // week of 9 Feb, giving 9, 16 and 23 Feb and 2 Mar: four weeks on one page. 2026-02-06 lies
    // one week earlier, and that fifth week leaves 2 Mar alone on a second page. Without a
    // readable day, only the current week is shown.
    const QList<Case> cases = {
        {"", 0, "2 Mar – 6 Mar 2026", 1, false, false},
        {"2026-03-04", 0, "2 Mar – 6 Mar 2026", 1, false, false},
        {"2026-02-11", 0, "9 Feb – 6 Mar 2026", 4, false, false},
        {"2026-02-11", 3, "9 Feb – 6 Mar 2026", 4, false, false},  // held to the one page there is
        {"2026-02-06", 0, "2 Mar – 6 Mar 2026", 1, true, false},    // five weeks: the newest page has one
        {"2026-02-06", 1, "2 Feb – 27 Feb 2026", 4, false, true},
        {"2025-12-29", 0, "23 Feb – 6 Mar 2026", 2, true, false},  // ten weeks: 4 + 4 + 2
        {"2025-12-29", 1, "26 Jan – 20 Feb 2026", 4, true, true},
        {"not a date", 0, "2 Mar – 6 Mar 2026", 1, false, false},
    };
    for (const Case &c : cases) {
        // Marks are keyed by the day's ISO date, then by student id.
        reg::Marks marks;
        if (!c.earliest.isEmpty())
            marks[c.earliest][QStringLiteral("s1")] = reg::kPresentMark;
        marks[QString()][QStringLiteral("s1")] = reg::kAbsentMark;  // a day without a date adds no week
        const reg::Page page = reg::pageOf(reg::weeksOf(marks, today), c.offset, today);
        EXPECT_EQ(reg::rangeText(page), c.range) << c.earliest.toStdString() << " @" << c.offset;
        EXPECT_EQ(page.weeks.size(), c.weeks) << c.earliest.toStdString() << " @" << c.offset;
        EXPECT_EQ(page.hasOlder, c.older) << c.earliest.toStdString() << " @" << c.offset;
        EXPECT_EQ(page.hasNewer, c.newer) << c.earliest.toStdString() << " @" << c.offset;
    }
    // The oldest of ten weeks' pages starts at the first recorded week.
    reg::Marks ten;
    ten[QStringLiteral("2025-12-29")][QStringLiteral("s1")] = reg::kPresentMark;
    // Offset 2 is the furthest back of the three pages: the weeks of 29 Dec, 5 Jan, 12 Jan and 19
    // Jan.
    const reg::Page oldest = reg::pageOf(reg::weeksOf(ten, today), 2, today);
    // The year is written once, at the end of the range, even when the range starts in the year
    // before.
    EXPECT_EQ(reg::rangeText(oldest), QStringLiteral("29 Dec – 23 Jan 2026"));
    EXPECT_EQ(oldest.weeks.size(), 4);
    // A week holds school days only, Monday (1) to Friday (5).
    for (const reg::Week &week : oldest.weeks) {
        EXPECT_EQ(week.first().dayOfWeek(), 1);
        EXPECT_EQ(week.last().dayOfWeek(), 5);
    }
}

// Calls `look` before each event the application delivers while it stands.
class EventWatch : public QObject {
public:
    explicit EventWatch(std::function<void(QEvent *)> look) : look_(std::move(look)) { qApp->installEventFilter(this); }
    // Removed before look_ is destroyed, so no event can reach a function that is already gone.
    ~EventWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        look_(event);
        // False lets the event go on to its receiver; true would swallow it and stall the screen
        // being watched.
        return false;
    }

private:
    std::function<void(QEvent *)> look_;
};

// Adds the fixed date, the seeding of recorded days and the readers for cards, chips and register
// rows. The readers count only widgets visible within the open screen, so something hidden reads
// the same as something absent.
class AttendanceTabTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        setToday(QDate(2026, 3, 4));  // a Wednesday
        signInAdmin();
    }
    // Stores one class's day as a single document whose id is the class name followed by the date.
    // A second call for the same class and day therefore writes to the same document and does not
    // add another.
    void day(const QString &className, const QString &date, const QList<std::pair<QString, QString>> &marks)
    {
        cloud::ValueList records;
        for (const auto &[student, status] : marks)
            records.append(cloud::ValueMap{{f::studentId, student}, {f::status, status}});
        put(kAttendance, className + date, {{f::className, className}, {f::date, date}, {f::records, records}});
    }
    // Gives "(none)" when no such card is on show, which keeps a missing card apart from one that
    // shows a dash for an empty rate.
    QString figure(const QString &label)
    {
        for (QWidget *card : screen_->findChildren<QWidget *>(QStringLiteral("kpiCard")))
            if (card->accessibleName() == label && card->isVisibleTo(screen_.get()))
                return card->findChild<QLabel *>(QStringLiteral("kpiValue"))->text();
        return QStringLiteral("(none)");
    }
    // Null when no visible chip has this text. click() reports that as a failure, but code that
    // calls the chip directly has to check first.
    Chip *chip(const QString &text)
    {
        for (Chip *c : screen_->findChildren<Chip *>())
            if (c->text() == text && c->isVisibleTo(screen_.get()))
                return c;
        return nullptr;
    }
    RegisterTable *table() const
    {
        auto *found = screen_->findChild<RegisterTable *>();
        return found && found->isVisibleTo(screen_.get()) ? found : nullptr;
    }
    // The day headers, "-" for a day still to come.
    QStringList dayHeaders() const
    {
        // Needs the register on show, as table() is used here without a null check; rows() gives
        // an empty list instead.
        QStringList shown = table()->dayHeaders();
        for (int i = 0; i < shown.size(); ++i)
            if (table()->isComing(i))
                shown[i] = QStringLiteral("-");
        return shown;
    }
    // Per row, in order: the name, the marks, the week totals and the running total.
    QStringList rows() const
    {
        // "DARKO, Yaw|O,/,—,,|1|2/3" reads: absent Monday, present Tuesday, nothing recorded
        // Wednesday, two days to come, one day present in the week, and two present out of three
        // marked days so far.
        QStringList lines;
        if (table())
            for (const RegisterTable::Row &row : table()->rows()) {
                QStringList totals;
                for (int t : row.weekTotals)
                    totals << QString::number(t);
                lines << row.name + QLatin1Char('|') + row.marks.join(QLatin1Char(',')) + QLatin1Char('|') +
                             totals.join(QLatin1Char(',')) + QLatin1Char('|') + row.cumulative;
            }
        return lines;
    }
};

TEST_F(AttendanceTabTest, ASchoolWithoutClassesShowsOnlyTheNote)
{
    open(new AttendanceTab(academics(), students(), kSchool));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("No classes found yet")); }));
    EXPECT_EQ(figure(QStringLiteral("Attendance Rate")), QStringLiteral("(none)"));
    EXPECT_FALSE(shows(QStringLiteral("SELECT CLASS")));
}

TEST_F(AttendanceTabTest, RegisterMarksTotalsAndPagesOfTheChosenClass)
{
    addStudent(QStringLiteral("s1"), QStringLiteral("Ama"), QStringLiteral("Owusu"), QStringLiteral("Primary 4"));
    addStudent(QStringLiteral("s2"), QStringLiteral("Yaw"), QStringLiteral("Darko"), QStringLiteral("Primary 4"));
    // No day is recorded for KG 1, so its chip can only come from this pupil being in the class.
    addStudent(QStringLiteral("k1"), QStringLiteral("Esi"), QStringLiteral("Appiah"), QStringLiteral("KG 1"));
    day(QStringLiteral("Primary 4"), QStringLiteral("2026-02-02"), {{"s1", "present"}, {"s2", "present"}});
    day(QStringLiteral("Primary 4"), QStringLiteral("2026-03-02"), {{"s1", "present"}, {"s2", "absent"}});
    // The mark with no student id belongs to no row, but it still counts in the figures of the
    // cards.
    day(QStringLiteral("Primary 4"), QStringLiteral("2026-03-03"), {{"s1", "late"}, {"s2", "present"}, {"", "absent"}});
    open(new AttendanceTab(academics(), students(), kSchool));

    // The first class in the national order is chosen; it has no days yet.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("No attendance records yet")); }));
    ASSERT_NE(chip(QStringLiteral("KG 1")), nullptr);
    EXPECT_TRUE(chip(QStringLiteral("KG 1"))->isChecked());
    // With no marks there is nothing to divide by, so the rate is a dash while the counts are
    // plain zeros.
    EXPECT_EQ(figure(QStringLiteral("Attendance Rate")), QStringLiteral("—"));
    EXPECT_EQ(figure(QStringLiteral("Total Present")), QStringLiteral("0"));

    click(chip(QStringLiteral("Primary 4")));
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    // A late mark counts as present in the register but lowers the rate.
    EXPECT_EQ(figure(QStringLiteral("Attendance Rate")), QStringLiteral("57%"));
    // The cards cover all recorded days of the class: 4 present, 2 absent and 1 late make 7 marks,
    // and 4 / 7 gives the 57%.
    EXPECT_EQ(figure(QStringLiteral("Total Present")), QStringLiteral("4"));
    EXPECT_EQ(figure(QStringLiteral("Total Absent")), QStringLiteral("2"));
    EXPECT_EQ(figure(QStringLiteral("Total Late")), QStringLiteral("1"));
    // From 2 Feb to this week is five weeks, split 4 + 1, so the newest page holds the current
    // week alone.
    EXPECT_EQ(texts(QStringLiteral("registerRange")), QStringList{"2 Mar – 6 Mar 2026"});
    // Thursday and Friday are still to come: faded headers and empty cells.
    EXPECT_EQ(dayHeaders(), (QStringList{"M 2", "T 3", "W 4", "-", "-"}));
    EXPECT_EQ(rows(), (QStringList{"DARKO, Yaw|O,/,—,,|1|2/3", "OWUSU, Ama|/,/,—,,|2|3/3"}));
    // The summary covers the rows of this page only. Ama's two days (one of them late) and Yaw's
    // one make 3 present against 1 absent, and 3 / 4 is 75%. The absence without a student id is
    // left out.
    EXPECT_EQ(texts(QStringLiteral("registerSummaryFigure")),
              (QStringList{"Days Present = 3", "Days Absent = 1", "Percentage Present = 75%"}));
    EXPECT_FALSE(button(QStringLiteral("Next 4 weeks"))->isEnabled());
    expectReadableInBothThemes(QStringLiteral("attendance register"));

    // The four weeks before: only the first Monday was recorded, and the running
    // total ends with the page.
    click(button(QStringLiteral("Prev 4 weeks")));
    EXPECT_EQ(texts(QStringLiteral("registerRange")), QStringList{"2 Feb – 27 Feb 2026"});
    // Four weeks of five days make twenty cells. All of them are past, so days without a record
    // show a dash and none is empty.
    EXPECT_EQ(rows(), (QStringList{"DARKO, Yaw|/,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—|1,0,0,0|1/1",
                                   "OWUSU, Ama|/,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—,—|1,0,0,0|1/1"}));
    EXPECT_EQ(texts(QStringLiteral("registerSummaryFigure")),
              (QStringList{"Days Present = 2", "Days Absent = 0", "Percentage Present = 100%"}));
    // This page starts at the first recorded week, so there is nothing older to turn to.
    EXPECT_FALSE(button(QStringLiteral("Prev 4 weeks"))->isEnabled());

    // The daily list keeps the page; choosing a class again returns to the newest.
    click(chip(QStringLiteral("Daily")));
    // The daily list is not cut into pages: it shows the days of both register pages, newest
    // first.
    EXPECT_EQ(texts(QStringLiteral("attendanceDate")), (QStringList{"2026-03-03", "2026-03-02", "2026-02-02"}));
    // The first three tags belong to the newest day, 3 March. Here a late mark is counted apart
    // from the present ones, unlike in the register.
    EXPECT_EQ(texts(QStringLiteral("academicsTag")).mid(0, 3), (QStringList{"Present: 1", "Absent: 1", "Late: 1"}));
    click(chip(QStringLiteral("Register")));
    EXPECT_EQ(texts(QStringLiteral("registerRange")), QStringList{"2 Feb – 27 Feb 2026"});
    click(chip(QStringLiteral("Primary 4")));
    EXPECT_EQ(texts(QStringLiteral("registerRange")), QStringList{"2 Mar – 6 Mar 2026"});
}

// Two pupils of one name are told apart by their admission numbers, as the
// pickers do, however long the name.
TEST_F(AttendanceTabTest, NamesakesInTheRegisterShowTheirAdmissionNumbers)
{
    addStudent(QStringLiteral("n1"), QStringLiteral("Nii"), QStringLiteral("Gyamfi"), QStringLiteral("Primary 4"));
    addStudent(QStringLiteral("n2"), QStringLiteral("Nii"), QStringLiteral("Gyamfi"), QStringLiteral("Primary 4"));
    addStudent(QStringLiteral("n3"), QStringLiteral("Nii Kwabena Adjetey-Sowah"), QStringLiteral("Gyamfi-Ofori"),
               QStringLiteral("Primary 4"));
    // addStudent stores no admission number, so it is added to each record before the tab opens.
    await(db_->update(collection(records::collection::students).doc(QStringLiteral("n1")),
                      {{f::admissionNumber, QStringLiteral("ADM-0012")}}));
    await(db_->update(collection(records::collection::students).doc(QStringLiteral("n2")),
                      {{f::admissionNumber, QStringLiteral("ADM-0047")}}));
    await(db_->update(collection(records::collection::students).doc(QStringLiteral("n3")),
                      {{f::admissionNumber, QStringLiteral("ADM-0101")}}));
    day(QStringLiteral("Primary 4"), QStringLiteral("2026-03-02"), {{"n1", "present"}, {"n2", "absent"}});
    open(new AttendanceTab(academics(), students(), kSchool));
    ASSERT_TRUE(waitUntil([&] { return chip(QStringLiteral("Primary 4")) != nullptr; }));
    click(chip(QStringLiteral("Primary 4")));
    // The third pupil has no mark at all and still gets a row, since rows follow the pupils of the
    // class.
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 3; }));
    QStringList shown;
    for (int r = 0; r < 3; ++r)
        shown << table()->nameText(r);
    // Sorted so that the order of the two namesakes does not matter. The longer surname comes last
    // because a comma sorts before a hyphen.
    shown.sort();
    // The name is what gives way when space is short: the long one ends in an ellipsis, followed
    // by its whole number.
    EXPECT_EQ(shown.mid(0, 2), (QStringList{"GYAMFI, Nii · ADM-0012", "GYAMFI, Nii · ADM-0047"}));
    EXPECT_TRUE(shown.at(2).endsWith(QStringLiteral("… · ADM-0101"))) << shown.join(u'|').toStdString();
}

TEST_F(AttendanceTabTest, AClassChosenAgainBeforeTheOtherIsWorkedOutShowsOnlyItsOwnDays)
{
    addStudent(QStringLiteral("s1"), QStringLiteral("Ama"), QStringLiteral("Owusu"), QStringLiteral("Primary 4"));
    addStudent(QStringLiteral("k1"), QStringLiteral("Esi"), QStringLiteral("Appiah"), QStringLiteral("KG 1"));
    day(QStringLiteral("Primary 4"), QStringLiteral("2026-03-02"), {{"s1", "present"}});
    day(QStringLiteral("Primary 4"), QStringLiteral("2026-03-03"), {{"s1", "present"}});
    day(QStringLiteral("KG 1"), QStringLiteral("2026-03-02"), {{"k1", "absent"}});
    open(new AttendanceTab(academics(), students(), kSchool));
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"APPIAH, Esi|O,—,—,,|0|0/1"}; }));

    // Primary 4's figures are in, and its register may still be on its way,
    // when KG 1 is chosen again.
    click(chip(QStringLiteral("Primary 4")));
    // Waits for the figure only. Waiting for the rows as well would let the register finish, and
    // the overlap under test would be gone.
    ASSERT_TRUE(waitUntil([&] { return figure(QStringLiteral("Total Present")) == QStringLiteral("2"); }));
    click(chip(QStringLiteral("KG 1")));
    // Never a Primary 4 row or figure under KG 1 on the way, nor after: what
    // is shown is looked at between any two events delivered.
    QStringList seen;
    // Records the rows and the present count whenever they differ from the last look, and tells
    // whether KG 1's rows are on show, so it serves both as the watcher and as the condition to
    // wait for.
    const auto note = [&] {
        const QString now = rows().join(QLatin1Char(';')) + QStringLiteral(" present ")
                            + figure(QStringLiteral("Total Present"));
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
        return rows() == QStringList{"APPIAH, Esi|O,—,—,,|0|0/1"};
    };
    // Qt delivers queued calls between objects as MetaCall events, so a look before each one
    // catches states that a later call would replace. Declared after seen and note, the watch is
    // destroyed before them.
    EventWatch watch([&](QEvent *event) {
        if (event->type() == QEvent::MetaCall)
            note();
    });
    ASSERT_TRUE(waitUntil(note));
    // Whatever was still on its way arrives meanwhile.
    EXPECT_FALSE(waitUntil([&] { return !note(); }, std::chrono::milliseconds(100)));
    // KG 1 has no present mark at this point, so a count of 2 can only be Primary 4's. The two
    // checks are separate because figures and rows may change at different moments.
    for (const QString &state : seen) {
        EXPECT_FALSE(state.contains(QStringLiteral("OWUSU"))) << state.toStdString();
        EXPECT_FALSE(state.endsWith(QStringLiteral(" present 2"))) << state.toStdString();
    }
    EXPECT_EQ(rows(), QStringList{"APPIAH, Esi|O,—,—,,|0|0/1"});
    EXPECT_EQ(figure(QStringLiteral("Total Absent")), QStringLiteral("1"));
    EXPECT_TRUE(chip(QStringLiteral("KG 1"))->isChecked());
    EXPECT_FALSE(chip(QStringLiteral("Primary 4"))->isChecked());

    // A day stored later reaches the figures and the register of the class on show.
    day(QStringLiteral("KG 1"), QStringLiteral("2026-03-04"), {{"k1", "present"}});
    // Wednesday's dash turns into a present mark, which takes the week total from 0 to 1 and the
    // running total from 0/1 to 1/2, with no click in between.
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{"APPIAH, Esi|O,—,/,,|1|1/2"}; }));
    EXPECT_EQ(figure(QStringLiteral("Total Present")), QStringLiteral("1"));
}

}  // namespace
}  // namespace lorvane::test
