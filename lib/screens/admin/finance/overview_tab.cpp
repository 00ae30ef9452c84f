/*
 * Builds the finance overview from two live lists and two summed reads. New payments go to
 * rebuild() and, after the first delivery, also ask readTotals() for fresh sums; fee records go
 * through sumFees() on the work pool. Each result is kept in an optional member, and rebuild()
 * shows the loading page until all four are filled, then makes the whole column anew. reading_ and
 * stale_ keep the reads of totals from overlapping, and feesGeneration_ drops sums that a newer
 * delivery has overtaken. A resize only calls arrange(), which turns the chart and the payment
 * list without rebuilding them.
 */
#include "lib/screens/admin/finance/overview_tab.h"

#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/finance_kit.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/shell/shell_icons.h"
#include "platform/core/clock.h"
#include "platform/core/futures.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::finance {

using academics::textLabel;

namespace {

constexpr int kSideBySideWidth = 700;

}  // namespace

OverviewTab::OverviewTab(FinanceService &finance, const QString &schoolId, QWidget *parent)
    : QWidget(parent), finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("OverviewTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The order in which the pages are added is their index in rebuild(): 0 while loading, 1 for
    // the figures.
    area_ = new QStackedWidget(this);
    area_->addWidget(loadingPage(area_));
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 16, 16, 24);
    column_->setSpacing(16);
    content_->installEventFilter(this);
    area_->addWidget(scrollPage(QStringLiteral("overviewScroll"), content_, area_));
    layout->addWidget(area_);

    // The key figures take every fee record by the money rules (each open one
    // needs its own balance); the money received, summed by the store, stands
    // in only while nothing is billed; the list shows the newest payments.
    latest_ = finance_.payments(schoolId_, this, [this](const QList<FirestoreDoc> &docs) {
        // The first list comes with the sums read below; a later one means
        // payments changed, and the sums are read again.
        if (latestPayments_)
            readTotals();
        // Set after the test above; the other way round, the first delivery would already count as
        // a change and ask for the sums a second time.
        latestPayments_ = docs;
        rebuild();
    });
    fees_ = finance_.allFeeRecords(schoolId_, this, [this](const QList<FirestoreDoc> &docs) { sumFees(docs); });
    readTotals();
}

void OverviewTab::readTotals()
{
    // One read at a time; a delivery during a read asks for one more after it.
    if (reading_) {
        // Ten deliveries during one read set the same flag, so they cost one further read, not
        // ten.
        stale_ = true;
        return;
    }
    reading_ = true;
    // Cleared before the reads start, so a payment that arrives while they run can set it again.
    stale_ = false;
    QList<QDateTime> bounds;
    for (const QDate &day : chartMonthBounds(clock().today()))
        bounds.append(QDateTime(day, QTime(0, 0)));
    // Requested before the total, not in its continuation, so the one read need not wait for the
    // other to end.
    QFuture<QList<double>> months = finance_.verifiedTotals(schoolId_, bounds);
    finance_.collectedTotal(schoolId_)
        .then(this,
              [this, months](double total) mutable {
                  // Both sums are stored together, so the page does not pair a new total with old
                  // months. With the tab as context, the continuation runs in its thread and is
                  // dropped if the tab is gone. Success and either failure must end in settle(),
                  // or reading_ stays set and later calls do no more than mark the sums stale.
                  months.then(this, [this, total](const QList<double> &sums) {
                      collected_ = total;
                      months_ = sums;
                      rebuild();
                      settle();
                  }).onFailed(this, [this] { settle(); });
              })
        // The figures keep their last values; the next payment reads again.
        .onFailed(this, [this] { settle(); });
}

void OverviewTab::sumFees(const QList<FirestoreDoc> &fees)
{
    // Thousands of records take longer to sum than a frame; the figures on
    // show stay until the newest delivery's sums are in.
    const quint64 generation = ++feesGeneration_;
    // Taken before the work goes to the pool, so one delivery is summed against one day. The
    // lambda holds copies and touches no member from the pool's thread.
    const QDate today = clock().today();
    runInPool([fees, today] { return money::summarize(fees, today); })
        .then(this, [this, generation](const money::FeeSummary &sums) {
            // If deliveries 1 and 2 are both being summed and 1 ends last, its number differs from
            // the current 2 and its sums are dropped.
            if (generation != feesGeneration_)
                return;
            feeSums_ = sums;
            rebuild();
        });
}

void OverviewTab::settle()
{
    // Must be cleared before readTotals() is called, which would otherwise take the finished read
    // for a running one and return.
    reading_ = false;
    if (stale_)
        readTotals();
}

// Once this holds, rebuild() dereferences the four members without further checks. None of them is
// emptied again, so a loaded tab stays loaded and later reads do not bring the loading page back.
bool OverviewTab::isLoaded() const
{
    return latestPayments_ && feeSums_ && collected_ && months_;
}

QList<KpiCard *> OverviewTab::cards() const
{
    return content_->findChildren<KpiCard *>();
}

