// The pupil's terminal report card, read back.

#include "document_readers.h"

#include <QFile>
#include <QSet>

using namespace lorvane;
using namespace lorvane::test;

namespace {

// The two empty strings leave fields of the letterhead blank; the rest shows on the card, the name
// as the first text of page one and the motto in the italic face that the font test expects.
SchoolLetterhead school()
{
    return SchoolLetterhead{QStringLiteral("Akwaaba Academy"), QStringLiteral("P.O. Box 12, Kumasi"),
                            QStringLiteral("0241234567"), QString(), QStringLiteral("Knowledge is light"), QString()};
}

// Read back as "MENSAH, Ama Serwaa": the last name goes first and in capitals, and the other names
// follow the first. The continuation line in kContinued spells out this same pupil, so a change
// here must be made there too.
FirestoreDoc pupil()
{
    return doc(QStringLiteral("st1"), {{"firstName", "Ama"}, {"lastName", "Mensah"}, {"otherNames", "Serwaa"},
                                        {"gender", "Female"}, {"admissionNo", "AKW-0042"}});
}

// Three competencies have a rating and the one printed as "Communication & Collaboration" has
// none, so a card with these details also shows how a missing rating prints: as a dash beside the
// rated ones.
FirestoreDoc evaluated()
{
    return doc(QStringLiteral("meta"),
               {{"competencies", cloud::ValueMap{{"ctps", "EE"}, {"ci", "ME"}, {"dl", "DV"}}},
                {"conduct", "Very good"}, {"attitude", "Hardworking"}, {"interest", "Music"},
                {"formTeacherRemarks", "Ama is a diligent pupil who helps her classmates."},
                {"headTeacherRemarks", "Keep it up."}});
}

// A null raw score leaves its key out of the map altogether instead of storing a null, so a row
// can stand for a subject with nothing but a total. The remarks are the same "Good" in each row,
// which lets a test notice if they are ever printed.
cloud::ValueMap row(const char *subject, cloud::Value sba, cloud::Value exam, cloud::Value score, const char *grade)
{
    cloud::ValueMap map{{"subject", subject}, {"score", score}, {"grade", grade}, {"remarks", "Good"}};
    if (!sba.isNull())
        map.insert(QStringLiteral("rawSba"), sba);
    if (!exam.isNull())
        map.insert(QStringLiteral("rawExam"), exam);
    return map;
}

// The inputs of one card, with defaults that make a complete JHS 2 card apart from its rows. A
// test changes just the fields it is about and then calls build(), so a changed default alters the
// expected text of several tests.
struct Card {
    QString academicYear = QStringLiteral("2025/2026");
    // Present over total gives the printed share: 57 of 60 days reads back as 95.0%.
    std::optional<cloud::ValueMap> attendance = cloud::ValueMap{{"total", 60}, {"present", 57}};
    // Lies between two values of one decimal, so the card has to round it; it is expected as
    // 72.5%.
    std::optional<double> average = 72.45;
    QString className = QStringLiteral("JHS 2");
    int position = 4;
    int size = 30;
    // A whole percentage, paired with sbaWeight: a raw exam score of 64 counts as 64 × 40 / 100 =
    // 25.6.
    std::optional<int> examWeight = 40;
    QList<cloud::ValueMap> rows;
    std::optional<FirestoreDoc> details = evaluated();
    std::optional<int> sbaWeight = 60;
    QString term = QStringLiteral("1");
    FirestoreDoc student = pupil();

    // The arguments go by position, and position, size and the weights are all whole numbers, so
    // swapping two of them would still compile. The letterhead comes from school() and is not a
    // field, so cards built here share it.
    QFuture<QByteArray> build() const
    {
        return DocumentExport::reportCardPdf(academicYear, attendance, average, className, position, size, examWeight,
                                             rows, details, sbaWeight, school(), student, term);
    }
};

// Keeps the order of texts that must follow one another on the page.
void expectCardInOrder(const QString &text, const QStringList &parts)
{
    // Where the next search starts. It moves past each text found, so a part listed twice has to
    // be on the page twice.
    qsizetype from = 0;
    for (const QString &part : parts) {
        const qsizetype found = text.indexOf(part, from);
        // Stops at the first missing part, because a result of -1 would put the next search at a
        // meaningless place. A fatal assertion in a helper leaves only the helper: the calling
        // test goes on with its next check.
        ASSERT_GE(found, 0) << "missing or out of order: " << part.toStdString() << "\nin: " << text.toStdString();
        from = found + part.size();
    }
}

}  // namespace

