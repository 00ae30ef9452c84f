/*
 * Checks a filled student file, previews its rows and sends them to the importer, as the student
 * half of the shared import frame. The constructor hands texts and boxes to the frame, which then
 * calls back in order: readInBackground for a picked file, buildPreview for its rows, startImport
 * when the button is pressed, importedText for the closing message. Reading replaces rows_,
 * sharedEmails_ and summary_ together on the UI thread, and the preview relies on the three
 * describing the same file. The tick in the shared address warning is kept in
 * sharedEmailsConfirmed_ and is first used when the import starts.
 */
#include "lib/screens/admin/students/bulk_import_sheet.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "lib/services/cloud_functions.h"
#include "lib/services/pool_disposal.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"

#include <QCheckBox>
#include <algorithm>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// The ready rows the preview's table shows.
constexpr qsizetype kShownRows = 5;

using import_sheet::counted;
using import_sheet::plainLabel;
using import_sheet::themedLabel;

// `tint` at `share` over white, opaque: the boxes carry dark text and must
// stay light on the dark theme's sheet too.
QColor overWhite(const QColor &tint, qreal share)
{
    // Mixes one channel with white. At a share of 0.08, a channel of 0 gives 234.6, rounded to
    // 235, and a channel of 200 gives 234.6 + 16 = 250.6, rounded to 251.
    const auto mix = [share](int c) { return qRound(255 * (1 - share) + c * share); };
    return QColor(mix(tint.red()), mix(tint.green()), mix(tint.blue()));
}

// The style rule selects the frame by its object name because QLabel is itself a QFrame: a bare
// QFrame rule would draw the border and background round each label inside the box too. Renaming a
// box after this call therefore loses its look.
QFrame *tintedBox(const QColor &tint, const QString &name, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(name, overWhite(tint, 0.08).name(), overWhite(tint, 0.3).name()));
    return box;
}

}  // namespace

BulkImportSheet *BulkImportSheet::open(QWidget *parent, const QString &schoolId)
{
    return openOver<BulkImportSheet>(parent, schoolId);
}

// Gathers the parts first and builds the frame last. The call to buildFrame sits here and not in a
// base constructor, because it ends in a refresh that uses virtual methods, and those reach this
// class only once its own constructor is running.
BulkImportSheet::BulkImportSheet(const QString &schoolId, QWidget *parent) : ImportSheetOf(schoolId, parent)
{
    Parts parts;
    parts.title = QStringLiteral("Import Students");
    parts.steps = {
        QStringLiteral("Download the template (.xlsx)."),
        QStringLiteral("Fill in one student per row. Delete the example row before saving."),
        QStringLiteral("Leave \"Student ID\" blank — the system auto-generates it."),
        QStringLiteral("Upload the file. All errors will be shown. Fix them in your file and re-upload."),
        QStringLiteral("Once there are no errors, click Import."),
    };
    parts.howToBox = tintedBox(AppColors::navy(), QStringLiteral("howToBox"), this);
    // The how-to box keeps its light tint in both themes, so its lines get fixed colours. The step
    // headings below lie on the sheet itself and take only a font, which leaves their colour to
    // the theme.
    parts.howToLine = [](const QString &text, bool heading, QWidget *parent) {
        return plainLabel(text,
                          heading ? AppText::bodyMd(AppColors::navy()).withWeight(700) : AppText::bodyMd(AppColors::text()),
                          parent);
    };
    parts.stepHeading = [](const QString &text, QWidget *parent) {
        auto *label = themedLabel(text, AppText::labelCaps(), parent);
        label->setAccessibleName(text);
        return label;
    };
    // The text must stay a direct child of this box: setImportErrorText shows and hides the
    // label's parent, so another widget in between would leave an empty red frame behind.
    auto *errorBox = tintedBox(AppColors::red(), QStringLiteral("importErrorBox"), this);
    auto *errorBoxLayout = new QVBoxLayout(errorBox);
    errorBoxLayout->setContentsMargins(12, 10, 12, 10);
    importErrorText_ = plainLabel(QString(), AppText::bodyMd(AppColors::red()), errorBox);
    importErrorText_->setObjectName(QStringLiteral("importError"));
    errorBoxLayout->addWidget(importErrorText_);
    parts.importErrorBox = errorBox;
    parts.progressName = QStringLiteral("Importing students");
    parts.templateSheet = QStringLiteral("Students");
    // Has to come before the move below, since afterwards the frame owns the parts and changes
    // made to this local object would be lost.
    describeTemplate(parts);
    parts.shareText = QStringLiteral("Lorvane Student Import Template");
    buildFrame(std::move(parts));
}

