// The staff import sheet: template, upload, the review of what was read, and
// the import with its failure and retry.
#include "staff_fixture.h"

#include "lib/screens/admin/staff/staff_import_sheet.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/staff_import.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_pill.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace lorvane::test {
namespace {

namespace f = records::field;

// Staff ID comes last, so a line that ends in a comma has an empty ID and gets a generated one.
const QString kHeader = "First Name *,Last Name *,Email *,Phone *,Gender *,Role *,Staff ID";

// Gives a valid line numbered n. `changes` replaces the whole line, not single cells; n then has
// no effect and only shows the line's place to the reader.
QString person(int n, const QString &changes = {})
{
    if (!changes.isEmpty())
        return changes;
    return QStringLiteral("Person%1,Owusu,p%1@example.com,0241234567,Female,teacher,").arg(n);
}

class StaffImportSheetTest : public StaffFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since signing in and opening the sheet need what it sets up.
        StaffFixture::SetUp();
        signInAdmin();
        window_.resize(1000, 800);
        window_.show();
        StaffImportSheet::Services services;
        // The path is read when the button is clicked, not now, so each upload can choose its file
        // after the sheet is open.
        services.pickFile = [this] { return QtFuture::makeReadyFuture(picked_); };
        services.shareFile = [this](const QString &path, const QString &text) {
            sharedPath_ = path;
            sharedText_ = text;
            return QtFuture::makeReadyFuture();
        };
        StaffImportSheet::setServices(services);
        StaffImportSheet::open(&window_, "school-1");
        sheet_ = openSheet<StaffImportSheet>();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null sheet.
        ASSERT_NE(sheet_, nullptr);
    }
    void TearDown() override
    {
        // The services belong to the class, not to one sheet, and their functions hold `this`.
        // They are cleared so that a later sheet cannot call into a test that is gone.
        StaffImportSheet::setServices({});
        StaffFixture::TearDown();
    }

    // Writes the header and the lines to a file, then goes through the sheet's own button. It can
    // be called again in one test: opening the file for writing empties it first.
    void upload(const QStringList &lines)
    {
        picked_ = dir_.filePath("staff.csv");
        QFile file(picked_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringList{kHeader} + lines).join("\r\n").toUtf8());
        // Closed before the click, so that everything is on disk when the sheet reads it.
        file.close();
        click(sheet_->uploadButton());
        // The reading ends some time after the click. The wait, and the events handled after it,
        // let the review be built before a test looks at it.
        ASSERT_TRUE(waitUntil([&] { return !sheet_->isReading(); }));
        processEvents();
    }
    QString label(const QString &name)
    {
        for (QLabel *l : sheet_->findChildren<QLabel *>(name))
            if (l->isVisibleTo(sheet_))
                return l->text();
        return "<none>";
    }
    QString pill()
    {
        for (StatusPill *p : sheet_->findChildren<StatusPill *>("errorPill"))
            if (p->isVisibleTo(sheet_))
                return p->text();
        return "<none>";
    }
    // Gives the visible preview as text, row by row, without its headers. Every cell must have an
    // item, as the text is read without asking.
    QList<QStringList> table()
    {
        QList<QStringList> out;
        for (QTableWidget *t : sheet_->findChildren<QTableWidget *>("previewTable")) {
            if (!t->isVisibleTo(sheet_))
                continue;
            for (int r = 0; r < t->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < t->columnCount(); ++c)
                    row.append(t->item(r, c)->text());
                out.append(row);
            }
        }
        return out;
    }

    QWidget window_;
    StaffImportSheet *sheet_ = nullptr;
    QString picked_, sharedPath_, sharedText_;
};

