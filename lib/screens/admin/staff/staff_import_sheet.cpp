#include "lib/screens/admin/staff/staff_import_sheet.h"

#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/admin/students/students_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/document_export/xlsx_book.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

using students_kit::Banner;
using students_kit::Tone;

StaffImportSheet::Services &services()
{
    static StaffImportSheet::Services s;
    return s;
}

// "1 error", "3 errors".
QString counted(qsizetype n, const QString &word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

QString messageOf(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    return label;
}

QPushButton *stepButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setMinimumHeight(44);
    button->setProperty("lvVariant", QStringLiteral("outlined"));
    return button;
}

// Brings `widget` into view in the sheet's scroll area and tells screen readers.
void announce(QWidget *widget)
{
    for (QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            scroll->ensureWidgetVisible(widget);
            break;
        }
    }
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void StaffImportSheet::setServices(Services s)
{
    services() = std::move(s);
}

StaffImportSheet *StaffImportSheet::open(QWidget *anchor, const QString &schoolId)
{
    auto *content = new StaffImportSheet(schoolId);
    BottomSheet::Options options;
    options.initialHeightFraction = 0.75;
    options.minHeightFraction = 0.4;
    options.maxHeightFraction = 0.95;
    content->anchor_ = anchor;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

StaffImportSheet::StaffImportSheet(const QString &schoolId, QWidget *parent) : QWidget(parent), schoolId_(schoolId)
{
    setAccessibleName(QStringLiteral("Import Staff"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *title = textLabel(QStringLiteral("Import Staff"), AppText::headlineMd(), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    titleRow->addWidget(title, 1);
    auto *closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    connect(closeButton, &QToolButton::clicked, this, &StaffImportSheet::closeSheet);
    titleRow->addWidget(closeButton);
    column->addLayout(titleRow);

    auto *howTo = new QFrame(this);
    howTo->setObjectName(QStringLiteral("howToBox"));
    howTo->setProperty("lvCard", true);
    auto *howToColumn = new QVBoxLayout(howTo);
    howToColumn->setContentsMargins(14, 12, 14, 12);
    howToColumn->setSpacing(6);
    howToColumn->addWidget(textLabel(QStringLiteral("How to import"), AppText::bodyMd().withWeight(700), howTo));
    const QStringList steps{
        QStringLiteral("Download the template (.xlsx)."),
        QStringLiteral("Fill in one staff member per row. Delete the example row before saving."),
        QStringLiteral("Leave \"Staff ID\" blank — the system auto-generates it."),
        QStringLiteral("Upload the file. All errors will be shown. Fix them and re-upload."),
        QStringLiteral("Once there are no errors, click Import."),
    };
    for (int i = 0; i < steps.size(); ++i)
        howToColumn->addWidget(textLabel(QStringLiteral("%1. %2").arg(i + 1).arg(steps.at(i)), AppText::bodyMd(), howTo));
    column->addWidget(howTo);

    column->addWidget(students_kit::sectionLabel(QStringLiteral("STEP 1 — TEMPLATE"), this));
    templateButton_ = stepButton(QStringLiteral("templateButton"), this);
    connect(templateButton_, &QPushButton::clicked, this, &StaffImportSheet::downloadTemplate);
    column->addWidget(templateButton_);
    column->addWidget(students_kit::sectionLabel(QStringLiteral("STEP 2 — UPLOAD FILE"), this));
    uploadButton_ = stepButton(QStringLiteral("uploadButton"), this);
    connect(uploadButton_, &QPushButton::clicked, this, &StaffImportSheet::uploadFile);
    column->addWidget(uploadButton_);

    review_ = new QWidget(this);
    review_->setObjectName(QStringLiteral("reviewStep"));
    reviewLayout_ = new QVBoxLayout(review_);
    reviewLayout_->setContentsMargins(0, 0, 0, 0);
    reviewLayout_->setSpacing(12);
    reviewLayout_->addWidget(students_kit::sectionLabel(QStringLiteral("STEP 3 — REVIEW & IMPORT"), review_));
    preview_ = new QWidget(review_);
    reviewLayout_->addWidget(preview_);
    auto *errorBanner = new Banner(Tone::Error, review_);
    errorBanner->setObjectName(QStringLiteral("importError"));
    importErrorBox_ = errorBanner;
    reviewLayout_->addWidget(errorBanner);
    errorsLine_ = textLabel(QStringLiteral("The file has errors. Fix them and re-upload before importing."),
                            AppText::bodyMd().withRole(ThemeRole::Error), review_);
    errorsLine_->setObjectName(QStringLiteral("fileHasErrors"));
    reviewLayout_->addWidget(errorsLine_);
    progress_ = new QProgressBar(review_);
    progress_->setObjectName(QStringLiteral("importProgress"));
    progress_->setAccessibleName(QStringLiteral("Importing staff"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    reviewLayout_->addWidget(progress_);
    importButton_ = new QPushButton(review_);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setFixedHeight(48);
    connect(importButton_, &QPushButton::clicked, this, &StaffImportSheet::doImport);
    reviewLayout_->addWidget(importButton_);
    column->addWidget(review_);
    column->addStretch(1);
    refresh();
}

void StaffImportSheet::refresh()
{
    const auto setLabel = [](QPushButton *button, const QString &text, bool enabled) {
        button->setText(text);
        button->setAccessibleName(text);
        button->setEnabled(enabled);
    };
    setLabel(templateButton_, generating_ ? QStringLiteral("Generating…") : QStringLiteral("Download Template (.xlsx)"),
             !generating_);
    setLabel(uploadButton_, reading_ ? QStringLiteral("Reading file…") : QStringLiteral("Upload Excel / CSV File"),
             !reading_);
    review_->setVisible(rows_.has_value());
    if (!rows_)
        return;
    qsizetype ready = 0;
    for (const StaffImportRow &row : *rows_)
        ready += row.hasError() ? 0 : 1;
    const bool anyErrors = ready < rows_->size();
    static_cast<Banner *>(importErrorBox_)->setText(importError_.value_or(QString()));
    errorsLine_->setVisible(anyErrors);
    QString label;
    if (importing_)
        label = QStringLiteral("Importing…");
    else if (anyErrors)
        label = QStringLiteral("Fix Errors to Import");
    else
        label = QStringLiteral("Import %1 Staff Member%2").arg(ready).arg(ready == 1 ? QString() : QStringLiteral("s"));
    setLabel(importButton_, label, !importing_ && !anyErrors && ready >= 1);
    progress_->setVisible(importing_);
}

QWidget *StaffImportSheet::buildPreview()
{
    auto *box = new QWidget(review_);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QList<const StaffImportRow *> ready;
    qsizetype errorRows = 0;
    qsizetype messages = 0;
    for (const StaffImportRow &row : *rows_) {
        if (row.hasError()) {
            ++errorRows;
            messages += row.errors.size();
        } else {
            ready.append(&row);
        }
    }

    auto *summary = new QHBoxLayout;
    auto *count = textLabel(QStringLiteral("%1 staff %2 ready")
                                .arg(ready.size())
                                .arg(ready.size() == 1 ? QStringLiteral("member") : QStringLiteral("members")),
                            AppText::bodyLg().withWeight(600), box);
    count->setObjectName(QStringLiteral("readyCount"));
    count->setWordWrap(false);
    summary->addWidget(count);
    if (errorRows > 0) {
        auto *pill = staff_kit::pill(counted(messages, QStringLiteral("error")) + QStringLiteral(" in ") +
                                         counted(errorRows, QStringLiteral("row")),
                                     QColor(0xFFEF4444u), box);
        pill->setObjectName(QStringLiteral("errorPill"));
        summary->addWidget(pill);
    }
    summary->addStretch(1);
    column->addLayout(summary);

    if (errorRows > 0) {
        QStringList lines{QStringLiteral("Fix these errors in your file, then re-upload:")};
        for (const StaffImportRow &row : *rows_)
            for (const QString &message : row.errors)
                lines.append(QStringLiteral("⚠ ") + message);
        auto *list = new Banner(Tone::Error, box);
        list->setObjectName(QStringLiteral("errorList"));
        list->setText(lines.join(QLatin1Char('\n')));
        column->addWidget(list);
    }

    if (!ready.isEmpty()) {
        const int shown = int(std::min<qsizetype>(5, ready.size()));
        auto *table = new QTableWidget(shown, 4, box);
        table->setObjectName(QStringLiteral("previewTable"));
        table->setAccessibleName(QStringLiteral("Staff ready to import"));
        table->setHorizontalHeaderLabels(
            {QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("Role"), QStringLiteral("Email")});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int c = 0; c < 4; ++c)
            table->setColumnWidth(c, 120);
        static const QStringList keys = {QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("role"),
                                         QStringLiteral("email")};
        for (int r = 0; r < shown; ++r)
            for (int c = 0; c < 4; ++c) {
                const QString text = ready.at(r)->text(keys.at(c));
                table->setItem(r, c, new QTableWidgetItem(text.isEmpty() ? QStringLiteral("—") : text));
            }
        table->resizeRowsToContents();
        int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
        for (int r = 0; r < shown; ++r)
            height += table->rowHeight(r);
        table->setFixedHeight(height + table->horizontalScrollBar()->sizeHint().height());
        column->addWidget(table);
        if (ready.size() > 5) {
            auto *more = textLabel(QStringLiteral("…and %1 more").arg(ready.size() - 5), AppText::bodyMd(), box);
            more->setObjectName(QStringLiteral("moreRows"));
            column->addWidget(more);
        }
    }
    return box;
}

void StaffImportSheet::setRows(QList<StaffImportRow> rows)
{
    rows_ = std::move(rows);
    QWidget *fresh = buildPreview();
    reviewLayout_->replaceWidget(preview_, fresh);
    preview_->hide();
    preview_->deleteLater();
    preview_ = fresh;
    refresh();
    if (QWidget *errors = preview_->findChild<QWidget *>(QStringLiteral("errorList")))
        announce(errors);
}

void StaffImportSheet::showMessage(const QString &text, bool success)
{
    SnackBar::Options options;
    options.kind = success ? SnackBar::Kind::Success : SnackBar::Kind::Error;
    SnackBar::showMessage(anchor_ ? anchor_.data() : this, text, options);
}

void StaffImportSheet::closeSheet()
{
    if (sheet_)
        sheet_->dismiss();
    else
        QWidget::close();
}

void StaffImportSheet::downloadTemplate()
{
    if (generating_)
        return;
    generating_ = true;
    refresh();
    const auto fail = [this](const QString &why) {
        showMessage(QStringLiteral("Failed to generate template: ") + why, false);
        generating_ = false;
        refresh();
    };
    QList<documents::XlsxRow> sheetRows;
    for (const QStringList &texts : {StaffImport::templateHeaders(), StaffImport::templateExampleRow()}) {
        documents::XlsxRow row;
        for (const QString &text : texts)
            row.append(text);
        sheetRows.append(row);
    }
    const QByteArray bytes = documents::writeWorkbook(QStringLiteral("Staff"), sheetRows);
    if (bytes.isEmpty())
        return fail(QStringLiteral("the workbook could not be written."));
    const QString path = QDir(QDir::tempPath()).filePath(QString::fromLatin1(StaffImport::templateFileName));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    if (!services().shareFile)
        return fail(QStringLiteral("Sharing is not available."));
    QFuture<void> shared;
    try {
        shared = services().shareFile(path, QStringLiteral("Lorvane Staff Import Template"));
    } catch (const Error &e) {
        return fail(e.message());
    }
    shared
        .then(this,
              [this] {
                  generating_ = false;
                  refresh();
              })
        .onFailed(this, [fail](const std::exception &e) { fail(messageOf(e)); });
}

void StaffImportSheet::uploadFile()
{
    if (reading_)
        return;
    if (!services().pickFile) {
        showMessage(QStringLiteral("Failed to read file: no file picker is available."), false);
        return;
    }
    reading_ = true;
    refresh();
    services()
        .pickFile()
        .then(this, [this](const QString &path) { readPicked(path); })
        .onFailed(this, [this](const std::exception &e) {
            showMessage(QStringLiteral("Failed to read file: ") + messageOf(e), false);
            reading_ = false;
            refresh();
        });
}

void StaffImportSheet::readPicked(const QString &path)
{
    const auto done = [this] {
        reading_ = false;
        refresh();
    };
    if (path.isEmpty())
        return done();
    try {
        const spreadsheet::Limits limits;
        if (QFileInfo(path).size() > limits.maxFileBytes)
            throw Error(errc::ResourceExhausted, QStringLiteral("The file is too large to import."));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(errc::Unavailable, file.errorString());
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            return done();
        // The shared reader decodes CSV text the way every import does (a
        // byte-order mark dropped, UTF-8 else Windows-1252, doubled quotes).
        const spreadsheet::Table table = spreadsheet::readFile(bytes, QFileInfo(path).fileName(), limits);
        reading_ = false;
        setRows(StaffImport::readRows(table, lorvane::clock().today()));
    } catch (const Error &e) {
        showMessage(QStringLiteral("Failed to read file: ") + e.message(), false);
        done();
    }
}

void StaffImportSheet::doImport()
{
    if (importing_ || !rows_ || rows_->isEmpty())
        return;
    for (const StaffImportRow &row : *rows_)
        if (row.hasError())
            return;
    importing_ = true;
    importError_.reset();
    refresh();
    StaffImport::importRows(schoolId_, *rows_, lorvane::clock().today().year())
        .then(this,
              [this](int count) {
                  importing_ = false;
                  refresh();
                  showMessage(counted(count, QStringLiteral("staff profile")) + QStringLiteral(" imported successfully."),
                              true);
                  emit imported(count);
                  closeSheet();
              })
        .onFailed(this, [this](const std::exception &e) {
            importing_ = false;
            importError_ = messageOf(e);
            refresh();
            announce(importErrorBox_);
        });
}

}  // namespace lorvane
