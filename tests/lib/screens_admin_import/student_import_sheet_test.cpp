/*
 * Drives the student import sheet with mouse clicks in a shown window and checks its labels, its
 * preview and the documents it leaves in the store. A test builds CSV rows with `student()`,
 * writes them under the template's headers, and uploads the file through a fake picker that
 * returns the path in `picked_`. The sheet works asynchronously, so tests wait on its flags, or on
 * a `QPointer` turning null when an import ends well and the sheet is deleted. The picker and
 * share functions are set on the class, not on one sheet, so each test installs its own and clears
 * them afterwards. Two plain tests need no store: one checks how shared e-mail addresses are
 * grouped, the other the label's cached height.
 */
#include "lib/screens/admin/students/bulk_import_sheet.h"

#include "lib/school_data/school_data_fixture.h"
#include "lib/services/student_import.h"
#include "lib/theme/app_theme.h"
#include "readable_text.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/clock.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCheckBox>
#include <functional>
#include <future>
#include <thread>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace lorvane::test {
namespace {

namespace f = records::field;

// One CSV line of the template's columns; `cells` gives column index -> text.
QString csvLine(const QHash<int, QString> &cells)
{
    // The line has 34 fields whatever `cells` holds, because a column not given stays an empty,
    // unquoted field. Keys must lie in 0 to 33. Text is put in quotes as it stands, so a comma is
    // fine but the text must hold no double quote.
    QStringList out;
    out.resize(34);
    for (auto it = cells.cbegin(); it != cells.cend(); ++it)
        out[it.key()] = QLatin1Char('"') + it.value() + QLatin1Char('"');
    return out.join(QLatin1Char(','));
}

// Gives a row that passes validation, so a test names just the columns it wants different.
// `changes` is applied last and replaces the defaults; {24, ""} blanks the guardian's name rather
// than leaving the default there.
QString student(const QString &first, const QHash<int, QString> &changes = {})
{
    QHash<int, QString> cells{{0, first},          {1, "Mensah"}, {3, "Male"}, {4, "15/08/2015"}, {5, "Primary 3"},
                              {8, "Kofi Mensah"},  {11, "No"},     {16, "Efua Mensah"}, {19, "No"},
                              {24, "Nana Serwaa"}, {32, "Father"}, {33, "Yes"}};
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        cells.insert(it.key(), it.value());
    return csvLine(cells);
}

// Notes the import button each time the progress bar is shown.
struct ProgressWatch : QObject {
    explicit ProgressWatch(BulkImportSheet *sheet) : sheet_(sheet)
    {
        // The filter sits on the progress bar, not on the sheet, so the snapshot is taken at the
        // moment the bar is shown, however briefly the import runs.
        sheet->importProgress()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The values are read while the show is being handled. A sheet that showed the bar first
        // and changed its button afterwards would be caught with the old text and state.
        if (event->type() == QEvent::Show) {
            ++shown;
            buttonText = sheet_->importButton()->text();
            buttonEnabled = sheet_->importButton()->isEnabled();
        }
        // False lets the event go on to the bar, so watching does not change what the sheet does.
        return false;
    }
    BulkImportSheet *sheet_;
    int shown = 0;
    QString buttonText;
    // Starts as true so that a test expecting a disabled button fails if the bar was never shown.
    bool buttonEnabled = true;
};

// Gives each test a shown window, fake file services and helpers that read back what the sheet
// displays. The helpers look widgets up by object name, so renaming one in the sheet breaks them
// without a compile error.
class StudentImportSheetTest : public SchoolDataTest {
protected:
    void SetUp() override
    {
        // The base goes first because it prepares what the helpers and tests build on, such as the
        // store.
        SchoolDataTest::SetUp();
        window_.resize(1000, 800);
        window_.show();
        BulkImportSheet::Services services;
        // `picked_` is read when the sheet asks for a file, not here, so a test can change it
        // between uploads. An empty path plays a cancelled dialog.
        services.pickFile = [this] {
            ++picks_;
            return QtFuture::makeReadyFuture(picked_);
        };
        // Sharing just records its arguments; the template tests then open the file at
        // `sharedPath_`.
        services.shareFile = [this](const QString &path, const QString &text) {
            sharedPath_ = path;
            sharedText_ = text;
            return QtFuture::makeReadyFuture();
        };
        BulkImportSheet::setServices(services);
    }
    void TearDown() override
    {
        // The installed functions hold `this`, so they are dropped before the fixture goes; a
        // sheet in a later test would otherwise call into a destroyed object.
        BulkImportSheet::setServices({});
        SchoolDataTest::TearDown();
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // The file is flushed and closed when `file` goes out of scope at the return, so the path
        // is ready to read. Writing to the same name again replaces the earlier content.
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString csvFile(const QStringList &students)
    {
        // The headers are row 1 of the file, so the student at list index i is reported as row i +
        // 2. The name is fixed: a second call in one test overwrites the first file.
        return writeFile(QStringLiteral("students.csv"),
                         ("\"" + StudentImport::templateHeaders().join("\",\"") + "\"\r\n" + students.join("\r\n") + "\r\n").toUtf8());
    }

    // Uploads `path` through the sheet's button and waits for the reading to end.
    void upload(BulkImportSheet *sheet, const QString &path)
    {
        // The path must be in place before the click, since the click is what makes the sheet call
        // the picker.
        picked_ = path;
        QTest::mouseClick(sheet->uploadButton(), Qt::LeftButton);
        // A failed ASSERT in a helper leaves the helper alone; the calling test still runs on to
        // its own checks.
        ASSERT_TRUE(waitUntil([&] { return !sheet->isReading(); }));
    }

    static QString labelText(const QWidget *root, const QString &name)
    {
        for (const QLabel *label : root->findChildren<QLabel *>(name))
            if (label->isVisibleTo(root))
                return label->text();
        return QStringLiteral("<none>");
    }
    static QStringList errorMessages(const QWidget *root)
    {
        QStringList out;
        for (const QLabel *label : root->findChildren<QLabel *>(QStringLiteral("errorMessage")))
            if (label->isVisibleTo(root))
                out.append(label->text());
        return out;
    }
    // Collects the body cells of the visible preview tables, without their headers. Each cell must
    // have an item, as its text is read without a null check.
    static QList<QStringList> tableRows(const QWidget *root)
    {
        QList<QStringList> out;
        const auto tables = root->findChildren<QTableWidget *>(QStringLiteral("previewTable"));
        for (const QTableWidget *table : tables) {
            if (!table->isVisibleTo(root))
                continue;
            for (int r = 0; r < table->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < table->columnCount(); ++c)
                    row.append(table->item(r, c)->text());
                out.append(row);
            }
        }
        return out;
    }
    QString snackText() const
    {
        // The cast is needed because the lookup takes a non-const widget while this helper is
        // const. With no bar the result is an empty string, so a comparison fails instead of
        // crashing.
        SnackBar *bar = SnackBar::current(const_cast<QWidget *>(&window_));
        return bar ? bar->text() : QString();
    }