// Moves the list out of rows_ and leaves it empty, so the base class, destroyed after this, has no
// rows left to free. A sheet closed before a file was read skips this.
BulkImportSheet::~BulkImportSheet()
{
    // A whole school's rows take longer than a frame to free.
    if (rows_)
        freedInPool(*std::exchange(rows_, std::nullopt));
}

// Gives "Import 1 Student" or "Import 12 Students". The frame asks for it only while no import
// runs and no row has errors.
QString BulkImportSheet::importLabel(qsizetype ready) const
{
    return QStringLiteral("Import ") + counted(ready, QStringLiteral("Student"));
}

// Relies on startImport having stored accountsNote_ before its future delivers the count. With no
// note the text ends after "imported successfully."
QString BulkImportSheet::importedText(int count) const
{
    const QString imported = counted(count, QStringLiteral("student")) + QStringLiteral(" imported successfully.");
    return accountsNote_.isEmpty() ? imported : imported + QLatin1Char(' ') + accountsNote_;
}

// The box follows whether there is a value, not whether the text is empty: no value clears the
// label and hides the whole box.
void BulkImportSheet::setImportErrorText(const std::optional<QString> &text)
{
    importErrorText_->setText(text.value_or(QString()));
    importErrorText_->parentWidget()->setVisible(text.has_value());
}

void BulkImportSheet::styleErrorsLine(QLabel *line)
{
    // The red line sits on the sheet itself: the theme's error colour is made
    // to read on the page in either theme.
    QPalette linePalette = line->palette();
    // A colour set on the label itself no longer follows the theme, so it has to be set again
    // after a palette change. The frame's refresh calls this method, and changeEvent triggers that
    // refresh.
    linePalette.setColor(QPalette::WindowText, AppTheme::color(ThemeRole::Error));
    line->setPalette(linePalette);
}

void BulkImportSheet::changeEvent(QEvent *event)
{
    // The base class handles the event first. Palette changes can arrive before the frame is
    // built, when there is no errors line yet and refresh would reach for widgets that do not
    // exist.
    ImportSheetOf::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && errorsLine())
        refresh();
}

// Runs after a new file's rows are stored and before its preview is built, so the new tick box
// starts unticked and a consent given for one file cannot carry over to the next.
void BulkImportSheet::rowsTaken()
{
    sharedEmailsConfirmed_ = false;
}

// The worker gets copies of the path and the day and touches no member of the sheet. Only the
// continuation, which runs on the sheet's own thread, writes the members; if the sheet is
// destroyed meanwhile, it does not run at all.
QFuture<bool> BulkImportSheet::readInBackground(const QString &path, QDate today)
{
    struct Read {
        QList<ImportRow> rows;
        QList<StudentImport::SharedEmail> shared;
        Summary summary;
    };
    // Comparing every parent's address with every other is part of reading a
    // school's file, so it is done on the worker too.
    return lorvane::runInPool([path, today]() -> std::optional<Read> {
               const std::optional<spreadsheet::Table> table = import_sheet::readTable(path);
               // An empty file ends here without a result, which the continuation turns into
               // false.
               if (!table)
                   return std::nullopt;
               Read read;
               read.rows = StudentImport::readRows(*table, today);
               read.shared = StudentImport::sharedEmails(read.rows);
               // One pass makes the numbers the preview needs. The counter of ready rows is
               // compared before it is raised: with 7 ready rows it is compared as 0 to 6, so
               // ready ends at 7 while only the first 5 positions are kept. Rows with errors add
               // their messages to a separate total.
               for (qsizetype i = 0; i < read.rows.size(); ++i) {
                   const ImportRow &row = read.rows.at(i);
                   if (row.hasError()) {
                       ++read.summary.errorRows;
                       read.summary.messages += row.errors.size();
                   } else if (read.summary.ready++ < kShownRows) {
                       read.summary.firstReady.append(i);
                   }
               }
               return read;
           })
        .then(this, [this](const std::optional<Read> &read) {
            // Returning before the members are touched leaves the rows and preview of an earlier
            // file as they were.
            if (!read)
                return false;
            // The rows, addresses and summary change together, as firstReady holds positions in
            // exactly this list.
            rows_ = read->rows;
            sharedEmails_ = read->shared;
            summary_ = read->summary;
            rowsTaken();
            return true;
        });
}

