#pragma once

#include "lib/theme/app_text.h"
#include "platform/core/futures.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/wrapped_label.h"

#include <QDate>
#include <QFont>
#include <QFuture>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class BottomSheet;

namespace import_sheet {
// The table of the file at `path`, none for an empty file; throws Error for a
// file too large or unreadable. Safe on any thread.
std::optional<spreadsheet::Table> readTable(const QString &path);
}  // namespace import_sheet

// The platform services an import sheet reaches: the file picker and the share function.
struct ImportSheetServices {
    // The chosen file's path, or an empty path when the person cancelled.
    std::function<QFuture<QString>()> pickFile;
    // Offers a saved file with a short text; fails when it cannot.
    std::function<QFuture<void>(const QString &path, const QString &text)> shareFile;
};

// What every import sheet shares: the how-to box, the template download, the
// upload, the review step with its progress and import button, and the steps
// between them. Each import brings its words, its looks and its rows.
class ImportSheetFrame : public QWidget {
    Q_OBJECT
public:
    using Services = ImportSheetServices;

    bool isGenerating() const { return generating_; }
    bool isReading() const { return reading_; }
    bool isImporting() const { return importing_; }
    QString importError() const { return importError_.value_or(QString()); }

    QPushButton *templateButton() const { return templateButton_; }
    QPushButton *uploadButton() const { return uploadButton_; }
    QPushButton *importButton() const { return importButton_; }
    QProgressBar *importProgress() const { return progress_; }
    QProgressBar *readProgress() const { return readProgress_; }
    QWidget *reviewStep() const { return review_; }

signals:
    // After a successful import, with the number of records stored.
    void imported(int count);

protected:
    // The parts of the frame that differ from one import to another.
    struct Parts {
        QString title;
        QStringList steps;
        // The empty how-to box and the way its lines are written (the first is the heading).
        QFrame *howToBox = nullptr;
        std::function<QLabel *(const QString &text, bool heading, QWidget *parent)> howToLine;
        std::function<QLabel *(const QString &text, QWidget *parent)> stepHeading;
        // Shows a failed import's message; brought into view when an import fails.
        QWidget *importErrorBox = nullptr;
        QString progressName;
        // The template workbook: its sheet's name, the file's name, the rows
        // (headers and example) and the text it is offered with.
        QString templateSheet;
        QString templateFile;
        QList<QStringList> templateRows;
        QString shareText;
    };

    ImportSheetFrame(const QString &schoolId, QWidget *parent);

    // Lays the frame out; called once from the import's constructor.
    void buildFrame(Parts parts);
    // A new `Sheet` for the school in a bottom sheet over the window of `anchor`.
    template <class Sheet>
    static Sheet *openOver(QWidget *anchor, const QString &schoolId)
    {
        auto *content = new Sheet(schoolId);
        content->showOver(anchor);
        return content;
    }

    // The rows the file gave, as counts.
    virtual bool hasRows() const = 0;
    virtual qsizetype rowCount() const = 0;
    virtual qsizetype readyCount() const = 0;
    // Reads the file at `path` and checks its rows off the UI thread; the
    // future finishes on this sheet's thread with whether the file gave rows
    // (an empty file gives none).
    virtual QFuture<bool> readInBackground(const QString &path, QDate today) = 0;
    virtual QWidget *buildPreview(QWidget *parent) = 0;
    virtual QFuture<int> startImport(int year) = 0;
    virtual QString importLabel(qsizetype ready) const = 0;
    virtual QString importedText(int count) const = 0;
    virtual void setImportErrorText(const std::optional<QString> &text) = 0;
    virtual const Services &services() const = 0;
    // Called after each refresh with the "file has errors" line.
    virtual void styleErrorsLine(QLabel *) {}

    void refresh();
    QLabel *errorsLine() const { return errorsLine_; }
    const QString &schoolId() const { return schoolId_; }

private:
    void showOver(QWidget *anchor);
    void downloadTemplate();
    void uploadFile();
    void readPicked(const QString &path);
    void doImport();
    void showRows();
    void showMessage(const QString &text, bool success);
    void closeSheet();

    QString schoolId_;
    Parts parts_;
    QPointer<BottomSheet> sheet_;
    QPointer<QWidget> anchor_;
    bool generating_ = false;
    bool reading_ = false;
    bool importing_ = false;
    std::optional<QString> importError_;

    QPushButton *templateButton_ = nullptr;
    QPushButton *uploadButton_ = nullptr;
    QWidget *review_ = nullptr;
    QVBoxLayout *reviewLayout_ = nullptr;
    QWidget *preview_ = nullptr;
    QLabel *errorsLine_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QProgressBar *readProgress_ = nullptr;
    QPushButton *importButton_ = nullptr;
};

// The frame over one import's rows: `Import` gives the template, reads the
// rows from a file's table and stores them. Each import keeps its own services.
template <class Import, class Row>
class ImportSheetOf : public ImportSheetFrame {
public:
    static void setServices(Services services) { storedServices() = std::move(services); }

    // The rows the review step shows.
    const std::optional<QList<Row>> &rows() const { return rows_; }

protected:
    using ImportSheetFrame::ImportSheetFrame;

    // The template's file name and rows (headers and example).
    static void describeTemplate(Parts &parts)
    {
        parts.templateFile = QString::fromLatin1(Import::templateFileName);
        parts.templateRows = {Import::templateHeaders(), Import::templateExampleRow()};
    }

    bool hasRows() const override { return rows_.has_value(); }
    qsizetype rowCount() const override { return rows_ ? rows_->size() : 0; }
    qsizetype readyCount() const override
    {
        qsizetype ready = 0;
        if (rows_)
            for (const Row &row : *rows_)
                ready += row.hasError() ? 0 : 1;
        return ready;
    }
    QFuture<bool> readInBackground(const QString &path, QDate today) override
    {
        // Nothing of the sheet is touched on the worker: it gets the path and
        // the day and gives back rows, which are kept on the sheet's thread.
        return lorvane::runInPool([path, today]() -> std::optional<QList<Row>> {
                   const std::optional<spreadsheet::Table> table = import_sheet::readTable(path);
                   if (!table)
                       return std::nullopt;
                   return Import::readRows(*table, today);
               })
            .then(this, [this](const std::optional<QList<Row>> &rows) {
                if (!rows)
                    return false;
                rows_ = *rows;
                rowsTaken();
                return true;
            });
    }
    // Called on the sheet's thread once a file's rows are kept.
    virtual void rowsTaken() {}
    QFuture<int> startImport(int year) override { return Import::importRows(schoolId(), *rows_, year); }
    const Services &services() const override { return storedServices(); }

    std::optional<QList<Row>> rows_;

private:
    static Services &storedServices()
    {
        static Services services;
        return services;
    }
};

namespace import_sheet {

// Plain text with the style's font; the theme gives the colour.
QLabel *themedLabel(const QString &text, const TextStyle &style, QWidget *parent = nullptr);
// Plain text with the style's font and colour.
QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent = nullptr);
// The failure's own message.
QString failureText(const std::exception &e);
// "1 error", "3 errors".
QString counted(qsizetype n, const QString &word);
// "N … ready" over the preview.
QLabel *readyLabel(const QString &text, QWidget *parent);
// The first five ready rows as a table (empty cells as a dash), and how many more there are.
void addReadyTable(QVBoxLayout *column, QWidget *parent, const QString &accessibleName, const QStringList &headers,
                   const QList<QStringList> &shown, qsizetype readyTotal);

}  // namespace import_sheet

}  // namespace lorvane