class ReportCardTest : public DocumentTest {};

// Checks the full card row by row. A table row reads back as its cells joined by single spaces, so
// one expected string covers a whole row together with the order of its columns.
TEST_F(ReportCardTest, DetailedCardOfAJhsPupil)
{
    Card card;
    // The raw scores come both as text and as numbers, and both must be read. Mathematics gives 75
    // × 60% = 45.0 and 64 × 40% = 25.6; English Language gives 88 × 60% = 52.8 and 91.5 × 40% =
    // 36.6. Science has a raw score and a total that are not numbers, and an empty grade.
    card.rows = {row("Mathematics", "75", "64", "70.6", "3"), row("English Language", 88, 91.5, 89.4, "2"),
                 row("Science", "abc", "50", "x", "")};
    const PdfInfo info = readPdf(finished(card.build(), QStringLiteral("report-card")));
    const QString text = info.text();
    for (const char *expected : {
             "PUPIL'S TERMINAL PROGRESS REPORT CARD",
             "Name MENSAH, Ama Serwaa Gender Female",
             "Class JHS 2 Admission No AKW-0042",
             "Academic Year 2025/2026 Term First Term",
             "Term Average 72.5% Class Position 4 of 30",
             "Attendance 57 / 60 days (95.0%) Grading Scale JHS — Numeric Scale (BECE-aligned)",
             "Subject SBA Raw Exam Raw SBA (60%) Exam (40%) Total Grade Descriptor",
             "Mathematics 75 64 45.0 25.6 70.6 3 Good",
             "English Language 88 91.5 52.8 36.6 89.4 2 Very Good",
             // An unreadable raw score and score; no grade is not a fail.
             "Science — 50 — 20.0 0.0 — —",
             "Conduct Attitude Interest", "Very good Hardworking Music",
             "Critical Thinking & Problem Solving EE", "Creativity & Innovation ME",
             "Communication & Collaboration —", "Digital Literacy DV",
             "EE = Exceeds Expectation · ME = Meets Expectation · DV = Developing · EM = Emerging",
             "Class/Form Teacher's Remarks", "Ama is a diligent pupil who helps her classmates.",
             "Head Teacher's Remarks", "Keep it up.",
             "Class/Form Teacher's Signature", "Head Teacher's Signature & Stamp",
             "Grading Scale (JHS — Numeric Scale (BECE-aligned))", "Grade Descriptor Score Range",
             "1 Excellent 90–100", "9 Fail 0–39",
         }) {
        // Looks for each text anywhere in the card, so the order of the sections is not checked
        // here. The conversion from UTF-8 matters because the texts hold dashes and middle dots.
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    }
    // Mathematics has grade 3, whose descriptor is "Good", and its remarks are "Good" as well. If
    // the card printed the remarks after the descriptor, the word would stand twice in a row.
    EXPECT_FALSE(text.contains(QStringLiteral("Good Good")));  // remarks are not printed
}

// Covers weighted parts that fall exactly halfway between two printed decimals, which equal
// weights of 50 bring about for raw scores ending in .5.
TEST_F(ReportCardTest, WeightedPartsAddUpToTheTotal)
{
    Card card;
    card.sbaWeight = 50;
    card.examWeight = 50;
    card.className = QStringLiteral("Basic 6");
    // Halves are expected to round up: 56.5 × 50% = 28.25 prints as 28.3, and 72.5 and 60.5 give
    // 36.25 and 30.25, printed as 36.3 and 30.3. The total is the score handed in, so Science
    // shows 66.5 although its two rounded parts come to 66.6.
    card.rows = {row("Mathematics", "56.5", "34", "45.3", "F"), row("Science", "72.5", "60.5", "66.5", "C")};
    const QString text = readPdf(finished(card.build(), QStringLiteral("report-card"))).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Mathematics 56.5 34 28.3 17.0 45.3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Science 72.5 60.5 36.3 30.3 66.5"))) << text.toStdString();
}

