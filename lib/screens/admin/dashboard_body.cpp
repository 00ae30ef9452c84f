/*
 * Builds the administrator's dashboard column once, in the constructor, and afterwards writes new
 * values into it. Students, pending grades and payments are stored as they arrive and each
 * delivery calls rebuild(); fee records go through sumFees() first, which sums them in a pool and
 * calls rebuild() when the newest sums are in. rebuild() works from the stored state alone, so it
 * can run before a list has arrived. The figure cards differ from the rest: a changed value
 * replaces their whole grid. Clicks leave through goToTab(), the owner's callback, or goTo(), the
 * page navigator.
 */
#include "lib/screens/admin/dashboard_body.h"

#include "lib/screens/admin/staff/admin_staff_screen.h"

#include "records/school_records.h"
#include "lib/screens/admin/admin_dashboard_screen.h"
#include "lib/screens/shared/school_icons.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/admin/comms/admin_incoming_transfers_screen.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/charts/enrollment_bar_chart.h"
#include "lib/widgets/charts/term_revenue_line_chart.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/responsive_action_grid.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "lib/widgets/loading_ring.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>

namespace lorvane {

namespace f = records::field;

namespace {

constexpr int kSideBySideWidth = 620;
const QString kCedi = QStringLiteral("\u20B5");

// Tabs of the portal the quick actions switch to.
constexpr int kStudentsTab = 1;
constexpr int kAcademicsTab = 2;
constexpr int kAdminTab = 4;

// The two finance charts: side by side in equal columns from 620 pixels,
// else the donut above the line chart.
class ChartsRow : public QWidget {
public:
    ChartsRow(QWidget *first, QWidget *second, QWidget *parent) : QWidget(parent)
    {
        // Starts stacked, so sideBySide() is false until a resize finds enough width.
        layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(16);
        layout_->addWidget(first, 1);
        layout_->addWidget(second, 1);
    }
    bool sideBySide() const { return layout_->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // At 620 pixels the charts stand side by side, at 619 they are stacked. The direction is
        // set only when it differs, because setting it invalidates the layout and a resize can
        // arrive for every pixel of a drag.
        const auto direction = width() >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (layout_->direction() != direction)
            layout_->setDirection(direction);
    }

private:
    QBoxLayout *layout_;
};

// The rounded tint behind the term.
class TermPill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::withOpacity(AppTheme::color(ThemeRole::Primary), 0.10));
        // A radius of half the height turns both ends into half circles, whatever height the text
        // gives the pill.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// The icon disc of a quick action: the action's colour at 8 % behind the icon.
class ActionDisc : public QWidget {
public:
    ActionDisc(const QIcon &icon, const QColor &color, QWidget *parent) : QWidget(parent), icon_(icon), color_(color)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::withOpacity(color_, 0.08));
        p.drawEllipse(QRectF(rect()));
        // The action's own colour; on the dark card the darker ones are
        // lightened until the icon stands out clearly.
        const bool dark = AppTheme::current().isDark();
        // The inset of 8 on each side leaves a 20 x 20 icon in the 36-pixel disc.
        paintTintedIcon(p, icon_, QRectF(rect()).adjusted(8, 8, -8, -8),
                        screen_kit::legibleOn(color_, AppTheme::color(ThemeRole::Card), dark ? 4.5 : 3.0));
    }

private:
    QIcon icon_;
    QColor color_;
};

