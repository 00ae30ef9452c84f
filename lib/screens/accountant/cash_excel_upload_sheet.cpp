/*
 * Imports cash payments from an Excel workbook in two stages: a reading that stores nothing, and
 * an import the user starts. readFile turns the workbook into rows, loads the school's students
 * and stored payments, and lets take sort the rows into rows_, refused_, unknown_ and already_,
 * which refresh shows. import then records rows_ through importFrom, each payment starting once
 * the one before it is stored. generation_ goes up with each file read or dialog dismissed, so
 * late answers and a running import can tell whether the lists still belong to them.
 */
#include "lib/screens/accountant/cash_excel_upload_sheet.h"

#include "lib/models/payment.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/widgets/busy_button.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QHash>
#include <QSet>
#include <QVBoxLayout>

namespace lorvane::accountant {

namespace f = records::field;

namespace {

// Shown when not one row has both a Student ID and an amount above zero.
const QString kNoRows =
    QStringLiteral("No valid rows found. Ensure columns: Student ID, Name, Amount, Date, Reference.");
constexpr int kPreviewRows = 5;

}  // namespace

namespace {

// The Date column of a row: a date cell as stored, else its text as a cash
// book writes a day.
void readDate(const spreadsheet::Row &row, const QDate &today, CashRow &cash)
{
    // Columns count from zero, so this is the fourth one.
    constexpr int kDateColumn = 3;
    const QString text = row.text(kDateColumn);
    if (row.cells.size() > kDateColumn && row.cells.at(kDateColumn).kind == spreadsheet::CellKind::Date
        && row.cells.at(kDateColumn).dateTime.isValid())
        cash.day = row.cells.at(kDateColumn).dateTime.date();
    else if (!text.isEmpty())
        cash.day = formats::readDay(text);
    // The row's own number goes into the message, so the user can find the row in the workbook.
    const QString rowName = QStringLiteral("Row ") + formats::integerText(row.number) + QStringLiteral(": ");
    // A refused row stays in the list with its reason, and take moves that reason to refused_.
    // Today itself passes: with today at 16/09/2026, a row dated 17/09/2026 is refused and one
    // dated 16/09/2026 is not. An empty cell is not refused either; its day stays unset and the
    // row later counts as today's.
    if (!text.isEmpty() && !cash.day)
        cash.refusal = rowName + QStringLiteral("the date \"") + text +
                       QStringLiteral("\" cannot be read; write it as 16/09/2026.");
    else if (cash.day && *cash.day > today)
        cash.refusal = rowName + QStringLiteral("the date ") + formats::slashDate(*cash.day) +
                       QStringLiteral(" is in the future.");
}

// What makes two cash payments the same one: student, amount, day and reference.
QString paymentKey(const QString &studentId, double amount, const QDate &day, const QString &reference)
{
    // The separator keeps neighbouring fields from running together: without it, student "A1" with
    // amount 25 and student "A12" with amount 5 would both begin "A125". The time of day is left
    // out, so two payments of one day can match whatever hour they were stored.
    return studentId + u'\x1f' + formats::shortestDouble(amount) + u'\x1f' + day.toString(Qt::ISODate) + u'\x1f' +
           reference;
}

}  // namespace

// Turns the sheet into rows without looking at students or stored payments; take does that later.
// Whatever is thrown while reading passes through to readFile, which shows it. today is a
// parameter so that the future-date check uses the same day as the rest of the reading.
QList<CashRow> readCashRows(const QByteArray &xlsx, const QDate &today)
{
    const spreadsheet::Table table = spreadsheet::readXlsx(xlsx);
    QList<CashRow> rows;
    for (const spreadsheet::Row &row : table.rows) {
        // Tests the row's number, not its place in the list, so if the table holds no row 1 the
        // first data row is still read.
        if (row.number <= 1)
            continue;  // the header, whatever it holds
        CashRow cash;
        cash.studentId = row.text(0);
        cash.name = row.text(1);
        // Text that is not an amount above zero becomes 0.0, which the check below drops.
        cash.amount = finance::parseAmount(row.text(2), finance::AmountRule::AboveZero).value_or(0.0);
        cash.reference = row.text(4);
        cash.rowNumber = row.number;
        // A row without an id or a positive amount, such as a blank line, is left out with no
        // refusal, before its date is looked at.
        if (cash.studentId.isEmpty() || !(cash.amount > 0))
            continue;
        readDate(row, today, cash);
        rows.append(cash);
    }
    return rows;
}

// The constructor creates footer_, so the content has to be built before the options are filled
// in. sheet_ is known only once the bottom sheet is open, hence the null test in the Cancel
// handler.
CashExcelUploadSheet *CashExcelUploadSheet::open(QWidget *anchor, FinanceService &finance, const QString &schoolId)
{
    auto *content = new CashExcelUploadSheet(finance, schoolId);
    BottomSheet::Options options;
    options.footer = content->footer_;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

// Creates the widgets without their final texts or visibility, which refresh sets from the state.
CashExcelUploadSheet::CashExcelUploadSheet(FinanceService &finance, const QString &schoolId)
    : finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("CashExcelUploadSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 0);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Upload Cash Payments (Excel)"), this);
    title->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(title);
    column->addWidget(title);
    auto *hint = plainLabel(
        QStringLiteral("Columns required (row 1 = headers): Student ID, Name, Amount, Date, Reference"), this);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(hint);
    column->addWidget(hint);
    error_ = new OutcomeBox(this);
    error_->setObjectName(QStringLiteral("cashError"));
    column->addWidget(error_);
    result_ = new OutcomeBox(this);
    result_->setObjectName(QStringLiteral("cashResult"));
    column->addWidget(result_);

