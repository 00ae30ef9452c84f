#include "lib/screens/accountant/accountant_dashboard_screen.h"

#include "lib/models/payment.h"
#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/accountant/dashboard_tally.h"
#include "lib/providers/provider_container.h"
#include "lib/screens/accountant/accountant_kit.h"
#include "lib/screens/accountant/accountant_tab.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/services/cloud_app.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/charts/monthly_collections_bar.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "platform/core/futures.h"
#include "records/school_records.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/loading_ring.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace lorvane {

using namespace accountant;
namespace f = records::field;

namespace {

const QColor kGreen = AppColors::green();
const QColor kRed = AppColors::chartRed();
constexpr int kChartsSideBySide = 620;
constexpr int kRecent = 8;
// As many class rows as the tally keeps classes.
constexpr int kClassRows = 6;
// Rows made at a time while the page waits for its figures: about a
// millisecond's worth.
constexpr int kSpareRowsPerTurn = 2;

QLabel *line(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = plainLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(label);
    return label;
}

// Shows at once what the page's layout was given while it was held, as the
// layout would a turn later, and forgets the sizes worked out in it, as
// laying it out does: a size asked before the layout runs then counts every
// section and row that came or went.
void settle(QLayoutItem *item)
{
    if (QWidget *widget = item->widget();
        widget && widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        widget->show();
    item->invalidate();
    if (QLayout *layout = item->layout())
        for (int i = 0; QLayoutItem *child = layout->itemAt(i); ++i)
            settle(child);
}

// Holds the page's layout while its sections change, and then grows the page
// at once to hold what came. Laid out at its old height first, the page
// squeezed the charts above the new sections and rows, once for each new
// section as it was shown, and let them out again when the scroll area made
// room in a later pass: the whole page was painted each time.
class PageChange {
public:
    explicit PageChange(QWidget *page) : page_(page) { hold_.emplace(page->layout()); }
    ~PageChange()
    {
        settle(page_->layout());
        hold_.reset();
        const int needed = page_->heightForWidth(page_->width());
        const int height = needed >= 0 ? needed : page_->sizeHint().height();
        if (height > page_->height())
            page_->resize(page_->width(), height);
    }
    PageChange(const PageChange &) = delete;
    PageChange &operator=(const PageChange &) = delete;

private:
    QWidget *page_;
    std::optional<finance::LayoutHold> hold_;
};

QLabel *dashRowLabel(QWidget *row, const QString &name, const std::optional<TextStyle> &style = std::nullopt)
{
    auto *label = new QLabel(row);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    if (style)
        style->applyTo(label);
    return label;
}

// A row of "Collections by Class": the class, its total, its share as a bar and a percent.
QFrame *dashClassRow()
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("classRow"));
    row->setProperty("lvCard", true);
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->addWidget(dashRowLabel(row, QStringLiteral("className"), AppText::bodyMd().withWeight(QFont::DemiBold)), 0, 0);
    grid->addWidget(dashRowLabel(row, QStringLiteral("classAmount")), 0, 1, Qt::AlignRight);
    auto *bar = new QProgressBar(row);
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    grid->addWidget(bar, 1, 0);
    grid->addWidget(dashRowLabel(row, QStringLiteral("classShare")), 1, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);
    return row;
}

// A row of "Recent Payments": the student above the class and method, the amount above the time.
QFrame *dashRecentRow()
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("recentRow"));
    row->setProperty("lvCard", true);
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->addWidget(dashRowLabel(row, QStringLiteral("recentName"), AppText::bodyMd().withWeight(QFont::DemiBold)), 0, 0);
    grid->addWidget(dashRowLabel(row, QStringLiteral("recentDetail"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant)),
                    1, 0);
    grid->addWidget(dashRowLabel(row, QStringLiteral("recentAmount"), AppText::bodyMd().withWeight(QFont::Bold)), 0, 1,
                    Qt::AlignRight);
    grid->addWidget(dashRowLabel(row, QStringLiteral("recentTime"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant)),
                    1, 1, Qt::AlignRight);
    grid->setColumnStretch(0, 1);
    return row;
}

void dashSetText(QWidget *row, const QString &name, const QString &text)
{
    row->findChild<QLabel *>(name, Qt::FindDirectChildrenOnly)->setText(text);
}

}  // namespace