// A quick-action tile: a bordered card with the icon disc and, under it, the
// label centred on at most two lines.
class QuickActionTile : public QAbstractButton {
public:
    QuickActionTile(const QIcon &icon, const QString &label, const QColor &color, QWidget *parent)
        : QAbstractButton(parent)
    {
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(8);
        // This stretch and its twin below the label share the spare height equally, which keeps
        // disc and label centred when the grid makes the tile taller than its content.
        column->addStretch(1);
        column->addWidget(new ActionDisc(icon, color, this), 0, Qt::AlignHCenter);
        auto *text = new ElidedLabel(label, AppText::labelSm().withWeight(600), 2, this);
        text->setObjectName(QStringLiteral("quickActionLabel"));
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
        column->addStretch(1);
    }

protected:
    // Draws the whole button, as QAbstractButton paints nothing of its own. Hover and keyboard
    // focus share one look, the stronger outline.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool lit = underMouse() || hasFocus();
        p.setPen(QPen(lit ? AppTheme::color(ThemeRole::Outline) : AppTheme::color(ThemeRole::CardBorder), 1));
        p.setBrush(AppTheme::color(ThemeRole::Card));
        // A one-pixel pen is centred on its path; the half-pixel inset keeps the line inside the
        // widget and sharp on the straight edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    // paintEvent() reads underMouse(), so the tile must be repainted whenever the pointer enters
    // or leaves. Focus changes need no such override, as QWidget's own focus handlers already ask
    // for an update.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

// One row of the enrolment table; the header and total rows are tinted.
class TableRow : public QWidget {
public:
    TableRow(bool tinted, QWidget *parent) : QWidget(parent), tinted_(tinted) {}
    // Read by cell(), which needs the row's background to choose a legible text colour.
    bool tinted() const { return tinted_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // An untinted row paints nothing and lets the card colour of the TableBox show through.
        if (!tinted_)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ThemeRole::CardFooter));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    bool tinted_;
};

// The bordered box of the enrolment table.
class TableBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::color(ThemeRole::CardBorder), 1));
        p.setBrush(AppTheme::color(ThemeRole::Card));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A colour of the table's text: a theme role, or a colour that carries meaning
// made legible on the row's background.
struct CellColor {
    // When set, the role decides the colour and the accent is not looked at.
    std::optional<ThemeRole> role;
    // Used only without a role, and then adjusted to the row's background rather than taken as it
    // is.
    QColor accent;
};

// Makes one empty text cell of a table row. `row` must be a TableRow, as it is cast without a
// check to learn whether it is tinted. The caller adds the label to the row's layout and sets its
// text.
QLabel *cell(QWidget *row, const CellColor &color, int weight, bool small)
{
    auto *label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    // Ignoring the text's own width leaves the column widths to the stretch factors alone. Each
    // row is a separate layout, so without this a long number in one row would push its columns
    // out of line with the rows above and below.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const TextStyle base = small ? AppText::labelSm().withWeight(weight) : AppText::dataTable().withWeight(weight);
    const bool tinted = static_cast<TableRow *>(row)->tinted();
    if (color.role) {
        base.withRole(*color.role).applyTo(label);
    } else {
        // The accent has to be matched against the background of the theme in force, so the colour
        // is worked out inside the callback instead of being fixed when the cell is made.
        AppTheme::follow(label, [label, base, accent = color.accent, tinted] {
            const QColor background = AppTheme::color(tinted ? ThemeRole::CardFooter : ThemeRole::Card);
            base.withColor(screen_kit::legibleOn(accent, background)).applyTo(label);
        });
    }
    return label;
}

}  // namespace

// Completed here, ahead of actions() and quickActionGrid(), which build and read lists of it.
// `action` is what a click on the tile runs.
struct DashboardBody::QuickAction {
    QIcon icon;
    QString label;
    QColor color;
    std::function<void()> action;
};

// Pairs of the category as stored on a student and the label shown for it. The order is shared by
// the table rows, the chart's bars and the counters in rebuildTable(), which all go by index. The
// key "primary" has to stay in the list, because a student without a category is counted there.
const QList<std::pair<QString, QString>> &DashboardBody::levels()
{
    static const QList<std::pair<QString, QString>> list = {
        {QStringLiteral("pre_school"), QStringLiteral("Pre-School")},
        {QStringLiteral("primary"), QStringLiteral("Primary")},
        {QStringLiteral("jhs"), QStringLiteral("JHS")},
    };
    return list;
}