    file_ = new QPushButton(QStringLiteral("Choose Excel File (.xlsx)"), this);
    file_->setObjectName(QStringLiteral("fileButton"));
    file_->setAccessibleName(QStringLiteral("Choose Excel File"));
    file_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(file_, &QPushButton::clicked, this, &CashExcelUploadSheet::pickFile);
    column->addWidget(file_);

    skipped_ = plainLabel(QString(), this);
    skipped_->setObjectName(QStringLiteral("cashSkipped"));
    column->addWidget(skipped_);
    refusedLabel_ = plainLabel(QString(), this);
    refusedLabel_->setObjectName(QStringLiteral("cashRefused"));
    column->addWidget(refusedLabel_);
    alreadyLabel_ = plainLabel(QString(), this);
    alreadyLabel_->setObjectName(QStringLiteral("cashAlready"));
    column->addWidget(alreadyLabel_);
    count_ = plainLabel(QString(), this);
    count_->setObjectName(QStringLiteral("cashCount"));
    AppText::bodyMd().withWeight(QFont::DemiBold).applyTo(count_);
    column->addWidget(count_);
    lines_ = plainLabel(QString(), this);
    lines_->setObjectName(QStringLiteral("cashLines"));
    column->addWidget(lines_);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    progress_->setAccessibleName(QStringLiteral("Importing payments"));
    column->addWidget(progress_);

    // Sets footer_, which open hands to the bottom sheet, and returns the row that takes the two
    // buttons.
    QHBoxLayout *buttons = sheetFooter(this, footer_);
    cancel_ = accountant::cancelButton(this, [this] {
        if (sheet_)
            sheet_->dismiss();
    });
    buttons->addWidget(cancel_, 1);
    // Starts without a label because refresh writes one holding the number of rows.
    import_ = new BusyButton(QString(), this);
    import_->setObjectName(QStringLiteral("importButton"));
    // The theme's confirming green: on the dark page it turns pale under a dark label.
    people_kit::styleToneButton(import_, people_kit::Tone::Success);
    connect(import_, &QPushButton::clicked, this, &CashExcelUploadSheet::import);
    buttons->addWidget(import_, 1);
    // Has to come last, as it uses nearly all the widgets made above.
    refresh();
}

