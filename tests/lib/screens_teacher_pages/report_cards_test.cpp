// The report cards page: averages, ranks, the term's attendance and the
// report card read back from its PDF.

#include "lib/screens/shared/document_preview_page.h"
#include "lib/screens/teacher/pages/teacher_report_cards_screen.h"
#include "teacher_fixture.h"

#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// Drives the report cards page over seeded pupils, submissions and registers, and checks both what
// it lists and what it prints. Each test seeds the store, opens the page with openCards(), and
// waits until lines(), a text summary of the visible entries, shows the expected state. It then
// clicks a pupil's button or the whole-class button. The fixture's preview factory keeps the
// resulting PDF in previewed_, and the tests read its text back.
class ReportCardsTest : public TeacherFixture {
protected:
    // The page as the portal opens it, with the container's services.
    TeacherReportCardsScreen &openCards(const QStringList &classes, const QString &className, const QString &term,
                                        const QString &year = QStringLiteral("2025/2026"))
    {
        // The page comes from a bare new and is returned by reference; each test puts it into a
        // TestWindow straight away.
        return *new TeacherReportCardsScreen(container_->academics(), container_->schoolSettings(), kSchool, classes,
                                             className, term, year);
    }
    // Joins position, name, average and pill of each visible entry, and adds [card] if its button
    // can be pressed, as in "2 BOATENG, Kwame 74% Ready [card]". Comparing whole lines checks
    // order and content together.
    QStringList lines(QWidget *screen)
    {
        QStringList found;
        for (QWidget *line : screen->findChildren<QWidget *>(QStringLiteral("entry"))) {
            // Hidden entries still are children of the page, so findChildren returns them and they
            // must be skipped here.
            if (!line->isVisibleTo(screen))
                continue;
            auto *button = line->findChild<QToolButton *>("reportCardButton");
            QString pillText;
            // The pill is read by its accessible name; an entry without one leaves the text empty.
            for (QWidget *p : line->findChildren<QWidget *>("readyPill"))
                pillText = p->accessibleName();
            found << texts(line, "position").join("") + " " + texts(line, "studentName").join("") + " " +
                         texts(line, "average").join("") + " " + pillText + (button->isEnabled() ? " [card]" : "");
        }
        return found;
    }
    // Counts visible entries just as lines() does, so an index into that list finds the same
    // pupil's button. The entries must have been waited for, since at() needs an index in range.
    QToolButton *cardButton(QWidget *screen, int index)
    {
        QList<QWidget *> shown;
        for (QWidget *line : screen->findChildren<QWidget *>(QStringLiteral("entry")))
            if (line->isVisibleTo(screen))
                shown << line;
        return shown.at(index)->findChild<QToolButton *>();
    }
};

