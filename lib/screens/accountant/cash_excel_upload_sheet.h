#pragma once

#include "lib/widgets/busy_button.h"
#include "lib/models/firestore_doc.h"
#include "lib/models/payment.h"

#include <QPointer>
#include <QDate>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lorvane {
class BottomSheet;
class FinanceService;
}

namespace lorvane::accountant {

class OutcomeBox;

// One cash payment read from the spreadsheet.
struct CashRow {
    // As read: the sheet's Student ID; once matched, the student's document id.
    QString studentId;
    QString name;
    double amount = 0;
    QString reference;
    // Filled from the matched student.
    QString className;
    // The row's number in the sheet.
    int rowNumber = 0;
    // The day the money was taken, from the Date column; none for an empty
    // cell: the day of the upload.
    std::optional<QDate> day;
    // Why the row is not imported (its date cannot be read or is still to
    // come), as the sheet says it; empty for a row that can be.
    QString refusal;
};

// What a cash payments workbook holds: the rows taken (a Student ID and an
// amount above 0; row 1 is the header) in sheet order, each with its date as
// a cash book writes it, checked against `today`. Throws the reader's error
// when the bytes are not a readable workbook.
QList<CashRow> readCashRows(const QByteArray &xlsx, const QDate &today);

// Imports cash payments taken outside the system from a spreadsheet: reads
// it, matches its Student IDs (the admission numbers the directory shows, or
// the document ids sheets of earlier versions held) to the school's students,
// previews the rows
// and records each one as a verified cash payment, one after another.
class CashExcelUploadSheet : public QWidget {
    Q_OBJECT
public:
    static CashExcelUploadSheet *open(QWidget *anchor, FinanceService &finance, const QString &schoolId);

    QPushButton *fileButton() const { return file_; }
    BusyButton *importButton() const { return import_; }
    QPushButton *cancelButton() const { return cancel_; }
    const QList<CashRow> &rows() const { return rows_; }
    // The Student IDs of rows left out because no student of the school has them.
    const QStringList &unknownIds() const { return unknown_; }
    // The rows left out for their date, one message each.
    const QStringList &refusedRows() const { return refused_; }
    // The rows left out because a payment of the same student, amount, day
    // and reference is stored already: a file chosen a second time.
    const QStringList &alreadyImported() const { return already_; }
    QString error() const;
    QString result() const;
    QStringList previewLines() const;
    bool isBusy() const { return importing_ || checking_; }

    void pickFile();
    // Reads the workbook at `path` (what choosing a file in the dialog does).
    void readFile(const QString &path);
    void import();

private:
    QWidget *footer_ = nullptr;
    CashExcelUploadSheet(FinanceService &finance, const QString &schoolId);
    void refresh();
    // Matches the rows read to the school's students and leaves out those
    // refused for their date, those of no student and those stored already.
    void take(const QList<CashRow> &taken, const QList<FirestoreDoc> &students, const QList<Payment> &payments,
              const QDate &today);
    void importFrom(int index, int recorded, int generation);

    FinanceService &finance_;
    QString schoolId_;
    QList<CashRow> rows_;
    std::optional<QList<CashRow>> startedRows_;
    QStringList unknown_;
    QStringList refused_;
    QStringList already_;
    QLabel *refusedLabel_;
    QLabel *alreadyLabel_;
    std::optional<QString> fileName_;
    bool importing_ = false;
    bool checking_ = false;
    int generation_ = 0;
    QPointer<BottomSheet> sheet_;
    OutcomeBox *error_;
    OutcomeBox *result_;
    QPushButton *file_;
    QLabel *count_;
    QLabel *lines_;
    QLabel *skipped_;
    QProgressBar *progress_;
    QPushButton *cancel_;
    BusyButton *import_;
};

}  // namespace lorvane::accountant