    QWidget window_;
    QString picked_;
    int picks_ = 0;
    QString sharedPath_;
    QString sharedText_;
};

TEST_F(StudentImportSheetTest, OpensWithTheStepsAndNoReview)
{
    BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
    EXPECT_EQ(labelText(sheet, QStringLiteral("sheetTitle")), "Import Students");
    QStringList texts;
    // Hidden labels are collected too, and `contains` below compares whole texts, so a changed
    // word in one instruction fails the test.
    for (const QLabel *label : sheet->findChildren<QLabel *>())
        texts.append(label->text());
    for (const char *line : {"How to import", "1. Download the template (.xlsx).",
                             "2. Fill in one student per row. Delete the example row before saving.",
                             "3. Leave \"Student ID\" blank — the system auto-generates it.",
                             "4. Upload the file. All errors will be shown. Fix them in your file and re-upload.",
                             "5. Once there are no errors, click Import.", "STEP 1 — TEMPLATE", "STEP 2 — UPLOAD FILE"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(line))) << line;
    EXPECT_EQ(sheet->templateButton()->text(), "Download Template (.xlsx)");
    EXPECT_EQ(sheet->uploadButton()->text(), "Upload Excel / CSV File");
    EXPECT_FALSE(sheet->reviewStep()->isVisibleTo(sheet));

    // A cancelled pick changes nothing.
    upload(sheet, QString());
    // The count shows that the click did reach the picker; without it, a dead button would pass as
    // a cancelled pick.
    EXPECT_EQ(picks_, 1);
    EXPECT_FALSE(sheet->rows().has_value());
    EXPECT_TRUE(sheet->uploadButton()->isEnabled());

    // The close button is found by the name a screen reader would speak, so this also checks that
    // it has one.
    QToolButton *close = nullptr;
    for (QToolButton *button : sheet->findChildren<QToolButton *>())
        if (button->accessibleName() == QLatin1String("Close"))
            close = button;
    ASSERT_NE(close, nullptr);
    // The sheet may be deleted some time after the click. The `QPointer` turns null at that point,
    // where a plain pointer would dangle.
    QPointer<BulkImportSheet> watched(sheet);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return watched.isNull(); }));
}

