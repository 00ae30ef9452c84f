/*
 * Runs the import steps common to the import sheets: share a template, pick and read a file,
 * review its rows, import them and close. A subclass calls buildFrame once and supplies the
 * reading, the preview and the import itself. A picked path goes through readPicked to the
 * subclass's reader, then showRows swaps in the new preview and doImport starts the import. The
 * flags generating_, reading_ and importing_ each guard one running task, and refresh derives the
 * buttons, bars and messages from them, so a change of flag has to be followed by a refresh.
 */
#include "lib/screens/admin/students/import_sheet_frame.h"

#include "lib/utils/document_export/xlsx_book.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace import_sheet {

// Takes only the font from the style and sets no colour, so the text follows the theme's palette.
// Text on a box with a fixed light tint needs plainLabel, which applies the style itself.
QLabel *themedLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    label->setFont(style.font);
    return label;
}

QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    style.applyTo(label);
    return label;
}

// The app's own errors carry their message as Unicode text. Other exceptions offer only bytes,
// which are read in the local encoding.
QString failureText(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

// Adds a plain "s" for any number but one: "0 rows", "1 row", "2 rows". It suits only words that
// form their plural that way.
QString counted(qsizetype n, const QString &word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

QLabel *readyLabel(const QString &text, QWidget *parent)
{
    auto *ready = themedLabel(text, AppText::bodyLg().withWeight(600), parent);
    ready->setObjectName(QStringLiteral("readyCount"));
    ready->setWordWrap(false);
    return ready;
}

// Lists the rows it is given and states how many more are ready. The caller limits the rows, as
// each one becomes table items and adds to the height of the sheet.
void addReadyTable(QVBoxLayout *column, QWidget *parent, const QString &accessibleName, const QStringList &headers,
                   const QList<QStringList> &shown, qsizetype readyTotal)
{
    const int rows = int(shown.size());
    const int columns = int(headers.size());
    auto *table = new QTableWidget(rows, columns, parent);
    table->setObjectName(QStringLiteral("previewTable"));
    table->setAccessibleName(accessibleName);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < columns; ++c)
        table->setColumnWidth(c, 120);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // A row shorter than the header yields an empty text here instead of an index error,
            // and empty cells show a dash.
            const QString text = shown.at(r).value(c);
            table->setItem(r, c, new QTableWidgetItem(text.isEmpty() ? QStringLiteral("—") : text));
        }
    // Tall enough for every row so the sheet, not the table, scrolls.
    table->resizeRowsToContents();
    // Adds up the parts of the height. With a header of 30, a frame of 1 on both sides, five rows
    // of 30 and a scroll bar of 14, the table becomes 30 + 2 + 150 + 14 = 196 pixels high.
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < rows; ++r)
        height += table->rowHeight(r);
    // Room for the horizontal scroll bar is always included. Otherwise it would cover the last row
    // when the columns are wider than the sheet, and the vertical bar that could reveal that row
    // is switched off.
    table->setFixedHeight(height + table->horizontalScrollBar()->sizeHint().height());
    column->addWidget(table);
    if (readyTotal > rows) {
        auto *more = themedLabel(QStringLiteral("…and %1 more").arg(readyTotal - rows), AppText::bodyMd(), parent);
        more->setObjectName(QStringLiteral("moreRows"));
        column->addWidget(more);
    }
}

}  // namespace import_sheet