// Brings the widgets in line with the lists, fileName_ and importing_, so code that changes one of
// these calls it afterwards. The messages in error_ and result_ are not touched here and are set
// on their own.
void CashExcelUploadSheet::refresh()
{
    const bool hasRows = !rows_.isEmpty();
    file_->setText(fileName_ ? *fileName_ : QStringLiteral("Choose Excel File (.xlsx)"));
    skipped_->setVisible(!unknown_.isEmpty());
    skipped_->setText(QStringLiteral("Skipped, no student has this ID: ") + unknown_.join(QStringLiteral(", ")));
    refusedLabel_->setVisible(!refused_.isEmpty());
    refusedLabel_->setText(QStringLiteral("Not imported:\n") + refused_.join(u'\n'));
    alreadyLabel_->setVisible(!already_.isEmpty());
    alreadyLabel_->setText(QStringLiteral("Imported already (same student, amount, date and reference), left out:\n") +
                           already_.join(u'\n'));
    count_->setVisible(hasRows);
    lines_->setVisible(hasRows);
    import_->setVisible(hasRows);
    progress_->setVisible(hasRows && importing_);
    count_->setText(counted(rows_.size(), QStringLiteral("row")) + QStringLiteral(" ready to import:"));
    lines_->setText(previewLines().join(u'\n'));
    // A busy button's text is left alone; importFrom ends the busy state before it calls refresh,
    // so the new row count gets onto the label then.
    if (!import_->isBusy()) {
        import_->setText(QStringLiteral("Import ") + formats::integerText(rows_.size()) + QStringLiteral(" Payments"));
        import_->setAccessibleName(import_->text());
    }
    // If the sheet were destroyed halfway, importFrom would stop at its next answer and the
    // remaining rows would go unrecorded, so Cancel is off during an import.
    cancel_->setEnabled(!importing_);
}

namespace {

// "Ama Mensah — ₵150.00 (REC-1) · 16/9/2026": each row says the day it is stored on.
QString previewLine(const CashRow &row)
{
    // take fills in the student's name where one is known; the id stands in when the name is still
    // empty.
    QString line = (row.name.isEmpty() ? row.studentId : row.name) + QStringLiteral(" — ") + cediFixed(row.amount);
    if (!row.reference.isEmpty())
        line += QStringLiteral(" (") + row.reference + u')';
    // An undated row is recorded at the moment of import, so the line shows today's date and says
    // why.
    line += QStringLiteral(" · ") + (row.day ? formats::slashDate(*row.day)
                                             : formats::slashDate(clock().today()) + QStringLiteral(" (no date: today)"));
    return line;
}

}  // namespace

// Shows the first five rows and sums up the rest: 7 rows give five lines and "… and 2 more", while
// 5 rows give no closing line.
QStringList CashExcelUploadSheet::previewLines() const
{
    QStringList lines;
    // The explicit type is needed because std::min cannot deduce one type from an int and a
    // qsizetype.
    for (int i = 0; i < std::min<qsizetype>(kPreviewRows, rows_.size()); ++i) {
        const CashRow &row = rows_.at(i);
        lines.append(previewLine(row));
    }
    if (rows_.size() > kPreviewRows)
        lines.append(QStringLiteral("… and ") + formats::integerText(rows_.size() - kPreviewRows) +
                     QStringLiteral(" more"));
    return lines;
}

QString CashExcelUploadSheet::error() const
{
    return error_->message();
}

QString CashExcelUploadSheet::result() const
{
    return result_->message();
}

