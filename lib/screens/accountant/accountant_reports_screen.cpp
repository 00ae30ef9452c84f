/*
 * Shows income, expenses and net position for one period and turns the same figures into a PDF or
 * a spreadsheet. buildBody() lays out the widgets once there is a school id and opens the stores
 * that do not depend on the period. A chosen chip, a picked range and a changed list store all end
 * in refresh(), which opens the payment and expense stores for the current range, shows a spinner
 * while they load and then recomputes figures_. The two exports read figures_, so they do nothing
 * until a refresh has filled it.
 */
#include "lib/screens/accountant/accountant_reports_screen.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/accountant_tab.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/accountant/report_stores.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "lib/widgets/loading_ring.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

using namespace accountant;

namespace {

// Six hex digits without alpha: QColor's QRgb constructor ignores the alpha bits and makes the
// colour opaque.
const QColor kReportGreen(0x22C55E);
const QColor kReportRed(0xEF4444);

struct ChipEntry {
    ReportPeriod period;
    const char *label;
};
// The order matters beyond the look: buildBody() appends one chip per entry to chips_, and
// refresh() and chip() pair chips_[i] with kChips[i]. Adding or moving an entry here keeps them in
// step; adding a chip anywhere else would not.
constexpr ChipEntry kChips[] = {{ReportPeriod::ThisMonth, "This Month"},
                                {ReportPeriod::LastMonth, "Last Month"},
                                {ReportPeriod::ThisTerm, "This Term"},
                                {ReportPeriod::ThisYear, "This Year"},
                                {ReportPeriod::Custom, "Custom…"}};

// The category rows, largest first, each with its share of the table.
void fillCategories(QVBoxLayout *table, const CategoryTotals &totals, const QString &emptyText, const QColor &accent)
{
    // Runs again on each refresh that has figures, so the rows of the last one must go first or
    // they would pile up.
    clearLayout(table);
    if (totals.isEmpty()) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("categoryEmpty"));
        box->setProperty("lvCard", true);
        auto *inner = new QVBoxLayout(box);
        auto *text = plainLabel(emptyText, box);
        text->setObjectName(QStringLiteral("categoryEmptyText"));
        text->setAlignment(Qt::AlignCenter);
        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(text);
        inner->addWidget(text);
        table->addWidget(box);
        return;
    }
    // Order and shares come ready from categoryLines(); this loop only lays them out, with label
    // and amount on the first grid row and bar and percentage on the second.
    for (const CategoryLine &line : categoryLines(totals)) {
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("categoryRow"));
        row->setProperty("lvCard", true);
        auto *grid = new QGridLayout(row);
        grid->setContentsMargins(12, 8, 12, 8);
        auto *label = new QLabel(line.label, row);
        label->setObjectName(QStringLiteral("categoryLabel"));
        // QLabel guesses at rich text by default; plain text shows a category name with markup
        // characters in it as it was written.
        label->setTextFormat(Qt::PlainText);
        AppText::bodyMd().withWeight(QFont::DemiBold).applyTo(label);
        grid->addWidget(label, 0, 0);
        auto *amount = new QLabel(finance::fmtGhs(line.amount), row);
        amount->setObjectName(QStringLiteral("categoryAmount"));
        amount->setTextFormat(Qt::PlainText);
        // Named after its category, so that a screen reader ties the bare amount to the row it
        // stands in.
        amount->setAccessibleName(line.label);
        amount->setAccessibleDescription(amount->text());
        finance::setAccentText(amount, accent);
        grid->addWidget(amount, 0, 1, Qt::AlignRight);
        auto *bar = new QProgressBar(row);
        bar->setRange(0, 100);
        // Clamped while still 64 bits wide, so the narrowing to int cannot overflow and the bar
        // gets a value within its range. The text beside it is not clamped: a share of 130 would
        // fill the bar and read "130%".
        bar->setValue(int(std::clamp<qint64>(line.share, 0, 100)));
        bar->setTextVisible(false);
        bar->setMaximumHeight(6);
        bar->setAccessibleName(line.label + QStringLiteral(" share"));
        bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(accent.name()));
        grid->addWidget(bar, 1, 0);
        auto *share = new QLabel(formats::integerText(line.share) + u'%', row);
        share->setObjectName(QStringLiteral("categoryShare"));
        share->setTextFormat(Qt::PlainText);
        AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(share);
        grid->addWidget(share, 1, 1, Qt::AlignRight);
        grid->setColumnStretch(0, 1);
        table->addWidget(row);
    }
}

}  // namespace

