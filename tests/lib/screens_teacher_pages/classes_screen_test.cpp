// The class cards, their enrolment figures and the roster sheet with its print.

#include "lib/screens/teacher/pages/roster_sheet.h"
#include "lib/screens/teacher/pages/teacher_classes_screen.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/empty_state_widget.h"
#include "teacher_fixture.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// Drives the teacher's class list through the fixture's in-memory window and checks what a user
// would read and click. Each test signs a teacher in, stores a profile and any students, and then
// builds the screen over the container's student service. Cards and figures arrive asynchronously,
// so the tests wait for a known enrolment text or empty state before reading anything else. The
// roster test goes on from a card to its sheet, to the printed PDF and back to a second card.
class ClassesScreenTest : public TeacherFixture {};

// Cards share one object name, so the accessible name tells them apart. Returns null until the
// card exists, which is why the first wait in a test checks the pointer before reading texts from
// it.
QWidget *cardOf(QWidget *screen, const QString &className)
{
    for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("classCard")))
        if (card->accessibleName() == className)
            return card;
    return nullptr;
}

TEST_F(ClassesScreenTest, WithoutAssignedClassesSaysSo)
{
    const QString uid = signInTeacher();
    // The single class entry is the number 4, not text, so the list counts as empty and the empty
    // state appears instead of a card.
    addProfile(uid, {qint64(4)});  // only text entries count
    // The window's page stack owns it.
    auto &screen = *new TeacherClassesScreen(container_->students());
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return screen.findChild<EmptyStateWidget *>(QStringLiteral("noClasses")); }));
    EXPECT_EQ(screen.findChild<EmptyStateWidget *>(QStringLiteral("noClasses"))->title(),
              QStringLiteral("No Classes Assigned"));
}

TEST_F(ClassesScreenTest, CardsCountStudentsBoysAndGirls)
{
    const QString uid = signInTeacher();
    // Four entries are stored but the number 7 is skipped, which leaves the three classes that the
    // count line and the card order expect below.
    addProfile(uid, {QStringLiteral("JHS 1"), QStringLiteral("Basic 4"), qint64(7), QStringLiteral("KG 2")},
               {QStringLiteral("Maths"), QStringLiteral("Science")});
    // Only exact "male" and "female", in any case, count; everyone is enrolled.
    const char *genders[] = {"Male", "FEMALE", "M", "F", "male "};
    // The counter gives the five pupils distinct first names, Pupil0 to Pupil4, while they share a
    // surname and class.
    int i = 0;
    for (const char *g : genders)
        addStudent(QStringLiteral("Pupil%1").arg(i++), QStringLiteral("Owusu"), QStringLiteral("JHS 1"),
                   {{QStringLiteral("gender"), QString::fromLatin1(g)}});
    addStudent(QStringLiteral("Esi"), QStringLiteral("Darko"), QStringLiteral("Basic 4"));
    // An inactive student is left out of the enrolment, so Basic 4 shows 1 and not 2.
    addStudent(QStringLiteral("Gone"), QStringLiteral("Away"), QStringLiteral("Basic 4"),
               {{QStringLiteral("active"), false}});

    // The window's page stack owns it.
    auto &screen = *new TeacherClassesScreen(container_->students());
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return cardOf(&screen, "JHS 1") && texts(cardOf(&screen, "JHS 1"), "enrolled") ==
                                                                        QStringList{"5 students enrolled"}; }));
    EXPECT_EQ(texts(&screen, "classCount"), QStringList{"3 Classes Assigned"});
    QStringList cards;
    for (QWidget *card : screen.findChildren<QWidget *>(QStringLiteral("classCard")))
        cards << card->accessibleName();
    EXPECT_EQ(cards, (QStringList{"JHS 1", "Basic 4", "KG 2"}));  // stored order
    // The search starts at the subject row, so pills elsewhere on the screen cannot slip into the
    // list.
    QStringList pills;
    for (QWidget *p : named(&screen, "subjectPills")->findChildren<QWidget *>(QStringLiteral("pill")))
        pills << p->accessibleName();
    EXPECT_EQ(pills, (QStringList{"Maths", "Science"}));

    QWidget *jhs = cardOf(&screen, "JHS 1");
    const QStringList genderTexts = [&] {
        QStringList all;
        for (QLabel *l : named(jhs, "genders")->findChildren<QLabel *>())
            all << l->text();
        return all;
    }();
    // Of the five values, "Male" and "FEMALE" match once case is ignored; "M", "F" and "male "
    // with its trailing space do not. The two figures therefore add up to 2 while the enrolment
    // stays at 5.
    EXPECT_EQ(genderTexts, (QStringList{"1 boys", "1 girls"}));

    // The wait above covered the JHS 1 card alone, so this card's figure gets its own wait.
    ASSERT_TRUE(waitUntil([&] { return texts(cardOf(&screen, "Basic 4"), "enrolled") ==
                                       QStringList{"1 students enrolled"}; }));
    EXPECT_EQ(texts(cardOf(&screen, "KG 2"), "enrolled"), QStringList{"0 students enrolled"});
    // With nobody enrolled the gender row is hidden, though the widget still exists and can be
    // found by name.
    EXPECT_FALSE(named(cardOf(&screen, "KG 2"), "genders")->isVisibleTo(&screen));
}

