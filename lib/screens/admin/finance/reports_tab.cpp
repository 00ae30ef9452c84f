/*
 * Turns the school's fee records into four summary figures and a table of classes that can be
 * filtered, sorted and exported. Each delivery from the fee listener replaces fees_, and rebuild
 * derives the totals and the unfiltered rows_ from it. redrawTable then makes shown_ from rows_
 * with the chosen level and sort key, so a new filter or order needs no new figures. The export
 * reads the same state, which keeps its lines equal to those on screen. Until the first delivery
 * the loading page stays up, and both redrawing and exporting do nothing.
 */
#include "lib/screens/admin/finance/reports_tab.h"

#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/finance/finance_kit.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/services/finance_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/widgets/share_bar.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/paint_utils.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::finance {

using academics::textLabel;

namespace {

// The table's columns; the progress column is twice as wide as the others.
const QList<std::pair<QString, int>> &tableColumns()
{
    // These stretches must agree with the ones classLine gives its cells, 1, 1, 1, 1 and 2, and
    // both layouts use a spacing of 8; otherwise the headings drift away from their columns.
    static const QList<std::pair<QString, int>> columns{{QStringLiteral("CLASS"), 1},
                                                        {QStringLiteral("STUDENTS"), 1},
                                                        {QStringLiteral("COLLECTED"), 1},
                                                        {QStringLiteral("OUTSTANDING"), 1},
                                                        {QStringLiteral("PROGRESS"), 2}};
    return columns;
}

// Makes one line of the table from figures already worked out in the row; nothing is computed here
// beyond formatting. A line is never updated in place, as redrawTable throws it away and makes a
// new one.
QWidget *classLine(const ClassRow &row, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("classRow"));
    auto *cells = new QHBoxLayout(line);
    cells->setContentsMargins(0, 8, 0, 8);
    cells->setSpacing(8);
    const TextStyle body = AppText::bodyMd();
    auto *cls = textLabel(row.cls, body.withWeight(QFont::DemiBold), line);
    cls->setObjectName(QStringLiteral("className"));
    cells->addWidget(cls, 1);
    auto *students = textLabel(QString::number(row.students), body, line);
    exposeValue(students, QStringLiteral("Students"));
    cells->addWidget(students, 1);
    auto *collected = accentLabel(shortCedis(row.collectedAmt), body, AppColors::green(), line);
    exposeValue(collected, QStringLiteral("Collected"));
    cells->addWidget(collected, 1);
    auto *outstanding = accentLabel(shortCedis(row.outstandingAmt), body, AppColors::chartRed(), line);
    exposeValue(outstanding, QStringLiteral("Outstanding"));
    cells->addWidget(outstanding, 1);
    auto *progress = new QWidget(line);
    auto *bar = new QHBoxLayout(progress);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    // The bar takes a fraction, so a pct of 45 becomes 0.45. The spoken description is worked out
    // from the bar's own share and rounded, because 0.29 times 100 comes out just under 29 in
    // binary and would otherwise lose a percent if cut off.
    auto *share = new ShareBar(row.pct / 100.0, row.color, 8, progress);
    share->setAccessibleName(QStringLiteral("Progress"));
    share->setAccessibleDescription(QString::number(qRound(share->share() * 100)) + u'%');
    bar->addWidget(share, 1);
    auto *pct = textLabel(QString::number(row.pct) + u'%', AppText::labelSm(), progress);
    pct->setObjectName(QStringLiteral("classPercent"));
    bar->addWidget(pct);
    cells->addWidget(progress, 2);
    return line;
}

}  // namespace