TEST_F(ReportCardTest, MissingInputsPrintDashes)
{
    // Each card is made by a lambda called on the spot, so it starts from the full defaults and
    // blanks out only what its case is about.
    const struct {
        const char *look;
        Card card;
        QStringList expected;
    } cases[] = {
        {"report-card-empty",
         [] {
             Card c;
             c.attendance = std::nullopt;
             c.average = std::nullopt;
             // With no class size the position prints as a dash, even though the card still holds
             // position 4.
             c.size = 0;
             c.details = std::nullopt;
             c.sbaWeight = c.examWeight = std::nullopt;
             // A term outside the named ones is shown by its number, as "Term 4", whereas "1" and
             // "3" read "First Term" and "Third Term".
             c.term = QStringLiteral("4");
             c.className = QStringLiteral("Primary 5");
             return c;
         }(),
         {QStringLiteral("Term Average — Class Position —"), QStringLiteral("Academic Year 2025/2026 Term Term 4"),
          QStringLiteral("Attendance — Grading Scale Upper Primary (P4–P6) — Letter Bands"),
          QStringLiteral("Subject Total Grade Descriptor"), QStringLiteral("— — — No grades recorded"),
          QStringLiteral("Conduct Attitude Interest — — —"), QStringLiteral("Digital Literacy —"),
          QStringLiteral("Class/Form Teacher's Remarks —"), QStringLiteral("Head Teacher's Remarks —"),
          QStringLiteral("F Fail 0–49")}},
        {"report-card-no-weights",
         [] {
             Card c;
             // Without weights the headings fall back to 50% each, but the weighted cells stay
             // dashes: Literacy keeps its raw 80 and 90 and its total of 85.0, and no parts are
             // worked out from the assumed halves.
             c.sbaWeight = c.examWeight = std::nullopt;
             // A record of zero school days has no percentage to show, so it prints the same dash
             // as a card with no attendance record.
             c.attendance = cloud::ValueMap{{"total", 0}, {"present", 0}};
             // First in a class of one is not shown as a position: the card prints a dash, as it
             // does for a size of 0.
             c.size = 1;
             c.position = 1;
             c.term = QStringLiteral("3");
             c.className = QStringLiteral("KG 1");
             // Numeracy has no raw scores, but Literacy does, so the table keeps its detailed
             // columns and fills Numeracy's with dashes. On this scale the grade is itself a word
             // and equals its descriptor, which is why "Good" and "Satisfactory" are expected
             // twice.
             c.rows = {row("Literacy", "80", "90", "85", "Good"), row("Numeracy", nullptr, nullptr, 60, "Satisfactory")};
             return c;
         }(),
         {QStringLiteral("Term Average 72.5% Class Position —"), QStringLiteral("Term Third Term"), QStringLiteral("Attendance —"),
          QStringLiteral("SBA (50%) Exam (50%)"), QStringLiteral("Literacy 80 90 — — 85.0 Good Good"),
          QStringLiteral("Numeracy — — — — 60.0 Satisfactory Satisfactory"),
          QStringLiteral("Pre-School / KG — Descriptive"), QStringLiteral("Needs Improvement Needs Improvement 0–54")}},
    };
    for (const auto &c : cases) {
        const QString text = readPdf(finished(c.card.build(), QString::fromUtf8(c.look))).text();
        for (const QString &expected : c.expected)
            EXPECT_TRUE(text.contains(expected)) << c.look << ": " << expected.toStdString() << "\n" << text.toStdString();
    }
}