// Asks for a path and passes it to readFile; an empty path means the dialog was dismissed. The
// file button is not locked during an import, so this can run in the middle of one, and importFrom
// allows for that by working on its own copy of the rows.
void CashExcelUploadSheet::pickFile()
{
    // pickFile is a callable that may be unset; calling it then would throw.
    if (!fileServices().pickFile) {
        error_->setMessage(QStringLiteral("Files cannot be chosen on this computer."), false);
        return;
    }
    QPointer<CashExcelUploadSheet> self(this);
    fileServices()
        .pickFile(QStringLiteral("Excel workbook"), {QStringLiteral("xlsx"), QStringLiteral("xls")})
        .then(this,
              [self](const QString &path) {
                  if (self && !path.isEmpty())
                      self->readFile(path);
                  else if (self) {
                      // A dismissed dialog still leaves the sheet empty, as a new pick does.
                      ++self->generation_;
                      self->rows_.clear();
                      self->unknown_.clear();
                      self->refused_.clear();
                      self->already_.clear();
                      self->error_->setMessage(std::nullopt, false);
                      self->result_->setMessage(std::nullopt, true);
                      self->refresh();
                  }
              })
        .onFailed(this, [self](const std::exception &e) {
            if (self)
                self->error_->setMessage(QStringLiteral("Failed to parse file: ") + finance::failureText(e), false);
        });
}

// Clears what the last file left, reads the new one, and then waits for the students and the
// stored payments before take sorts the rows. Until that is done rows_ stays empty and the Import
// button hidden, so unchecked rows cannot be imported.
void CashExcelUploadSheet::readFile(const QString &path)
{
    // The number is kept for this reading; if generation_ has moved on when the answers arrive,
    // finish reports false and they are dropped.
    const int generation = ++generation_;
    error_->setMessage(std::nullopt, false);
    result_->setMessage(std::nullopt, true);
    rows_.clear();
    unknown_.clear();
    refused_.clear();
    already_.clear();
    refresh();

    // Taken once, so that the future-date check and the search for stored payments agree even if
    // midnight passes while the lists load.
    const QDate today = clock().today();
    QList<CashRow> taken;
    try {
        QFile file(path);
        // Thrown so that a file that cannot be opened ends in the same message as one that cannot
        // be parsed.
        if (!file.open(QIODevice::ReadOnly))
            throw Error(errc::NotFound, file.errorString());
        taken = readCashRows(file.readAll(), today);
    } catch (const std::exception &e) {
        error_->setMessage(QStringLiteral("Failed to parse file: ") + finance::failureText(e), false);
        return;
    }
    // Refused rows count as taken, so a file holding nothing but bad dates goes on to take and has
    // its refusals listed.
    if (taken.isEmpty()) {
        error_->setMessage(kNoRows, false);
        return;
    }

    // A payment stored for an id no student has would never reach anyone's
    // account; such rows are left out and named. So are rows whose payment is
    // stored already, so that choosing a file twice cannot pay twice.
    checking_ = true;
    // Locked until finish runs, so the button cannot start a second reading while this one is
    // being checked.
    file_->setEnabled(false);
    const QString fileName = QFileInfo(path).fileName();
    QPointer<CashExcelUploadSheet> self(this);
    // Ends the checking state even for an outdated reading, since the file button would otherwise
    // stay locked. The result says whether the answer may still be used.
    const auto finish = [self, generation] {
        if (!self)
            return false;
        self->checking_ = false;
        self->file_->setEnabled(true);
        return generation == self->generation_;
    };
    // Serves both requests, so a failure to load either list unlocks the button and leaves no rows
    // to import.
    const auto failed = [self, finish](const std::exception &e) {
        if (!finish())
            return;
        self->error_->setMessage(QStringLiteral("Failed to check the Student IDs: ") + finance::failureText(e), false);
        self->refresh();
    };
    // Requested before the students so that both loads can run side by side; the continuation
    // below waits for the two of them.
    QFuture<QList<Payment>> payments = finance_.payments(schoolId_);
    finance_.students(schoolId_)
        .then(this,
              [self, finish, failed, taken, fileName, today, payments](const QList<FirestoreDoc> &students) mutable {
                  if (!self)
                      return;
                  // Attached only once the students are here, so take gets both lists together. If
                  // loading the students fails, the outer handler reports it and this step is
                  // never reached.
                  payments
                      .then(self,
                            [self, finish, taken, fileName, today, students](const QList<Payment> &stored) {
                                if (!finish())
                                    return;
                                // take fills the lists and may set an error; refresh must follow
                                // to show them along with the file's name.
                                self->take(taken, students, stored, today);
                                self->fileName_ = fileName;
                                self->refresh();
                            })
                      .onFailed(self, failed);
              })
        .onFailed(this, failed);
}

