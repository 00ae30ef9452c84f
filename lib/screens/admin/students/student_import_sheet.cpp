/*
 * Builds a bottom-sheet page that takes a filled-in student spreadsheet from template download
 * through checking to import. The three buttons each start one job, and each job has a busy flag
 * that is set before the work and cleared when it ends. After a flag changes, refresh() redraws
 * button texts, enabled states and visibility from the flags and rows_, so no handler sets those
 * by hand. An uploaded file flows from uploadFile() through readPicked() to setRows(), which
 * stores the parsed rows and rebuilds the preview. doImport() then sends those same rows on, and
 * only when none has an error.
 */
#include "lib/screens/admin/students/student_import_sheet.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/document_export/xlsx_book.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"

#include <QAccessible>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// One set of services shared by every sheet, built on first use. The handlers look it up at click
// time and test the entry they need, so an entry that was not set ends in an error message rather
// than a call to an empty function.
StudentImportSheet::Services &services()
{
    static StudentImportSheet::Services s;
    return s;
}

const QString kShareText = QStringLiteral("Lorvane Student Import Template");

// Adds a plain "s" for every count but one: 1 gives "1 student", 0 gives "0 students". Words with
// an irregular plural need another way.
QString plural(qsizetype n, const QString &word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

// Error carries its text as a QString, so it is taken unchanged. Other exceptions offer only the
// bytes of what(), read here in the local 8-bit encoding.
QString failureText(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

// Plain text format matters because some of these labels show messages made from the uploaded
// file, and QLabel would otherwise guess at rich text and render markup found there. Unlike
// themedLabel, the style is applied whole, which suits labels on a background of fixed colour.
QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    style.applyTo(label);
    return label;
}

// Text straight on the sheet takes the theme's text colour; only the font comes
// from the style.
QLabel *themedLabel(const QString &text, const TextStyle &style, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    return label;
}

QLabel *stepHeading(const QString &text)
{
    auto *label = themedLabel(text, AppText::labelCaps());
    label->setAccessibleName(text);
    return label;
}

// `tint` at `share` over white, opaque: the boxes carry dark text and must
// stay light on the dark theme's sheet too.
QColor overWhite(const QColor &tint, qreal share)
{
    // Works per channel. At a share of 0.08, a channel of 0 becomes 255 * 0.92 = 234.6, rounded to
    // 235, while a channel of 255 stays 255.
    const auto mix = [share](int c) { return qRound(255 * (1 - share) + c * share); };
    return QColor(mix(tint.red()), mix(tint.green()), mix(tint.blue()));
}

QFrame *tintedBox(const QColor &tint, const QString &name, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one frame on purpose: QLabel derives from QFrame, so a bare QFrame
    // rule would also draw the border and background around every label inside the box. Two boxes
    // may share a name, but a nested one would need its own.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(name, overWhite(tint, 0.08).name(), overWhite(tint, 0.3).name()));
    return box;
}

// Brings `widget` into view in the sheet's scroll area and tells screen readers.
void announce(QWidget *widget)
{
    // Walks up to the nearest enclosing scroll area and stops there. Without one nothing scrolls,
    // but the alert below is still sent.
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

// Replaces the whole set, so entries missing from `s` become unset. A sheet that is already open
// uses the new set from its next click on.
void StudentImportSheet::setServices(Services s)
{
    services() = std::move(s);
}

StudentImportSheet *StudentImportSheet::open(QWidget *parent, const QString &schoolId)
{
    auto *content = new StudentImportSheet(schoolId);
    BottomSheet::Options options;
    options.initialHeightFraction = 0.75;
    options.minHeightFraction = 0.4;
    options.maxHeightFraction = 0.95;
    // The opener is remembered apart from the sheet, because showMessage() needs a widget that
    // does not go away when the sheet is dismissed.
    content->anchor_ = parent;
    content->sheet_ = BottomSheet::open(parent, content, options);
    return content;
}

// Creates every permanent widget once; later changes go through refresh(), except the preview,
// which is replaced whole for each file.
StudentImportSheet::StudentImportSheet(const QString &schoolId, QWidget *parent)
    : QWidget(parent), schoolId_(schoolId)
{
    setAccessibleName(QStringLiteral("Import Students"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *title = themedLabel(QStringLiteral("Import Students"), AppText::headlineMd());
    title->setObjectName(QStringLiteral("sheetTitle"));
    titleRow->addWidget(title, 1);
    auto *closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    connect(closeButton, &QToolButton::clicked, this, &StudentImportSheet::closeSheet);
    titleRow->addWidget(closeButton);
    column->addLayout(titleRow);

    auto *howTo = tintedBox(AppColors::navy(), QStringLiteral("howToBox"), this);
    auto *howToColumn = new QVBoxLayout(howTo);
    howToColumn->setContentsMargins(14, 12, 14, 12);
    howToColumn->setSpacing(6);
    howToColumn->addWidget(plainLabel(QStringLiteral("How to import"), AppText::bodyMd(AppColors::navy()).withWeight(700)));
    const QStringList steps{
        QStringLiteral("Download the template (.xlsx)."),
        QStringLiteral("Fill in one student per row. Delete the example row before saving."),
        QStringLiteral("Leave \"Student ID\" blank — the system auto-generates it."),
        QStringLiteral("Upload the file. All errors will be shown. Fix them in your file and re-upload."),
        QStringLiteral("Once there are no errors, click Import."),
    };
    for (int i = 0; i < steps.size(); ++i)
        howToColumn->addWidget(plainLabel(QStringLiteral("%1. %2").arg(i + 1).arg(steps.at(i)),
                                          AppText::bodyMd(AppColors::text())));
    column->addWidget(howTo);

    column->addWidget(stepHeading(QStringLiteral("STEP 1 — TEMPLATE")));
    templateButton_ = new QPushButton(this);
    templateButton_->setObjectName(QStringLiteral("templateButton"));
    templateButton_->setMinimumHeight(44);
    templateButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(templateButton_, &QPushButton::clicked, this, &StudentImportSheet::downloadTemplate);
    column->addWidget(templateButton_);

    column->addWidget(stepHeading(QStringLiteral("STEP 2 — UPLOAD FILE")));
    uploadButton_ = new QPushButton(this);
    uploadButton_->setObjectName(QStringLiteral("uploadButton"));
    uploadButton_->setMinimumHeight(44);
    uploadButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(uploadButton_, &QPushButton::clicked, this, &StudentImportSheet::uploadFile);
    column->addWidget(uploadButton_);

    review_ = new QWidget(this);
    review_->setObjectName(QStringLiteral("reviewStep"));
    reviewLayout_ = new QVBoxLayout(review_);
    reviewLayout_->setContentsMargins(0, 0, 0, 0);
    reviewLayout_->setSpacing(12);
    reviewLayout_->addWidget(stepHeading(QStringLiteral("STEP 3 — REVIEW & IMPORT")));
    preview_ = new QWidget(review_);
    reviewLayout_->addWidget(preview_);

    auto *errorBox = tintedBox(AppColors::red(), QStringLiteral("importErrorBox"), review_);
    auto *errorBoxLayout = new QVBoxLayout(errorBox);
    errorBoxLayout->setContentsMargins(12, 10, 12, 10);
    // The member is the label, not the box around it. Code that shows, hides or announces the box
    // reaches it through parentWidget(), so the label has to stay a direct child of the frame.
    importErrorBox_ = plainLabel(QString(), AppText::bodyMd(AppColors::red()), errorBox);
    importErrorBox_->setObjectName(QStringLiteral("importError"));
    errorBoxLayout->addWidget(importErrorBox_);
    reviewLayout_->addWidget(errorBox);

    errorsLine_ = themedLabel(QStringLiteral("The file has errors. Fix them and re-upload before importing."),
                              AppText::bodyMd(), review_);
    errorsLine_->setObjectName(QStringLiteral("fileHasErrors"));
    reviewLayout_->addWidget(errorsLine_);
    progress_ = new QProgressBar(review_);
    progress_->setObjectName(QStringLiteral("importProgress"));
    progress_->setAccessibleName(QStringLiteral("Importing students"));
    progress_->setRange(0, 0);  // the store reports no steps: a busy bar
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    reviewLayout_->addWidget(progress_);
    importButton_ = new QPushButton(review_);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setFixedHeight(48);
    connect(importButton_, &QPushButton::clicked, this, &StudentImportSheet::doImport);
    reviewLayout_->addWidget(importButton_);
    column->addWidget(review_);
    column->addStretch(1);

    // The buttons were made without text and the review step is still showable, so this first call
    // gives the sheet its resting state.
    refresh();
}

// Safe to repeat, since it only reads the state and writes it to the widgets. Call it after
// changing generating_, reading_, importing_, importError_ or rows_, never before, or the sheet
// shows the old state.
void StudentImportSheet::refresh()
{
    templateButton_->setText(generating_ ? QStringLiteral("Generating…") : QStringLiteral("Download Template (.xlsx)"));
    templateButton_->setEnabled(!generating_);
    templateButton_->setAccessibleName(templateButton_->text());
    uploadButton_->setText(reading_ ? QStringLiteral("Reading file…") : QStringLiteral("Upload Excel / CSV File"));
    uploadButton_->setEnabled(!reading_);
    uploadButton_->setAccessibleName(uploadButton_->text());

    // The review step appears with the first file that was read. Until then its widgets are
    // hidden, so the rest of the update can be skipped.
    review_->setVisible(rows_.has_value());
    if (!rows_)
        return;
    qsizetype valid = 0;
    bool anyErrors = false;
    for (const StudentImportRow &row : *rows_) {
        if (row.hasError())
            anyErrors = true;
        else
            ++valid;
    }
    importErrorBox_->setText(importError_.value_or(QString()));
    importErrorBox_->parentWidget()->setVisible(importError_.has_value());
    errorsLine_->setVisible(anyErrors);
    // The red line sits on the sheet itself: a darker red on a light sheet, a
    // lighter one on a dark sheet, so it stays readable in both themes.
    QPalette linePalette = errorsLine_->palette();
    // The sheet's own window colour decides, not a theme setting: lightness runs from 0 to 255 and
    // below 128 counts as dark.
    const bool darkSheet = palette().color(QPalette::Window).lightness() < 128;
    linePalette.setColor(QPalette::WindowText, darkSheet ? QColor(0xFFFFB4ABu) : AppColors::red());
    errorsLine_->setPalette(linePalette);
    QString label;
    // A running import takes precedence over the other labels. With 12 good rows and none in error
    // the button reads "Import 12 Students"; one bad row among them turns it into "Fix Errors to
    // Import".
    if (importing_)
        label = QStringLiteral("Importing…");
    else if (anyErrors)
        label = QStringLiteral("Fix Errors to Import");
    else
        label = QStringLiteral("Import ") + plural(valid, QStringLiteral("Student"));
    importButton_->setText(label);
    importButton_->setAccessibleName(label);
    // The count is checked as well as the errors because a file without any student rows has no
    // errors either; it leaves "Import 0 Students" disabled.
    importButton_->setEnabled(!importing_ && !anyErrors && valid >= 1);
    progress_->setVisible(importing_);
}

// The colour of the red line is computed rather than inherited, so a theme switch must compute it
// again. refresh() sets a palette on errorsLine_, a child, which does not send this widget another
// palette change and so does not loop.
void StudentImportSheet::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && errorsLine_)
        refresh();
}

// Builds the counts, the error list and the sample table from rows_, which must hold a value.
// Everything goes into a fresh widget that replaces the old preview at the end, so nothing from an
// earlier file is left in the new one.
void StudentImportSheet::rebuildPreview()
{
    auto *fresh = new QWidget(review_);
    auto *column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Points into rows_ instead of copying the rows, so rows_ must not be changed before this
    // method is done.
    QList<const StudentImportRow *> valid;
    qsizetype errorRows = 0;
    qsizetype errorCount = 0;
    for (const StudentImportRow &row : *rows_) {
        if (row.hasError()) {
            ++errorRows;
            // Rows and messages are counted apart: one row with three errors and another with one
            // give "4 errors in 2 rows".
            errorCount += row.errors.size();
        } else {
            valid.append(&row);
        }
    }

    auto *summary = new QHBoxLayout;
    auto *ready = themedLabel(plural(valid.size(), QStringLiteral("student")) + QStringLiteral(" ready"),
                             AppText::bodyLg().withWeight(600), fresh);
    ready->setObjectName(QStringLiteral("readyCount"));
    ready->setWordWrap(false);
    summary->addWidget(ready);
    if (errorRows > 0) {
        auto *pill = plainLabel(plural(errorCount, QStringLiteral("error")) + QStringLiteral(" in ") +
                                    plural(errorRows, QStringLiteral("row")),
                                AppText::labelSm(AppColors::white()), fresh);
        pill->setObjectName(QStringLiteral("errorPill"));
        pill->setWordWrap(false);
        pill->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 10px; padding: 2px 10px; }")
                                .arg(AppColors::red().name()));
        summary->addWidget(pill);
    }
    summary->addStretch(1);
    column->addLayout(summary);

    if (errorRows > 0) {
        auto *box = tintedBox(AppColors::red(), QStringLiteral("errorList"), fresh);
        auto *list = new QVBoxLayout(box);
        list->setContentsMargins(12, 10, 12, 10);
        list->setSpacing(4);
        list->addWidget(plainLabel(QStringLiteral("Fix these errors in your file, then re-upload:"),
                                   AppText::bodyMd(AppColors::red()).withWeight(700), box));
        // Lists every message of every row in file order, without a cap, so that one pass over the
        // spreadsheet can deal with them all.
        for (const StudentImportRow &row : *rows_)
            for (const QString &message : row.errors) {
                auto *line = plainLabel(message, AppText::bodyMd(AppColors::red()), box);
                line->setObjectName(QStringLiteral("errorMessage"));
                list->addWidget(line);
            }
        column->addWidget(box);
    }

    if (!valid.isEmpty()) {
        // The table is a sample of at most five good rows, in file order. With 12 of them it shows
        // 5 and the line below it says "…and 7 more".
        const qsizetype shown = std::min<qsizetype>(5, valid.size());
        auto *table = new QTableWidget(int(shown), 4, fresh);
        table->setObjectName(QStringLiteral("previewTable"));
        table->setAccessibleName(QStringLiteral("Students ready to import"));
        table->setHorizontalHeaderLabels(
            {QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("Class"), QStringLiteral("Primary Parent")});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int c = 0; c < 4; ++c)
            table->setColumnWidth(c, 120);
        // Empty cells get a dash, so a missing value is visible as such.
        const auto orDash = [](const QString &text) { return text.isEmpty() ? QStringLiteral("—") : text; };
        for (int r = 0; r < shown; ++r) {
            const StudentImportRow &row = *valid.at(r);
            const QString cells[4] = {row.text(QStringLiteral("firstName")), row.text(QStringLiteral("lastName")),
                                      row.text(QStringLiteral("className")), row.primaryParentName()};
            for (int c = 0; c < 4; ++c)
                table->setItem(r, c, new QTableWidgetItem(orDash(cells[c])));
        }
        // Row heights must be settled before they are summed. The table has no vertical scroll
        // bar, so its fixed height has to cover the header, the frame and all rows; room for the
        // horizontal bar is always added, as that bar may appear when the four 120-pixel columns
        // do not fit.
        table->resizeRowsToContents();
        int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
        for (int r = 0; r < shown; ++r)
            height += table->rowHeight(r);
        table->setFixedHeight(height + table->horizontalScrollBar()->sizeHint().height());
        column->addWidget(table);
        if (valid.size() > 5) {
            auto *more = themedLabel(QStringLiteral("…and %1 more").arg(valid.size() - 5), AppText::bodyMd(), fresh);
            more->setObjectName(QStringLiteral("moreRows"));
            column->addWidget(more);
        }
    }

    // replaceWidget() only changes which widget fills the layout slot. The old preview remains a
    // child of review_ until deleteLater() takes effect, and preview_ must move on to the new one
    // for the next swap.
    reviewLayout_->replaceWidget(preview_, fresh);
    preview_->deleteLater();
    preview_ = fresh;
}