AccountantReportsScreen::AccountantReportsScreen(QWidget *parent)
    : AccountantTab(QStringLiteral("AccountantReportsScreen"), parent)
{
    // Called from this constructor because virtual calls made while the base class is still being
    // constructed would not reach the overrides of this class.
    start();
}

QString AccountantReportsScreen::barTitle() const
{
    return QStringLiteral("Reports");
}

QString AccountantReportsScreen::barSubtitle() const
{
    return QStringLiteral("Income & expense summary");
}

void AccountantReportsScreen::buildBody()
{
    // The pointers below refer to the widgets and stores of the previous body, so they are
    // forgotten together with it. A null rangeLine_ also tells refresh() that there is no report
    // to fill, which is how it stays when the school id is empty and only the loading body is
    // shown.
    dropBody();
    chips_.clear();
    cards_.clear();
    rangeLine_ = nullptr;
    payments_ = expenses_ = templates_ = nullptr;
    school_ = nullptr;
    openRange_ = {};
    if (schoolId().isEmpty()) {
        showLoadingBody();
        return;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reportsContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(12);

    auto *chipRow = new QWidget(content);
    auto *flow = new FlowLayout(8, 8, chipRow);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const ChipEntry &entry : kChips) {
        // Read as UTF-8 because the label "Custom…" holds a character outside Latin-1.
        auto *chip = new Chip(QString::fromUtf8(entry.label), Chip::Kind::Choice, chipRow);
        chip->setOneOfSet(true);
        chip->setObjectName(QStringLiteral("periodChip"));
        chip->setAccessibleName(chip->text());
        const ReportPeriod period = entry.period;
        connect(chip, &QAbstractButton::clicked, this, [this, period] {
            // The custom chip only opens the picker; period_ changes when a range comes back
            // through setCustomRange(), so closing the picker without a choice leaves the period
            // as it was.
            if (period == ReportPeriod::Custom)
                pickCustomRange();
            else
                choosePeriod(period);
        });
        flow->addWidget(chip);
        chips_.append(chip);
    }
    column->addWidget(chipRow);
    rangeLine_ = plainLabel(QString(), content);
    rangeLine_->setObjectName(QStringLiteral("rangeLine"));
    rangeLine_->setAccessibleName(QStringLiteral("Period"));
    column->addWidget(rangeLine_);

    // The spinner and report_ share the column, and refresh() shows exactly one of them.
    spinner_ = loadingPage(content);
    column->addWidget(spinner_);

    report_ = new QWidget(content);
    auto *report = new QVBoxLayout(report_);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(12);
    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    // The order is fixed by refresh(), which writes income, expenses and net position to
    // cards_[0], [1] and [2].
    const struct {
        const char *label;
    } cards[] = {{"TOTAL INCOME"}, {"TOTAL EXPENSES"}, {"NET POSITION"}};
    for (int i = 0; i < 3; ++i) {
        auto *card = new QFrame(report_);
        card->setObjectName(QStringLiteral("statCard"));
        card->setProperty("lvCard", true);
        auto *inner = new QVBoxLayout(card);
        auto *label = new QLabel(QString::fromLatin1(cards[i].label), card);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(label);
        inner->addWidget(label);
        auto *value = new QLabel(card);
        value->setObjectName(QStringLiteral("statValue"));
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setAccessibleName(QString::fromLatin1(cards[i].label));
        AppText::bodyLg().withWeight(QFont::Bold).withSize(20).applyTo(value);
        inner->addWidget(value);
        cards_.append(value);
        // Income and expenses sit side by side in the first row; the net position takes the second
        // row across both columns.
        if (i < 2)
            grid->addWidget(card, 0, i);
        else
            grid->addWidget(card, 1, 0, 1, 2);
    }
    report->addLayout(grid);
    const auto heading = [this](const QString &text) {
        auto *label = new QLabel(text, report_);
        label->setTextFormat(Qt::PlainText);
        AppText::bodyLg().withWeight(QFont::Bold).applyTo(label);
        return label;
    };
    report->addWidget(heading(QStringLiteral("Income by Category")));
    income_ = new QVBoxLayout;
    income_->setSpacing(6);
    report->addLayout(income_);
    report->addWidget(heading(QStringLiteral("Expenses by Category")));
    spending_ = new QVBoxLayout;
    spending_->setSpacing(6);
    report->addLayout(spending_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *pdf = new QPushButton(QStringLiteral("Preview / Export PDF"), report_);
    pdf->setObjectName(QStringLiteral("pdfButton"));
    pdf->setAccessibleName(pdf->text());
    connect(pdf, &QPushButton::clicked, this, &AccountantReportsScreen::previewPdf);
    buttons->addWidget(pdf, 1);
    auto *excel = new QPushButton(QStringLiteral("Export Excel"), report_);
    excel->setObjectName(QStringLiteral("excelButton"));
    excel->setAccessibleName(excel->text());
    excel->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(excel, &QPushButton::clicked, this, &AccountantReportsScreen::exportExcel);
    buttons->addWidget(excel, 1);
    report->addLayout(buttons);
    column->addWidget(report_);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);

    // Opened once per body, as neither depends on the period. Only the templates trigger a
    // refresh; the school document is read when a PDF is asked for and plays no part in the
    // figures.
    templates_ = FinanceStores::feeTemplates(schoolId());
    school_ = FinanceStores::school(schoolId());
    if (templates_)
        connect(templates_, &finance::LiveList::changed, this, &AccountantReportsScreen::refresh);
    // Comes last because it writes to the chips, labels and layouts created above. It also opens
    // the payment and expense stores for the first time.
    refresh();
}

