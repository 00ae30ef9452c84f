// The cash spreadsheet upload: which rows become payments, and how they are read.
#include "billing_fixture.h"

namespace lorvane::test {
namespace {

using namespace lorvane::accountant;

// Drives one sheet through a whole upload: reading the workbook, an import that fails part way, a
// second press that finishes it, the same file read again, and a file that cannot be parsed. The
// checks build on each other, since each stage starts from the payments and rows the previous one
// left behind.
TEST_F(BillingTest, CashUploadSkipsUnknownIdsAndResumesAfterAFailure)
{
    useServerAccessRules();
    // The workbook also names stu-ghost, who is left out here on purpose: that row has to end up
    // among the unknown ids. The students share one name, so a preview line that showed the
    // sheet's own spelling would stand out.
    for (const char *id : {"stu-ama", "stu-kofi", "stu-esi", "stu-yaw", "stu-abena", "stu-kwame", "stu-akua"})
        setStudent(QString::fromLatin1(id), QStringLiteral("First"), QStringLiteral("Last"), QStringLiteral("JHS 1"));
    // A bill whose amount is text makes the import stop at stu-esi, the third payable row. The two
    // rows before hers go through first, which is what gives the test a half-finished import to
    // resume.
    const QString damaged = await(db_->add(collection(QStringLiteral("feeRecords")),
                                           {{QStringLiteral("studentId"), QStringLiteral("stu-esi")},
                                            {QStringLiteral("amount"), QStringLiteral("a lot")},
                                            {QStringLiteral("status"), QStringLiteral("unpaid")}}));
    const QString workbook =
        sourceDir() + QStringLiteral("/tests/lib/screens_accountant/fixtures/cash_payments_libreoffice.xlsx");
    QString picked = workbook;
    // The picker is replaced by a future that is already finished, so the click on the file button
    // opens no dialog and waits for nobody. The lambda holds references to locals of this test, so
    // it must not be called after the test returns.
    setFileServices({[&](const QString &, const QStringList &extensions) {
                         EXPECT_EQ(extensions, (QStringList{"xlsx", "xls"}));
                         return QtFuture::makeReadyFuture(picked);
                     },
                     {}});
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    QTest::mouseClick(screen->actionButtons().at(0), Qt::LeftButton);
    auto *sheet = window()->findChild<CashExcelUploadSheet *>();
    ASSERT_TRUE(sheet);
    // Nothing has been read yet, so there is nothing to import and the button must stay out of
    // sight.
    EXPECT_FALSE(sheet->importButton()->isVisibleTo(sheet));

    QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
    // Eight rows of the workbook carry a usable id and amount. Taking away stu-ghost, who is
    // unknown, and stu-abena, whose date cannot be read, leaves six.
    ASSERT_TRUE(waitUntil([&] { return sheet->rows().size() == 6; }));
    EXPECT_EQ(sheet->unknownIds(), QStringList{"stu-ghost"});
    // A refused row is reported by its row number in the spreadsheet and takes no part in the
    // import; the rows around it are still offered.
    EXPECT_EQ(sheet->refusedRows(),
              QStringList{"Row 12: the date \"anything\" cannot be read; write it as 16/09/2026."});
    EXPECT_EQ(sheet->fileButton()->text(), QStringLiteral("cash_payments_libreoffice.xlsx"));
    const QString today = formats::slashDate(clock().today()) + QStringLiteral(" (no date: today)");
    // Every row carries the student's own name, whatever the sheet spells.
    EXPECT_EQ(sheet->previewLines(), (QStringList{"First Last — ₵150.00 (REC-1) · 1/3/2026",
                                                  "First Last — ₵200.50 (REC-2) · " + today,
                                                  "First Last — ₵120.00 (REC-3) · " + today,
                                                  "First Last — ₵80.00 · " + today,
                                                  "First Last — ₵70.00 (REC-7) · " + today, "… and 1 more"}));
    EXPECT_EQ(sheet->importButton()->text(), QStringLiteral("Import 6 Payments"));

    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    // Both conditions are needed: the rows and the stored payments are compared next, and they
    // must not be read while the import is still at work.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy() && !sheet->error().isEmpty(); }));
    EXPECT_TRUE(sheet->error().startsWith(QStringLiteral("Import failed: "))) << sheet->error().toStdString();
    EXPECT_TRUE(sheet->error().endsWith(QStringLiteral("2 payments were recorded before it and left the list.")))
        << sheet->error().toStdString();
    // A row leaves the list once its payment is recorded, so 6 - 2 = 4 remain and the failing one
    // is now first. This is the rule that makes a second press safe to repeat: it starts at
    // stu-esi, not at stu-ama.
    EXPECT_EQ(sheet->rows().size(), 4);
    EXPECT_EQ(sheet->rows().first().studentId, QStringLiteral("stu-esi"));
    EXPECT_EQ(stored(QStringLiteral("payments")).size(), 2);

    // Mended elsewhere, the rest goes in without paying anyone twice.
    await(db_->update(records::schoolRecord(kSchool, QStringLiteral("feeRecords"), damaged),
                      {{QStringLiteral("amount"), 100.0}}));
    // The file is not read again here; the sheet carries on with the four rows it still holds, and
    // the result counts those four, not the six of the whole file.
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->result().isEmpty(); }));
    EXPECT_EQ(sheet->result(), QStringLiteral("4 cash payments imported successfully."));
    EXPECT_TRUE(sheet->rows().isEmpty());
    const auto payments = stored(QStringLiteral("payments"));
    ASSERT_EQ(payments.size(), 6);
    // Amounts are added up per student, so a payment recorded twice would show as a doubled
    // figure, for instance 300 instead of 150 for stu-ama.
    QMap<QString, double> byStudent;
    for (const auto &p : payments) {
        byStudent[p.data.value(QStringLiteral("studentId")).toString()] += p.data.value(QStringLiteral("amount")).toDouble();
        EXPECT_EQ(p.data.value(QStringLiteral("method")).toString(), QStringLiteral("cash"));
        EXPECT_EQ(p.data.value(QStringLiteral("notes")).toString(), QStringLiteral("Imported from Excel"));
    }
    EXPECT_EQ(byStudent.value(QStringLiteral("stu-ama")), 150.0);
    EXPECT_EQ(byStudent.value(QStringLiteral("stu-kofi")), 200.5);
    EXPECT_EQ(byStudent.value(QStringLiteral("stu-akua")), 75.25);
    EXPECT_FALSE(byStudent.contains(QStringLiteral("stu-ghost")));
    EXPECT_FALSE(byStudent.contains(QStringLiteral("stu-abena")));

    // The same file again: nothing is left to import, and the sheet says why.
    sheet->readFile(workbook);
    // Reading the file again compares its rows with the payments already stored, so the test waits
    // for that to end before it looks at the lists.
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
    EXPECT_TRUE(sheet->rows().isEmpty());
    EXPECT_EQ(sheet->alreadyImported().size(), 6);
    // Row numbers count the heading as row 1, so the first payment of the file is row 2.
    EXPECT_EQ(sheet->alreadyImported().first(), QStringLiteral("Row 2: First Last — ₵150.00 (REC-1) · 1/3/2026"));
    EXPECT_EQ(sheet->error(), QStringLiteral("Every payment of this file was imported already."));
    EXPECT_EQ(stored(QStringLiteral("payments")).size(), 6);

    // A file that is not a workbook, and one without a usable row.
    const QString notXlsx = dir_.filePath(QStringLiteral("old.xls"));
    QFile file(notXlsx);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .xls, which the picker accepts, but the content is no workbook, so the
    // refusal has to come from the parser and not from the file's extension.
    file.write("\xD0\xCF\x11\xE0 not a zip");
    file.close();
    sheet->readFile(notXlsx);
    // There is no wait before this check: the test relies on readFile having set the parse error
    // by the time it returns. The new message also has to replace the one about payments imported
    // already.
    EXPECT_TRUE(sheet->error().startsWith(QStringLiteral("Failed to parse file: "))) << sheet->error().toStdString();
    EXPECT_TRUE(sheet->rows().isEmpty());
}