TEST_F(StudentImportSheetTest, TheTemplateHasOneSheetAndUploadedUnchangedOffersNothing)
{
    BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
    QTest::mouseClick(sheet->templateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isGenerating(); }));
    EXPECT_TRUE(sharedPath_.endsWith("/Lorvane_Student_Import_Template.xlsx")) << sharedPath_.toStdString();
    EXPECT_EQ(sharedText_, "Lorvane Student Import Template");

    QFile file(sharedPath_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QuaZip zip(sharedPath_);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    ASSERT_TRUE(zip.setCurrentFile("xl/workbook.xml"));
    QuaZipFile workbook(&zip);
    ASSERT_TRUE(workbook.open(QIODevice::ReadOnly));
    const QByteArray workbookXml = workbook.readAll();
    // The space after "<sheet" matters: without it the enclosing "<sheets>" element would be
    // counted as well.
    EXPECT_EQ(workbookXml.count("<sheet "), 1);
    EXPECT_TRUE(workbookXml.contains("name=\"Students\""));
    const spreadsheet::Table table = spreadsheet::readXlsx(bytes);
    // One row of headers and one example row.
    ASSERT_EQ(table.rows.size(), 2);
    QStringList headers;
    for (const auto &cell : table.rows[0].cells)
        headers.append(cell.text);
    EXPECT_EQ(headers, StudentImport::templateHeaders());
    EXPECT_TRUE(table.rows[1].text(0).startsWith("(Example) "));
    // Number or date cells would let a spreadsheet program reformat what is typed there, for
    // instance dropping a phone number's leading zero.
    for (const auto &cell : table.rows[1].cells)
        EXPECT_TRUE(cell.kind == spreadsheet::CellKind::Text || cell.kind == spreadsheet::CellKind::Empty);

    // The generated file goes back in through the normal upload. Its example row is neither
    // counted as ready nor previewed, and with nothing to import the button stays disabled.
    upload(sheet, sharedPath_);
    ASSERT_TRUE(sheet->rows().has_value());
    EXPECT_TRUE(sheet->reviewStep()->isVisibleTo(sheet));
    EXPECT_EQ(labelText(sheet, "readyCount"), "0 students ready");
    EXPECT_TRUE(tableRows(sheet).isEmpty());
    EXPECT_EQ(sheet->importButton()->text(), "Import 0 Students");
    EXPECT_FALSE(sheet->importButton()->isEnabled());
}