void OverviewTab::rebuild()
{
    if (!isLoaded()) {
        area_->setCurrentIndex(0);
        return;
    }
    academics::clearLayout(column_);
    // The old pair was nested in the column just cleared; until the new one is made, arrange()
    // must find null here.
    pair_ = nullptr;
    const OverviewFigures figures = overviewOf(*collected_, *feeSums_);
    const QString dash = QStringLiteral("—");

    column_->addWidget(textLabel(QStringLiteral("Finance Overview"), AppText::headlineMd(), content_));
    if (!figures.hasFees && figures.collected > 0) {
        auto *notice = textLabel(QStringLiteral("Fee templates not yet assigned to classes. Use Templates → Assign to "
                                                "Class to set up billing."),
                                 AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), content_, true);
        notice->setObjectName(QStringLiteral("billingNotice"));
        column_->addWidget(notice);
    }

    // While nothing is billed, the expected and the outstanding card both carry this hint.
    // Otherwise the first has none and the second tells the overdue count, such as "3 accounts
    // overdue".
    const std::optional<QString> assign =
        figures.hasFees ? std::nullopt : std::optional<QString>(QStringLiteral("Assign fee templates"));
    std::optional<QString> overdue = assign;
    if (figures.hasFees)
        overdue = figures.overdue == 0 ? QStringLiteral("No overdue accounts")
                                       : QString::number(figures.overdue) + QStringLiteral(" accounts overdue");
    std::optional<double> progress;
    // The rate is in percent and the progress a fraction: 85 becomes 0.85. Without a rate the
    // Collected card gets no progress and the Collection Rate card a dash.
    if (figures.rate)
        progress = double(*figures.rate) / 100.0;
    QList<QWidget *> cards{
        new KpiCard(QStringLiteral("Expected Revenue"), figures.hasFees ? shortCedis(figures.expected) : dash,
                    ShellIcons::receiptLong(), AppColors::blue(), assign),
        new KpiCard(QStringLiteral("Collected"), shortCedis(figures.collected), ShellIcons::payments(),
                    AppColors::green(), std::nullopt, progress),
        new KpiCard(QStringLiteral("Outstanding"), figures.hasFees ? shortCedis(figures.outstanding) : dash,
                    ShellIcons::priority(), AppColors::chartRed(), overdue),
        new KpiCard(QStringLiteral("Collection Rate"),
                    figures.rate ? QString::number(*figures.rate) + u'%' : dash, ShellIcons::dashboard(),
                    AppColors::amber(), QStringLiteral("Target: 85%")),
    };
    column_->addWidget(new ResponsiveKpiGrid(cards, content_));

    auto *chartCard = academics::card(content_);
    chartCard->setObjectName(QStringLiteral("collectionsCard"));
    chartCard->layout()->addWidget(textLabel(QStringLiteral("Monthly Collections (Last 6 Months)"),
                                             AppText::bodyLg().withWeight(QFont::Bold), chartCard));
    chartCard->layout()->addWidget(
        new CollectionsChart(monthlyBuckets(*months_, clock().today()), chartCard));
    pair_ = new QBoxLayout(QBoxLayout::TopToBottom);
    pair_->setSpacing(16);
    // Side by side, the chart gets two parts of the width and the list one: of 700 pixels less the
    // gap of 16, about 456 and 228.
    pair_->addWidget(chartCard, 2, Qt::AlignTop);
    pair_->addWidget(recentCard(content_), 1, Qt::AlignTop);
    column_->addLayout(pair_);
    column_->addStretch(1);
    // A rebuild need not bring a resize event, so the new pair, made top to bottom, is turned here
    // before the page is shown.
    arrange();
    area_->setCurrentIndex(1);
}

// Dereferences latestPayments_, so it may be called only once isLoaded() holds. A missing name or
// class shows as a dash.
QWidget *OverviewTab::recentCard(QWidget *parent) const
{
    auto *card = academics::card(parent);
    card->setObjectName(QStringLiteral("recentPaymentsCard"));
    card->layout()->addWidget(
        textLabel(QStringLiteral("Recent Payments"), AppText::bodyLg().withWeight(QFont::Bold), card));
    const QList<Payment> recent = recentPayments(*latestPayments_);
    if (recent.isEmpty()) {
        card->layout()->addWidget(textLabel(QStringLiteral("No payments recorded yet."),
                                            AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card));
        return card;
    }
    for (const Payment &payment : recent) {
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("recentPayment"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(10);
        const std::optional<QString> &name = payment.studentName;
        line->addWidget(new InitialsAvatar(initials(name), 36, row));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(textLabel(name.value_or(QStringLiteral("—")), AppText::bodyMd().withWeight(QFont::DemiBold),
                                   row));
        texts->addWidget(textLabel(payment.className.value_or(QStringLiteral("—")),
                                   AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
        line->addLayout(texts, 1);
        auto *amount = accentLabel(shortCedis(payment.amount),
                                   AppText::bodyMd().withWeight(QFont::Bold), AppColors::green(), row);
        exposeValue(amount, QStringLiteral("Amount"));
        line->addWidget(amount);
        card->layout()->addWidget(row);
    }
    return card;
}

// The margins of 16 on each side count: content 732 wide leaves 700 and stands side by side, 731
// leaves 699 and stacks.
void OverviewTab::arrange()
{
    if (!pair_)
        return;
    const QMargins margins = column_->contentsMargins();
    const int available = content_->width() - margins.left() - margins.right();
    pair_->setDirection(available >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

bool OverviewTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == content_ && event->type() == QEvent::Resize)
        arrange();
    return QWidget::eventFilter(watched, event);
}

}  // namespace lorvane::finance
