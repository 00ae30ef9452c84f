#pragma once

#include "lib/services/staff_import.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class BottomSheet;

// The staff import sheet: download the template, upload a filled file, review
// its rows and import them as staff profiles.
class StaffImportSheet : public QWidget {
    Q_OBJECT
public:
    // The platform services the sheet reaches: the file picker and the share function.
    struct Services {
        // The chosen file's path, or an empty path when the person cancelled.
        std::function<QFuture<QString>()> pickFile;
        // Offers a saved file with a short text; fails when it cannot.
        std::function<QFuture<void>(const QString &path, const QString &text)> shareFile;
    };
    static void setServices(Services services);

    // Opens the sheet over the window of `anchor`; it closes itself after an import.
    static StaffImportSheet *open(QWidget *anchor, const QString &schoolId);

    explicit StaffImportSheet(const QString &schoolId, QWidget *parent = nullptr);

    const std::optional<QList<StaffImportRow>> &rows() const { return rows_; }
    bool isGenerating() const { return generating_; }
    bool isReading() const { return reading_; }
    bool isImporting() const { return importing_; }
    QString importError() const { return importError_.value_or(QString()); }

    QPushButton *templateButton() const { return templateButton_; }
    QPushButton *uploadButton() const { return uploadButton_; }
    QPushButton *importButton() const { return importButton_; }
    QProgressBar *importProgress() const { return progress_; }
    QWidget *reviewStep() const { return review_; }

signals:
    void imported(int count);

private:
    void downloadTemplate();
    void uploadFile();
    void readPicked(const QString &path);
    void doImport();
    void setRows(QList<StaffImportRow> rows);
    void refresh();
    QWidget *buildPreview();
    void showMessage(const QString &text, bool success);
    void closeSheet();

    QString schoolId_;
    QPointer<BottomSheet> sheet_;
    QPointer<QWidget> anchor_;
    std::optional<QList<StaffImportRow>> rows_;
    bool generating_ = false;
    bool reading_ = false;
    bool importing_ = false;
    std::optional<QString> importError_;

    QPushButton *templateButton_ = nullptr;
    QPushButton *uploadButton_ = nullptr;
    QWidget *review_ = nullptr;
    QVBoxLayout *reviewLayout_ = nullptr;
    QWidget *preview_ = nullptr;
    QWidget *importErrorBox_ = nullptr;
    QLabel *importErrorText_ = nullptr;
    QLabel *errorsLine_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *importButton_ = nullptr;
};

}  // namespace lorvane