namespace {

// Rows of the subjects a basic school teaches, as many as asked for.
QList<cloud::ValueMap> subjects(int count, bool detailed)
{
    static const char *const names[] = {
        "English Language", "Mathematics", "Integrated Science", "Social Studies", "Religious and Moral Education",
        "Ghanaian Language (Twi)", "French", "Computing", "Career Technology", "Creative Arts and Design",
        "Physical and Health Education", "Music and Dance"};
    QList<cloud::ValueMap> rows;
    for (int i = 0; i < count; ++i) {
        // Starts again from the first name when more rows are asked for than there are names, so
        // names repeat from the thirteenth row on.
        const char *name = names[i % std::size(names)];
        // Each row has the total 69.2, which is set by hand and not worked out from the raw
        // scores, so that a test can count the rows by it.
        rows.append(detailed ? row(name, "72", "65.5", "69.2", "4") : row(name, nullptr, nullptr, "69.2", "C"));
    }
    return rows;
}

// Remarks as long as teachers write them.
FirestoreDoc remarked()
{
    FirestoreDoc d = evaluated();
    // The data is copied, changed and put into a new document with the same id. The conduct,
    // interest and competencies of evaluated() stay as they were.
    cloud::ValueMap data = d.data();
    data.insert(QStringLiteral("formTeacherRemarks"),
                QStringLiteral("Ama has worked steadily this term and takes part in class discussions. She should read "
                               "more at home, practise her mental arithmetic every day and hand in her homework on "
                               "time. Her handwriting and her care for younger pupils are a credit to the class."));
    data.insert(QStringLiteral("headTeacherRemarks"),
                QStringLiteral("A good term's work. Keep reading and aim higher in Mathematics next term; we are proud "
                               "of your conduct."));
    return FirestoreDoc(d.id(), data);
}

// Names a fixed minute, so tests that use it depend on the documents being dated at that moment.
// Being compared with the end of a page's text, it must also be the last thing read from the page.
const QString kFooter = QStringLiteral("Generated on 5 Mar 2025 14:07 Brackwell GH — Lorvane");
// Holds for the default pupil, class, term and year of Card. The space at its end lets a test
// append the text that follows on the page.
const QString kContinued = QStringLiteral("MENSAH, Ama Serwaa · JHS 2 First Term 2025/2026 · continued ");

}  // namespace

TEST_F(ReportCardTest, ACardFitsOnePageWheneverItCan)
{
    const struct {
        const char *look;
        const char *className;
        int subjects;
        bool detailed;
        const char *lastScaleRow;
    } cases[] = {
        {"report-card-jhs-5", "JHS 2", 5, true, "9 Fail 0–39"},
        {"report-card-jhs-10", "JHS 2", 10, true, "9 Fail 0–39"},
        {"report-card-jhs-10-totals", "JHS 3", 10, false, "9 Fail 0–39"},
        {"report-card-p5-10", "Primary 5", 10, true, "F Fail 0–49"},
        {"report-card-kg-10", "KG 2", 10, false, "Needs Improvement Needs Improvement 0–54"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.look);
        Card card;
        card.className = QString::fromUtf8(c.className);
        card.rows = subjects(c.subjects, c.detailed);
        card.details = remarked();
        const PdfInfo info = readPdf(finished(card.build(), QString::fromUtf8(c.look)));
        EXPECT_EQ(info.pages, 1);
        const QString text = info.pageTexts.value(0);
        // The signatures come before the grading scale, and the scale's last row before the
        // footer. Finding that row on the first page shows that the scale was not cut short to
        // fit.
        expectCardInOrder(text, {QStringLiteral("Subject Performance"), QStringLiteral("Head Teacher's Remarks"),
                             QStringLiteral("Class/Form Teacher's Signature Head Teacher's Signature & Stamp"),
                             QStringLiteral("Grading Scale ("), QString::fromUtf8(c.lastScaleRow), kFooter});
        // The spaces on both sides make this match a whole cell. The weighted parts of a detailed
        // row are 43.2 and 26.2, so they don't add to the count, and the number of matches is the
        // number of subjects.
        EXPECT_EQ(text.count(QStringLiteral(" 69.2 ")), c.subjects);
    }
}