TEST_F(StudentImportSheetTest, RowsWithErrorsAreListedAndBlockTheImport)
{
    QStringList students;
    // Pupil2 alone has "Mother" as primary parent, so the preview must show the mother's name in
    // that row and the father's in the others.
    for (int i = 1; i <= 7; ++i)
        students.append(student(QStringLiteral("Pupil%1").arg(i), i == 2 ? QHash<int, QString>{{32, "Mother"}} : QHash<int, QString>{}));
    // The second index counts the row added by the first. The order becomes Pupil1 to 3, Bad1,
    // Pupil4, Pupil5, Bad2, Pupil6, Pupil7, which puts Bad1 at list index 3, file row 5, and Bad2
    // at index 6, file row 8.
    students.insert(3, student("Bad1", {{3, "boy"}, {9, "024-1"}}));
    students.insert(6, student("Bad2", {{33, "No"}, {24, ""}}));
    BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
    upload(sheet, csvFile(students));

    EXPECT_EQ(labelText(sheet, "readyCount"), "7 students ready");
    EXPECT_EQ(labelText(sheet, "errorPill"), "3 errors in 2 rows");
    EXPECT_EQ(errorMessages(sheet), (QStringList{R"(Row 5: "Gender" must be Male or Female — got "boy")",
                                                 R"(Row 5: "Father Phone" "024-1" must be digits only, e.g. 0200000000)",
                                                 R"(Row 8: "Guardian Name" is required — child does not live with parents)"}));
    // The preview takes the first five valid rows and skips Bad1 between Pupil3 and Pupil4. Seven
    // are valid, hence "2 more" below.
    EXPECT_EQ(tableRows(sheet), (QList<QStringList>{{"Pupil1", "Mensah", "Primary 3", "Kofi Mensah"},
                                                    {"Pupil2", "Mensah", "Primary 3", "Efua Mensah"},
                                                    {"Pupil3", "Mensah", "Primary 3", "Kofi Mensah"},
                                                    {"Pupil4", "Mensah", "Primary 3", "Kofi Mensah"},
                                                    {"Pupil5", "Mensah", "Primary 3", "Kofi Mensah"}}));
    EXPECT_EQ(labelText(sheet, "moreRows"), "…and 2 more");
    EXPECT_EQ(labelText(sheet, "fileHasErrors"), "The file has errors. Fix them and re-upload before importing.");
    EXPECT_EQ(sheet->importButton()->text(), "Fix Errors to Import");
    EXPECT_FALSE(sheet->importButton()->isEnabled());

    // A file that is not a workbook keeps the rows read before.
    upload(sheet, writeFile("broken.xlsx", "not a workbook"));
    EXPECT_EQ(snackText(), "Failed to read file: The file is not a readable Excel workbook (it is not a zip archive).");
    // `rows()` holds the seven valid rows and the two with errors.
    EXPECT_EQ(sheet->rows()->size(), 9);
    EXPECT_EQ(labelText(sheet, "readyCount"), "7 students ready");
}

#ifdef Q_OS_UNIX
// The file is a pipe whose writer waits until the test has seen the sheet
// reading: only a sheet that reads off the UI thread can show that while the
// file is still unwritten. (A sheet reading on the UI thread blocks in the
// read; the writer then gives up waiting and the test fails, not hangs.)
TEST_F(StudentImportSheetTest, TheFileIsReadOffTheUiThreadWithAReadingBar)
{
    const QString path = dir_.filePath(QStringLiteral("students.csv"));
    // A pipe has no content until someone writes to it, so the test decides how long the sheet
    // stays in its reading state.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QByteArray bytes = ("\"" + StudentImport::templateHeaders().join("\",\"") + "\"\r\n" +
                              student("Ama") + "\r\n" + student("Kojo") + "\r\n").toUtf8();
    std::promise<void> seenReading;
    // The thread uses `path` and `bytes` by reference and must be joined before they go. The
    // future is moved into the lambda, which leaves the promise with the test.
    std::thread writer([&, released = seenReading.get_future()] {
        released.wait_for(kHangDeadline);
        QFile pipe(path);
        // Opening a pipe for writing waits until the sheet has opened it for reading. Closing it
        // at the end of the lambda gives the sheet its end of file.
        if (pipe.open(QIODevice::WriteOnly))
            pipe.write(bytes);
    });
    BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
    // `upload()` would not do here: it waits for the reading to end, which cannot happen before
    // the writer is released.
    picked_ = path;
    QTest::mouseClick(sheet->uploadButton(), Qt::LeftButton);
    const bool sawReading = waitUntil([&] {
        return sheet->isReading() && sheet->readProgress()->isVisibleTo(sheet) &&
               sheet->uploadButton()->text() == "Reading file…" && !sheet->uploadButton()->isEnabled();
    });
    // Released whether or not the reading state was seen, and before the next wait, which needs
    // the written bytes to finish.
    seenReading.set_value();
    const bool read = waitUntil([&] { return !sheet->isReading(); });
    // Both results are kept in variables and asserted after the join. An ASSERT that failed
    // earlier would return with the thread still joinable, and its destructor would then end the
    // whole program.
    writer.join();
    ASSERT_TRUE(sawReading);
    ASSERT_TRUE(read);
    EXPECT_FALSE(sheet->readProgress()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->uploadButton()->isEnabled());
    EXPECT_EQ(labelText(sheet, "readyCount"), "2 students ready");
    EXPECT_EQ(sheet->importButton()->text(), "Import 2 Students");
}
#endif