// Sorts each row into one of four outcomes: refused for its date, no such student, stored already,
// or ready in rows_. It appends to the lists, so they must have been cleared first, as readFile
// does.
void CashExcelUploadSheet::take(const QList<CashRow> &taken, const QList<FirestoreDoc> &students,
                                const QList<Payment> &payments, const QDate &today)
{
    // The directory shows admission numbers as Student IDs; sheets made by
    // earlier versions held the document id instead.
    QHash<QString, const FirestoreDoc *> byAdmission;
    // Both tables point into students, which has to stay unchanged for the length of this call.
    QHash<QString, const FirestoreDoc *> byId;
    for (const FirestoreDoc &student : students) {
        byId.insert(student.id(), &student);
        const QString admission = student.data().value(f::admissionNumber).toString().trimmed();
        // The first student with an admission number keeps it; another with the same number can
        // still be found by document id.
        if (!admission.isEmpty() && !byAdmission.contains(admission))
            byAdmission.insert(admission, &student);
    }
    QSet<QString> stored;
    // A payment without a creation time has no day to compare and is passed over. A missing
    // reference is treated as an empty one, which is what a row with a blank Reference cell holds.
    for (const Payment &payment : payments) {
        if (const std::optional<QDateTime> at = payment.createdAtLocal())
            stored.insert(paymentKey(payment.studentId, payment.amount, at->date(),
                                     payment.reference.value_or(QString())));
    }
    // Copied, because the id, name and class are replaced below while taken stays as it was read.
    for (CashRow row : taken) {
        if (!row.refusal.isEmpty()) {
            refused_.append(row.refusal);
            continue;
        }
        // The admission number goes first, so an id that fits one student's number and another's
        // document id means the former.
        const FirestoreDoc *student = byAdmission.value(row.studentId);
        if (!student)
            student = byId.value(row.studentId);
        if (!student) {
            // An unknown id is named once, however many rows carry it.
            if (!unknown_.contains(row.studentId))
                unknown_.append(row.studentId);
            continue;
        }
        // Must happen before the key is built: stored payments are compared by document id, so a
        // key made from an admission number would miss them.
        row.studentId = student->id();
        // The payment carries the student's own name, not the sheet's spelling of it.
        if (const QString known = records::joinedName(student->data()); !known.isEmpty())
            row.name = known;
        row.className = student->data().value(f::className).toString().trimmed();
        // An undated row is compared as today's, the day it would be stored on. With today at
        // 2026-09-16, an undated row of 150 matches a payment of 150 stored that day for the same
        // student and reference, and moves to already_.
        if (stored.contains(paymentKey(row.studentId, row.amount, row.day.value_or(today), row.reference))) {
            already_.append(QStringLiteral("Row ") + formats::integerText(row.rowNumber) + QStringLiteral(": ") +
                            previewLine(row));
            continue;
        }
        rows_.append(row);
    }
    // When refused rows are all there is, no error is set, because the "Not imported" list already
    // gives the reasons.
    if (rows_.isEmpty() && !already_.isEmpty())
        error_->setMessage(QStringLiteral("Every payment of this file was imported already."), false);
    else if (rows_.isEmpty() && refused_.isEmpty())
        error_->setMessage(QStringLiteral("No row holds the Student ID of a student of this school."), false);
}