// The order counts: rebuildPreview() reads rows_, and refresh() makes the review step visible
// before anything is scrolled to.
void StudentImportSheet::setRows(QList<StudentImportRow> rows)
{
    rows_ = std::move(rows);
    rebuildPreview();
    refresh();
    // Searches only the new preview, so an error list from the previous file is not announced. A
    // file without errors has no such list and the loop does nothing.
    for (QWidget *errors : preview_->findChildren<QWidget *>(QStringLiteral("errorList")))
        announce(errors);
}

void StudentImportSheet::showMessage(const QString &text, bool success)
{
    // Prefers the widget that opened the sheet, so the success message after an import can outlast
    // the sheet, which is closed right after it. The sheet itself serves when there is no such
    // widget.
    QWidget *anchor = anchor_ ? anchor_.data() : this;
    SnackBar::Options options;
    options.kind = success ? SnackBar::Kind::Success : SnackBar::Kind::Error;
    SnackBar::showMessage(anchor, text, options);
}

void StudentImportSheet::closeSheet()
{
    if (sheet_)
        sheet_->dismiss();
    else
        QWidget::close();
}

// Writes the workbook to a temporary file and hands its path to the share service. The flag is
// cleared on every early exit through `fail`, and otherwise when the share future finishes.
void StudentImportSheet::downloadTemplate()
{
    if (generating_)
        return;
    generating_ = true;
    refresh();
    // Captures only `this`, so the failure handler at the end can keep its own copy after this
    // method has returned.
    const auto fail = [this](const QString &why) {
        showMessage(QStringLiteral("Failed to generate template: ") + why, false);
        generating_ = false;
        refresh();
    };

    QList<documents::XlsxRow> sheetRows;
    // The template is two rows, the column headers and one example student, which the instructions
    // on the sheet ask the user to delete.
    for (const QStringList &texts : {StudentImport::templateHeaders(), StudentImport::templateExampleRow()}) {
        documents::XlsxRow row;
        for (const QString &text : texts)
            row.append(text);
        sheetRows.append(row);
    }
    const QByteArray bytes = documents::writeWorkbook(QStringLiteral("Students"), sheetRows);
    if (bytes.isEmpty())
        return fail(QStringLiteral("the workbook could not be written."));
    // The name is fixed, so each download replaces the one before. QSaveFile puts the content in
    // place only on commit(), and a short write counts as a failure, so a half-written workbook
    // never appears under this path.
    const QString path = QDir(QDir::tempPath()).filePath(QString::fromLatin1(StudentImport::templateFileName));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    if (!services().shareFile)
        return fail(QStringLiteral("Sharing is not available."));

    QFuture<void> shared;
    // The service can fail in two ways, by throwing an Error at the call or through the future it
    // returns. Both end in `fail`.
    try {
        shared = services().shareFile(path, kShareText);
    } catch (const Error &e) {
        return fail(e.message());
    }
    shared
        .then(this, [this] {
            // Success shows no message; the button just becomes usable again.
            generating_ = false;
            refresh();
        })
        .onFailed(this, [fail](const std::exception &e) { fail(failureText(e)); });
}