// Needs rows to be present, which the frame checks before it calls. The returned future gives the
// number of imported students, and fails only when the import itself fails, not when the question
// about accounts does.
QFuture<int> BulkImportSheet::startImport(int year)
{
    // Works on a copy, so the confirmation is written into these rows only. After a failed import
    // the administrator can change the tick and try again from unmarked rows.
    QList<ImportRow> rows = *rows_;
    if (sharedEmailsConfirmed_) {
        // Each row receives the whole list of confirmed addresses, not just its own, in lower case
        // so that spelling differences in letter case do not matter.
        QStringList confirmed;
        for (const StudentImport::SharedEmail &shared : sharedEmails_)
            confirmed.append(shared.email.toLower());
        for (ImportRow &row : rows)
            row.confirmedSharedEmails = confirmed;
    }
    // The parents' addresses, to ask afterwards how many accounts were made for them.
    cloud::ValueList emails;
    QSet<QString> seen;
    // Collects each address once over the three parents of all rows. Addresses are trimmed and
    // compared in lower case, so one typed in two letter cases is sent once, in the spelling met
    // first. Parents without an address are skipped.
    for (const ImportRow &row : std::as_const(rows)) {
        const cloud::ValueMap student = row.toMap(QString());
        for (const char *key : {"parent1", "parent2", "parent3"}) {
            const QString email = student.value(QLatin1String(key)).toMap().value(QStringLiteral("email")).toString().trimmed();
            if (!email.isEmpty() && !seen.contains(email.toLower())) {
                seen.insert(email.toLower());
                emails.append(email);
            }
        }
    }
    // Cleared before the import starts, so a note from an earlier attempt cannot end up in this
    // one's message when no addresses are sent or the question fails.
    accountsNote_.clear();
    return StudentImport::importRows(schoolId(), rows, year)
        .then(this,
              [this, emails](int count) {
                  // Without addresses there is nothing to ask, so the count is passed on as a
                  // finished future. Both branches must return a future of the same type for the
                  // unwrap below to flatten them into one.
                  if (emails.isEmpty())
                      return QtFuture::makeReadyFuture(count);
                  return CloudFunctions::call(QStringLiteral("accountMailState"), {{QStringLiteral("emails"), emails}})
                      .then(this,
                            [this, count](const cloud::ValueMap &state) {
                                // Stored before the count is returned, because importedText reads
                                // it as soon as the frame receives that count.
                                accountsNote_ = parentAccountsNote(state);
                                return count;
                            })
                      // The import itself succeeded; only the note is missing.
                      .onFailed(this, [count](const Error &) { return count; });
              })
        .unwrap();
}

// Builds up to three independent sentences and joins them with spaces. Missing numbers count as 0,
// so an empty answer gives an empty note. For example, 3 accounts made with no mail queued and 2
// held give just the sentence about the 2 held parents.
QString BulkImportSheet::parentAccountsNote(const cloud::ValueMap &state)
{
    // A parent held over the school's daily allowance has no account yet.
    const qint64 held = std::max<qint64>(0, state.value(QStringLiteral("parentAccountsHeld")).toInteger());
    const qint64 made = state.value(QStringLiteral("parentAccounts")).toInteger();
    QStringList notes;
    // Accounts made are mentioned only when their mails are waiting; when mail goes out normally
    // there is nothing for the administrator to act on.
    if (made > 0 && state.value(QStringLiteral("mailQueuedOnly")).toBool())
        notes.append(made == 1 ? QStringLiteral("1 parent account made; its set-password mail is queued: no mail service "
                                                "is set up.")
                               : QStringLiteral("%1 parent accounts made; their set-password mails are queued: no mail "
                                                "service is set up.")
                                     .arg(made));
    if (held == 1)
        notes.append(QStringLiteral("1 parent could not be given an account today: the school has reached today's limit "
                                    "of new parent accounts. The account will be made tomorrow."));
    else if (held > 1)
        notes.append(QStringLiteral("%1 parents could not be given an account today: the school has reached today's "
                                    "limit of new parent accounts. Their accounts will be made tomorrow.")
                         .arg(held));
    // Typed without a name, or the address is one of the school's own accounts
    // that the pupil may not join: the school can mend either in the file.
    const qint64 notGiven = std::max<qint64>(0, state.value(QStringLiteral("parentAccountsNotGiven")).toInteger());
    if (notGiven == 1)
        notes.append(QStringLiteral("1 parent could not be given an account: no name was given, or the address belongs "
                                    "to another of the school's accounts."));
    else if (notGiven > 1)
        notes.append(QStringLiteral("%1 parents could not be given an account: no names were given, or the addresses "
                                    "belong to other accounts of the school.")
                         .arg(notGiven));
    return notes.join(QLatin1Char(' '));
}