// The import button is filled with the theme's confirming colour in either
// theme, and follows a switch while the sheet is open: a green fixed for the
// light page sat dark under its white label on the dark one.
TEST_F(BillingTest, CashImportButtonTakesTheThemesConfirmingColour)
{
    // One student is enough: the workbook's stu-ama row then has someone to pay, which brings up
    // the import button.
    setStudent(QStringLiteral("stu-ama"), QStringLiteral("Ama"), QStringLiteral("Mensah"), QStringLiteral("JHS 1"));
    const QString workbook =
        sourceDir() + QStringLiteral("/tests/lib/screens_accountant/fixtures/cash_payments_libreoffice.xlsx");
    setFileServices({[&](const QString &, const QStringList &) { return QtFuture::makeReadyFuture(workbook); }, {}});
    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    QTest::mouseClick(screen->actionButtons().at(0), Qt::LeftButton);
    auto *sheet = window()->findChild<CashExcelUploadSheet *>();
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
    // Visible alone will not do, because a disabled button need not be painted in the same colour
    // as one that can be pressed.
    ASSERT_TRUE(waitUntil([&] { return sheet->importButton()->isVisibleTo(sheet) && sheet->importButton()->isEnabled(); }));
    // Going dark, light, dark covers a switch in both directions while the same sheet stays open.
    for (const bool dark : {true, false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        processEvents();
        // The button is painted into an image and one pixel is read near its left edge at half
        // height, where the fill shows beside the label. A layout change that moves the label or
        // the border onto that spot would fail the test without the colour being wrong.
        const QImage look = sheet->importButton()->grab().toImage();
        EXPECT_EQ(look.pixelColor(10, look.height() / 2).name().toStdString(), AppTheme::color(ThemeRole::Success).name().toStdString())
            << (dark ? "dark" : "light");
    }
}

// Checks the parser by itself, with no screen and no students. Reading and matching are separate
// steps: stu-ghost is in this list because ids are not looked up here, and stu-abena is too,
// although the sheet later refuses her row for its date.
TEST_F(BillingTest, CashRowsReadByPosition)
{
    const QString workbook =
        sourceDir() + QStringLiteral("/tests/lib/screens_accountant/fixtures/cash_payments_libreoffice.xlsx");
    QFile file(workbook);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<CashRow> rows = readCashRows(file.readAll(), QDate(2026, 12, 17));
    QStringList ids;
    for (const CashRow &row : rows)
        ids.append(row.studentId);
    EXPECT_EQ(ids, (QStringList{"stu-ama", "stu-kofi", "stu-esi", "stu-ghost", "stu-yaw", "stu-abena", "stu-kwame",
                                "stu-akua"}))
        << "no id, 0, -5, abc and GHS 50 are skipped";
    // Empty cells come through as empty strings and do not shift the cells after them. Index 1 is
    // stu-kofi, and index 4 is stu-yaw because stu-ghost still takes index 3.
    EXPECT_EQ(rows[1].name, QString());
    EXPECT_EQ(rows[4].reference, QString());
}

// A school's own sheet names students by the admission numbers the directory
// shows; a row without a name still pays the right student under her name and class.
TEST_F(BillingTest, CashUploadMatchesAdmissionNumbersAndFillsNameAndClass)
{
    useServerAccessRules();
    // Keeps the document id and the admission number apart, so the test can tell which of the two
    // a row was matched by.
    const auto addPupil = [&](const QString &id, const QString &admission, const QString &first, const QString &last,
                              const QString &className) {
        await(db_->set(records::schoolRecord(kSchool, QStringLiteral("students"), id),
                       {{QStringLiteral("firstName"), first},
                        {QStringLiteral("lastName"), last},
                        {QStringLiteral("className"), className},
                        {QStringLiteral("admissionNumber"), admission},
                        {QStringLiteral("active"), true}}));
    };
    addPupil(QStringLiteral("doc-nii"), QStringLiteral("ACB0020"), QStringLiteral("Nii"), QStringLiteral("Gyamfi"),
             QStringLiteral("Basic 6"));
    addPupil(QStringLiteral("doc-efua"), QStringLiteral("ACB0053"), QStringLiteral("Efua"), QStringLiteral("Sarpong"),
             QStringLiteral("Basic 2"));
    // This pupil has no admission number, so the row that says doc-old can find him by the
    // document id alone.
    addPupil(QStringLiteral("doc-old"), QString(), QStringLiteral("Kojo"), QStringLiteral("Antwi"),
             QStringLiteral("JHS 1"));
    // An open bill of exactly the amount in the first row: once 300 is paid against 300, its
    // status has to turn to paid, which shows that the payment reached the bill of the matched
    // pupil.
    const QString niiBill = await(db_->add(collection(QStringLiteral("feeRecords")),
                                           {{QStringLiteral("studentId"), QStringLiteral("doc-nii")},
                                            {QStringLiteral("amount"), 300.0},
                                            {QStringLiteral("paid"), 0.0},
                                            {QStringLiteral("status"), QStringLiteral("unpaid")}}));
    // The rows cover one case each: an admission number with spaces around it and no name, a name
    // that differs from the directory's, a document id in place of an admission number, and a
    // number nobody has.
    const QByteArray bytes = documents::writeWorkbook(
        QStringLiteral("Cash"),
        {{QStringLiteral("Student ID"), QStringLiteral("Name"), QStringLiteral("Amount"), QStringLiteral("Date"),
          QStringLiteral("Reference")},
         {QStringLiteral("  ACB0020 "), QString(), 300.0, QStringLiteral("2026-01-10"), QStringLiteral("R-1")},
         {QStringLiteral("ACB0053"), QStringLiteral("Efua S."), 50.0, QString(), QString()},
         {QStringLiteral("doc-old"), QString(), 20.0, QString(), QString()},
         {QStringLiteral("ACB9999"), QStringLiteral("Nobody"), 10.0, QString(), QString()}});
    ASSERT_FALSE(bytes.isEmpty());
    const QString path = dir_.filePath(QStringLiteral("cash.xlsx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    signInAccountant();
    AccountantBillingScreen *screen = openBilling();
    QTest::mouseClick(screen->actionButtons().at(0), Qt::LeftButton);
    auto *sheet = window()->findChild<CashExcelUploadSheet *>();
    ASSERT_TRUE(sheet);
    sheet->readFile(path);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
    EXPECT_EQ(sheet->error(), QString());
    EXPECT_EQ(sheet->unknownIds(), QStringList{"ACB9999"});
    const QString today = formats::slashDate(clock().today()) + QStringLiteral(" (no date: today)");
    // The names come from the student records: the sheet's "Efua S." is shown as Efua Sarpong, and
    // the two empty names are filled in. The date 2026-01-10 is shown day first, as 10/1/2026.
    EXPECT_EQ(sheet->previewLines(), (QStringList{"Nii Gyamfi — ₵300.00 (R-1) · 10/1/2026", "Efua Sarpong — ₵50.00 · " + today,
                                                  "Kojo Antwi — ₵20.00 · " + today}));

    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->result().isEmpty(); }));
    EXPECT_EQ(sheet->result(), QStringLiteral("3 cash payments imported successfully."));
    QMap<QString, QStringList> byStudent;
    for (const auto &p : stored(QStringLiteral("payments")))
        byStudent[p.data.value(QStringLiteral("studentId")).toString()] =
            QStringList{p.data.value(QStringLiteral("studentName")).toString(),
                        p.data.value(QStringLiteral("className")).toString()};
    // Payments are stored under the document id even where the sheet gave an admission number, and
    // comparing the whole map also proves that the unknown ACB9999 was not paid.
    EXPECT_EQ(byStudent, (QMap<QString, QStringList>{{"doc-nii", {"Nii Gyamfi", "Basic 6"}},
                                                     {"doc-efua", {"Efua Sarpong", "Basic 2"}},
                                                     {"doc-old", {"Kojo Antwi", "JHS 1"}}}));
    const auto bill = await(db_->get(records::schoolRecord(kSchool, QStringLiteral("feeRecords"), niiBill)));
    EXPECT_EQ(bill.data.value(QStringLiteral("status")).toString(), QStringLiteral("paid"));
}