TEST_F(ReportCardsTest, RanksAveragesAndPrintsTheTermsAttendance)
{
    signInTeacher();
    await(db_->set(cloud::DocumentPath({"schools", kSchool}), {{"name", "Accra Model Basic"}}));
    const QString kwame = addStudent("Kwame", "Boateng", "Basic 5", {{"gender", QStringLiteral("male")}});
    const QString efua = addStudent("Efua", "Amoah", "Basic 5");
    const QString kojo = addStudent("Kojo", "Nkansah", "Basic 5");
    const QDateTime t0(QDate(2025, 11, 1), QTime(8, 0));
    // Replaced by the Maths submission two days later. If its score of 10 counted, this pupil's
    // average would be (10 + 80) / 2 = 45.
    publish("Basic 5", "Maths", "1", {{kwame, QStringLiteral("70"), QStringLiteral("65"), QStringLiteral("10")}}, t0);
    // With English at 80 the first pupil averages (67.5 + 80) / 2 = 73.75 and the second (80 + 80)
    // / 2 = 80, which puts the second pupil first.
    publish("Basic 5", "Maths", "1",
            {{kwame, QStringLiteral("70"), QStringLiteral("65"), QStringLiteral("67.5")},
             {efua, QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80")}},
            t0.addDays(2));
    // Without a year it counts for whichever year is chosen.
    publish("Basic 5", "English", "1",
            {{kwame, QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80")},
             {efua, QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80")}},
            t0.addDays(1), std::nullopt);
    // Twenty days of the first term, and days of the second that do not count.
    QDate day(2025, 9, 8);
    // Twenty days in a row give 15 present, 3 late and 2 absent. The card is expected to say 15 /
    // 20, so a late day counts towards the total but not as a day present.
    for (int i = 0; i < 20; ++i, day = day.addDays(1)) {
        const QString mark = i < 15 ? "present" : i < 18 ? "late" : "absent";
        addRegister("Basic 5", day.toString("yyyy-MM-dd"), {{kwame, mark}});
    }
    // Were these five January absences counted, the card would say 15 / 25 days, or 60.0%.
    for (int i = 0; i < 5; ++i)
        addRegister("Basic 5", QDate(2026, 1, 12 + i).toString("yyyy-MM-dd"), {{kwame, "absent"}});
    // The id joins the pupil's id, the year and the term. The year has a hyphen in place of its
    // slash, because a slash separates the parts of a document path.
    await(db_->set(cloud::DocumentPath({"schools", kSchool, "reportCardMeta", kwame + "_2025-2026_T1"}),
                   {{"studentId", kwame}, {"conduct", "Respectful and calm."}, {"headTeacherRemarks", "Keep it up."}}));

    // The chosen class is not among the classes: the first is shown.
    auto &screen = openCards({"Basic 5", "Basic 6"}, "JHS 3", "1");
    TestWindow window(&screen);
    EXPECT_EQ(screen.effectiveClass(), "Basic 5");
    // The page rounds 73.75 to 74%, while the card keeps one decimal. The pupil without results
    // still gets a position, after the others, but no button that works.
    const QStringList expected = {"1 AMOAH, Efua 80% Ready [card]", "2 BOATENG, Kwame 74% Ready [card]",
                                  "3 NKANSAH, Kojo — No grades"};
    // Submissions may arrive one after another and shift the averages, so the test waits for the
    // whole expected list and not for the first entry.
    ASSERT_TRUE(waitUntil([&] { return lines(&screen) == expected; })) << lines(&screen).join(" | ").toStdString();

    // Index 1 is the second in rank, the pupil with the replaced submission, the registers and the
    // remarks.
    QTest::mouseClick(cardButton(&screen, 1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.window.findChild<DocumentPreviewPage *>() && !previewed_.isEmpty(); }));
    // Saved under the pupil's own name, so a class saved in turn overwrites nothing.
    EXPECT_EQ(previewOptions_.jobName, "Report Card");
    // The slash of the year turns into an underscore, since a file name cannot hold one.
    EXPECT_EQ(previewOptions_.fileName, "Report Card - Kwame Boateng - Basic 5 - Term 1 - 2025_2026.pdf");
    const QString card = readPdf(previewed_).text();
    EXPECT_TRUE(card.contains("PUPIL'S TERMINAL PROGRESS REPORT CARD"));
    EXPECT_TRUE(card.contains("Accra Model Basic"));
    // The unrounded average is 73.75, shown here with one decimal.
    EXPECT_TRUE(card.contains("73.8%")) << card.toStdString();
    // The pupil without results counts in the size of the class.
    EXPECT_TRUE(card.contains("2 of 3"));
    EXPECT_TRUE(card.contains("15 / 20 days (75.0%)"));
    EXPECT_TRUE(card.contains("First Term"));
    EXPECT_TRUE(card.contains("Respectful and calm."));
    EXPECT_TRUE(card.contains("Keep it up."));
    EXPECT_TRUE(card.contains("SBA (50%)"));  // upper primary without stored weights
    EXPECT_FALSE(card.contains("10.0"));      // the replaced Maths submission
}

TEST_F(ReportCardsTest, StoredWeightsAndEmptyChoices)
{
    signInTeacher();
    const QString adjoa = addStudent("Adjoa", "Sarpong", "JHS 1");
    // The score is 50 at 60% plus 70 at 40%, 30 + 28 = 58, which are the weights looked for in the
    // card's headings below.
    publish("JHS 1", "Science", "2", {{adjoa, QStringLiteral("50"), QStringLiteral("70"), QStringLiteral("58")}},
            QDateTime(QDate(2026, 2, 1), QTime(8, 0)));

    // Opened on term 1 although the only result is for term 2, so the page has to start without
    // grades.
    auto &screen = openCards({"JHS 1"}, "JHS 1", "1");
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return lines(&screen) == QStringList{"1 SARPONG, Adjoa — No grades"}; }));
    // The second drop-down on the page is the one for the term; the index relies on the order in
    // which the page creates them.
    chooseEntry(screen.findChildren<QComboBox *>().at(1), "Term 2");
    ASSERT_TRUE(waitUntil([&] { return lines(&screen) == QStringList{"1 SARPONG, Adjoa 58% Ready [card]"}; }));
    QTest::mouseClick(cardButton(&screen, 0), Qt::LeftButton);
    // Nothing was previewed earlier in this test, so any bytes here come from this click.
    ASSERT_TRUE(waitUntil([&] { return !previewed_.isEmpty(); }));
    const QString card = readPdf(previewed_).text();
    EXPECT_TRUE(card.contains("SBA (60%)")) << card.toStdString();
    EXPECT_TRUE(card.contains("Exam (40%)"));
    EXPECT_TRUE(card.contains("Second Term"));

    // With no classes there is nothing to fall back on, so the class asked for is not used either
    // and the effective class is empty. The notice must be there at once, without waiting for
    // data.
    auto &none = openCards({}, "JHS 1", "1");
    TestWindow empty(&none);
    EXPECT_EQ(none.effectiveClass(), QString());
    ASSERT_TRUE(none.findChild<QWidget *>("noStudents"));
}

TEST_F(ReportCardsTest, PupilsOfOneNameHaveButtonsToldApartByAdmissionNumber)
{
    signInTeacher();
    const QString first = addStudent("Kofi", "Mensah", "JHS 1", {{"admissionNumber", QStringLiteral("J1-004")}});
    const QString second = addStudent("Kofi", "Mensah", "JHS 1", {{"admissionNumber", QStringLiteral("J1-017")}});
    // This pupil has no admission number, so the button's name is expected to end after the
    // pupil's name.
    const QString third = addStudent("Ama", "Owusu", "JHS 1");
    publish("JHS 1", "Science", "1",
            {{first, QStringLiteral("50"), QStringLiteral("70"), QStringLiteral("60")},
             {second, QStringLiteral("40"), QStringLiteral("60"), QStringLiteral("50")},
             {third, QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80")}},
            QDateTime(QDate(2025, 11, 1), QTime(8, 0)));
    auto &screen = openCards({"JHS 1"}, "JHS 1", "1");
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return lines(&screen).size() == 3; }));
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << cardButton(&screen, i)->accessibleName();
    // Sorted because the buttons come in rank order, where the pupil with 80 would be first; this
    // test is about the names alone.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Report Card for MENSAH, Kofi (Adm: J1-004)",
                                  "Report Card for MENSAH, Kofi (Adm: J1-017)", "Report Card for OWUSU, Ama"}));
}