TEST_F(StudentImportSheetTest, ImportShowsProgressThenStoresAndCloses)
{
    // The last number used is 41 and the prefix is lower case, so the one imported student must
    // get "ABC0042": the next number, padded to four digits, after the prefix in capitals.
    put(records::schoolDoc(kSchool), {{f::name, "Abc Academy"}, {f::studentIdPrefix, "abc"}, {f::studentIdLastNumber, 41}});
    BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
    // "Guardian" as primary parent makes the preview show column 24 instead of the father's name.
    // The lower-case "female" must be accepted and stored as "Female".
    upload(sheet, csvFile({student("Ama", {{24, "Nana Serwaa"}, {32, "Guardian"}, {3, "female"}})}));
    EXPECT_EQ(labelText(sheet, "readyCount"), "1 student ready");
    EXPECT_EQ(tableRows(sheet), (QList<QStringList>{{"Ama", "Mensah", "Primary 3", "Nana Serwaa"}}));
    EXPECT_EQ(sheet->importButton()->text(), "Import 1 Student");
    ASSERT_TRUE(sheet->importButton()->isEnabled());

    // What the sheet shows while the import runs, caught when its progress bar
    // appears (the store may answer at once or much later).
    ProgressWatch watch(sheet);
    QPointer<BulkImportSheet> watched(sheet);
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.buttonText, "Importing…");
    EXPECT_FALSE(watch.buttonEnabled);
    // The message belongs to the window, so it can be read after the sheet is gone.
    EXPECT_EQ(snackText(), "1 student imported successfully.");
    const auto stored = all(coll(records::collection::students));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].data.value(f::admissionNumber).toString(), "ABC0042");
    EXPECT_EQ(stored[0].data.value(f::gender).toString(), "Female");
    EXPECT_EQ(stored[0].data.value(f::primaryParent).toString(), "guardian");
}