namespace {

using import_sheet::failureText;
using import_sheet::themedLabel;

// The sheet's column, painted whole in the colour of the panel under it. The
// theme leaves the scroll area see-through, and through a see-through column
// every repaint in the sheet (a busy bar's every frame, a button pressed, the
// review step appearing) would first paint the page and the shade under it.
class SheetBody : public QWidget {
public:
    // The attribute promises Qt that the widget paints all of its area, so nothing behind it is
    // drawn first. paintEvent must keep that promise by filling the whole exposed rectangle, or
    // old pixels would remain.
    explicit SheetBody(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The panel holds the scroll area the frame sits in.
        QWidget *panel = this;
        // Climbs to the nearest scroll area and takes the widget around it as the panel. Without a
        // scroll area, the body's own palette is used. The search runs on each paint, so a new
        // parent or theme colour is picked up without further work.
        for (QWidget *p = parentWidget(); p; p = p->parentWidget())
            if (qobject_cast<QScrollArea *>(p)) {
                panel = p->parentWidget() ? p->parentWidget() : p;
                break;
            }
        QPainter(this).fillRect(event->rect(), panel->palette().color(QPalette::Window));
    }
};

// The button starts without text: refresh sets the label, accessible name and enabled state
// together.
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
    // Stops at the nearest scroll area above the widget. If there is none, the scrolling is
    // skipped and the alert is still raised.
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

// Only stores the school. The contents wait for buildFrame, which needs the subclass's parts and
// its overrides.
ImportSheetFrame::ImportSheetFrame(const QString &schoolId, QWidget *parent) : QWidget(parent), schoolId_(schoolId) {}

// Remembers both the anchor, over which later messages appear, and the sheet, through which
// closeSheet dismisses the frame.
void ImportSheetFrame::showOver(QWidget *anchor)
{
    BottomSheet::Options options;
    options.initialHeightFraction = 0.75;
    options.minHeightFraction = 0.4;
    options.maxHeightFraction = 0.95;
    anchor_ = anchor;
    sheet_ = BottomSheet::open(anchor, this, options);
}

// Expects the boxes and the label makers in the parts to be set, as they are used without a check.
// The parts are kept for later: the template rows, the share text and the error box are needed
// long after the layout is done.
void ImportSheetFrame::buildFrame(Parts parts)
{
    parts_ = std::move(parts);
    setAccessibleName(parts_.title);
    // The frame's edge pixels are left to the panel, whose rounded corners
    // reach into them; the rest is the opaque body.
    auto *edges = new QVBoxLayout(this);
    // The 1 pixel here and the 19 of the column inside make a side margin of 20.
    edges->setContentsMargins(1, 0, 1, 0);
    auto *body = new SheetBody(this);
    edges->addWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(19, 8, 19, 24);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *title = themedLabel(parts_.title, AppText::headlineMd(), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    titleRow->addWidget(title, 1);
    auto *closeButton = new QToolButton(this);
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    connect(closeButton, &QToolButton::clicked, this, &ImportSheetFrame::closeSheet);
    titleRow->addWidget(closeButton);
    column->addLayout(titleRow);

    QFrame *howTo = parts_.howToBox;
    howTo->setObjectName(QStringLiteral("howToBox"));
    auto *howToColumn = new QVBoxLayout(howTo);
    howToColumn->setContentsMargins(14, 12, 14, 12);
    howToColumn->setSpacing(6);
    howToColumn->addWidget(parts_.howToLine(QStringLiteral("How to import"), true, howTo));
    // Numbers the steps from 1, so the subclass passes bare sentences.
    for (int i = 0; i < parts_.steps.size(); ++i)
        howToColumn->addWidget(parts_.howToLine(QStringLiteral("%1. %2").arg(i + 1).arg(parts_.steps.at(i)), false, howTo));
    column->addWidget(howTo);

    column->addWidget(parts_.stepHeading(QStringLiteral("STEP 1 — TEMPLATE"), this));
    templateButton_ = stepButton(QStringLiteral("templateButton"), this);
    connect(templateButton_, &QPushButton::clicked, this, &ImportSheetFrame::downloadTemplate);
    column->addWidget(templateButton_);
    column->addWidget(parts_.stepHeading(QStringLiteral("STEP 2 — UPLOAD FILE"), this));
    uploadButton_ = stepButton(QStringLiteral("uploadButton"), this);
    connect(uploadButton_, &QPushButton::clicked, this, &ImportSheetFrame::uploadFile);
    column->addWidget(uploadButton_);
    readProgress_ = new QProgressBar(this);
    readProgress_->setObjectName(QStringLiteral("readProgress"));
    readProgress_->setAccessibleName(QStringLiteral("Reading file"));
    readProgress_->setRange(0, 0);  // reading reports no steps: a busy bar
    readProgress_->setTextVisible(false);
    readProgress_->setMaximumHeight(6);
    column->addWidget(readProgress_);

    review_ = new QWidget(this);
    review_->setObjectName(QStringLiteral("reviewStep"));
    reviewLayout_ = new QVBoxLayout(review_);
    reviewLayout_->setContentsMargins(0, 0, 0, 0);
    reviewLayout_->setSpacing(12);
    reviewLayout_->addWidget(parts_.stepHeading(QStringLiteral("STEP 3 — REVIEW & IMPORT"), review_));
    preview_ = new QWidget(review_);
    reviewLayout_->addWidget(preview_);
    // The box was created before review_ existed. Adding it to this layout makes it a child of
    // review_, so it is hidden and shown with the step.
    reviewLayout_->addWidget(parts_.importErrorBox);
    errorsLine_ = themedLabel(QStringLiteral("The file has errors. Fix them and re-upload before importing."),
                              AppText::bodyMd(), review_);
    errorsLine_->setObjectName(QStringLiteral("fileHasErrors"));
    reviewLayout_->addWidget(errorsLine_);
    progress_ = new QProgressBar(review_);
    progress_->setObjectName(QStringLiteral("importProgress"));
    progress_->setAccessibleName(parts_.progressName);
    progress_->setRange(0, 0);  // the store reports no steps: a busy bar
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    reviewLayout_->addWidget(progress_);
    importButton_ = new QPushButton(review_);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setFixedHeight(48);
    connect(importButton_, &QPushButton::clicked, this, &ImportSheetFrame::doImport);
    reviewLayout_->addWidget(importButton_);
    column->addWidget(review_);
    column->addStretch(1);
    // Gives the buttons their first texts and hides the busy bar and the review step, since
    // nothing is running and no rows have been read.
    refresh();
}

// Sets the widgets from the current state alone, so it can be called after each change and
// repeated without effect. It starts no work itself.
void ImportSheetFrame::refresh()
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
    readProgress_->setVisible(reading_);
    if (hasRows() && review_->isHidden()) {
        // Shown, the step lays itself out at once at the size it last had
        // (none the first time): give it the column's width first, or its
        // text is wrapped at a width it never gets.
        review_->resize(review_->parentWidget()->layout()->contentsRect().width(), review_->height());
    }
    review_->setVisible(hasRows());
    // Without rows the review step is hidden, and the subclass's hooks for its texts are not
    // called.
    if (!hasRows())
        return;
    const qsizetype ready = readyCount();
    // A row that is not ready counts as faulty, and one is enough to block the whole file: with 30
    // rows and 28 ready the button reads "Fix Errors to Import" and stays disabled.
    const bool anyErrors = ready < rowCount();
    setImportErrorText(importError_);
    errorsLine_->setVisible(anyErrors);
    styleErrorsLine(errorsLine_);
    QString label;
    if (importing_)
        label = QStringLiteral("Importing…");
    else if (anyErrors)
        label = QStringLiteral("Fix Errors to Import");
    else
        label = importLabel(ready);
    // The last condition covers a file with no student rows: 0 ready of 0 is not an error, yet
    // there is nothing to import.
    setLabel(importButton_, label, !importing_ && !anyErrors && ready >= 1);
    progress_->setVisible(importing_);
}

// Expects the subclass to have stored the new rows already, as buildPreview reads them.
void ImportSheetFrame::showRows()
{
    QWidget *fresh = buildPreview(review_);
    reviewLayout_->replaceWidget(preview_, fresh);
    // Deletion waits for the event loop, so the old preview is hidden at once. Otherwise it would
    // stay visible, outside the layout, until then.
    preview_->hide();
    preview_->deleteLater();
    preview_ = fresh;
    // Comes before the announcement because the review step may still be hidden, and a widget can
    // be scrolled to only once it is shown and has its place.
    refresh();
    for (QWidget *errors : preview_->findChildren<QWidget *>(QStringLiteral("errorList")))
        announce(errors);
}

// Prefers the anchor, because doImport closes the sheet right after reporting success. The frame
// itself serves when there is no anchor or it has been destroyed.
void ImportSheetFrame::showMessage(const QString &text, bool success)
{
    SnackBar::Options options;
    options.kind = success ? SnackBar::Kind::Success : SnackBar::Kind::Error;
    SnackBar::showMessage(anchor_ ? anchor_.data() : this, text, options);
}

// A frame that is not inside a bottom sheet closes as an ordinary widget.
void ImportSheetFrame::closeSheet()
{
    if (sheet_)
        sheet_->dismiss();
    else
        QWidget::close();
}

// Writes the workbook to the temporary folder and passes it to the platform's sharing. The flag
// stays set until sharing has ended, so a second press in the meantime does nothing.
void ImportSheetFrame::downloadTemplate()
{
    if (generating_)
        return;
    generating_ = true;
    refresh();
    // The early exits below go through this, which clears the flag and enables the button again.
    // An exit without it would leave the button at "Generating…" for good.
    const auto fail = [this](const QString &why) {
        showMessage(QStringLiteral("Failed to generate template: ") + why, false);
        generating_ = false;
        refresh();
    };
    QList<documents::XlsxRow> sheetRows;
    for (const QStringList &texts : parts_.templateRows) {
        documents::XlsxRow row;
        for (const QString &text : texts)
            row.append(text);
        sheetRows.append(row);
    }
    const QByteArray bytes = documents::writeWorkbook(parts_.templateSheet, sheetRows);
    if (bytes.isEmpty())
        return fail(QStringLiteral("the workbook could not be written."));
    const QString path = QDir(QDir::tempPath()).filePath(parts_.templateFile);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write does not leave half a template under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    if (!services().shareFile)
        return fail(QStringLiteral("Sharing is not available."));
    QFuture<void> shared;
    // Sharing can fail in two ways: by throwing during the call, caught here, or later through the
    // future, handled below. Both end in the same message.
    try {
        shared = services().shareFile(path, parts_.shareText);
    } catch (const Error &e) {
        return fail(e.message());
    }
    shared
        .then(this,
              [this] {
                  generating_ = false;
                  refresh();
              })
        .onFailed(this, [fail](const std::exception &e) { fail(failureText(e)); });
}

void ImportSheetFrame::uploadFile()
{
    if (reading_)
        return;
    if (!services().pickFile) {
        showMessage(QStringLiteral("Failed to read file: no file picker is available."), false);
        return;
    }
    // Set before the picker opens and held until the file has been read, so one flag covers both
    // stages and no second picker can be opened.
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

// Takes over with reading_ still set, so each way out of here has to clear it.
void ImportSheetFrame::readPicked(const QString &path)
{
    // An empty path means no file was chosen. This is no error: no message appears, and rows read
    // earlier stay in place.
    if (path.isEmpty()) {
        reading_ = false;
        refresh();
        return;
    }
    // A school's whole file takes longer than a frame to unpack and check, so
    // it is read on a worker and the sheet stays responsive meanwhile.
    readInBackground(path, lorvane::clock().today())
        .then(this,
              [this](bool gotRows) {
                  reading_ = false;
                  // showRows ends in its own refresh, so only the other branch needs one. A file
                  // that gave no rows leaves the earlier preview standing.
                  if (gotRows)
                      showRows();
                  else
                      refresh();
              })
        .onFailed(this, [this](const std::exception &e) {
            showMessage(QStringLiteral("Failed to read file: ") + failureText(e), false);
            reading_ = false;
            refresh();
        });
}

namespace import_sheet {

// Meant to be called on a worker, so it reports problems by throwing and shows nothing itself. An
// empty file is not an error but gives no table.
std::optional<spreadsheet::Table> readTable(const QString &path)
{
    const spreadsheet::Limits limits;
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory. A missing file has size 0, passes this check and is reported when opening it fails.
    if (QFileInfo(path).size() > limits.maxFileBytes)
        throw Error(errc::ResourceExhausted, QStringLiteral("The file is too large to import."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(errc::Unavailable, file.errorString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    // The shared reader decodes CSV text the way every import does (a
    // byte-order mark dropped, UTF-8 else Windows-1252, doubled quotes).
    return spreadsheet::readFile(bytes, QFileInfo(path).fileName(), limits);
}

}  // namespace import_sheet

// Repeats the conditions under which refresh enables the button, so a call from elsewhere cannot
// start a second import or send a file that still has faulty rows.
void ImportSheetFrame::doImport()
{
    if (importing_ || !hasRows() || rowCount() == 0 || readyCount() < rowCount())
        return;
    importing_ = true;
    // Removes the message of a failed attempt before the new one starts, so the red box is gone
    // while the busy bar runs.
    importError_.reset();
    refresh();
    startImport(lorvane::clock().today().year())
        .then(this,
              [this](int count) {
                  // Closing comes last because it can end the sheet's life. The message text and
                  // the signal still need the object, and listeners hear of the import before the
                  // sheet goes.
                  importing_ = false;
                  refresh();
                  showMessage(importedText(count), true);
                  emit imported(count);
                  closeSheet();
              })
        .onFailed(this, [this](const std::exception &e) {
            // The rows are kept and the button becomes usable again, so the same file can be
            // retried without another upload.
            importing_ = false;
            importError_ = failureText(e);
            refresh();
            // Follows the refresh that makes the error box visible, as a hidden box could not be
            // scrolled into view.
            announce(parts_.importErrorBox);
        });
}

}  // namespace lorvane