// A cash book's dates as Ghanaian schools write them: each payment is stored
// on its row's day, an empty date takes the day of the upload, and a date that
// cannot be read or is still to come is refused with the row's message.
TEST_F(BillingTest, CashUploadStoresEachPaymentOnItsRowsDate)
{
    useServerAccessRules();
    // The day is pinned to 17 December 2026 because the expected texts depend on it: 17/12/2026 is
    // still accepted, 18/12/2026 is one day too late, and the empty date of s4 becomes the 17th.
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toUTC()));
    for (const char *id : {"s1", "s2", "s3", "s4", "s5", "s6", "s7"})
        setStudent(QString::fromLatin1(id), QStringLiteral("Pupil"), QString::fromLatin1(id), QStringLiteral("Basic 4"));
    // The name cell is left empty in each row, so the "Pupil s1" of the preview can come from the
    // student record alone.
    const auto row = [](const char *id, double amount, const QString &date, const char *reference) {
        return documents::XlsxRow{QString::fromLatin1(id), QString(), amount, date, QString::fromLatin1(reference)};
    };
    const QByteArray bytes = documents::writeWorkbook(
        QStringLiteral("Cash"),
        {{QStringLiteral("Student ID"), QStringLiteral("Name"), QStringLiteral("Amount"), QStringLiteral("Date"),
          QStringLiteral("Reference")},
         row("s1", 100, QStringLiteral("16/09/2026"), "A"), row("s2", 200, QStringLiteral("02-Oct-2026"), "B"),
         row("s3", 300, QStringLiteral("2 Nov 2026"), "C"), row("s4", 400, QString(), "D"),
         row("s5", 500, QStringLiteral("18/12/2026"), "E"), row("s6", 600, QStringLiteral("32/13/2026"), "F"),
         row("s7", 700, QStringLiteral("17/12/2026"), "G")});
    const QString path = dir_.filePath(QStringLiteral("cash book.xlsx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    signInAccountant();
    QTest::mouseClick(openBilling()->actionButtons().at(0), Qt::LeftButton);
    auto *sheet = window()->findChild<CashExcelUploadSheet *>();
    ASSERT_TRUE(sheet);
    sheet->readFile(path);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
    // With the heading as row 1, s5 is row 6 and s6 is row 7. The two refusals read differently: a
    // real date that lies ahead is named as such, while 32/13/2026 is no date at all and gets the
    // hint on how to write one.
    EXPECT_EQ(sheet->refusedRows(),
              (QStringList{"Row 6: the date 18/12/2026 is in the future.",
                           "Row 7: the date \"32/13/2026\" cannot be read; write it as 16/09/2026."}));
    EXPECT_EQ(sheet->previewLines(),
              (QStringList{"Pupil s1 — ₵100.00 (A) · 16/9/2026", "Pupil s2 — ₵200.00 (B) · 2/10/2026",
                           "Pupil s3 — ₵300.00 (C) · 2/11/2026", "Pupil s4 — ₵400.00 (D) · 17/12/2026 (no date: today)",
                           "Pupil s7 — ₵700.00 (G) · 17/12/2026"}));

    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !sheet->result().isEmpty(); }));
    EXPECT_EQ(sheet->result(), QStringLiteral("5 cash payments imported successfully."));
    // The stored moment is turned back into local time before its day is taken, since the day the
    // cash book means is the school's local one. The refused s5 and s6 must be missing from the
    // map.
    QMap<QString, QDate> days;
    for (const auto &p : stored(QStringLiteral("payments")))
        days[p.data.value(QStringLiteral("studentId")).toString()] =
            p.data.value(QStringLiteral("createdAt")).toTimestamp().toLocalDateTime().date();
    EXPECT_EQ(days, (QMap<QString, QDate>{{"s1", QDate(2026, 9, 16)}, {"s2", QDate(2026, 10, 2)},
                                          {"s3", QDate(2026, 11, 2)}, {"s4", QDate(2026, 12, 17)},
                                          {"s7", QDate(2026, 12, 17)}}));
}

}  // namespace
}  // namespace lorvane::test
