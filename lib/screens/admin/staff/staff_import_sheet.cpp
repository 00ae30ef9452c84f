/*
 * Supplies the staff wording, widgets and row preview to the import sheet frame it inherits from
 * ImportSheetOf. The constructor gathers texts, label makers and an error banner in one Parts
 * value and hands it over as its last act. After that the class acts through its overrides: they
 * word the import button and the success text, fill the error banner, and turn the parsed rows in
 * rows_ into a summary, an error list and a short table.
 */
#include "lib/screens/admin/staff/staff_import_sheet.h"

#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/status_pill.h"
#include "lib/theme/app_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lorvane {

namespace {

using import_sheet::counted;
using import_sheet::themedLabel;
using people_kit::Banner;
using people_kit::Tone;

}  // namespace

StaffImportSheet *StaffImportSheet::open(QWidget *anchor, const QString &schoolId)
{
    return openOver<StaffImportSheet>(anchor, schoolId);
}

StaffImportSheet::StaffImportSheet(const QString &schoolId, QWidget *parent) : ImportSheetOf(schoolId, parent)
{
    Parts parts;
    parts.title = QStringLiteral("Import Staff");
    parts.steps = {
        QStringLiteral("Download the template (.xlsx)."),
        QStringLiteral("Fill in one staff member per row. Delete the example row before saving."),
        QStringLiteral("Leave \"Staff ID\" blank — the system auto-generates it."),
        QStringLiteral("Upload the file. All errors will be shown. Fix them and re-upload."),
        QStringLiteral("Once there are no errors, click Import."),
    };
    parts.howToBox = new QFrame(this);
    parts.howToBox->setProperty("lvCard", true);
    parts.howToLine = [](const QString &text, bool heading, QWidget *parent) {
        return themedLabel(text, heading ? AppText::bodyMd().withWeight(700) : AppText::bodyMd(), parent);
    };
    parts.stepHeading = [](const QString &text, QWidget *parent) { return people_kit::sectionLabel(text, parent); };
    auto *errorBanner = new Banner(Tone::Error, this);
    errorBanner->setObjectName(QStringLiteral("importError"));
    // The same banner is kept twice: here for setImportErrorText, and in parts for the frame.
    // Setting the member before buildFrame means an error text set from there on has a banner to
    // go to.
    importErrorBox_ = errorBanner;
    parts.importErrorBox = errorBanner;
    parts.progressName = QStringLiteral("Importing staff");
    parts.templateSheet = QStringLiteral("Staff");
    describeTemplate(parts);
    parts.shareText = QStringLiteral("Lorvane Staff Import Template");
    // The parts are moved away here, so every field has to be filled above this line and none read
    // below it.
    buildFrame(std::move(parts));
}

QString StaffImportSheet::importLabel(qsizetype ready) const
{
    // One ready row gives "Import 1 Staff Member"; zero or several take the plural, as in "Import
    // 3 Staff Members".
    return QStringLiteral("Import %1 Staff Member%2").arg(ready).arg(ready == 1 ? QString() : QStringLiteral("s"));
}

QString StaffImportSheet::importedText(int count) const
{
    return counted(count, QStringLiteral("staff profile")) + QStringLiteral(" imported successfully.");
}

void StaffImportSheet::setImportErrorText(const std::optional<QString> &text)
{
    // The member is a plain QWidget pointer because Banner is not named in the header. The cast
    // holds as long as the constructor stores a Banner in it. No error is passed on as an empty
    // text.
    static_cast<Banner *>(importErrorBox_)->setText(text.value_or(QString()));
}

QWidget *StaffImportSheet::buildPreview(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The preview reads rows_ without testing it, so it must be built only once a file's rows are
    // held. The error list and the ready table are decided separately, so a file with both kinds
    // of row shows both.
    const auto [ready, errorRows, messages] = record_import::tally(*rows_);

    auto *summary = new QHBoxLayout;
    summary->addWidget(import_sheet::readyLabel(
        QStringLiteral("%1 staff %2 ready")
            .arg(ready.size())
            .arg(ready.size() == 1 ? QStringLiteral("member") : QStringLiteral("members")),
        box));
    if (errorRows > 0) {
        auto *pill = staff_kit::pill(counted(messages, QStringLiteral("error")) + QStringLiteral(" in ") +
                                         counted(errorRows, QStringLiteral("row")),
                                     AppColors::chartRed(), box);
        pill->setObjectName(QStringLiteral("errorPill"));
        summary->addWidget(pill);
    }
    summary->addStretch(1);
    column->addLayout(summary);

    if (errorRows > 0) {
        QStringList lines{QStringLiteral("Fix these errors in your file, then re-upload:")};
        // Messages follow the order of the rows, and a row with several errors adds one line for
        // each, below the heading line.
        for (const StaffImportRow &row : *rows_)
            for (const QString &message : row.errors)
                lines.append(QStringLiteral("⚠ ") + message);
        auto *list = new Banner(Tone::Error, box);
        list->setObjectName(QStringLiteral("errorList"));
        list->setText(lines.join(QLatin1Char('\n')));
        column->addWidget(list);
    }

    if (!ready.isEmpty()) {
        // The order of these keys is the order of the cells, so it has to match the column titles
        // given to addReadyTable below.
        static const QStringList keys = {QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("role"),
                                         QStringLiteral("email")};
        QList<QStringList> shown;
        // Five rows at most are shown, but the full count goes along: with 8 ready rows the table
        // gets 5 rows and the number 8. The explicit type lets the literal 5 be compared with a
        // qsizetype.
        for (qsizetype r = 0; r < std::min<qsizetype>(5, ready.size()); ++r) {
            QStringList cells;
            for (const QString &key : keys)
                cells.append(ready.at(r)->text(key));
            shown.append(cells);
        }
        import_sheet::addReadyTable(
            column, box, QStringLiteral("Staff ready to import"),
            {QStringLiteral("First Name"), QStringLiteral("Last Name"), QStringLiteral("Role"), QStringLiteral("Email")},
            shown, ready.size());
    }
    return box;
}

}  // namespace lorvane
