/*
 * Checks the report cards tab from the outside: records are written to the test database, the tab
 * is opened, and its figures, notice and drop-downs are read back by object name and accessible
 * name. The fixture fixes today in October 2025 and signs in an administrator before a test body
 * runs, so 2025/2026 is the year the tab starts with. Tests write their starting records first,
 * open the tab, then poll with waitUntil, because data reaches the widgets some time after the
 * write. The academic year arithmetic needs no screen and is tested on its own.
 */
#include "console_fixture.h"

#include "lib/screens/admin/academics/report_cards_tab.h"
#include "lib/widgets/shell/page_navigator.h"

namespace lorvane::test {
namespace {

const QString kCardGrades = records::collection::grades;

// August 31 and September 1 pin the two sides of the turn; the January date checks that the months
// after New Year still belong to the year begun the autumn before. The options run from two years
// back to one year ahead, so for 2025/2026 they go from 2023/2024 to 2026/2027.
TEST(ReportCardsYearTest, TheAcademicYearTurnsInSeptember)
{
    const QList<std::tuple<QDate, QString, QStringList>> cases = {
        {QDate(2025, 8, 31), "2024/2025", {"2022/2023", "2023/2024", "2024/2025", "2025/2026"}},
        {QDate(2025, 9, 1), "2025/2026", {"2023/2024", "2024/2025", "2025/2026", "2026/2027"}},
        {QDate(2026, 1, 10), "2025/2026", {"2023/2024", "2024/2025", "2025/2026", "2026/2027"}},
    };
    for (const auto &[date, year, options] : cases) {
        EXPECT_EQ(ReportCardsTab::academicYear(date), year) << date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(ReportCardsTab::academicYearOptions(date), options) << date.toString(Qt::ISODate).toStdString();
    }
}

class ReportCardsTabTest : public ConsoleFixture {
protected:
    // The date is set before a tab is opened, since both the opening year and the year after Reset
    // are expected to be 2025/2026.
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        setToday(QDate(2025, 10, 15));
        signInAdmin();
    }
    // Stores one grade submission for a class. A year of nullopt leaves the field out altogether,
    // which is a different case from a year that does not match. The term is given in its stored
    // form, "1" rather than the "Term 1" of the drop-down.
    void submission(const QString &id, const QString &status, const std::optional<QString> &year, const QString &term,
                    const cloud::ValueList &records, const QString &className = QStringLiteral("JHS 1"))
    {
        cloud::ValueMap data{{f::status, status}, {f::className, className}, {f::term, term}, {f::records, records},
                             {f::createdAt, QDateTime(QDate(2025, 10, 1), QTime(8, 0))}};
        if (year)
            data.insert(f::academicYear, *year);
        put(kCardGrades, id, data);
    }
    // The score is a free value, so a test can store a number, a number as text or an empty text.
    static cloud::ValueMap row(const QString &student, const cloud::Value &score)
    {
        return {{f::studentId, student}, {f::score, score}};
    }
    // Returns the text of one named part of the visible card with this accessible name. With no
    // such card it gives "(none)", so a poll made before the cards exist compares unequal and goes
    // on waiting.
    QString figure(const QString &label, const QString &part = QStringLiteral("kpiValue"))
    {
        // isVisibleTo asks whether the card would show once the screen is shown, so the result
        // does not depend on a real window being up.
        for (QWidget *card : screen_->findChildren<QWidget *>(QStringLiteral("kpiCard")))
            if (card->accessibleName() == label && card->isVisibleTo(screen_.get()))
                return card->findChild<QLabel *>(part)->text();
        return QStringLiteral("(none)");
    }
    // The expected lists in the tests follow this order: students, students with grades, their
    // share, average, batches, attendance records.
    QStringList figures()
    {
        return {figure("Total Students"), figure("With Grades"), figure("With Grades", "kpiCaption"),
                figure("Avg Score"), figure("Grade Batches"), figure("Att. Records")};
    }
    // A hidden label may keep old text, so hidden counts as no notice. The label has to exist, so
    // call this after the tab is open.
    QString notice()
    {
        auto *label = screen_->findChild<QLabel *>(QStringLiteral("reportNotice"));
        return label->isVisibleTo(screen_.get()) ? label->text() : QString();
    }
};

// Around the base submission g1, g2 lacks a year, g3 has another year, g4 another term and g5 is
// still pending, so ignoring one of the filters would change the figures.
TEST_F(ReportCardsTabTest, FiguresFollowClassTermYearAndStatus)
{
    for (const QString &id : {QStringLiteral("j1"), QStringLiteral("j2"), QStringLiteral("j3")})
        addStudent(id, QStringLiteral("Kojo"), id, QStringLiteral("JHS 1"));
    addStudent(QStringLiteral("p1"), QStringLiteral("Efua"), QStringLiteral("Mensah"), QStringLiteral("Primary 4"));
    // The sole Primary 4 pupil is made inactive before the tab opens, and the tab is then expected
    // to start on JHS 1 with a total of 3.
    await(db_->merge(collection(QStringLiteral("students")).doc(QStringLiteral("p1")), {{f::active, false}}));
    submission(QStringLiteral("g1"), QStringLiteral("published"), QStringLiteral("2025/2026"), QStringLiteral("1"),
               {row("j1", 80), row("j2", QStringLiteral(""))});
    // The score 60 is stored as text and still counts. x9 is not among the pupils, so its 100 must
    // affect neither the graded count nor the average; with it the average would be 80.0%.
    submission(QStringLiteral("g2"), QStringLiteral("published"), std::nullopt, QStringLiteral("1"),
               {row("j1", QStringLiteral("60")), row("x9", 100)});
    submission(QStringLiteral("g3"), QStringLiteral("published"), QStringLiteral("2024/2025"), QStringLiteral("1"),
               {row("j3", 90)});
    submission(QStringLiteral("g4"), QStringLiteral("published"), QStringLiteral("2025/2026"), QStringLiteral("2"),
               {row("j3", 50.0)});
    submission(QStringLiteral("g5"), QStringLiteral("pending"), QStringLiteral("2025/2026"), QStringLiteral("1"),
               {row("j3", 70)});
    // Both attendance dates count, giving 2 throughout the test: the second lies in another school
    // year, and the figure does not move with the term or the year.
    for (const QString &date : {QStringLiteral("2025-10-13"), QStringLiteral("2024-05-02")})
        put(records::collection::attendance, date,
            {{f::className, QStringLiteral("JHS 1")}, {f::date, date}, {f::records, cloud::ValueList{}}});
    // For Term 1 of 2025/2026, g1 and g2 make 2 batches. j1 and j2 are graded, 2 of 3 pupils or
    // 67%, and the average is (80 + 60) / 2 = 70.0%.
    open(new ReportCardsTab(academics(), students(), kSchool));

    // An empty score counts the student as graded but stays out of the average.
    ASSERT_TRUE(waitUntil([&] { return figures() == QStringList{"3", "2", "67%", "70.0%", "2", "2"}; }))
        << figures().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(dropDown(QStringLiteral("Class"))->currentText(), QStringLiteral("JHS 1"));
    EXPECT_EQ(dropDown(QStringLiteral("Academic Year"))->currentText(), QStringLiteral("2025/2026"));
    EXPECT_TRUE(notice().isEmpty());
    expectReadableInBothThemes(QStringLiteral("report cards tab"));

    // j3 is the one pupil without published grades in Term 1, since its grade in g5 is pending: 3
    // - 2 = 1.
    choose(QStringLiteral("Status"), QStringLiteral("Missing Grades"));
    EXPECT_EQ(notice(), QStringLiteral("1 student have no published grades for Term 1."));
    // The status stays on Missing Grades while the term changes, so the notice has to follow the
    // term as well. In Term 2 g4 alone counts: j3 has 50, so 1 of 3 is graded and 2 are missing.
    choose(QStringLiteral("Term"), QStringLiteral("Term 2"));
    EXPECT_EQ(figures(), (QStringList{"3", "1", "33%", "50.0%", "1", "2"}));
    EXPECT_EQ(notice(), QStringLiteral("2 students have no published grades for Term 2."));
    choose(QStringLiteral("Status"), QStringLiteral("With Grades"));
    EXPECT_TRUE(notice().isEmpty());
    // With nothing graded the average is shown as a dash instead of a zero, while the share still
    // reads 0%.
    choose(QStringLiteral("Term"), QStringLiteral("Term 3"));
    EXPECT_EQ(figures(), (QStringList{"3", "0", "0%", "—", "0", "2"}));
    EXPECT_EQ(notice(), QStringLiteral("No students have published grades yet for this selection."));

    // A submission without a year counts under every year.
    choose(QStringLiteral("Term"), QStringLiteral("Term 1"));
    choose(QStringLiteral("Academic Year"), QStringLiteral("2024/2025"));
    // g2, without a year, gives j1 60 and g3 gives j3 90, so the average is (60 + 90) / 2 = 75.0%
    // over 2 batches.
    EXPECT_EQ(figures(), (QStringList{"3", "2", "67%", "75.0%", "2", "2"}));

    // The year and the status were both changed above. Reset has to bring them back and with them
    // the opening figures, without the tab being opened again.
    click(button(QStringLiteral("Reset")));
    EXPECT_EQ(dropDown(QStringLiteral("Academic Year"))->currentText(), QStringLiteral("2025/2026"));
    EXPECT_EQ(dropDown(QStringLiteral("Status"))->currentText(), QStringLiteral("All Students"));
    EXPECT_EQ(dropDown(QStringLiteral("Term"))->currentText(), QStringLiteral("Term 1"));
    EXPECT_EQ(figures(), (QStringList{"3", "2", "67%", "70.0%", "2", "2"}));
    EXPECT_FALSE(shows(QStringLiteral("No students found for this class")));
}

// The administrator reaches the cards of every class with published grades:
// the button opens the class report cards page for the class, term and year
// chosen, with the other published classes to pick from.
TEST_F(ReportCardsTabTest, ThePublishedClassesCardsOpenFromTheTab)
{
    addStudent(QStringLiteral("j1"), QStringLiteral("Kojo"), QStringLiteral("Asare"), QStringLiteral("JHS 1"));
    addStudent(QStringLiteral("p1"), QStringLiteral("Efua"), QStringLiteral("Mensah"), QStringLiteral("Primary 4"));
    addStudent(QStringLiteral("b1"), QStringLiteral("Yaw"), QStringLiteral("Darko"), QStringLiteral("Basic 2"));
    submission(QStringLiteral("g1"), QStringLiteral("published"), QStringLiteral("2025/2026"), QStringLiteral("1"),
               {row("j1", 80)});
    submission(QStringLiteral("g2"), QStringLiteral("published"), QStringLiteral("2025/2026"), QStringLiteral("1"),
               {row("p1", 70)}, QStringLiteral("Primary 4"));
    // Basic 2 has a pupil, so it is in the drop-down, but its submission is pending: it must
    // neither enable the button nor appear among the classes handed to the page.
    submission(QStringLiteral("g3"), QStringLiteral("pending"), QStringLiteral("2025/2026"), QStringLiteral("1"),
               {row("b1", 60)}, QStringLiteral("Basic 2"));
    std::optional<ReportCardsTab::ClassCardsRequest> asked;
    // The page builder is set for the class ReportCardsTab, not for one tab. This one records the
    // request and returns a plain label, so the request can be checked without building the real
    // page.
    ReportCardsTab::setClassCardsPage([&](const ReportCardsTab::ClassCardsRequest &request) {
        asked = request;
        return new QLabel(QStringLiteral("cards of ") + request.className);
    });
    // The tab sits in a navigator so that the opened page has somewhere to go: one page before the
    // click, two after it.
    auto *navigator = new PageNavigator;
    auto *tab = new ReportCardsTab(academics(), students(), kSchool);
    navigator->push(tab);
    open(navigator);
    // The three entries come from the three pupils, whatever the state of their grades.
    ASSERT_TRUE(waitUntil([&] { return dropDown(QStringLiteral("Class"))->count() == 3; }));

    // A class without published grades has no cards to open.
    choose(QStringLiteral("Class"), QStringLiteral("Basic 2"));
    EXPECT_FALSE(tab->openCardsButton()->isEnabled());
    choose(QStringLiteral("Class"), QStringLiteral("Primary 4"));
    ASSERT_TRUE(waitUntil([&] { return tab->openCardsButton()->isEnabled(); }));
    click(tab->openCardsButton());
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->schoolId, kSchool);
    EXPECT_EQ(asked->className, QStringLiteral("Primary 4"));
    EXPECT_EQ(asked->classes, (QStringList{"Primary 4", "JHS 1"}));  // in the national order
    // The request carries the stored term, not the text shown in the drop-down.
    EXPECT_EQ(asked->term, QStringLiteral("1"));
    EXPECT_EQ(asked->academicYear, QStringLiteral("2025/2026"));
    EXPECT_EQ(navigator->count(), 2);
    // The builder above refers to the local variable asked, so it is cleared before that variable
    // goes away.
    ReportCardsTab::setClassCardsPage({});
}