TEST_F(ReportCardTest, EveryContinuedPageNamesThePupilAndClass)
{
    const struct {
        const char *look;
        int subjects;
    } cases[] = {
        // Too long for one page even when set tighter: the grading scale
        // moves whole to the next page.
        {"report-card-20", 20},
        // The subject table itself continues under its repeated header row.
        {"report-card-long", 45},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.look);
        Card card;
        card.details = remarked();
        // The numbers are padded to two digits, so that "Subject 01" is not also found inside the
        // name of another subject, as "Subject 1" would be inside "Subject 10".
        for (int i = 1; i <= c.subjects; ++i)
            card.rows.append(row(QStringLiteral("Subject %1").arg(i, 2, 10, QChar(u'0')).toUtf8().constData(), "70",
                                 "60", "64.0", "4"));
        const PdfInfo info = readPdf(finished(card.build(), QString::fromUtf8(c.look)));
        // Must stop the test when it fails, since the checks below read the second page by its
        // index.
        ASSERT_GE(info.pages, 2);
        EXPECT_TRUE(info.pageTexts[0].startsWith(QStringLiteral("Akwaaba Academy")));
        EXPECT_TRUE(info.pageTexts[0].contains(QStringLiteral("PUPIL'S TERMINAL PROGRESS REPORT CARD")));
        // Starts at the second page: the first has the letterhead and the title, and the later
        // ones have the continuation line in their place.
        for (int page = 1; page < info.pages; ++page) {
            EXPECT_TRUE(info.pageTexts[page].startsWith(kContinued)) << page << ": " << info.pageTexts[page].toStdString();
            EXPECT_FALSE(info.pageTexts[page].contains(QStringLiteral("PUPIL'S TERMINAL PROGRESS REPORT CARD")));
        }
        for (const QString &page : info.pageTexts)
            EXPECT_TRUE(page.endsWith(kFooter));
        // Exactly one match per subject means that no row is lost at a page break and none is
        // printed again after it.
        for (int i = 1; i <= c.subjects; ++i)
            EXPECT_EQ(info.text().count(QStringLiteral("Subject %1 ").arg(i, 2, 10, QChar(u'0'))), 1) << i;
        // The grading scale is never split.
        const QString last = info.pageTexts.last();
        expectCardInOrder(last, {QStringLiteral("Grading Scale (JHS"), QStringLiteral("1 Excellent 90–100"),
                             QStringLiteral("9 Fail 0–39")});
        // With 45 subjects the first break falls inside the table, so the second page must go from
        // the continuation line straight to the repeated header row. With 20 the break comes
        // elsewhere and there is no such header to expect.
        if (c.subjects == 45) {
            EXPECT_TRUE(info.pageTexts[1].startsWith(kContinued + QStringLiteral("Subject SBA Raw Exam Raw")));
        }
    }
}

namespace {

// A card of `subjects` detailed rows with long remarks.
Card cardOf(int subjects)
{
    Card card;
    card.details = remarked();
    // Each row is given 64.0 as its score, while its weighted parts are 42.0 and 24.0. The
    // difference shows whether the total is taken from the score or added up from the parts.
    for (int i = 1; i <= subjects; ++i)
        card.rows.append(row(QStringLiteral("Subject %1").arg(i, 2, 10, QChar(u'0')).toUtf8().constData(), "70", "60",
                             "64.0", "4"));
    return card;
}

}  // namespace