// Does nothing without rows or while an import runs, so a payment is not sent twice by a second
// press. importing_ and the busy state are set before refresh, which reads both to show the
// progress bar and leave the label alone.
void CashExcelUploadSheet::import()
{
    if (rows_.isEmpty() || importing_)
        return;
    importing_ = true;
    import_->setBusy(true);
    error_->setMessage(std::nullopt, false);
    // One step per row, so the bar is full when the last payment is stored.
    progress_->setRange(0, int(rows_.size()));
    progress_->setValue(0);
    refresh();
    importFrom(0, 0, generation_);
}

// Records the row at index and calls itself for the next one when the answer arrives, so payments
// go out in sheet order and a failure stops the rest. recorded goes up with index, which is why it
// also tells how many rows at the front are done. Each import begins at index 0, where the rows
// are copied afresh.
void CashExcelUploadSheet::importFrom(int index, int recorded, int generation)
{
    // The rows are those the import started with, even when another file has
    // been chosen meanwhile.
    if (!startedRows_.has_value() || index == 0)
        startedRows_ = rows_;
    const QList<CashRow> &rows = *startedRows_;
    // Reached after the last row.
    if (index >= rows.size()) {
        importing_ = false;
        import_->setBusy(false);
        result_->setMessage(counted(recorded, QStringLiteral("cash payment")) +
                                QStringLiteral(" imported successfully."),
                            true);
        // If another file was chosen or the dialog dismissed meanwhile, the lists no longer belong
        // to this import and are left as they are.
        if (generation == generation_) {
            rows_.clear();
            unknown_.clear();
            refused_.clear();
            already_.clear();
        }
        refresh();
        return;
    }
    // By now studentId holds the document id and name and className come from the student's record
    // where known, all set by take.
    const CashRow &row = rows.at(index);
    PaymentEntry payment;
    payment.studentId = row.studentId;
    payment.studentName = row.name;
    payment.className = row.className;
    payment.noTemplate = PaymentEntry::NoTemplate::Omitted;
    payment.amount = row.amount;
    payment.method = QStringLiteral("cash");
    payment.reference = row.reference;
    payment.notes = QStringLiteral("Imported from Excel");
    // A row of an earlier day is stored on that day (at midday, the same day
    // in every time zone near the school's); today's and undated rows now.
    if (row.day && *row.day < clock().today())
        payment.takenAt = QDateTime(*row.day, QTime(12, 0));
    // The sheet may be gone when the answer comes; the payment sent stays recorded, but no further
    // one is started.
    QPointer<CashExcelUploadSheet> self(this);
    finance_.recordPayment(schoolId_, payment)
        .then(this,
              [self, index, recorded, generation] {
                  if (!self)
                      return;
                  self->progress_->setValue(index + 1);
                  self->importFrom(index + 1, recorded + 1, generation);
              })
        .onFailed(this, [self, recorded, generation](const std::exception &e) {
            if (!self)
                return;
            // Both flags are cleared before refresh at the end, which then unlocks Cancel and
            // writes the new row count on the button.
            self->importing_ = false;
            self->import_->setBusy(false);
            // The recorded rows leave the preview, so pressing Import again
            // goes on from the row that failed instead of paying twice.
            if (generation == self->generation_)
                self->rows_.remove(0, std::min<qsizetype>(recorded, self->rows_.size()));
            // With 10 rows and a failure at the fifth, recorded is 4: the first four have left
            // rows_, six remain, and the next import starts with the one that failed.
            QString text = QStringLiteral("Import failed: ") + finance::failureText(e);
            text += QStringLiteral(" ") +
                    (recorded == 0 ? QStringLiteral("No payment was recorded.")
                                   : counted(recorded, QStringLiteral("payment")) +
                                         (recorded == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
                                         QStringLiteral(" recorded before it and left the list."));
            self->error_->setMessage(text, false);
            self->refresh();
        });
}

}  // namespace lorvane::accountant
