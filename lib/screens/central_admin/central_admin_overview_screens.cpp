/*
 * Builds the dashboard and the reports page of the portal, each from a CampusFeed of its own. Both
 * set up a scrolling body first, then the feed, and then call rebuild, which also runs on each
 * changed signal. A rebuild updates nothing in place: it clears the layout and makes the widgets
 * again from what the feed holds, so a pointer to a widget on the page lasts only until the next
 * one. A campus without a student count is taken as 0 in the totals, the bars and the table.
 */
#include "lib/screens/central_admin/central_admin_overview_screens.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/central_admin/central_admin_feeds.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/share_bar.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

namespace {

// A campus without a count adds nothing: 120, none and 80 give 200. An empty list gives 0.
qint64 totalStudents(const QList<SchoolSummary> &schools)
{
    qint64 total = 0;
    for (const SchoolSummary &s : schools)
        total += s.studentCount().value_or(0);
    return total;
}

// Returns the scroll area for the owner's layout and hands the page's body back through the
// pointer. The body belongs to the scroll area and comes without a layout, which the caller adds.
QScrollArea *scrollingPage(QWidget *owner, QWidget **body)
{
    auto *scroll = new QScrollArea(owner);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    *body = new QWidget;
    scroll->setWidget(*body);
    return scroll;
}

// Only the type "branch" gives the network text; a missing record or another type reads as a
// school group.
QString kindText(const std::optional<OrgModel> &org)
{
    return org && org->type() == QLatin1String("branch") ? QStringLiteral("Multi-Branch Network")
                                                         : QStringLiteral("School Group");
}

}  // namespace