TEST_F(ReportCardsTest, TheWholeClassPrintsAsOneDocumentInRankOrder)
{
    signInTeacher();
    const QString kwame = addStudent("Kwame", "Boateng", "Basic 5");
    const QString efua = addStudent("Efua", "Amoah", "Basic 5");
    // Has no results, so this pupil is to count in "of 3" but get no sheet.
    addStudent("Kojo", "Nkansah", "Basic 5");
    publish("Basic 5", "Maths", "1",
            {{kwame, QStringLiteral("70"), QStringLiteral("65"), QStringLiteral("67.5")},
             {efua, QStringLiteral("80"), QStringLiteral("80"), QStringLiteral("80")}},
            QDateTime(QDate(2025, 11, 1), QTime(8, 0)));
    // The two pupils' remarks differ, so a card printed with the other pupil's remarks would show.
    await(db_->set(cloud::DocumentPath({"schools", kSchool, "reportCardMeta", kwame + "_2025-2026_T1"}),
                   {{"studentId", kwame}, {"headTeacherRemarks", "Kwame must read more."}}));
    await(db_->set(cloud::DocumentPath({"schools", kSchool, "reportCardMeta", efua + "_2025-2026_T1"}),
                   {{"studentId", efua}, {"headTeacherRemarks", "Efua leads by example."}}));

    auto &screen = openCards({"Basic 5"}, "Basic 5", "1");
    TestWindow window(&screen);
    // Three entries can be listed before any grades are in, so the first must also be ready; a
    // click made earlier could find no results to print.
    ASSERT_TRUE(waitUntil([&] { return lines(&screen).size() == 3 && lines(&screen).first().contains("Ready"); }));
    auto *whole = screen.findChild<QPushButton *>("wholeClassPdf");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->text(), "Whole Class (PDF)");
    QTest::mouseClick(whole, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !previewed_.isEmpty(); }));
    EXPECT_EQ(previewOptions_.fileName, "Report Cards - Basic 5 - Term 1 - 2025_2026.pdf");
    // The button must be usable again once the document has been handed over.
    EXPECT_TRUE(whole->isEnabled());

    // One card per pupil with results, each from its own sheet, best first,
    // each with its own pupil's remarks.
    const PdfInfo pdf = readPdf(previewed_);
    // An ASSERT, because the checks below index the first two pages.
    ASSERT_EQ(pdf.pages, 2);
    EXPECT_EQ(pdf.text().count("PUPIL'S TERMINAL PROGRESS REPORT CARD"), 2);
    EXPECT_TRUE(pdf.pageTexts[0].contains("AMOAH, Efua")) << pdf.pageTexts[0].toStdString();
    EXPECT_TRUE(pdf.pageTexts[0].contains("1 of 3"));
    EXPECT_TRUE(pdf.pageTexts[0].contains("Efua leads by example."));
    EXPECT_TRUE(pdf.pageTexts[1].contains("BOATENG, Kwame"));
    EXPECT_TRUE(pdf.pageTexts[1].contains("2 of 3"));
    EXPECT_TRUE(pdf.pageTexts[1].contains("Kwame must read more."));
    EXPECT_FALSE(pdf.text().contains("NKANSAH"));
}

TEST_F(ReportCardsTest, AClassWithoutResultsIsRefusedAtTheButton)
{
    signInTeacher();
    addStudent("Kojo", "Nkansah", "Basic 6");
    auto &screen = openCards({"Basic 6"}, "Basic 6", "2");
    TestWindow window(&screen);
    ASSERT_TRUE(waitUntil([&] { return lines(&screen) == QStringList{"1 NKANSAH, Kojo — No grades"}; }));
    auto *whole = screen.findChild<QPushButton *>("wholeClassPdf");
    QTest::mouseClick(whole, Qt::LeftButton);
    // Checked right after the click without a wait, so the refusal has to be made within the click
    // itself. The reason is read from the button's accessible description.
    EXPECT_EQ(whole->accessibleDescription(), "No pupil of Basic 6 has published grades for Term 2 2025/2026.");
    // The focus stays on the button that carries the reason.
    EXPECT_TRUE(whole->hasFocus());
    EXPECT_TRUE(previewed_.isEmpty());
}

}  // namespace
}  // namespace lorvane::test