AccountantDashboardScreen::AccountantDashboardScreen(QWidget *parent)
    : AccountantTab(QStringLiteral("AccountantDashboardScreen"), parent)
{
    start();
}

QString AccountantDashboardScreen::subtitle() const
{
    const QDate today = clock().today();
    return QStringLiteral("Financial Overview — ") + termLabel(today) + QStringLiteral(", ") +
           academicYearLabel(today);
}

QString AccountantDashboardScreen::barTitle() const
{
    return QStringLiteral("Accountant Dashboard");
}

QString AccountantDashboardScreen::barSubtitle() const
{
    return subtitle();
}

void AccountantDashboardScreen::buildBody()
{
    dropBody();
    if (students_)
        disconnect(students_, nullptr, this, nullptr);
    students_ = nullptr;
    delete tally_;
    classOfStudent_.clear();
    classesKnown_ = false;
    figures_.reset();
    kpiTexts_.clear();
    kpis_.clear();
    kpiHost_ = nullptr;
    listsShown_ = false;
    listsComing_ = false;
    figuresArrived_ = false;
    netAccent_ = QColor();
    net_ = nullptr;
    content_ = nullptr;
    charts_ = nullptr;
    donut_ = nullptr;
    pie_ = nullptr;
    monthly_ = nullptr;
    classes_ = nullptr;
    recent_ = nullptr;
    if (schoolId().isEmpty()) {
        showLoadingBody();
        return;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No stop of its own, nameless: the Tab key goes to the figures, and the
    // area scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    // The page grows downwards at each step: only what is new is painted,
    // not the whole page again with each row added below the fold.
    content->setAttribute(Qt::WA_StaticContents);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(14);
    column->addStretch(1);
    // Handed over while empty: the scroll area sizes what it is given, and the
    // full page's size is worked out once, when it is first laid out.
    scroll->setWidget(content);
    setBody(scroll);
    content_ = content;

    tally_ = new DashboardTally(ProviderContainer::current().finance(), schoolId(), this);
    connect(tally_, &DashboardTally::changed, this, &AccountantDashboardScreen::scheduleShow);
    students_ = FinanceStores::students(schoolId());
    if (students_)
        connect(students_, &finance::LiveList::changed, this, &AccountantDashboardScreen::followStudents);
    followStudents();

    // The page comes in turns of the event loop, each after the paint of the
    // one before: the cards and the net position a turn after the top bar,
    // the round charts a turn after them, and the monthly bars and the lists
    // a turn after those. Made with the top bar, the first dashboard of a run
    // held the window for more than a frame.
    inNextTurn([this] { buildFigureCards(); });
}

void AccountantDashboardScreen::buildFigureCards()
{
    auto *column = static_cast<QVBoxLayout *>(content_->layout());
    kpiHost_ = new QWidget(content_);
    auto *kpiLayout = new QVBoxLayout(kpiHost_);
    kpiLayout->setContentsMargins(0, 0, 0, 0);
    // Made once: the figures, and the collection rate's caption and bar when
    // the school first has fees to collect, change them in place.
    const QString wait = QStringLiteral("…");
    kpis_ = {
        new KpiCard(QStringLiteral("FEE COLLECTED"), wait, ShellIcons::payments(), kGreen),
        new KpiCard(QStringLiteral("FEE EXPECTED"), wait, finance::icons::receipt(), AppColors::blue(), QString()),
        new KpiCard(QStringLiteral("OUTSTANDING"), wait, ShellIcons::priority(), kRed, QString()),
        new KpiCard(QStringLiteral("TODAY'S COLLECTIONS"), wait, ShellIcons::history(), AppColors::amber(), QString()),
    };
    kpiLayout->addWidget(new ResponsiveKpiGrid(QList<QWidget *>(kpis_.begin(), kpis_.end()), kpiHost_));

    auto *panel = new QFrame(content_);
    panel->setObjectName(QStringLiteral("netPanel"));
    panel->setProperty("lvCard", true);
    auto *panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(16, 12, 16, 12);
    auto *netColumn = new QVBoxLayout;
    auto *caption = new QLabel(QStringLiteral("NET POSITION"), panel);
    caption->setTextFormat(Qt::PlainText);
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(caption);
    netColumn->addWidget(caption);
    net_ = new QLabel(panel);
    net_->setObjectName(QStringLiteral("netValue"));
    net_->setTextFormat(Qt::PlainText);
    net_->setAccessibleName(QStringLiteral("Net position"));
    AppText::bodyLg().withWeight(QFont::Bold).withSize(22).applyTo(net_);
    netColumn->addWidget(net_);
    panelRow->addLayout(netColumn, 1);
    auto *sides = new QVBoxLayout;
    income_ = line(QString(), panel, QStringLiteral("netIncome"));
    spent_ = line(QString(), panel, QStringLiteral("netExpenses"));
    sides->addWidget(income_);
    sides->addWidget(spent_);
    panelRow->addLayout(sides);

    // Above the stretch that keeps the page at the top.
    column->insertWidget(0, kpiHost_);
    column->insertWidget(1, panel);
    showFigures();
    inNextTurn([this] { buildCharts(); });
}

void AccountantDashboardScreen::inNextTurn(std::function<void()> step)
{
    // A timer, not a queued call: queued calls run in the same turn as the
    // paint that the step before asked for.
    auto *later = new QTimer(this);
    later->setSingleShot(true);
    later->setInterval(0);
    connect(later, &QTimer::timeout, this,
            [this, later, page = QPointer<QWidget>(content_), step = std::move(step)] {
                later->deleteLater();
                // A page built since for another school has steps of its own.
                if (page && page == content_)
                    step();
            });
    later->start();
}

void AccountantDashboardScreen::buildCharts()
{
    QWidget *content = content_;
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    // Above the stretch that keeps the page at the top.
    int at = column->count() - 1;
    const auto add = [&](QWidget *widget) { column->insertWidget(at++, widget); };
    add(sectionHeading(QStringLiteral("Analytics"), content));
    charts_ = new QWidget(content);
    new QGridLayout(charts_);
    charts_->layout()->setContentsMargins(0, 0, 0, 0);
    donut_ = new FeeCollectionDonut(0, 0, QStringLiteral("GHS"), charts_);
    chartsShown_.reset();
    pie_ = new PaymentMethodsPie({}, charts_);
    add(charts_);
    layoutCharts();
    showFigures();
    inNextTurn([this] { buildLists(); });
}

// The monthly bars come with the lists, a turn after the round charts: the
// page outgrows the window with them, and the scroll bar that comes then
// repaints the whole page, which would have shared the round charts' turn.
void AccountantDashboardScreen::buildLists()
{
    QWidget *content = content_;
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    // Above the stretch that keeps the page at the top.
    int at = column->count() - 1;
    const auto add = [&](QWidget *widget) { column->insertWidget(at++, widget); };
    const auto addLayout = [&](QLayout *layout) { column->insertLayout(at++, layout); };
    monthly_ = new MonthlyCollectionsBar({}, content);
    // The next figures go to every chart again, the new bars among them.
    chartsShown_.reset();
    add(monthly_);
    add(sectionHeading(QStringLiteral("Collections by Class"), content));
    classes_ = new QVBoxLayout;
    classes_->setSpacing(6);
    classesWait_ = loadingPage(content);
    classes_->addWidget(classesWait_);
    classesEmpty_ = line(QStringLiteral("No payment data yet. Record payments to see collection rates."), content,
                         QStringLiteral("classesEmpty"));
    classes_->addWidget(classesEmpty_);
    classRows_.clear();
    addLayout(classes_);
    add(sectionHeading(QStringLiteral("Recent Payments"), content));
    recent_ = new QVBoxLayout;
    recent_->setSpacing(6);
    recentWait_ = loadingPage(content);
    recent_->addWidget(recentWait_);
    recentEmpty_ = line(QStringLiteral("No payments recorded yet."), content, QStringLiteral("recentEmpty"));
    recent_->addWidget(recentEmpty_);
    recentRows_.clear();
    addLayout(recent_);
    showFigures();
    inNextTurn([this] { makeSpareRows(); });
}

// The lists' rows are made hidden and styled, a few a turn, while the page
// waits for the school's figures (the first tally of a large school takes a
// few hundred milliseconds): made and styled in the turn that first showed
// them, the eight newest payments' rows took 6 to 7 ms of it. Figures that
// come first make the rows they need themselves.
void AccountantDashboardScreen::makeSpareRows()
{
    for (int made = 0; made < kSpareRowsPerTurn; ++made) {
        if (classRows_.size() < kClassRows)
            addRow(classRows_, classes_, dashClassRow(), true);
        else if (recentRows_.size() < kRecent)
            addRow(recentRows_, recent_, dashRecentRow(), true);
        else
            return;
    }
    inNextTurn([this] { makeSpareRows(); });
}

void AccountantDashboardScreen::addRow(QList<QFrame *> &rows, QVBoxLayout *list, QFrame *row, bool spare)
{
    if (spare)
        row->hide();
    list->addWidget(row);
    // Styled now, not when first shown.
    row->ensurePolished();
    rows.append(row);
}

void AccountantDashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCharts();
}