// The pupils and the submission all have an empty class name. The drop-down then has nothing
// selected and shows its placeholder, and the figures cover both pupils: a1 is graded with 64, so
// 1 of 2 gives 50% and an average of 64.0%.
TEST_F(ReportCardsTabTest, ASchoolWithoutClassNamesCountsEveryActiveStudent)
{
    addStudent(QStringLiteral("a1"), QStringLiteral("Kojo"), QStringLiteral("Asare"), QString());
    addStudent(QStringLiteral("a2"), QStringLiteral("Afia"), QStringLiteral("Boadu"), QString());
    submission(QStringLiteral("g1"), QStringLiteral("published"), QStringLiteral("2025/2026"), QStringLiteral("1"),
               {row("a1", 64)}, QString());
    open(new ReportCardsTab(academics(), students(), kSchool));
    ASSERT_TRUE(waitUntil([&] { return figures() == QStringList{"2", "1", "50%", "64.0%", "1", "0"}; }))
        << figures().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(dropDown(QStringLiteral("Class"))->currentIndex(), -1);
    EXPECT_EQ(dropDown(QStringLiteral("Class"))->placeholderText(), QStringLiteral("All Classes"));
}

TEST_F(ReportCardsTabTest, AChosenClassThatLeavesTheListIsNoLongerApplied)
{
    addStudent(QStringLiteral("b1"), QStringLiteral("Kojo"), QStringLiteral("Asare"), QStringLiteral("Basic 3"));
    addStudent(QStringLiteral("j1"), QStringLiteral("Afia"), QStringLiteral("Boadu"), QStringLiteral("JHS 1"));
    addStudent(QStringLiteral("j2"), QStringLiteral("Yaw"), QStringLiteral("Boadu"), QStringLiteral("JHS 1"));
    open(new ReportCardsTab(academics(), students(), kSchool));
    ASSERT_TRUE(waitUntil([&] { return dropDown(QStringLiteral("Class"))->count() == 2; }));
    choose(QStringLiteral("Class"), QStringLiteral("JHS 1"));
    ASSERT_TRUE(waitUntil([&] { return figure("Total Students") == QStringLiteral("2"); }));

    // The last pupils of the chosen class move on: the figures follow what the
    // drop-down shows, never a class it no longer lists.
    for (const QString &id : {QStringLiteral("j1"), QStringLiteral("j2")})
        await(db_->merge(collection(QStringLiteral("students")).doc(id), {{f::className, QStringLiteral("JHS 2")}}));
    // Waits until the drop-down has a selection again and no longer lists JHS 1; checking one
    // alone could catch it in the middle of an update.
    ASSERT_TRUE(waitUntil([&] { return !dropDown(QStringLiteral("Class"))->currentText().isEmpty()
                                       && dropDown(QStringLiteral("Class"))->findText(QStringLiteral("JHS 1")) < 0; }))
        << dropDown(QStringLiteral("Class"))->currentText().toStdString();
    const QString shown = dropDown(QStringLiteral("Class"))->currentText();
    // The test leaves open which remaining class gets selected: JHS 2 now has the 2 moved pupils,
    // Basic 3 still has 1. What matters is that the total agrees with the class shown.
    const QString expectedCount = shown == QStringLiteral("JHS 2") ? QStringLiteral("2") : QStringLiteral("1");
    EXPECT_TRUE(waitUntil([&] { return figure("Total Students") == expectedCount; }))
        << shown.toStdString() << ": " << figure("Total Students").toStdString();
}

}  // namespace
}  // namespace lorvane::test