// The services are kept as references and must outlive this widget. `onNavigate` may be empty, in
// which case the tab shortcuts do nothing. `organizationId` is read while the quick actions are
// built below, so a later change of it would not add or remove the transfers tile.
DashboardBody::DashboardBody(FinanceService &finance, AcademicsService &academics, StudentsService &students,
                             const QString &schoolId, const QString &greetingName,
                             const std::optional<QString> &organizationId, std::function<void(int)> onNavigate,
                             QWidget *parent)
    : QWidget(parent), finance_(finance), academics_(academics), studentsService_(students), schoolId_(schoolId), greetingName_(greetingName),
      organizationId_(organizationId), onNavigate_(std::move(onNavigate))
{
    setObjectName(QStringLiteral("DashboardBody"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    greeting_ = new QLabel(this);
    greeting_->setObjectName(QStringLiteral("dashboardGreeting"));
    greeting_->setTextFormat(Qt::PlainText);
    greeting_->setWordWrap(true);
    AppText::headlineLg().withRole(ThemeRole::Primary).applyTo(greeting_);
    column->addWidget(greeting_);
    column->addSpacing(4);
    date_ = new QLabel(this);
    date_->setObjectName(QStringLiteral("dashboardDate"));
    date_->setTextFormat(Qt::PlainText);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(date_);
    column->addWidget(date_);
    column->addSpacing(12);

    auto *pill = new TermPill(this);
    pill->setObjectName(QStringLiteral("dashboardTermPill"));
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(12, 6, 14, 6);
    pillRow->setSpacing(6);
    pillRow->addWidget(screen_kit::iconLabel(school_icons::calendar(), 16,
                                            [] { return AppTheme::color(ThemeRole::Primary); }, pill));
    term_ = new QLabel(pill);
    term_->setObjectName(QStringLiteral("dashboardTerm"));
    term_->setTextFormat(Qt::PlainText);
    AppText::labelSm().withWeight(600).withRole(ThemeRole::Primary).applyTo(term_);
    pillRow->addWidget(term_);
    column->addWidget(pill, 0, Qt::AlignLeft);
    column->addSpacing(20);

    // An empty slot that holds the place of the figure cards; rebuildKpis() fills it and later
    // swaps its grid here, so the cards stay above the analytics heading.
    kpiSlot_ = new QVBoxLayout;
    kpiSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(kpiSlot_);
    column->addSpacing(24);

    column->addWidget(heading(QStringLiteral("Analytics Overview")));
    column->addSpacing(12);
    // Both charts start without a parent and get one when ChartsRow adds them to its layout. They
    // hold no figures until rebuild() and the payments listener supply them.
    donut_ = new FeeCollectionDonut(0, 0, kCedi);
    revenue_ = new TermRevenueLineChart({});
    chartsRow_ = new ChartsRow(donut_, revenue_, this);
    column->addWidget(chartsRow_);
    column->addSpacing(24);

    column->addWidget(heading(QStringLiteral("Quick Actions")));
    column->addSpacing(12);
    // Kept so that quickActions() can look up the tiles under it.
    actionGrid_ = quickActionGrid();
    column->addWidget(actionGrid_);
    column->addSpacing(24);

    enrollment_ = new EnrollmentBarChart({}, {}, {}, this);
    column->addWidget(enrollment_);
    column->addSpacing(24);

    auto *detailRow = new QHBoxLayout;
    detailRow->addWidget(heading(QStringLiteral("Enrollment Detail")), 1);
    auto *viewAll = new QPushButton(QStringLiteral("View All"), this);
    viewAll->setAccessibleName(QStringLiteral("View All"));
    viewAll->setProperty("lvVariant", QStringLiteral("text"));
    viewAll->setCursor(Qt::PointingHandCursor);
    // A button draws its icon before its text; the reversed direction puts the arrow after "View
    // All".
    viewAll->setLayoutDirection(Qt::RightToLeft);
    AppTheme::follow(viewAll, [viewAll] {
        viewAll->setIcon(QIcon(tintedPixmap(school_icons::arrowForward(), 16, AppTheme::color(ThemeRole::Primary),
                                            viewAll->devicePixelRatioF())));
    });
    connect(viewAll, &QPushButton::clicked, this, [this] { goToTab(kStudentsTab); });
    detailRow->addWidget(viewAll);
    column->addLayout(detailRow);
    column->addSpacing(8);
    // The table must exist before the first rebuild() and before the listeners below are attached,
    // since their callbacks write into its cells.
    column->addWidget(enrollmentTable());

    // The four lists the figures come from. The fee figures are every fee
    // record's, by the money rules the finance screens of both portals use.
    studentsListener_ = studentsService_.students(schoolId_, this, [this](const QList<FirestoreDoc> &docs) {
        students_ = docs;
        rebuild();
    });
    // Only grades still pending are asked for, so the length of this list is the "Pending
    // Approvals" figure.
    gradesListener_ = academics_.grades(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            pendingGrades_ = docs;
            rebuild();
        },
        {}, QStringLiteral("pending"));
    // The payments themselves are drawn by the line chart. The collected amount on the card and in
    // the donut comes from the fee records instead.
    paymentsListener_ = finance_.payments(schoolId_, this, [this](const QList<FirestoreDoc> &docs) {
        payments_ = docs;
        revenue_->setPayments(payments_);
        rebuild();
    });
    // No rebuild() here: the records are not shown directly, and sumFees() calls it once their
    // sums are ready.
    feeRecordsListener_ = finance_.allFeeRecords(schoolId_, this, [this](const QList<FirestoreDoc> &docs) {
        sumFees(docs);
    });

    // The figure cards pick their icon colours for the theme when they are made.
    connect(ThemeSignals::instance(), &ThemeSignals::applied, this, [this] {
        // An empty key cannot equal the twelve strings rebuildKpis() puts together, so the cards
        // are made again even though no figure has changed.
        kpiKey_.clear();
        rebuildKpis();
    });
    // Fills the greeting, date and term at once and puts the other widgets in their starting
    // state, without waiting for a delivery.
    rebuild();
}

DashboardBody::~DashboardBody() = default;

QLabel *DashboardBody::heading(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(700).applyTo(label);
    return label;
}

// Lists the tiles in the order they are shown. The pages are created inside the callbacks, so
// building the list opens nothing and each click gets a fresh page. Several entries may lead to
// the same tab: "Approve Grades" and "Report Cards" both open the academics one.
QList<DashboardBody::QuickAction> DashboardBody::actions()
{
    // The callbacks hold this plain pointer, so they must not be kept by anything that outlives
    // the dashboard. The tiles that run them sit in a grid this widget owns.
    DashboardBody *self = this;
    QList<QuickAction> list = {
        {school_icons::personAdd(), QStringLiteral("Add Student"), AppColors::navy(),
         [self] { self->goToTab(kStudentsTab); }},
        {school_icons::verified(), QStringLiteral("Approve Grades"), QColor(0xFF9A4600u),
         [self] { self->goToTab(kAcademicsTab); }},
        {ShellIcons::megaphone(), QStringLiteral("New Announcement"), QColor(0xFF001B43u),
         [self] { self->goTo(new NavShellPage(new AdminStaffScreen(AdminStaffScreen::Announcements, true))); }},
        {school_icons::description(), QStringLiteral("Report Cards"), AppColors::blue(),
         [self] { self->goToTab(kAcademicsTab); }},
        {school_icons::badge(), QStringLiteral("Manage Staff"), QColor(0xFF191C1Du),
         [self] { self->goToTab(kAdminTab); }},
        {ShellIcons::settings(), QStringLiteral("Settings"), QColor(0xFF757780u),
         [self] {
             // The program registers the administrator's settings screen at start.
             if (QWidget *settings = shell::SettingsScreens::create(QStringLiteral("admin")))
                 self->goTo(settings);
         }},
    };
    // Any organisation id, an empty one too, means the school belongs to a group.
    if (organizationId_) {
        list.append({ShellIcons::swapArrows(), QStringLiteral("Transfers"), QColor(0xFF9A4600u), [self] {
                         self->goTo(new NavShellPage(new AdminIncomingTransfersScreen));
                     }});
    }
    return list;
}

QWidget *DashboardBody::quickActionGrid()
{
    QList<QWidget *> tiles;
    for (const QuickAction &action : actions()) {
        // Made without a parent and handed to the grid. The object name set next is how
        // quickActions() finds the tiles again, so the two must change together.
        auto *tile = new QuickActionTile(action.icon, action.label, action.color, nullptr);
        tile->setObjectName(QStringLiteral("quickAction"));
        // The callback is copied into the connection because the list it comes from is a temporary
        // that ends with the loop.
        connect(tile, &QAbstractButton::clicked, this, [run = action.action] { run(); });
        tiles.append(tile);
    }
    auto *grid = new ResponsiveActionGrid(tiles, this);
    grid->setObjectName(QStringLiteral("quickActions"));
    return grid;
}

// Builds the box with two stacked pages and fills tableCells_ row by row: the header at index 0,
// one row for each level from index 1, the total last. rebuildTable() and tableRows() rely on that
// order. The header texts and the word "TOTAL" are set here once; the other texts are left to
// rebuildTable().
QWidget *DashboardBody::enrollmentTable()
{
    auto *box = new TableBox(this);
    box->setObjectName(QStringLiteral("enrollmentTable"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    tableStack_ = new QStackedWidget(box);
    boxLayout->addWidget(tableStack_);

    // The ring has to be added first: rebuildTable() selects page 0 while loading and page 1 for
    // the table.
    auto *loading = new QWidget(tableStack_);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->setContentsMargins(0, 24, 0, 24);
    loadingLayout->addWidget(new LoadingRing(32, loading), 0, Qt::AlignCenter);
    tableStack_->addWidget(loading);

    auto *table = new QWidget(tableStack_);
    auto *rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Adds one row and records its labels in tableCells_, so the order of the calls is the order
    // of the indexes.
    const auto addRow = [&](bool tinted, const QList<std::pair<CellColor, int>> &cells, bool small) {
        auto *row = new TableRow(tinted, table);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(8);
        QList<QLabel *> labels;
        for (int i = 0; i < cells.size(); ++i) {
            QLabel *label = cell(row, cells.at(i).first, cells.at(i).second, small);
            // The level column is twice as wide as each number column. In a row 548 pixels wide,
            // margins and gaps take 48 and the remaining 500 are split into 200, 100, 100 and 100.
            line->addWidget(label, i == 0 ? 2 : 1);
            labels.append(label);
        }
        rows->addWidget(row);
        tableCells_.append(labels);
        return row;
    };
    const CellColor muted{ThemeRole::OnSurfaceVariant, {}};
    const CellColor plain{ThemeRole::OnSurface, {}};
    const CellColor brand{ThemeRole::Primary, {}};
    // The same blue and brown mark boys and girls in the level rows and the total row. They are
    // accents, not roles, so cell() adjusts them to each row's background.
    const CellColor boys{std::nullopt, AppColors::blue()};
    const CellColor girls{std::nullopt, AppColors::brown()};
    addRow(true, {{muted, 600}, {muted, 600}, {muted, 600}, {muted, 600}}, true);
    const QStringList header = {QStringLiteral("LEVEL"), QStringLiteral("TOTAL"), QStringLiteral("BOYS"),
                                QStringLiteral("GIRLS")};
    for (int i = 0; i < header.size(); ++i)
        tableCells_[0][i]->setText(header.at(i));
    for (int level = 0; level < levels().size(); ++level)
        addRow(false, {{brand, 700}, {plain, 700}, {boys, 400}, {girls, 400}}, false);
    // Kept apart from the cells so that the whole row can be hidden while there are no students.
    totalRow_ = addRow(true, {{plain, 700}, {brand, 700}, {boys, 700}, {girls, 700}}, false);
    tableCells_.last()[0]->setText(QStringLiteral("TOTAL"));
    tableStack_->addWidget(table);
    return box;
}

// Hands the index to the owner unchanged, so the tab constants above must match the order of the
// portal's tabs.
void DashboardBody::goToTab(int index)
{
    if (onNavigate_)
        onNavigate_(index);
}

// Takes over `page` in either case: the navigator gets it, or it is deleted when this widget is
// not inside one. Callers can therefore pass a new page and forget it.
void DashboardBody::goTo(QWidget *page)
{
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(page);
    else
        delete page;
}

// Sums the records in a pool and keeps the result in fees_. The pooled work gets its own copies of
// the list and the date and touches no member.
void DashboardBody::sumFees(const QList<FirestoreDoc> &fees)
{
    // Thousands of records take longer to sum than a frame; the figures on
    // show stay until the newest delivery's sums are in.
    const quint64 generation = ++feesGeneration_;
    const QDate today = clock().today();
    runInPool([fees, today] { return money::summarize(fees, today); })
        .then(this, [this, generation](const money::FeeSummary &sums) {
            // Deliveries can overtake each other. If number 2 arrives while number 1 is still
            // being summed, the counter stands at 2 and the result of 1 is dropped whenever it
            // comes in, so older sums cannot replace newer ones.
            if (generation != feesGeneration_)
                return;
            fees_ = sums;
            rebuild();
        });
}

void DashboardBody::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The greeting and the term follow the clock between deliveries too.
    rebuild();
}

// Brings the whole dashboard in line with the stored lists and the clock. It runs on deliveries
// and on every show, so it has to stay cheap when nothing changed: texts are set in place and
// rebuildKpis() returns early.
void DashboardBody::rebuild()
{
    // One reading serves greeting, date and term, so the three agree even at midnight.
    const QDateTime now = clock().localNow();
    greeting_->setText(AdminDashboardScreen::greeting(now.time()) + QStringLiteral(", ") + greetingName_);
    date_->setText(AdminDashboardScreen::formatGreetingDate(now.date()));
    term_->setText(AdminDashboardScreen::termLabel(now.date()) + QLatin1Char(' ')
                   + AdminDashboardScreen::academicYear(now.date()));
    term_->setAccessibleName(QStringLiteral("Current term"));
    term_->setAccessibleDescription(term_->text());

    rebuildKpis();
    // Before the first sums are in, the donut is drawn with zeros.
    donut_->setData(fees_ ? fees_->collected : 0.0, fees_ ? fees_->outstanding : 0.0, kCedi);
    rebuildTable();
}

// Works out the four figures and makes new cards only if something they show has changed. The two
// counts show an ellipsis while loading; the two fee cards do not ask for that state and show a
// dash as long as their amount is zero or not yet known.
void DashboardBody::rebuildKpis()
{
    const bool loading = isLoading();
    const qint64 active = students_ ? students_->size() : 0;
    const qint64 pending = pendingGrades_.size();
    const double expected = fees_ ? fees_->billed : 0.0;
    const double collected = fees_ ? fees_->collected : 0.0;
    // Without a rate the "Fee Collected" card has neither caption nor progress. A rate of 75 gives
    // "75% of target" and a progress of 0.75.
    const std::optional<qint64> rate = fees_ ? fees_->rate : std::nullopt;
    const QString ellipsis = QStringLiteral("\u2026");
    const QString dash = QStringLiteral("\u2014");

    struct Figure {
        QString label, value;
        QIcon icon;
        QColor accent;
        std::optional<QString> caption;
        std::optional<double> progress;
    };
    const QList<Figure> figures = {
        {QStringLiteral("Total Students"), loading ? ellipsis : formats::integerText(active), ShellIcons::groups(),
         AppColors::navy(), formats::integerText(active) + QStringLiteral(" active enrollments"), std::nullopt},
        {QStringLiteral("Pending Approvals"), loading ? ellipsis : formats::integerText(pending),
         school_icons::pendingActions(), AppColors::amber(),
         pending > 0 ? QStringLiteral("Grades awaiting review") : QStringLiteral("No pending grades"), std::nullopt},
        {QStringLiteral("Fee Expected"), expected > 0 ? AdminDashboardScreen::fmtShort(expected) : dash,
         school_icons::wallet(), AppColors::blue(), AdminDashboardScreen::termLabel(clock().today()), std::nullopt},
        {QStringLiteral("Fee Collected"), collected > 0 ? AdminDashboardScreen::fmtShort(collected) : dash,
         ShellIcons::payments(), AppColors::green(),
         rate ? std::optional<QString>(formats::integerText(*rate) + QStringLiteral("% of target")) : std::nullopt,
         rate ? std::optional<double>(double(*rate) / 100.0) : std::nullopt},
    };
    // The key holds value, caption and progress of each card, three strings for each of four.
    // Labels and icons are left out because they are fixed for each position. Anything new on a
    // card that can vary must be added here, or the old cards would stay on screen.
    QStringList key;
    for (const Figure &figure : figures)
        key << figure.value << figure.caption.value_or(QStringLiteral("<none>"))
            << (figure.progress ? formats::shortestDouble(*figure.progress) : QStringLiteral("<none>"));
    if (kpiGrid_ && key == kpiKey_)
        return;
    kpiKey_ = key;

    // The cards take their values when made, so a change makes a new grid.
    QList<QWidget *> cards;
    for (const Figure &figure : figures) {
        // The navy accent of the first card is the brand's; on a dark card its
        // icon box takes the theme's primary colour so the icon stays visible.
        const QColor accent = figure.accent == AppColors::navy() && AppTheme::current().isDark()
                                  ? AppTheme::color(ThemeRole::Primary)
                                  : figure.accent;
        cards.append(new KpiCard(figure.label, figure.value, figure.icon, accent, figure.caption, figure.progress));
    }
    auto *grid = new ResponsiveKpiGrid(cards, this);
    grid->setObjectName(QStringLiteral("kpiGrid"));
    if (kpiGrid_) {
        kpiSlot_->replaceWidget(kpiGrid_, grid);
        delete kpiGrid_;
    } else {
        kpiSlot_->addWidget(grid);
    }
    kpiGrid_ = grid;
}

// Counts the students by level and gender, then gives the counts to the bar chart and the table.
// With no list yet every count is zero, and the ring covers the table for as long as the dashboard
// is loading.
void DashboardBody::rebuildTable()
{
    QList<int> totals(levels().size(), 0), boys(levels().size(), 0), girls(levels().size(), 0);
    if (students_) {
        for (const FirestoreDoc &student : *students_) {
            // A student with no category counts as primary; one with a category that is not in
            // levels() is skipped below.
            const QString category = student.str(f::category).value_or(QStringLiteral("primary"));
            qsizetype level = -1;
            for (qsizetype i = 0; i < levels().size(); ++i)
                if (levels().at(i).first == category)
                    level = i;
            if (level < 0)
                continue;
            ++totals[level];
            // Case does not matter, so "Male" and "male" count alike. Any other value, or none,
            // still counts towards the level's total, so a row can read 10 in total with 5 boys
            // and 4 girls.
            const QString gender = student.strOr(f::gender).toLower();
            if (gender == QLatin1String("male"))
                ++boys[level];
            else if (gender == QLatin1String("female"))
                ++girls[level];
        }
    }
    QStringList labels;
    for (const auto &level : levels())
        labels << level.second;
    enrollment_->setData(labels, boys, girls);

    tableStack_->setCurrentIndex(isLoading() ? 0 : 1);
    const QStringList columns = {QStringLiteral("Level"), QStringLiteral("Total"), QStringLiteral("Boys"),
                                 QStringLiteral("Girls")};
    // Sets what is seen and what a screen reader gets together: a cell showing 12 is named
    // "Primary, boys" and described as "12", since the bare number would not tell its column.
    const auto show = [&](QLabel *label, const QString &what, const QString &value) {
        label->setText(value);
        label->setAccessibleName(what);
        label->setAccessibleDescription(value);
    };
    int boysSum = 0, girlsSum = 0;
    for (int i = 0; i < levels().size(); ++i) {
        // Index 0 is the header, so level 0 is found in row 1.
        const QList<QLabel *> &row = tableCells_.at(i + 1);
        const QString name = levels().at(i).second;
        show(row[0], columns[0], name);
        show(row[1], name + QStringLiteral(", total"), formats::integerText(totals[i]));
        show(row[2], name + QStringLiteral(", boys"), formats::integerText(boys[i]));
        show(row[3], name + QStringLiteral(", girls"), formats::integerText(girls[i]));
        boysSum += boys[i];
        girlsSum += girls[i];
    }
    // The grand total is the length of the whole list, while the boys and girls beside it are
    // summed from the level rows.
    const qint64 active = students_ ? students_->size() : 0;
    const QList<QLabel *> &total = tableCells_.last();
    show(total[1], QStringLiteral("All levels, total"), formats::integerText(active));
    show(total[2], QStringLiteral("All levels, boys"), formats::integerText(boysSum));
    show(total[3], QStringLiteral("All levels, girls"), formats::integerText(girlsSum));
    totalRow_->setVisible(active > 0);
}

QString DashboardBody::greetingText() const { return greeting_->text(); }
QString DashboardBody::dateText() const { return date_->text(); }
QString DashboardBody::termText() const { return term_->text(); }

// The cards live until the next changed figure or theme makes a new grid, so callers should fetch
// them again rather than keep the pointers.
QList<KpiCard *> DashboardBody::kpiCards() const
{
    return kpiGrid_ ? kpiGrid_->findChildren<KpiCard *>(QString(), Qt::FindDirectChildrenOnly) : QList<KpiCard *>();
}

bool DashboardBody::chartsSideBySide() const
{
    // The cast holds because the constructor stores a ChartsRow in chartsRow_; the class itself is
    // known only in this file.
    return static_cast<const ChartsRow *>(chartsRow_)->sideBySide();
}

QList<QWidget *> DashboardBody::quickActions() const
{
    QList<QWidget *> tiles;
    for (QAbstractButton *tile : actionGrid_->findChildren<QAbstractButton *>(QStringLiteral("quickAction")))
        tiles.append(tile);
    return tiles;
}

// The texts as shown, header first. While loading the result is empty; with students it has five
// rows, without any it has four, as the total row is hidden.
QList<QList<QString>> DashboardBody::tableRows() const
{
    QList<QStringList> rows;
    if (isLoading())
        return rows;
    for (int i = 0; i < tableCells_.size(); ++i) {
        // Visibility is asked relative to the stack, so the answer does not depend on whether the
        // dashboard itself is on screen. The loading check above has to come first, because the
        // table's page is hidden within the stack while the ring shows.
        if (i == tableCells_.size() - 1 && !totalRow_->isVisibleTo(tableStack_))
            break;
        QStringList texts;
        for (const QLabel *label : tableCells_.at(i))
            texts << label->text();
        rows.append(texts);
    }
    return rows;
}

}  // namespace lorvane