TEST_F(StaffImportSheetTest, TheTemplateIsAWorkbookOfTheFourteenColumns)
{
    EXPECT_FALSE(sheet_->reviewStep()->isVisible());
    click(sheet_->templateButton());
    // The workbook is made in the background, so the path and text handed to shareFile are looked
    // at only after this.
    ASSERT_TRUE(waitUntil([&] { return !sheet_->isGenerating(); }));
    EXPECT_TRUE(sharedPath_.endsWith("/Lorvane_Staff_Import_Template.xlsx"));
    EXPECT_EQ(sharedText_, "Lorvane Staff Import Template");
    QFile file(sharedPath_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const spreadsheet::Table read = spreadsheet::readXlsx(file.readAll());
    ASSERT_EQ(read.rows.size(), 2);
    QStringList headers;
    for (int i = 0; i < read.rows.at(0).cells.size(); ++i)
        headers.append(read.rows.at(0).text(i));
    EXPECT_EQ(headers, StaffImport::templateHeaders());
    EXPECT_TRUE(read.rows.at(1).text(0).startsWith("(Example) "));
    // Column 11 is the date of birth. It comes back as typed, day first, and not as a
    // spreadsheet's date number.
    EXPECT_EQ(read.rows.at(1).text(11), "15/06/1985");
}

TEST_F(StaffImportSheetTest, TheReviewCountsRowsAndErrors)
{
    const struct {
        // The cases run one after another on the same sheet, so each also checks that an upload
        // replaces the review before it. Seven good rows show the first five and "…and 2 more". In
        // the last case one line lacks a last name and has a bad email, another has a bad phone: 3
        // errors in 2 rows, and the table keeps just the good row.
        QStringList lines;
        const char *ready;
        const char *pill;
        const char *button;
        bool enabled;
        int tableRows;
        const char *more;
    } cases[] = {
        {{}, "0 staff members ready", "<none>", "Import 0 Staff Members", false, 0, "<none>"},
        {{person(1)}, "1 staff member ready", "<none>", "Import 1 Staff Member", true, 1, "<none>"},
        {{person(1), person(2), person(3), person(4), person(5), person(6), person(7)},
         "7 staff members ready", "<none>", "Import 7 Staff Members", true, 5, "…and 2 more"},
        {{person(1), person(2, "A,,bad,0241234567,Female,teacher,"), person(3, "B,Ofori,b@example.com,024-12,Female,teacher,")},
         "1 staff member ready", "3 errors in 2 rows", "Fix Errors to Import", false, 1, "<none>"},
    };
    for (const auto &c : cases) {
        upload(c.lines);
        EXPECT_TRUE(sheet_->reviewStep()->isVisible());
        EXPECT_EQ(label("readyCount"), QString::fromUtf8(c.ready));
        EXPECT_EQ(pill(), QString::fromUtf8(c.pill));
        EXPECT_EQ(sheet_->importButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(sheet_->importButton()->isEnabled(), c.enabled);
        EXPECT_EQ(table().size(), c.tableRows);
        EXPECT_EQ(label("moreRows"), QString::fromUtf8(c.more));
        // The notice about errors must be there exactly when the pill is, in the cases without
        // errors too.
        EXPECT_EQ(label("fileHasErrors") != "<none>", QString::fromUtf8(c.pill) != "<none>");
    }
    // Still the review of the last case. The table shows four columns only: first name, last name,
    // role and email.
    EXPECT_EQ(table().at(0), (QStringList{"Person1", "Owusu", "teacher", "p1@example.com"}));
    auto *errors = sheet_->findChild<people_kit::Banner *>("errorList");
    ASSERT_NE(errors, nullptr);
    // The bad line is the second below the header, hence row 3. Both its messages are listed, one
    // to a line, in the order of the checks.
    EXPECT_TRUE(errors->text().contains("Row 3: \"Last Name\" is required\n⚠ Row 3: \"Email\" \"bad\" is not a valid email address"));
}

TEST_F(StaffImportSheetTest, AnImportStoresTheProfilesAndCloses)
{
    // "male" and "Admin" check that case does not matter, and T-9 that an ID from the file is kept
    // beside a generated one.
    upload({person(1), person(2, "Kofi,Boateng,k@example.com,0241234567,male,Admin,T-9")});
    click(sheet_->importButton());
    // The sheet closes by itself after a successful import, so its absence marks the end.
    ASSERT_TRUE(waitUntil([&] { return openSheet<StaffImportSheet>() == nullptr; }));
    EXPECT_EQ(SnackBar::current(&window_)->text(), "2 staff profiles imported successfully.");
    QMap<QString, QString> ids;
    for (const cloud::DocumentSnapshot &doc : storedProfiles())
        ids.insert(doc.data.value(f::firstName).toString(), doc.data.value(f::employeeId).toString());
    // "Accra Basic" without a prefix of its own.
    EXPECT_EQ(ids, (QMap<QString, QString>{{"Person1", "WACC0001"}, {"Kofi", "T-9"}}));
}

TEST_F(StaffImportSheetTest, AFailedImportShowsItsErrorAndCanBeRetried)
{
    upload({person(1)});
    // Numbers cannot be reserved on a school record that is gone.
    const cloud::ValueMap school = document(records::schoolDoc("school-1")).data;
    // Person1 has no ID, so the import has to take a number from the school record; a row with its
    // own ID would not need one.
    await(db_->remove(records::schoolDoc("school-1")));
    click(sheet_->importButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet_->isImporting(); }));
    EXPECT_FALSE(sheet_->importError().isEmpty());
    // The sheet stays open with its rows, and the button can be used again without another upload.
    EXPECT_EQ(openSheet<StaffImportSheet>(), sheet_);
    EXPECT_TRUE(sheet_->importButton()->isEnabled());
    // Nothing was stored by the failed attempt; otherwise the retry below would store the same
    // person twice.
    EXPECT_TRUE(storedProfiles().isEmpty());

    await(db_->set(records::schoolDoc("school-1"), school));
    click(sheet_->importButton());
    ASSERT_TRUE(waitUntil([&] { return openSheet<StaffImportSheet>() == nullptr; }));
    // Exactly one profile after two attempts.
    EXPECT_EQ(storedProfiles().size(), 1);
}

}  // namespace
}  // namespace lorvane::test