// A card that Qt's engine writes (its pupil's name has letters the standard
// PDF fonts lack) carries each font face it uses once, as a subset, whatever
// the number of pages or of text runs: never a face per page or per run, never
// a whole font. Any other card names the standard faces and embeds none.
TEST_F(ReportCardTest, EachFontFaceIsEmbeddedOnceAsASubsetOrNotAtAll)
{
    // The first name decides the output: "Ɔ" has no place in the standard fonts, "Ama" does. The
    // pages are a minimum, and the faces must be listed in sorted order with the regular one
    // first, because the checks below rely on both.
    const struct {
        const char *look;
        int subjects;
        int pages;
        const char *firstName;
        QStringList faces;
    } cases[] = {
        {"report-card-fonts-one-page", 10, 1, "Ɔforiwaa",
         {QStringLiteral("LiberationSans"), QStringLiteral("LiberationSans-Bold"),
          QStringLiteral("LiberationSans-Italic")}},
        {"report-card-fonts-many-pages", 45, 2, "Ɔforiwaa",
         {QStringLiteral("LiberationSans"), QStringLiteral("LiberationSans-Bold"),
          QStringLiteral("LiberationSans-Italic")}},
        {"report-card-standard-fonts-one-page", 10, 1, "Ama",
         {QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Bold"), QStringLiteral("Helvetica-Oblique")}},
        {"report-card-standard-fonts-many-pages", 45, 2, "Ama",
         {QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Bold"), QStringLiteral("Helvetica-Oblique")}},
    };
    // The shipped regular face, for scale: a subset of a few dozen glyphs is a
    // small fraction of it.
    QFile regular(QStringLiteral(LORVANE_DOCUMENT_FONT_DIR "/LiberationSans-Regular.ttf"));
    ASSERT_TRUE(regular.open(QIODevice::ReadOnly));
    // The regular face's size serves as the measure for the bold and italic subsets too: each
    // embedded file has to stay under a tenth of it.
    const qint64 wholeFont = regular.size();

    for (const auto &c : cases) {
        SCOPED_TRACE(c.look);
        Card card = cardOf(c.subjects);
        card.student = doc(QStringLiteral("st3"), {{"firstName", c.firstName}, {"lastName", "Mensah"},
                                                    {"gender", "Female"}, {"admissionNumber", "AKW-0042"}});
        const QByteArray bytes = finished(card.build(), QString::fromUtf8(c.look));
        ASSERT_GE(readPdf(bytes).pages, c.pages);

        // Relies on the regular face being first in the expected list; the bold and oblique names
        // would not equal "Helvetica".
        const bool standard = c.faces.first() == u"Helvetica";
        const QList<PdfFont> fonts = pdfFonts(bytes);
        QStringList names;
        for (const PdfFont &font : fonts) {
            EXPECT_EQ(font.embedded, !standard) << font.name.toStdString();
            names.append(font.name);
        }
        // The order of fonts in a PDF is not fixed by the test, so the names are sorted first. The
        // comparison is of whole lists, so a face that appears twice fails it just as a missing
        // one does.
        names.sort();
        // Body text, bold headings and values, and the italic motto of the letterhead.
        EXPECT_EQ(names, c.faces);

        const QList<qint64> files = pdfFontFileSizes(bytes);
        // One font file for each embedded font, and none when the standard faces are used. A
        // second copy of a face would raise the count.
        EXPECT_EQ(files.size(), standard ? 0 : fonts.size());
        for (qint64 size : files)
            EXPECT_LT(size, wholeFont / 10);
    }
}

// Cards written by Qt's engine on worker threads that already wrote documents
// before the font folder was set again (as each test does, and as a program
// may) still carry each face once.
TEST_F(ReportCardTest, SettingTheFontFolderAgainKeepsOneCopyOfEachFace)
{
    constexpr int kDocuments = 6;
    // Receipts first: their worker threads hold some of the card's font sizes.
    for (int i = 0; i < kDocuments; ++i) {
        await(DocumentExport::receiptPdf(QStringLiteral("JHS 2"), doc(QStringLiteral("p%1").arg(i), {{"amount", 40}}),
                                         QStringLiteral("RCT-1"), SchoolLetterhead{}, QStringLiteral("Kofi")));
    }
    // Sets the same folder again after the receipts are finished and before the first card, so the
    // cards are built by threads that may still hold fonts from before.
    DocumentExport::setFontDirectory(QStringLiteral(LORVANE_DOCUMENT_FONT_DIR));
    for (int i = 0; i < kDocuments; ++i) {
        SCOPED_TRACE(i);
        // Cards alternate between 45 subjects and 10, starting with the long one, so both
        // many-page and one-page cards are written after the folder is set.
        Card card = cardOf(i % 2 ? 10 : 45);
        // The letter "Ɛ" sends the card to Qt's engine. A name the standard fonts can show would
        // embed nothing and leave nothing to count.
        card.student = doc(QStringLiteral("st4"), {{"firstName", "Ɛsi"}, {"lastName", "Mensah"}});
        const QByteArray bytes = await(card.build());
        QStringList names;
        for (const PdfFont &font : pdfFonts(bytes))
            names.append(font.name);
        // Without this, a card with no fonts at all would pass the check for duplicates below.
        EXPECT_FALSE(names.isEmpty());
        // A set drops repeated names, so the two sizes are equal only when no face is listed
        // twice.
        EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << names.join(u' ').toStdString();
        EXPECT_EQ(pdfFontFileSizes(bytes).size(), names.size());
    }
}

// The text of a card reads back complete from the PDF, letters of Ghanaian
// languages included, and on every page of a long one.
TEST_F(ReportCardTest, TextReadsBackCompleteFromThePdf)
{
    Card card = cardOf(45);
    // The last name has to become "ŊMƐBƐ" on the card, so putting it in capitals must work for
    // these letters and not just for A to Z.
    card.student = doc(QStringLiteral("st2"), {{"firstName", "Ɔforiwaa"}, {"lastName", "Ŋmɛbɛ"},
                                                {"otherNames", "Adwoa Ɛsi"}, {"gender", "Female"},
                                                {"admissionNumber", "AKW-0107"}});
    FirestoreDoc details = remarked();
    cloud::ValueMap data = details.data();
    data.insert(QStringLiteral("headTeacherRemarks"), QStringLiteral("Ɔyɛ adwuma pa; ɛnnɛ yɛ ahoɔden."));
    card.details = FirestoreDoc(details.id(), data);

    const PdfInfo info = readPdf(finished(card.build(), QStringLiteral("report-card-ghanaian-letters")));
    ASSERT_GE(info.pages, 2);
    const QString text = info.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Name ŊMƐBƐ, Ɔforiwaa Adwoa Ɛsi Gender Female"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ɔyɛ adwuma pa; ɛnnɛ yɛ ahoɔden.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ama has worked steadily this term and takes part in class discussions.")));
    for (int i = 1; i <= 45; ++i) {
        // A whole row, expected once: 70 × 60% = 42.0 and 60 × 40% = 24.0, but the total stays the
        // given 64.0 and not their sum of 66.0. "High Credit" is the descriptor of grade 4 on this
        // scale.
        EXPECT_EQ(text.count(QStringLiteral("Subject %1 70 60 42.0 24.0 64.0 4 High Credit")
                                 .arg(i, 2, 10, QChar(u'0'))),
                  1)
            << i;
    }
    for (const QString &page : info.pageTexts)
        EXPECT_TRUE(page.endsWith(kFooter)) << page.toStdString();
}

// A class printed at once is each pupil's own card, sheet for sheet as it
// prints alone: a long card's later sheets stay with its pupil and the next
// card starts a fresh sheet under the letterhead.
TEST_F(ReportCardTest, AClassPrintsEveryPupilsCardOnSheetsOfItsOwn)
{
    // The position also sets the admission number and the average (position 2 gives 78.0), so the
    // cards differ in more than the name and a mix-up of pupils shows in the text.
    const auto pupilCard = [](const char *id, const char *first, const char *last, int position, int subjectCount) {
        Card card = cardOf(subjectCount);
        card.student = doc(QString::fromUtf8(id), {{"firstName", first}, {"lastName", last}, {"gender", "Male"},
                                                   {"admissionNumber", QStringLiteral("AKW-%1").arg(position)}});
        card.position = position;
        card.size = 4;
        card.average = 80.0 - position;
        return card;
    };
    // The second pupil's card runs onto a second sheet.
    const QList<Card> cards{pupilCard("p1", "Kofi", "Asante", 1, 6), pupilCard("p2", "Yaw", "Boakye", 2, 20),
                            pupilCard("p3", "Esi", "Quaye", 3, 6)};

    // The page texts of the cards printed one at a time, in class order: one page, then two, then
    // one.
    QStringList alone;
    QList<DocumentExport::ClassReportCard> pupils;
    for (const Card &card : cards) {
        alone += readPdf(finished(card.build(), QStringLiteral("report-card-alone"))).pageTexts;
        pupils.append({card.student, card.rows, card.average, card.position, card.attendance, card.details});
    }
    // Year, class, size, weights and term are given once for the whole class, so they are taken
    // from the first card. This is right as long as the cards agree on them, as those made by
    // pupilCard do.
    const Card &setting = cards.first();
    const PdfInfo info = readPdf(finished(
        DocumentExport::classReportCardsPdf(setting.academicYear, setting.className, setting.size, setting.sbaWeight,
                                            setting.examWeight, pupils, school(), setting.term),
        QStringLiteral("report-cards-class")));

    // Stops the test on any other number of pages, because the loop below uses the page number as
    // an index into the four owners.
    ASSERT_EQ(info.pages, 4);
    // Compares the complete text of each page, footer included, so both ways of printing must also
    // carry the same date and time.
    EXPECT_EQ(info.pageTexts, alone);
    const QStringList owners{QStringLiteral("Name ASANTE, Kofi"), QStringLiteral("Name BOAKYE, Yaw"),
                             QStringLiteral("BOAKYE, Yaw · JHS 2 First Term 2025/2026 · continued"),
                             QStringLiteral("Name QUAYE, Esi")};
    for (int page = 0; page < info.pages; ++page)
        EXPECT_TRUE(info.pageTexts[page].contains(owners[page])) << page;
    // Three titles on four pages: the second sheet of the long card has the continuation line and
    // no title.
    EXPECT_EQ(info.text().count(QStringLiteral("PUPIL'S TERMINAL PROGRESS REPORT CARD")), 3);
    expectCardInOrder(info.text(), {QStringLiteral("Class Position 1 of 4"), QStringLiteral("Class Position 2 of 4"),
                                    QStringLiteral("Class Position 3 of 4")});
}