void AccountantDashboardScreen::layoutCharts()
{
    if (!charts_)
        return;
    auto *grid = static_cast<QGridLayout *>(charts_->layout());
    grid->removeWidget(donut_);
    grid->removeWidget(pie_);
    const bool sideBySide = width() - 40 >= kChartsSideBySide;
    grid->addWidget(donut_, 0, 0);
    grid->addWidget(pie_, sideBySide ? 0 : 1, sideBySide ? 1 : 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, sideBySide ? 1 : 0);
}

namespace {

// Where each active student's payments count when they carry no class of their own.
QHash<QString, QString> classesOf(const QList<FirestoreDoc> &students)
{
    QHash<QString, QString> classOf;
    for (const FirestoreDoc &student : students) {
        const QString name = student.strOr(f::className);
        if (!name.isEmpty() && student.boolOr(f::active))
            classOf.insert(student.id(), name);
    }
    return classOf;
}

}  // namespace

// A school's students (2,000 in a large one) are read on the pool, and only
// the classes found are taken in here: read here, they shared the turn of
// their delivery with the page's paint and held the window for more than a
// frame. The classes of the newest list count; an older list's come too late.
void AccountantDashboardScreen::followStudents()
{
    const QList<FirestoreDoc> students = students_ ? students_->docs() : QList<FirestoreDoc>();
    const quint64 round = ++studentsRound_;
    if (students.isEmpty()) {
        takeClasses({}, round);
        return;
    }
    runInPool([students] { return classesOf(students); })
        .then(this, [this, round](const QHash<QString, QString> &classOf) { takeClasses(classOf, round); });
}