ReportRange AccountantReportsScreen::range() const
{
    // Worked out anew on each call from the chosen period, the custom days and the local time, so
    // callers take one copy and use it throughout.
    return rangeFor(period_, customStart_, customEnd_, clock().localNow());
}

void AccountantReportsScreen::openStores()
{
    // The range follows the clock: a screen left open over the turn of a
    // month reads the new month on its next refresh.
    const ReportRange wanted = range();
    // A refresh caused by a store's own change arrives here with the same range and leaves the
    // stores alone. If either store is gone, both are opened again even though the range is
    // unchanged.
    if (wanted.start == openRange_.start && wanted.end == openRange_.end && payments_ && expenses_)
        return;
    // Cuts each connection from the old store to this screen, so that late data for a period no
    // longer shown does not cause refreshes.
    if (payments_)
        disconnect(payments_, nullptr, this, nullptr);
    if (expenses_)
        disconnect(expenses_, nullptr, this, nullptr);
    openRange_ = wanted;
    FinanceService &finance = ProviderContainer::current().finance();
    payments_ = paymentsBetween(finance, schoolId(), wanted.start, wanted.end);
    expenses_ = expensesBetween(finance, schoolId(), wanted.start, wanted.end);
    // A store that has already delivered needs no signal to be seen, since refresh() reads the
    // documents right after this method returns.
    for (finance::LiveList *store : {payments_.data(), expenses_.data()})
        if (store)
            connect(store, &finance::LiveList::changed, this, &AccountantReportsScreen::refresh);
}

bool AccountantReportsScreen::isBusy() const
{
    // A missing store counts as busy here, just like one that has not delivered yet; refresh()
    // tells the two apart.
    for (const finance::LiveList *store : {payments_.data(), expenses_.data(), templates_.data()})
        if (!store || !store->delivered())
            return true;
    return false;
}

QString AccountantReportsScreen::rangeLine() const
{
    return rangeLine_ ? rangeLine_->text() : QString();
}

void AccountantReportsScreen::refresh()
{
    if (!rangeLine_)
        return;
    // Must precede the busy test, which would otherwise look at the stores of the previous period.
    openStores();
    const ReportRange shown = range();
    for (int i = 0; i < chips_.size(); ++i)
        chips_[i]->setChecked(kChips[i].period == period_);
    rangeLine_->setText(formats::slashDate(shown.start) + QStringLiteral(" — ") + formats::slashDate(shown.end));
    // Read out with what it is, not as a bare "Period".
    rangeLine_->setAccessibleName(QStringLiteral("Period: ") + rangeLine_->text());

    // The spinner shows only when all three stores exist and at least one has yet to deliver. With
    // a store missing there is nothing to wait for, so the report appears and that store counts as
    // an empty list.
    const bool busy = isBusy() && payments_ && expenses_ && templates_;
    spinner_->setVisible(busy);
    report_->setVisible(!busy);
    if (busy) {
        // Drops the figures of the earlier period, so that neither export can write them out under
        // the new range while it loads.
        figures_.reset();
        return;
    }
    const auto docs = [](const finance::LiveList *store) { return store ? store->docs() : QList<FirestoreDoc>(); };
    figures_ = reportFigures(shown, docs(payments_), docs(expenses_), docs(templates_));
    cards_[0]->setText(finance::fmtGhs(figures_->totalIncome));
    finance::setAccentText(cards_[0], kReportGreen);
    cards_[1]->setText(finance::fmtGhs(figures_->totalExpenses));
    finance::setAccentText(cards_[1], kReportRed);
    cards_[2]->setText(finance::fmtGhs(figures_->net()));
    // A net of exactly zero counts as green; only a negative one is red.
    finance::setAccentText(cards_[2], figures_->net() >= 0 ? kReportGreen : kReportRed);
    for (QLabel *value : cards_)
        value->setAccessibleDescription(value->text());
    fillCategories(income_, figures_->incomeByCategory, QStringLiteral("No income recorded in this period"), kReportGreen);
    fillCategories(spending_, figures_->expensesByCategory, QStringLiteral("No expenses recorded in this period"),
                   kReportRed);
}