// The warning informs but does not block: the import button depends on row errors alone, and
// without the tick the import goes ahead with no confirmed addresses.
QWidget *BulkImportSheet::sharedEmailWarning(const QList<StudentImport::SharedEmail> &shared, QWidget *parent)
{
    auto *box = tintedBox(AppColors::amber(), QStringLiteral("sharedEmailWarning"), parent);
    auto *list = new QVBoxLayout(box);
    list->setContentsMargins(12, 10, 12, 10);
    list->setSpacing(4);
    const TextStyle ink = AppText::bodyMd(AppColors::text());
    list->addWidget(plainLabel(shared.size() == 1
                                   ? QStringLiteral("An email address is given for parents with different names:")
                                   : QStringLiteral("Email addresses are given for parents with different names:"),
                               ink.withWeight(700), box));
    // Each line gives the address, the different names and the rows in the file, ending for
    // instance in "(rows 3, 7)", so the administrator can find the places to correct.
    for (const StudentImport::SharedEmail &entry : shared) {
        QStringList rowTexts;
        for (const int number : entry.rowNumbers)
            rowTexts.append(QString::number(number));
        auto *line = plainLabel(entry.email + QStringLiteral(" — ") + entry.names.join(QStringLiteral(", ")) +
                                    QStringLiteral(" (rows ") + rowTexts.join(QStringLiteral(", ")) + QLatin1Char(')'),
                                ink, box);
        line->setObjectName(QStringLiteral("sharedEmail"));
        list->addWidget(line);
    }
    list->addWidget(plainLabel(QStringLiteral("Each email address gets one parent account, which sees the children of "
                                              "every row that gives it. Unless you confirm, children are not linked "
                                              "to an account whose parent has another name."),
                               ink, box));
    auto *confirm = new QCheckBox(QStringLiteral("These parents share the address: link all their children to one account"),
                                  box);
    confirm->setObjectName(QStringLiteral("confirmSharedEmails"));
    confirm->setAccessibleName(confirm->text());
    confirm->setChecked(sharedEmailsConfirmed_);
    // The box stays light in the dark theme too, so its label keeps the dark ink.
    confirm->setStyleSheet(QStringLiteral("QCheckBox#confirmSharedEmails { color: %1; }").arg(AppColors::text().name()));
    // The flag outlives the tick box, which goes away with the preview when another file is read.
    // startImport looks at the flag and never at the widget.
    connect(confirm, &QCheckBox::toggled, this, [this](bool on) { sharedEmailsConfirmed_ = on; });
    list->addWidget(confirm);
    return box;
}

// Builds a complete new widget from the stored results and changes no state, leaving it to the
// frame to swap it for the old preview. The order is counts, errors, address warning, then the
// table of ready rows.
QWidget *BulkImportSheet::buildPreview(QWidget *parent)
{
    auto *fresh = new QWidget(parent);
    auto *column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const qsizetype errorRows = summary_.errorRows;

    auto *summary = new QHBoxLayout;
    summary->addWidget(
        import_sheet::readyLabel(counted(summary_.ready, QStringLiteral("student")) + QStringLiteral(" ready"), fresh));
    if (errorRows > 0) {
        // Counts messages and rows separately, as one row can have several faults: two rows with
        // three messages between them read "3 errors in 2 rows".
        auto *pill = plainLabel(counted(summary_.messages, QStringLiteral("error")) + QStringLiteral(" in ") +
                                    counted(errorRows, QStringLiteral("row")),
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
        // The frame looks this box up by the name "errorList" to scroll to it and announce it, so
        // the name must match the one in showRows.
        auto *box = tintedBox(AppColors::red(), QStringLiteral("errorList"), fresh);
        auto *list = new QVBoxLayout(box);
        list->setContentsMargins(12, 10, 12, 10);
        list->setSpacing(4);
        list->addWidget(plainLabel(QStringLiteral("Fix these errors in your file, then re-upload:"),
                                   AppText::bodyMd(AppColors::red()).withWeight(700), box));
        // Goes through the full list, not just the previewed rows, because one remaining error
        // keeps the import blocked and the administrator needs to see them all at once.
        for (const ImportRow &row : *rows_)
            for (const QString &message : row.errors) {
                auto *line = plainLabel(message, AppText::bodyMd(AppColors::red()), box);
                line->setObjectName(QStringLiteral("errorMessage"));
                list->addWidget(line);
            }
        column->addWidget(box);
    }

    if (!sharedEmails_.isEmpty())
        column->addWidget(sharedEmailWarning(sharedEmails_, fresh));

    if (summary_.ready > 0) {
        QList<QStringList> shown;
        // The kept positions lead straight to the first ready rows, so a long file is not searched
        // again on the UI thread.
        for (const qsizetype r : summary_.firstReady) {
            const ImportRow &row = rows_->at(r);
            shown.append({row.text(QStringLiteral("firstName")), row.text(QStringLiteral("lastName")),
                          row.text(QStringLiteral("className")), row.primaryParentName()});
        }
        // Passes the total next to the listed rows so the table can tell how many are left out: 7
        // ready rows with 5 listed give "…and 2 more".
        import_sheet::addReadyTable(
            column, fresh, QStringLiteral("Students ready to import"),
            {QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("Class"), QStringLiteral("Primary Parent")},
            shown, summary_.ready);
    }
    return fresh;
}

}  // namespace lorvane