TEST_F(StudentImportSheetTest, AnAddressGivenForParentsOfOtherNamesIsShownAndJoinsOnlyOnceConfirmed)
{
    // Column 8 is the father's name, 10 his e-mail, 18 the mother's e-mail.
    const QStringList students = {
        student("Ama", {{8, "Kwame Amoah"}, {10, "amoah@gmail.com"}}),
        student("Esi", {{8, "KWAME  amoah"}, {10, "Amoah@Gmail.com"}}),
        student("Kojo", {{8, "Kofi Amoah"}, {10, "amoah@gmail.com"}}),
        student("Yaa", {{8, "Yaw Boateng"}, {10, "yaw@example.com"}, {18, "yaw@example.com"}}),
    };
    const auto warnings = [](QWidget *root) {
        QStringList out;
        for (const QLabel *label : root->findChildren<QLabel *>(QStringLiteral("sharedEmail")))
            if (label->isVisibleTo(root))
                out.append(label->text());
        return out;
    };
    // The same file is imported twice, once with the box left alone and once with it ticked, so
    // the stored flag can depend on nothing but the box.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "not confirmed");
        // Students left from the first pass would carry the other answer and fail the checks of
        // the second.
        for (const auto &doc : all(coll(records::collection::students)))
            await(db_->remove(doc.path));
        BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
        upload(sheet, csvFile(students));
        // Names that differ only in case or blanks are one parent; a father and
        // mother of different names sharing an address are warned about too.
        EXPECT_EQ(warnings(sheet), (QStringList{"amoah@gmail.com — Kwame Amoah, Kofi Amoah (rows 2, 3, 4)",
                                                "yaw@example.com — Yaw Boateng, Efua Mensah (rows 5)"}));
        auto *box = sheet->findChild<QCheckBox *>(QStringLiteral("confirmSharedEmails"));
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isChecked());
        // The warning does not hold the import up.
        EXPECT_TRUE(sheet->importButton()->isEnabled());
        if (!confirm) {
            auto *warning = sheet->findChild<QWidget *>(QStringLiteral("sharedEmailWarning"));
            // The colours need checking once, so this runs in the unconfirmed pass alone. Events
            // are processed after each theme change so that the widgets have taken it up before
            // they are examined.
            for (const bool dark : {true, false}) {
                (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
                processEvents();
                expectReadableText(warning, dark ? QStringLiteral("warning, dark") : QStringLiteral("warning, light"));
            }
        }
        // A check box reacts to clicks on its indicator and text, not on the empty space beside
        // them. The default click at the centre could miss in a wide box, so this one aims near
        // the left edge.
        if (confirm)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        EXPECT_EQ(box->isChecked(), confirm);
        QPointer<BulkImportSheet> watched(sheet);
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));

        for (const auto &doc : all(coll(records::collection::students))) {
            // Every father here gave a warned address; the guardians gave none.
            const cloud::ValueMap father = doc.data.value(f::parent1).toMap();
            // A missing field does not equal true, so the unconfirmed pass accepts an absent flag
            // as well as a false one.
            EXPECT_EQ(father.value(f::sharedEmailConfirmed) == cloud::Value(true), confirm)
                << doc.data.value(f::firstName).toString().toStdString();
            EXPECT_FALSE(doc.data.value(f::parent3).toMap().contains(f::sharedEmailConfirmed));
        }
    }
}

TEST(StudentImportSharedEmails, OnlyValidRowsAndRealDifferencesCount)
{
    // Fills in just the father's name and address. An entry in `errors` is what marks a row as
    // invalid here.
    const auto row = [](int number, const QString &father, const QString &email, bool valid = true) {
        ImportRow r;
        r.rowNumber = number;
        r.texts = {{"fatherName", father}, {"fatherEmail", email}};
        if (!valid)
            r.errors.append(QStringLiteral("Row %1: broken").arg(number));
        return r;
    };
    // Case and outer blanks are ignored in both name and address, so this is one parent with one
    // address.
    EXPECT_TRUE(StudentImport::sharedEmails({row(2, "Kwame Amoah", "a@x.com"), row(3, " kwame amoah", "A@X.COM ")}).isEmpty());
    // Row 3 has an error and does not count, which leaves a single name at the address.
    EXPECT_TRUE(StudentImport::sharedEmails({row(2, "Kwame Amoah", "a@x.com"), row(3, "Kofi Amoah", "a@x.com", false)})
                    .isEmpty());
    // Parents who gave no address must not be grouped together under the empty one.
    EXPECT_TRUE(StudentImport::sharedEmails({row(2, "Kwame Amoah", ""), row(3, "Kofi Amoah", "")}).isEmpty());
    // Row 3 has an address of its own and is left out, though it lies between the two that match.
    // Names and row numbers keep the order of the file.
    const auto shared = StudentImport::sharedEmails(
        {row(2, "Kwame Amoah", "a@x.com"), row(3, "Yaw Darko", "y@x.com"), row(4, "Kofi Amoah", "A@x.com")});
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared.first().email, "a@x.com");
    EXPECT_EQ(shared.first().names, (QStringList{"Kwame Amoah", "Kofi Amoah"}));
    EXPECT_EQ(shared.first().rowNumbers, (QList<int>{2, 4}));
}