// root_ must stand before reload, which draws the page at once. onNavigate may be empty, as the
// button checks it before the call.
CentralAdminDashboardScreen::CentralAdminDashboardScreen(std::function<void(int)> onNavigate, QWidget *parent)
    : QWidget(parent), onNavigate_(std::move(onNavigate))
{
    setObjectName(QStringLiteral("CentralAdminDashboardScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget *body = nullptr;
    outer->addWidget(scrollingPage(this, &body));
    root_ = new QVBoxLayout(body);
    root_->setContentsMargins(20, 20, 20, 20);
    root_->setSpacing(14);
    reload();
}

// Starts over with a new feed. Deleting the old one also ends its connection, so none of its
// signals can reach the page later. The direct call to rebuild shows the state at hand without
// waiting for the first changed signal.
void CentralAdminDashboardScreen::reload()
{
    delete feed_;
    feed_ = new central_admin::CampusFeed(true, this);
    connect(feed_, &central_admin::CampusFeed::changed, this, &CentralAdminDashboardScreen::rebuild);
    rebuild();
}

QString CentralAdminDashboardScreen::organisationName() const
{
    return name_ ? name_->text() : QString();
}

QString CentralAdminDashboardScreen::organisationKind() const
{
    return kind_ ? kind_->text() : QString();
}

void CentralAdminDashboardScreen::rebuild()
{
    // The page is built again as its figures arrive. A control of it that had
    // the focus goes: the focus waits on the page (rather than wander off to
    // the sidebar) and then, once the new controls are shown, comes to the
    // page's first control, as it does when the portal, just opened, left it
    // on the page area or nowhere. (The window's own focus is meant: it keeps
    // it while another window is active.)
    QWidget *focus = window()->focusWidget();
    if (focus && isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    // The guard covers both ways out, the early return without an organisation included. The timer
    // lets the new controls be laid out and shown before one is chosen, and drops the call if the
    // page is destroyed first.
    const auto refocus = qScopeGuard([this] {
        QTimer::singleShot(0, this, [this] {
            QWidget *now = window()->focusWidget();
            // True when the focus is on the page itself or on a container around it, such as the
            // layout's stack, but not on the window.
            const bool onPage = now == this || (now && now != window() && now->isAncestorOf(this));
            // A visible control elsewhere, such as a sidebar entry, keeps the focus, so figures
            // arriving late do not pull the user away.
            if (isVisible() && (onPage || !now || !now->isVisible()))
                focusFirstControl(this);
        });
    });
    group_kit::clearLayout(root_);
    // The labels and the button go with the cleared layout, and the early return below makes no
    // new ones, so the pointers must not stay on them.
    name_ = kind_ = nullptr;
    viewTransfers_ = nullptr;
    QWidget *body = root_->parentWidget();
    if (!feed_->hasOrganisation()) {
        root_->addWidget(group_kit::centredNote(QStringLiteral("No organisation assigned."), body), 1);
        return;
    }
    const auto &organisation = feed_->organisation();
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(screen_kit::iconLabel(ShellIcons::business(), 32, [] {
        return screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Scaffold), 3.0);
    }, body));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // An organisation can be assigned while its record is absent; the name then falls back to a
    // general word, and kindText to the school group.
    name_ = group_kit::themedLabel(organisation ? organisation->name() : QStringLiteral("Organisation"),
                             AppText::headlineMd().withWeight(700), body);
    name_->setObjectName(QStringLiteral("orgName"));
    name_->setWordWrap(true);
    kind_ = group_kit::themedLabel(kindText(organisation), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
    kind_->setObjectName(QStringLiteral("orgKind"));
    titles->addWidget(name_);
    titles->addWidget(kind_);
    header->addLayout(titles, 1);
    root_->addLayout(header);

    const QList<SchoolSummary> &schools = feed_->campuses();
    auto *totals = new QWidget(body);
    auto *flow = new FlowLayout(12, 12, totals);
    flow->setContentsMargins(0, 0, 0, 0);
    auto *campuses = new KpiCard(QStringLiteral("Schools / Branches"), QString::number(schools.size()),
                                 ShellIcons::school(), AppColors::navy(), std::nullopt, std::nullopt, totals);
    campuses->setObjectName(QStringLiteral("kpiSchools"));
    campuses->setMinimumWidth(220);
    auto *students = new KpiCard(QStringLiteral("Total Students"), QString::number(totalStudents(schools)),
                                 ShellIcons::groups(), AppColors::orange(), std::nullopt, std::nullopt, totals);
    students->setObjectName(QStringLiteral("kpiStudents"));
    students->setMinimumWidth(220);
    flow->addWidget(campuses);
    flow->addWidget(students);
    root_->addWidget(totals);

    viewTransfers_ = new QPushButton(QStringLiteral("View Transfers"), body);
    viewTransfers_->setProperty("lvVariant", QStringLiteral("outlined"));
    group_kit::setTintedIcon(viewTransfers_, ShellIcons::swapArrows(), group_kit::primaryInk);
    viewTransfers_->setCursor(Qt::PointingHandCursor);
    connect(viewTransfers_, &QPushButton::clicked, this, [this] {
        // The layout passes its selectScreen here, so kTransfersIndex has to equal the Transfers
        // page's place in the stack.
        if (onNavigate_)
            onNavigate_(kTransfersIndex);
    });
    root_->addWidget(viewTransfers_, 0, Qt::AlignLeft);

    root_->addWidget(group_kit::heading(QStringLiteral("Schools in this Organisation"), body));
    // An empty list can mean two things: until campusesArrived is true the answer is still open
    // and the waiting view shows; after that there are no campuses. Campuses already listed are
    // shown without asking.
    if (schools.isEmpty() && !feed_->campusesArrived()) {
        root_->addWidget(group_kit::waitingView(body));
    } else if (schools.isEmpty()) {
        root_->addWidget(group_kit::centredNote(QStringLiteral("No schools linked yet."), body));
    } else {
        for (const SchoolSummary &school : schools)
            root_->addWidget(group_kit::campusCard(school, true, body));
    }
    root_->addStretch(1);
}

// 50 of 200 gives 0.25. A largest below 1 gives 0, which avoids dividing by zero when no campus
// has students, and the clamp holds odd input, such as a negative count, between 0 and 1.
double CentralAdminReportsScreen::barFraction(qint64 count, qint64 largest)
{
    if (largest < 1)
        return 0;
    return std::clamp(double(count) / double(largest), 0.0, 1.0);
}

CentralAdminReportsScreen::CentralAdminReportsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CentralAdminReportsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget *body = nullptr;
    outer->addWidget(scrollingPage(this, &body));
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(20, 20, 20, 20);
    content_->setSpacing(12);
    feed_ = new central_admin::CampusFeed(false, this);
    connect(feed_, &central_admin::CampusFeed::changed, this, &CentralAdminReportsScreen::rebuild);
    rebuild();
}

void CentralAdminReportsScreen::rebuild()
{
    group_kit::clearLayout(content_);
    QWidget *body = content_->parentWidget();
    const QList<SchoolSummary> &schools = feed_->campuses();
    const qint64 total = totalStudents(schools);
    // With campuses the search starts again from 0, so counts that are all 0 leave it at 0 and
    // barFraction gives empty bars; a negative count cannot lower it.
    qint64 largest = 1;
    if (!schools.isEmpty()) {
        largest = 0;
        for (const SchoolSummary &s : schools)
            largest = std::max(largest, s.studentCount().value_or(0));
    }

    auto *chips = new QHBoxLayout;
    chips->setSpacing(12);
    const auto chip = [body](const QString &label, const QString &value, const QIcon &icon, const QString &name) {
        auto *box = new QFrame(body);
        box->setObjectName(name);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(14, 12, 14, 12);
        column->addWidget(screen_kit::iconLabel(icon, 22, [] {
            return screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Card), 3.0);
        }, box));
        auto *valueLabel = group_kit::themedLabel(value, AppText::headlineMd().withWeight(700), box);
        valueLabel->setObjectName(QStringLiteral("chipValue"));
        column->addWidget(valueLabel);
        column->addWidget(group_kit::themedLabel(label, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), box));
        box->setAccessibleName(label + QStringLiteral(": ") + value);
        QPointer<QFrame> guard(box);
        // The colours depend on the theme, so the style is set in a callback given to AppTheme;
        // should it run after a rebuild has removed the tile, the guarded pointer is null and
        // nothing happens. The selector names this frame alone: QLabel is a QFrame too, and a bare
        // QFrame rule would give the labels inside the same ground and corners.
        AppTheme::follow(box, [guard, name] {
            if (guard)
                guard->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: 12px; }")
                                         .arg(name, AppColors::withOpacity(screen_kit::legibleOn(
                                                                               AppColors::navy(),
                                                                               AppTheme::color(ThemeRole::Card), 3.0),
                                                                           0.08)
                                                        .name(QColor::HexArgb)));
        });
        return box;
    };
    chips->addWidget(chip(QStringLiteral("Campuses"), QString::number(schools.size()), group_kit::icons::corporate(),
                          QStringLiteral("chipCampuses")),
                     1);
    chips->addWidget(chip(QStringLiteral("Total Students"), QString::number(total), ShellIcons::groups(),
                          QStringLiteral("chipStudents")),
                     1);
    content_->addLayout(chips);

    content_->addWidget(group_kit::heading(QStringLiteral("Students per Campus"), body));
    if (schools.isEmpty()) {
        content_->addWidget(group_kit::centredNote(QStringLiteral("No campuses linked."), body));
    } else {
        for (const SchoolSummary &school : schools) {
            const qint64 count = school.studentCount().value_or(0);
            auto *line = new QHBoxLayout;
            auto *name = group_kit::themedLabel(school.name(), AppText::bodyMd(), body);
            name->setMinimumWidth(40);
            // Ignored keeps a long name from widening the page; the label takes the width left
            // beside the count, down to 40, and the tooltip has the full name.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            name->setToolTip(school.name());
            line->addWidget(name, 1);
            line->addWidget(group_kit::themedLabel(QString::number(count), AppText::bodyMd().withWeight(700), body));
            content_->addLayout(line);
            // A campus's share of the largest count, in the navy that stays legible on the page.
            const double fraction = barFraction(count, largest);
            auto *bar = new ShareBar(
                fraction, [] { return screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Scaffold), 3.0); },
                8, body);
            bar->setAccessibleName(QStringLiteral("Share of the largest campus"));
            // 45 students against a largest of 120 is 0.375, read out as 38 %; the property below
            // keeps the unrounded value.
            bar->setAccessibleDescription(QString::number(qRound(fraction * 100)) + QStringLiteral(" %"));
            bar->setObjectName(QStringLiteral("campusBar"));
            bar->setProperty("fraction", fraction);
            content_->addWidget(bar);
        }
    }

    content_->addWidget(group_kit::heading(QStringLiteral("Campus Comparison Table"), body));
    auto *card = group_kit::borderedCard(body);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    auto *table = new QTableWidget(int(schools.size()), 2, card);
    table->setObjectName(QStringLiteral("campusTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Campus"), QStringLiteral("Students")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The header item exists only once setHorizontalHeaderLabels has run; before that this call
    // would get nullptr.
    table->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int row = 0; row < schools.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(schools[row].name()));
        auto *count = new QTableWidgetItem(QString::number(schools[row].studentCount().value_or(0)));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, 1, count);
    }
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table shows all its rows and leaves scrolling to the page, so its height is worked out:
    // five campuses take 5 * 36 + 4 = 184 on top of the header. The 36 must equal the row height
    // set below, or rows are cut off or space is left over.
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + 36 * int(schools.size()) + 4);
    for (int row = 0; row < schools.size(); ++row)
        table->setRowHeight(row, 36);
    cardColumn->addWidget(table);
    content_->addWidget(card);
    content_->addStretch(1);
}

}  // namespace lorvane