TEST_F(ClassesScreenTest, RosterSheetListsAndPrintsTheClass)
{
    const QString uid = signInTeacher();
    addProfile(uid, {QStringLiteral("JHS 1"), QStringLiteral("KG 2")});
    addStudent(QStringLiteral("Kofi"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"),
               {{QStringLiteral("gender"), QStringLiteral("male")},
                {QStringLiteral("admissionNumber"), QStringLiteral("ADM-7")}});
    // Ama has no gender and an empty admission number, so her detail line shrinks to a bare dash.
    addStudent(QStringLiteral("Ama"), QStringLiteral("Boateng"), QStringLiteral("JHS 1"),
               {{QStringLiteral("admissionNumber"), QString()}});
    // The fixed clock makes the printed date predictable: 5 March 2026 becomes "05 March 2026".
    setNow(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));

    // The window's page stack owns it.
    auto &screen = *new TeacherClassesScreen(container_->students());
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return cardOf(&screen, "JHS 1") && texts(cardOf(&screen, "JHS 1"), "enrolled") ==
                                                                        QStringList{"2 students enrolled"}; }));
    QTest::mouseClick(named<QPushButton>(cardOf(&screen, "JHS 1"), "rosterButton"), Qt::LeftButton);
    auto *sheet = window.window.findChild<teacher::RosterSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(texts(sheet, "rosterTitle"), QStringList{"JHS 1 Roster"});
    // By last name; the admission part only where one is stored.
    EXPECT_EQ(texts(sheet, "rosterDetail"), (QStringList{"—", "Male · Adm: ADM-7"}));
    ASSERT_TRUE(sheet->printButton()->isEnabled());
    QTest::mouseClick(sheet->printButton(), Qt::LeftButton);
    EXPECT_EQ(printJob_, QStringLiteral("Document"));
    const PdfInfo pdf = readPdf(printed_);
    EXPECT_NEAR(pdf.pageSizePoints.height(), 841.89, 1);  // A4 whatever the dialog offered
    EXPECT_TRUE(pdf.text().contains("JHS 1 — Student List"));
    EXPECT_TRUE(pdf.text().contains("Date printed: 05 March 2026"));
    // Boateng sorts before Mensah and so gets number 1; the surname is printed in capitals and the
    // dash stands for the gender that was not stored.
    EXPECT_TRUE(pdf.text().contains("1 BOATENG, Ama —"));
    ASSERT_TRUE(waitUntil([&] { return sheet->printButton()->isEnabled(); }));

    // Students added while the sheet is open wait for the next opening.
    addStudent(QStringLiteral("Yaw"), QStringLiteral("Asante"), QStringLiteral("JHS 1"));
    // Gives a live update the chance to reach the sheet; without it the row count could pass
    // simply because nothing had been delivered yet.
    processEvents();
    EXPECT_EQ(sheet->findChildren<QWidget *>(QStringLiteral("rosterRow")).size(), 2);
    window.window.findChild<BottomSheet *>()->dismiss();

    // The dismissed sheet does not vanish at once. Without this wait the next lookup by type could
    // return the JHS 1 sheet instead of the new one.
    ASSERT_TRUE(waitUntil([&] { return !window.window.findChild<teacher::RosterSheet *>(); }));
    QTest::mouseClick(named<QPushButton>(cardOf(&screen, "KG 2"), "rosterButton"), Qt::LeftButton);
    auto *empty = window.window.findChild<teacher::RosterSheet *>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(texts(empty, "rosterEmpty"), QStringList{"No active students in KG 2."});
    // An empty roster offers nothing to print, so the button stays disabled.
    EXPECT_FALSE(empty->printButton()->isEnabled());
}

}  // namespace
}  // namespace lorvane::test
