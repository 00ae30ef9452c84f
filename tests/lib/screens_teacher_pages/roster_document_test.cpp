// The class roster read back from its PDF.

#include "../documents/document_readers.h"
#include "lib/screens/teacher/pages/roster_document.h"

#include <gtest/gtest.h>

namespace lorvane::teacher {
namespace {

using lorvane::test::readPdf;

// Builds the class roster as a PDF from pupils made in memory and reads its text back, checking
// the heading, the columns and the flow over several pages. It needs no store and no signed-in
// user, only the font directory, which SetUp sets before rosterPdf() runs.
class RosterDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { DocumentExport::setFontDirectory(QStringLiteral(LORVANE_DOCUMENT_FONT_DIR)); }
};

// The first name doubles as the document id. Fields in extra are added last and replace a default
// of the same key.
FirestoreDoc pupil(const QString &first, const QString &last, cloud::ValueMap extra = {})
{
    cloud::ValueMap data{{QStringLiteral("firstName"), first}, {QStringLiteral("lastName"), last}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        data.insert(it.key(), it.value());
    return FirestoreDoc(first, data);
}

TEST_F(RosterDocumentTest, HeaderAndRows)
{
    const QList<FirestoreDoc> students = {
        pupil("Ama", "Boateng",
              {{"gender", QStringLiteral("female")}, {"admissionNumber", QStringLiteral("ADM-001")},
               {"parentPhone", QStringLiteral("0244123456")}, {"phone", QStringLiteral("0209999999")}}),
        pupil("Kofi", "Mensah", {{"gender", QStringLiteral("MALE")}, {"admissionNumber", QString()}}),
    };
    // The print date is passed in, so the expected text does not depend on the day of the run.
    const auto pdf = readPdf(rosterPdf(QStringLiteral("JHS 1 A"), students, QDate(2026, 3, 5)));
    ASSERT_EQ(pdf.pages, 1);
    // 595.28 points is the width of A4: 210 mm / 25.4 * 72.
    EXPECT_NEAR(pdf.pageSizePoints.width(), 595.28, 1);
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains("JHS 1 A — Student List")) << text.toStdString();
    EXPECT_TRUE(text.contains("Date printed: 05 March 2026"));
    EXPECT_TRUE(text.contains("Total students: 2"));
    EXPECT_TRUE(text.contains("# Full Name Gender Admission No. Guardian Phone"));
    EXPECT_TRUE(text.contains("1 BOATENG, Ama Female ADM-001 0244123456"));
    // An empty admission number stays empty, a missing phone is a dash; no
    // other phone field is read.
    EXPECT_TRUE(text.contains("2 MENSAH, Kofi MALE —")) << text.toStdString();
    EXPECT_FALSE(text.contains("0209999999"));
}

TEST_F(RosterDocumentTest, LongRosterFlowsOverPagesWithTheHeadingOnce)
{
    QList<FirestoreDoc> students;
    // Names count from 0 and rows from 1, so the last row is number 80 with Pupil79.
    for (int i = 0; i < 80; ++i)
        students.append(pupil(QStringLiteral("Pupil%1").arg(i), QStringLiteral("Asante")));
    const auto pdf = readPdf(rosterPdf(QStringLiteral("Primary 4"), students, QDate(2026, 1, 9)));
    // How many rows fit on a page is left to the layout; the test needs only more than one page.
    ASSERT_GE(pdf.pages, 2);
    EXPECT_EQ(pdf.text().count("Student List"), 1);
    EXPECT_EQ(pdf.text().count("Date printed"), 1);
    EXPECT_TRUE(pdf.pageTexts.last().contains("80 ASANTE, Pupil79"));
}

}  // namespace
}  // namespace lorvane::teacher