void AccountantDashboardScreen::takeClasses(const QHash<QString, QString> &classOf, quint64 round)
{
    if (round != studentsRound_)
        return;
    classesKnown_ = true;
    classOfStudent_ = classOf;
    if (tally_)
        tally_->setClassOfStudent(classOfStudent_);
    scheduleShow();
}

void AccountantDashboardScreen::scheduleShow()
{
    // One write can bring snapshots of several queries; one redraw follows them all.
    showSoon_.request();
}

void AccountantDashboardScreen::showFigures()
{
    if (!kpiHost_ || !tally_)
        return;
    // The cards and rows below change together; the page is laid out once after.
    const PageChange change(content_);
    const bool busy = !tally_->ready();
    const DashboardFigures t = tally_->figures(clock().today());
    showCards(t, busy);
    if (!busy && !figuresArrived_) {
        // The page opened on its top bar while the figures were read.
        figuresArrived_ = true;
        focusContentFromFrame(content_);
    }
    if (!donut_ || busy || !listsShown_ || !classesKnown_)
        figures_.reset();
    if (!donut_)
        return;
    showCharts(t);
    // The bars and the lists come a turn after the round charts.
    if (!recent_)
        return;

    if (busy) {
        classesWait_->setVisible(true);
        recentWait_->setVisible(true);
        showClasses({}, true);
        showNewest({}, true);
        return;
    }
    if (!listsShown_) {
        showListsFirst();
        return;
    }
    classesWait_->setVisible(false);
    recentWait_->setVisible(false);
    showClasses(t, false);
    showNewest(t, false);
    if (classesKnown_)
        figures_ = t;
    emit refreshed();
}