QStringList AccountantReportsScreen::cardValues() const
{
    // Income, expenses and net position in that order, or an empty list when no report body has
    // been built.
    QStringList values;
    for (QLabel *card : cards_)
        values.append(card->text());
    return values;
}

QAbstractButton *AccountantReportsScreen::chip(ReportPeriod period) const
{
    for (int i = 0; i < chips_.size(); ++i)
        if (kChips[i].period == period)
            return chips_[i];
    return nullptr;
}

void AccountantReportsScreen::choosePeriod(ReportPeriod period)
{
    period_ = period;
    refresh();
}

void AccountantReportsScreen::setCustomRange(const QDate &first, const QDate &last)
{
    // All three are set before the refresh because range() reads them there. The days stay stored
    // when another period is chosen later, so the picker can start from them again. Their order is
    // not checked here.
    period_ = ReportPeriod::Custom;
    customStart_ = first;
    customEnd_ = last;
    refresh();
}

void AccountantReportsScreen::pickCustomRange()
{
    // The chip shows the period in force until a range is chosen.
    refresh();
    const int year = clock().today().year();
    std::optional<std::pair<QDate, QDate>> initial;
    // The picker starts from the last custom range, if there was one. Its limits run from five
    // years back to the start of next year: in 2026 they are 1 January 2021 and 1 January 2027.
    if (customStart_ && customEnd_)
        initial = std::make_pair(*customStart_, *customEnd_);
    // The callback may run after this screen has been destroyed; the guarded pointer is null by
    // then and the choice is dropped.
    QPointer<AccountantReportsScreen> self(this);
    openRangePicker(this, QDate(year - 5, 1, 1), QDate(year + 1, 1, 1), initial,
                    [self](const QDate &first, const QDate &last) {
                        if (self)
                            self->setCustomRange(first, last);
                    });
}

QString AccountantReportsScreen::excelFileName(const QString &label)
{
    return QStringLiteral("income_expense_report_") + fileNameWords(label) + QStringLiteral(".xlsx");
}

void AccountantReportsScreen::previewPdf()
{
    if (!figures_)
        return;
    const ReportRange shown = range();
    // Without a school store or its document, the letterhead is built from an empty optional and
    // the PDF is still made.
    const SchoolLetterhead letterhead =
        SchoolLetterhead::fromDoc(school_ ? school_->doc() : std::optional<FirestoreDoc>());
    QFuture<QByteArray> document =
        DocumentExport::reportPdf(figures_->expensesByCategory, shown.start, figures_->incomeByCategory, shown.label,
                                  letterhead, shown.end, figures_->totalExpenses, figures_->totalIncome);
    // The page receives the future, not the finished bytes, so it can open while the PDF is still
    // being made. Outside a navigator nothing opens.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(new DocumentPreviewPage(QStringLiteral("Report Preview"), document));
}

void AccountantReportsScreen::exportExcel()
{
    if (!figures_)
        return;
    const ReportRange shown = range();
    QByteArray bytes;
    try {
        bytes = DocumentExport::reportExcel(figures_->expensesByCategory, shown.start, figures_->incomeByCategory,
                                            shown.label, shown.end, figures_->totalExpenses, figures_->totalIncome);
    } catch (const std::exception &) {
        bytes.clear();  // said by offerExport
    }
    const QString path = offerExport(this, excelFileName(shown.label), bytes,
                                     QStringLiteral("Income & Expense Report — ") + shown.label);
    // An empty path means that no file came of the export, so listeners hear only of those that
    // have one.
    if (!path.isEmpty())
        emit exported(path);
}

}  // namespace lorvane