// Builds the whole page before it starts listening, so that a delivery finds the tiles, chips and
// table layout it fills.
ReportsTab::ReportsTab(FinanceService &finance, SchoolSettingsService &settings, const QString &schoolId,
                       QWidget *parent)
    : QWidget(parent), finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("ReportsTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    area_ = new QStackedWidget(this);
    // The loading page must be added first: rebuild switches pages by number, 0 for loading and 1
    // for the content.
    area_->addWidget(loadingPage(area_));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);

    auto *heading = new QHBoxLayout;
    heading->addWidget(textLabel(QStringLiteral("Term Financial Report"), AppText::headlineMd(), content), 1);
    export_ = new QPushButton(QStringLiteral("Export PDF"), content);
    export_->setObjectName(QStringLiteral("exportPdfButton"));
    export_->setAccessibleName(export_->text());
    export_->setProperty("lvVariant", QStringLiteral("outlined"));
    // The theme callback holds a guarded pointer, so a call after the button is gone does nothing
    // instead of touching freed memory.
    QPointer<QPushButton> exportGuard(export_);
    AppTheme::follow(export_, [exportGuard] {
        if (exportGuard)
            exportGuard->setIcon(QIcon(tintedPixmap(icons::download(), 18, AppTheme::color(ThemeRole::Primary))));
    });
    connect(export_, &QPushButton::clicked, this, &ReportsTab::exportPdf);
    heading->addWidget(export_);
    column->addLayout(heading);

    auto *tiles = new QGridLayout;
    tiles->setSpacing(10);
    // The order matters: rebuild fills the tiles by position with expected, collected, outstanding
    // and rate. A tile without an accent gets a plain text label.
    const QList<std::pair<QString, std::optional<QColor>>> tileSpecs{
        {QStringLiteral("Expected"), std::nullopt},
        {QStringLiteral("Collected"), AppColors::green()},
        {QStringLiteral("Outstanding"), AppColors::chartRed()},
        {QStringLiteral("Collection Rate"), std::nullopt}};
    for (int i = 0; i < tileSpecs.size(); ++i) {
        const auto &[label, accent] = tileSpecs.at(i);
        auto *tile = academics::card(content, 14, 4);
        tile->setObjectName(QStringLiteral("summaryTile"));
        tile->layout()->addWidget(
            textLabel(label.toUpper(), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), tile));
        const TextStyle style = AppText::bodyLg().withWeight(QFont::Bold);
        QLabel *value = accent ? accentLabel(QString(), style, *accent, tile) : textLabel(QString(), style, tile);
        value->setAccessibleName(label);
        tile->layout()->addWidget(value);
        tiles_.append(value);
        // Two tiles to a row: index 2, Outstanding, lands in row 1, column 0.
        tiles->addWidget(tile, i / 2, i % 2);
    }
    column->addLayout(tiles);

    auto *filters = academics::card(content, 16, 10);
    filters->layout()->addWidget(textLabel(QStringLiteral("Filter & Sort"), AppText::bodyLg().withWeight(QFont::Bold),
                                           filters));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // setLevel checks the chips by position, so this order has to match the list there.
    const QList<std::pair<QString, Level>> levels{
        {QStringLiteral("All"), Level::All}, {QStringLiteral("Primary"), Level::Primary}, {QStringLiteral("JHS"), Level::Jhs}};
    for (const auto &[label, level] : levels) {
        auto *chip = new Chip(label, Chip::Kind::Choice, filters);
        chip->setOneOfSet(true);
        chip->setAccessibleName(label);
        // Each handler keeps its own copy of the level, since the loop variable is gone by the
        // time a chip is clicked.
        connect(chip, &Chip::clicked, this, [this, level = level] { setLevel(level); });
        chips->addWidget(chip);
        chips_.append(chip);
    }
    chips->addStretch(1);
    // QLayout has no addLayout, hence the cast; it is unchecked and relies on academics::card
    // giving its card a QVBoxLayout.
    static_cast<QVBoxLayout *>(filters->layout())->addLayout(chips);
    sort_ = new QComboBox;
    sort_->setObjectName(QStringLiteral("sortBox"));
    for (const SortOption &option : reportSortOptions())
        sort_->addItem(option.text, int(option.key));
    connect(sort_, &QComboBox::activated, this, [this](int index) {
        sortKey_ = ReportSort(sort_->itemData(index).toInt());
        redrawTable();
    });
    filters->layout()->addWidget(finance::labelled(QStringLiteral("Sort by"), sort_, filters));
    column->addWidget(filters);

    auto *byClass = academics::card(content, 16, 0);
    byClass->setObjectName(QStringLiteral("collectionByClass"));
    auto *cardHead = new QHBoxLayout;
    cardHead->addWidget(textLabel(QStringLiteral("Collection by Class"), AppText::bodyLg().withWeight(QFont::Bold),
                                  byClass),
                        1);
    count_ = textLabel(QString(), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), byClass);
    count_->setObjectName(QStringLiteral("classCount"));
    cardHead->addWidget(count_);
    static_cast<QVBoxLayout *>(byClass->layout())->addLayout(cardHead);
    // The rows get a layout of their own, so clearing it for a redraw leaves the card's title and
    // class count in place.
    table_ = new QVBoxLayout;
    table_->setSpacing(0);
    static_cast<QVBoxLayout *>(byClass->layout())->addLayout(table_);
    column->addWidget(byClass);
    column->addStretch(1);

    area_->addWidget(scrollPage(QStringLiteral("reportScroll"), content, area_));
    layout->addWidget(area_);
    // Checks the "All" chip. No records have arrived yet, so the redraw it asks for returns at
    // once.
    setLevel(Level::All);

    // Every fee record of the school, not only the newest: a class's totals
    // must not change because other classes were billed later.
    listener_ = finance_.allFeeRecords(schoolId_, this, [this](const QList<FirestoreDoc> &docs) {
        fees_ = docs;
        rebuild();
    });
    // For the letterhead; until it arrives the document carries the product's own.
    schoolListener_ = settings.school(
        schoolId_, this, [this](const std::optional<FirestoreDoc> &school) { school_ = school; });
}