// The first rows of the two lists are made in turns of their own, one list
// after the other, each after the paint of the figures before it: made in
// the turn that brought the school's first figures, they held the window
// for more than a frame. The page is busy until both are shown.
void AccountantDashboardScreen::showListsFirst()
{
    if (listsComing_)
        return;
    listsComing_ = true;
    inNextTurn([this] {
        const PageChange change(content_);
        classesWait_->setVisible(false);
        showClasses(tally_->figures(clock().today()), false);
        inNextTurn([this] {
            const PageChange change(content_);
            recentWait_->setVisible(false);
            showNewest(tally_->figures(clock().today()), false);
            // Whatever came meanwhile, everywhere, with the rows made; a turn
            // later again, so that the rows' paint is not in it.
            inNextTurn([this] {
                listsComing_ = false;
                listsShown_ = true;
                showFigures();
            });
        });
    });
}

namespace {

bool sameDocs(const QList<FirestoreDoc> &a, const QList<FirestoreDoc> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const FirestoreDoc &x, const FirestoreDoc &y) {
        return x.id() == y.id() && x.data() == y.data();
    });
}

}  // namespace

// A chart given its figures starts its animation again and repaints for each
// of its frames, so it is given them only when they changed, or on a new day
// (the monthly bars end at the current month).
void AccountantDashboardScreen::showCharts(const DashboardFigures &t)
{
    const QDate today = clock().today();
    const bool fresh = !chartsShown_ || chartsDay_ != today;
    // The same records as the collection rate: the chart's share collected is that rate.
    if (fresh || chartsShown_->feeCollected != t.feeCollected || chartsShown_->outstanding != t.outstanding)
        donut_->setData(t.feeCollected, t.outstanding, QStringLiteral("GHS"));
    if (fresh || !sameDocs(chartsShown_->methodSummary, t.methodSummary))
        pie_->setPayments(t.methodSummary);
    if (monthly_ && (fresh || !sameDocs(chartsShown_->monthSummary, t.monthSummary)))
        monthly_->setPayments(t.monthSummary);
    chartsShown_ = t;
    chartsDay_ = today;
}

void AccountantDashboardScreen::showCards(const DashboardFigures &t, bool busy)
{
    const std::optional<qint64> rate = t.collectionRate;
    const QString wait = QStringLiteral("…");

    const QStringList kpiTexts = {
        busy ? wait : fmtGhsShort(t.feeCollected),
        rate ? formats::integerText(*rate) + QStringLiteral("% collection rate") : QString(),
        busy ? wait : fmtGhsShort(t.expected),
        t.feeRecords > 0 ? counted(t.feeRecords, QStringLiteral("fee record")) : QStringLiteral("No fee records yet"),
        busy ? wait : fmtGhsShort(t.outstanding),
        t.overdue < 1 ? QStringLiteral("No overdue accounts") : counted(t.overdue, QStringLiteral("overdue account")),
        busy ? wait : fmtGhsShort(t.todaySum),
        counted(t.todayCount, QStringLiteral("payment")) + QStringLiteral(" today"),
    };
    // The cards change once per figure that changed, not per snapshot.
    if (kpiTexts != kpiTexts_) {
        kpiTexts_ = kpiTexts;
        kpis_[0]->setFigures(kpiTexts[0], rate ? std::optional<QString>(kpiTexts[1]) : std::nullopt,
                             rate ? std::optional<double>(double(*rate) / 100.0) : std::nullopt);
        kpis_[1]->setFigures(kpiTexts[2], kpiTexts[3], std::nullopt);
        kpis_[2]->setFigures(kpiTexts[4], kpiTexts[5], std::nullopt);
        kpis_[3]->setFigures(kpiTexts[6], kpiTexts[7], std::nullopt);
    }

    const double net = t.collected - t.expenses;
    net_->setText(busy ? wait : finance::fmtGhs(net));
    net_->setAccessibleDescription(net_->text());
    // Restyled, and followed across theme switches, only when the sign flips.
    if (const QColor accent = net >= 0 ? kGreen : kRed; accent != netAccent_) {
        netAccent_ = accent;
        finance::setAccentText(net_, accent);
    }
    income_->setText(QStringLiteral("Income: ") + fmtGhsShort(t.collected));
    spent_->setText(QStringLiteral("Expenses: ") + fmtGhsShort(t.expenses));
}

