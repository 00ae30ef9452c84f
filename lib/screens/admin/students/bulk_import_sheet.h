#pragma once

#include "lib/screens/admin/students/import_sheet_frame.h"
#include "lib/services/student_import.h"

namespace lorvane {

// The student import sheet: download the template, upload a filled file,
// review its rows and import them. The student directory opens it with the
// school's id.
class BulkImportSheet : public ImportSheetOf<StudentImport, ImportRow> {
    Q_OBJECT
public:
    // Opens the sheet over the window of `parent`; it closes itself after an import.
    static BulkImportSheet *open(QWidget *parent, const QString &schoolId);

    explicit BulkImportSheet(const QString &schoolId, QWidget *parent = nullptr);
    ~BulkImportSheet() override;

    // What an import's result says of the parent accounts it made, from the
    // server's answer about the import's addresses: the accounts whose mails
    // only wait in the queue (none when mail goes out), and the parents who
    // could not be given an account today.
    static QString parentAccountsNote(const cloud::ValueMap &state);

protected:
    void changeEvent(QEvent *event) override;

    qsizetype readyCount() const override { return summary_.ready; }
    void rowsTaken() override;
    QFuture<bool> readInBackground(const QString &path, QDate today) override;
    QFuture<int> startImport(int year) override;
    QWidget *buildPreview(QWidget *parent) override;
    QString importLabel(qsizetype ready) const override;
    QString importedText(int count) const override;
    void setImportErrorText(const std::optional<QString> &text) override;
    void styleErrorsLine(QLabel *line) override;

private:
    QWidget *sharedEmailWarning(const QList<StudentImport::SharedEmail> &shared, QWidget *parent);

    QLabel *importErrorText_ = nullptr;
    // Whether the administrator accepted the warning about addresses given for
    // parents of different names; each new file asks again.
    bool sharedEmailsConfirmed_ = false;
    // The addresses of the file given for parents of different names, found
    // with the rows on the worker.
    QList<StudentImport::SharedEmail> sharedEmails_;
    // What the preview shows first, counted with the rows on the worker: a
    // whole school's rows take a while to go through.
    struct Summary {
        qsizetype ready = 0;
        qsizetype errorRows = 0;
        qsizetype messages = 0;
        // The places of the first ready rows, as many as the preview shows.
        QList<qsizetype> firstReady;
    };
    Summary summary_;
    // What the import's result adds about the parent accounts it made.
    QString accountsNote_;
};

}  // namespace lorvane