TEST_F(StudentImportSheetTest, AFailedImportStoresNothingAndCanBeRetried)
{
    BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
    QStringList students;
    // Each father has his own address, so the import has parent links to write and no
    // shared-address warning comes up.
    for (int i = 0; i < 3; ++i)
        students.append(student(QStringLiteral("Pupil%1").arg(i), {{10, QStringLiteral("dad%1@example.com").arg(i)}}));
    upload(sheet, csvFile(students));
    // One write is set to fail, so the first import hits it and the retry goes through without the
    // fault being cleared.
    store_->faults().failWritesTo(records::collection::parentLinks, 1);
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    // A failed import leaves the sheet open, so the test waits for the flag and not for the
    // sheet's deletion.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isImporting(); }));
    EXPECT_EQ(sheet->importError(), "Injected failure.");
    EXPECT_EQ(labelText(sheet, "importError"), "Injected failure.");
    EXPECT_FALSE(sheet->importProgress()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->importButton()->text(), "Import 3 Students");
    EXPECT_TRUE(sheet->importButton()->isEnabled());
    // The failing write is to another collection, yet no student may remain: the retry would
    // otherwise add them a second time.
    EXPECT_TRUE(all(coll(records::collection::students)).isEmpty());

    // Another upload keeps the error until the next attempt starts.
    upload(sheet, csvFile(students));
    EXPECT_EQ(labelText(sheet, "importError"), "Injected failure.");
    QPointer<BulkImportSheet> watched(sheet);
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    // Read straight after the click with no wait, so the old error must be cleared in the click
    // itself and not when the store answers.
    EXPECT_EQ(labelText(sheet, "importError"), "<none>");
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(all(coll(records::collection::students)).size(), 3);
    EXPECT_EQ(snackText(), "3 students imported successfully.");
}

TEST_F(StudentImportSheetTest, AWorkbookSavedByLibreOfficeReadsAsTyped)
{
    BulkImportSheet *sheet = BulkImportSheet::open(&window_, kSchool);
    upload(sheet, sourceDir() + "/tests/lib/spreadsheet/fixtures/students_libreoffice.xlsx");
    EXPECT_EQ(labelText(sheet, "readyCount"), "2 students ready");
    // Both errors are in one row, which also covers the singular "row" in the pill.
    EXPECT_EQ(labelText(sheet, "errorPill"), "2 errors in 1 row");
    EXPECT_EQ(tableRows(sheet), (QList<QStringList>{{"Akosua", "Mensah", "JHS 1A", "Abena Mensah"},
                                                    {"Kwabena", QStringLiteral("Efó-Owusu"), "KG 2", "Nana Ama Serwaa"}}));
}

// The sheet's labels keep their height per width; a kept height must give way
// to whatever else changes the label's height, or the text is cut off.
TEST(ImportSheetWrappedLabel, ItsHeightFollowsTheTextFontWrapAndMargins)
{
    // Repeated so that it wraps to several lines at the widths used below; a one-line text would
    // hide differences in height.
    const QString text = QStringLiteral("Row 12: \"Father Phone\" must be digits only. ").repeated(4);
    const struct {
        const char *change;
        std::function<void(QLabel &)> apply;
    } cases[] = {
        {"longer text", [&](QLabel &label) { label.setText(text + text); }},
        {"larger font",
         [](QLabel &label) {
             QFont font = label.font();
             // The size is taken from `QFontInfo` because `QFont::pixelSize()` gives -1 for a font
             // set in points.
             font.setPixelSize(2 * QFontInfo(font).pixelSize());
             label.setFont(font);
         }},
        {"margins", [](QLabel &label) { label.setContentsMargins(0, 20, 0, 20); }},
        {"no wrap", [](QLabel &label) { label.setWordWrap(false); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        WrappedLabel label(text);
        // This first call is what makes the label keep a height for width 200, the one each change
        // must then displace.
        const int before = label.heightForWidth(200);
        // The qualified call goes past the override to Qt's own calculation, which serves as the
        // reference. Asking for 400 right after 200 shows that a height kept for one width is not
        // given for another.
        EXPECT_EQ(label.heightForWidth(400), label.QLabel::heightForWidth(400));
        c.apply(label);
        // Proves that the change does alter the height. If it did not, a stale kept value would
        // still equal Qt's and the next check would pass for nothing.
        EXPECT_NE(label.heightForWidth(200), before);
        EXPECT_EQ(label.heightForWidth(200), label.QLabel::heightForWidth(200));
    }
}

}  // namespace
}  // namespace lorvane::test