// The rows are made once and then only given new texts: a new payment changes
// a few labels, not the widgets.
void AccountantDashboardScreen::showClasses(const DashboardFigures &t, bool busy)
{
    classesEmpty_->setVisible(!busy && t.classes.isEmpty());
    while (classRows_.size() < t.classes.size())
        addRow(classRows_, classes_, dashClassRow(), false);
    for (qsizetype i = 0; i < classRows_.size(); ++i) {
        QFrame *row = classRows_.at(i);
        row->setVisible(i < t.classes.size());
        if (i >= t.classes.size())
            continue;
        const ClassTotal &total = t.classes.at(i);
        const qint64 share = t.collected > 0 ? formats::roundToInteger(total.amount / t.collected * 100) : 0;
        dashSetText(row, QStringLiteral("className"), total.className);
        dashSetText(row, QStringLiteral("classAmount"), finance::fmtGhs(total.amount));
        dashSetText(row, QStringLiteral("classShare"), formats::integerText(share) + u'%');
        auto *bar = row->findChild<QProgressBar *>();
        // A progress bar paints itself there and then on a new value, through
        // the whole page under it; the page's next paint shows it instead.
        bar->setUpdatesEnabled(false);
        bar->setValue(int(std::clamp<qint64>(share, 0, 100)));
        bar->setUpdatesEnabled(true);
        bar->setAccessibleName(total.className + QStringLiteral(" share"));
    }
}

void AccountantDashboardScreen::showNewest(const DashboardFigures &t, bool busy)
{
    recentEmpty_->setVisible(!busy && t.newest.isEmpty());
    const qsizetype shown = std::min<qsizetype>(kRecent, t.newest.size());
    while (recentRows_.size() < shown)
        addRow(recentRows_, recent_, dashRecentRow(), false);
    const QDateTime now = clock().now();
    for (qsizetype i = 0; i < recentRows_.size(); ++i) {
        QFrame *row = recentRows_.at(i);
        row->setVisible(i < shown);
        if (i >= shown)
            continue;
        const Payment payment = Payment::from(t.newest.at(i));
        const std::optional<QString> &method = payment.method;
        dashSetText(row, QStringLiteral("recentName"), payment.studentName.value_or(QStringLiteral("—")));
        dashSetText(row, QStringLiteral("recentDetail"),
                    classNameFor(t.newest.at(i), classOfStudent_) + QStringLiteral(" · ") +
                        (method ? finance::methodLabel(*method).value_or(*method) : QStringLiteral("—")));
        dashSetText(row, QStringLiteral("recentAmount"), finance::fmtGhs(payment.amount));
        dashSetText(row, QStringLiteral("recentTime"), timeAgo(payment.createdAtLocal(), now));
    }
}

QString AccountantDashboardScreen::netPosition() const
{
    return net_ ? net_->text() : QString();
}

QStringList AccountantDashboardScreen::classLines() const
{
    QStringList lines;
    if (!classes_)
        return lines;
    for (int i = 0; i < classes_->count(); ++i)
        if (QWidget *row = classes_->itemAt(i)->widget();
            row && !row->isHidden() && row->objectName() == QLatin1String("classRow"))
            lines.append(row->findChild<QLabel *>(QStringLiteral("className"))->text() + u' ' +
                         row->findChild<QLabel *>(QStringLiteral("classAmount"))->text() + u' ' +
                         row->findChild<QLabel *>(QStringLiteral("classShare"))->text());
    return lines;
}

QStringList AccountantDashboardScreen::recentLines() const
{
    QStringList lines;
    if (!recent_)
        return lines;
    for (int i = 0; i < recent_->count(); ++i)
        if (QWidget *row = recent_->itemAt(i)->widget();
            row && !row->isHidden() && row->objectName() == QLatin1String("recentRow"))
            lines.append(row->findChild<QLabel *>(QStringLiteral("recentName"))->text() + QStringLiteral(" | ") +
                         row->findChild<QLabel *>(QStringLiteral("recentDetail"))->text() + QStringLiteral(" | ") +
                         row->findChild<QLabel *>(QStringLiteral("recentAmount"))->text() + QStringLiteral(" | ") +
                         row->findChild<QLabel *>(QStringLiteral("recentTime"))->text());
    return lines;
}

}  // namespace lorvane