void StudentImportSheet::uploadFile()
{
    if (reading_)
        return;
    if (!services().pickFile) {
        showMessage(QStringLiteral("Failed to read file: no file picker is available."), false);
        return;
    }
    // Stays set while the picker is open as well as during reading, so a second click cannot open
    // another picker. readPicked() clears it on its own exits.
    reading_ = true;
    refresh();
    services()
        .pickFile()
        .then(this, [this](const QString &path) { readPicked(path); })
        .onFailed(this, [this](const std::exception &e) {
            showMessage(QStringLiteral("Failed to read file: ") + failureText(e), false);
            reading_ = false;
            refresh();
        });
}

void StudentImportSheet::readPicked(const QString &path)
{
    const auto done = [this] {
        reading_ = false;
        refresh();
    };
    // An empty path means no file was picked. Rows from an earlier upload stay in place and no
    // message is shown.
    if (path.isEmpty())
        return done();
    try {
        const spreadsheet::Limits limits;
        QFile file(path);
        // The size is checked before reading, so a file over the limit is never loaded into
        // memory. The same limits are then passed on to the spreadsheet reader.
        if (QFileInfo(path).size() > limits.maxFileBytes)
            throw Error(errc::ResourceExhausted, QStringLiteral("The file is too large to import."));
        if (!file.open(QIODevice::ReadOnly))
            throw Error(errc::Unavailable, file.errorString());
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            return done();
        const spreadsheet::Table table = spreadsheet::readFile(bytes, QFileInfo(path).fileName(), limits);
        // Cleared before setRows() because that calls refresh(), which then restores the upload
        // button along with showing the new rows.
        reading_ = false;
        // Reached only once the file has been read as a table, so a file that fails earlier leaves
        // the previous rows and preview as they were.
        setRows(StudentImport::readRows(table, lorvane::clock().today()));
    } catch (const Error &e) {
        showMessage(QStringLiteral("Failed to read file: ") + e.message(), false);
        done();
    }
}