// The totals cover all fee records, as the tiles do, while the lines are the classes now shown, in
// their present order. The text built from level and sort option tells the reader which selection
// the lines follow.
void ReportsTab::exportPdf()
{
    if (!fees_)
        return;
    const ReportTotals totals = reportTotals(*fees_);
    QString level = QStringLiteral("All classes");
    if (level_ == Level::Primary)
        level = QStringLiteral("Primary");
    else if (level_ == Level::Jhs)
        level = QStringLiteral("JHS");
    // Stays empty if no option carries the current key; the description is then the level alone,
    // without the dot.
    QString order;
    for (const SortOption &option : reportSortOptions()) {
        if (option.key == sortKey_)
            order = option.text;
    }
    QList<CollectionReportLine> lines;
    for (const ClassRow &row : shown_)
        lines.append({row.cls, row.students, row.expected, row.collectedAmt, row.outstandingAmt, row.pct});
    // The preview page is handed the future, not the finished bytes, so this method doesn't wait
    // for the document. Without a navigator above this widget no page opens.
    QFuture<QByteArray> document = DocumentExport::collectionReportPdf(
        totals.expected, totals.collected, totals.outstanding, totals.rate,
        order.isEmpty() ? level : level + QStringLiteral(" · ") + order, lines, SchoolLetterhead::fromDoc(school_));
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(new DocumentPreviewPage(QStringLiteral("Term Financial Report"), document));
}

// Each chip is set afresh from the level, so exactly one is checked, even when the chosen chip is
// clicked again.
void ReportsTab::setLevel(Level level)
{
    level_ = level;
    const QList<Level> order{Level::All, Level::Primary, Level::Jhs};
    for (int i = 0; i < chips_.size(); ++i)
        chips_[i]->setChecked(order.value(i) == level_);
    redrawTable();
}

void ReportsTab::rebuild()
{
    if (!fees_) {
        area_->setCurrentIndex(0);
        return;
    }
    const ReportTotals totals = reportTotals(*fees_);
    // Same order as the tile labels in the constructor.
    const QStringList values{shortCedis(totals.expected), shortCedis(totals.collected), shortCedis(totals.outstanding),
                             totals.rate};
    for (int i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setText(values.value(i));
        // The accessible name stays the tile's label, so the amount goes into the description and
        // has to be renewed with the text.
        tiles_[i]->setAccessibleDescription(values.value(i));
    }
    // Kept unfiltered, so that going from Primary back to All can bring back the other classes.
    rows_ = classRows(*fees_);
    redrawTable();
    // Comes last, so the page first appears with its figures and rows in place.
    area_->setCurrentIndex(1);
}

// Remakes the table from nothing on each change of data, level or order. The old widgets must go
// first, or the new rows would be added below them.
void ReportsTab::redrawTable()
{
    if (!fees_)
        return;
    academics::clearLayout(table_);
    shown_ = shownRows(rows_, level_, sortKey_);
    // countText reads shown_, so the count can only be set once the new selection is made.
    count_->setText(countText());
    QWidget *host = count_->parentWidget();
    // No class to show may also mean that the chosen level has none. The message then stands
    // alone, without column headings.
    if (shown_.isEmpty()) {
        auto *empty = textLabel(QStringLiteral("No fee records found. Assign templates to classes first."),
                                AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), host, true);
        empty->setObjectName(QStringLiteral("noClassRows"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        table_->addWidget(empty);
        return;
    }
    auto *head = new QWidget(host);
    auto *cells = new QHBoxLayout(head);
    cells->setContentsMargins(0, 12, 0, 8);
    cells->setSpacing(8);
    for (const auto &[heading, stretch] : tableColumns())
        cells->addWidget(textLabel(heading, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), head), stretch);
    table_->addWidget(head);
    for (int i = 0; i < shown_.size(); ++i) {
        // Dividers go between rows only: three classes get two, and none separates the headings
        // from the first class.
        if (i > 0)
            table_->addWidget(finance::themedDivider(host));
        table_->addWidget(classLine(shown_.at(i), host));
    }
}

// Counts the classes that pass the filter, not all of them; only 1 takes the singular, so none
// reads "0 classes".
QString ReportsTab::countText() const
{
    const int n = int(shown_.size());
    return QString::number(n) + (n == 1 ? QStringLiteral(" class") : QStringLiteral(" classes"));
}

// Returns the figures in tile order, expected first and rate last; before the first delivery they
// are four empty strings.
QStringList ReportsTab::tileTexts() const
{
    QStringList texts;
    for (const QLabel *label : tiles_)
        texts << label->text();
    return texts;
}

}  // namespace lorvane::finance