void StudentImportSheet::doImport()
{
    // Repeats the conditions of the button's enabled state, so the import does not depend on the
    // button alone. One row with an error holds back the whole file; good rows are not imported
    // separately.
    if (importing_ || !rows_ || rows_->isEmpty())
        return;
    for (const StudentImportRow &row : *rows_)
        if (row.hasError())
            return;
    importing_ = true;
    // Clears the message of an earlier attempt before refresh(), so its box is hidden while the
    // retry runs.
    importError_.reset();
    refresh();
    const auto finish = [this] {
        importing_ = false;
        refresh();
    };
    StudentImport::importRows(schoolId_, *rows_, lorvane::clock().today().year())
        .then(this,
              [this, finish](int count) {
                  // The busy state ends first, then the message and the signal go out, and closing
                  // comes last so that nothing here uses the sheet after it is dismissed.
                  finish();
                  showMessage(plural(count, QStringLiteral("student")) + QStringLiteral(" imported successfully."), true);
                  emit imported(count);
                  closeSheet();
              })
        .onFailed(this, [this, finish](const std::exception &e) {
            // Set before finish(), whose refresh() makes the box visible; only then can it be
            // scrolled to and announced. The rows are kept, so the import can be tried again
            // without a new upload.
            importError_ = failureText(e);
            finish();
            announce(importErrorBox_->parentWidget());
        });
}

}  // namespace lorvane
