/*
 * Places a page's content beside a sidebar that comes and goes with the width of the window.
 * Construction, showing and resizing all lead to apply(), which compares the width with two
 * thresholds and has rebuildSidebar() make a fresh sidebar when the outcome changes. The role in
 * the current profile picks the sidebar's colour and entries, and a change of role fades the one
 * and rebuilds the other. After apply(), sidebar_ is set exactly when shown_ is true.
 */
#include "lib/widgets/shell/nav_shell_page.h"

#include "lib/widgets/accessible_controls.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/sidebar_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lorvane {

using shell_detail::NavEntry;

namespace {

// A plain panel filled with one colour. Whoever changes the colour must call update() too, as the
// animation does on each step.
class PushedSidebar : public QWidget {
public:
    using QWidget::QWidget;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), color);
    }
};

}  // namespace

NavShellPage::NavShellPage(QWidget *child, QWidget *parent)
    : QWidget(parent), child_(child), colorAnimation_(new QVariantAnimation(this))
{
    // The row ends up as sidebar, line, content; the sidebar is inserted at the front later, as it
    // may not exist.
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    line_ = new QWidget(this);
    line_->setFixedWidth(1);
    line_->setAutoFillBackground(true);
    QPalette palette = line_->palette();
    palette.setColor(QPalette::Window, AppColors::withOpacity(QColor(Qt::black), 0.12));
    line_->setPalette(palette);
    root_->addWidget(line_);
    if (child_)
        root_->addWidget(child_, 1);

    const auto profile = shell::currentProfile();
    role_ = profile ? profile->role : QString();
    sidebarColor_ = sidebarColorForRole(role_);
    colorAnimation_->setDuration(200);
    connect(colorAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        sidebarColor_ = value.value<QColor>();
        // The cast relies on rebuildSidebar() being the one place that sets sidebar_. Reading the
        // pointer at each step lets a fade carry on in a sidebar rebuilt halfway, and skips the
        // painting when there is none.
        if (auto *sidebar = static_cast<PushedSidebar *>(sidebar_.data())) {
            sidebar->color = sidebarColor_;
            sidebar->update();
        }
    });
    shell::onProfileChanged(this, [this] {
        const auto profile = shell::currentProfile();
        const QString role = profile ? profile->role : QString();
        // Profile changes that leave the role alone, such as a new photo, must not rebuild the
        // sidebar.
        if (role == role_)
            return;
        role_ = role;
        const QColor target = sidebarColorForRole(role_);
        colorAnimation_->stop();
        // Starting from the colour now on screen means a second change during a fade goes on
        // without a jump.
        colorAnimation_->setStartValue(sidebarColor_);
        colorAnimation_->setEndValue(target);
        // A hidden page takes the new colour at once, as there is no one to see a fade.
        if (isVisible())
            colorAnimation_->start();
        else
            sidebarColor_ = target;
        // Needed even when the colour stays: "admin" and "super_admin" are both navy but list
        // different destinations.
        if (shown_)
            rebuildSidebar();
    });
    // A first layout only: without a parent, window() is the page itself, so the width may not be
    // the final one. showEvent() decides again once the page is in its real window.
    apply(true);
}

// The label is more than text: a click passes it to PageNavigator::openPortalTab() to name the
// tab, so a change here changes what is asked for. An unknown or empty role gets no destinations,
// which leaves "Back" alone in the sidebar.
QList<NavShellPage::Destination> NavShellPage::destinationsForRole(const QString &role)
{
    using namespace ShellIcons;
    if (role == QLatin1String("admin"))
        return {{home(), QStringLiteral("Home")},
                {groups(), QStringLiteral("Students")},
                {school(), QStringLiteral("Academics")},
                {payments(), QStringLiteral("Finance")},
                {adminPanel(), QStringLiteral("Admin")}};
    if (role == QLatin1String("teacher"))
        return {{home(), QStringLiteral("Home")},
                {classBook(), QStringLiteral("My Classes")},
                {checklist(), QStringLiteral("Attendance")},
                {gradeStar(), QStringLiteral("Grades")}};
    if (role == QLatin1String("accountant"))
        return {{home(), QStringLiteral("Home")},
                {payments(), QStringLiteral("Finance")},
                {receiptLong(), QStringLiteral("Statements")}};
    if (role == QLatin1String("student") || role == QLatin1String("parent"))
        return {{home(), QStringLiteral("Home")},
                {checklist(), QStringLiteral("Attendance")},
                {gradeStar(), QStringLiteral("Grades")},
                {eventNote(), QStringLiteral("Schedule")}};
    if (role == QLatin1String("central_admin"))
        return {{dashboard(), QStringLiteral("Overview")}, {swapArrows(), QStringLiteral("Transfers")}};
    if (role == QLatin1String("super_admin"))
        return {{dashboard(), QStringLiteral("Overview")},
                {business(), QStringLiteral("Schools")},
                {manageAccounts(), QStringLiteral("Users")},
                {securityShield(), QStringLiteral("Diagnostics")},
                {history(), QStringLiteral("Audit Log")}};
    return {};
}

QColor NavShellPage::sidebarColorForRole(const QString &role)
{
    if (role == QLatin1String("admin") || role == QLatin1String("super_admin") ||
        role == QLatin1String("central_admin"))
        return AppColors::navy();
    // Also the colour when there is no profile, since the role is then empty.
    return AppColors::deepBlue();
}

bool NavShellPage::sidebarShown() const
{
    return shown_;
}

int NavShellPage::sidebarWidth() const
{
    // Tested first because labelled_ says nothing about visibility. The 1 pixel line beside the
    // sidebar is not counted.
    if (!shown_)
        return 0;
    return labelled_ ? shell_detail::kLabelledWidth : shell_detail::kRailWidth;
}

QStringList NavShellPage::entryLabels() const
{
    QStringList labels;
    if (!sidebar_)
        return labels;
    // Children are found in the order they were created, which puts "Back" first.
    for (const auto *entry : sidebar_->findChildren<NavEntry *>())
        labels << entry->label();
    return labels;
}

int NavShellPage::windowWidth() const
{
    // The window's width decides, not the page's, which can be smaller when the page sits inside
    // other widgets.
    return window()->width();
}

void NavShellPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply();
}

void NavShellPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame follows the window, which may change when the page is pushed.
    if (watchedWindow_ != window()) {
        // Stop listening to the former window first, or its resizes would still reach this page.
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        // When the page is its own window, resizeEvent() already covers it and no filter is
        // needed.
        if (watchedWindow_ != this)
            watchedWindow_->installEventFilter(this);
    }
    apply();
}

bool NavShellPage::eventFilter(QObject *watched, QEvent *event)
{
    // Catches window resizes that leave the page's own size unchanged and so bring it no
    // resizeEvent(). The event is passed on, so the window still handles it.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize)
        apply();
    return QWidget::eventFilter(watched, event);
}

void NavShellPage::apply(bool force)
{
    const int width = windowWidth();
    const bool show = width >= shell_detail::kSidebarFrom;
    const bool labelled = width >= shell_detail::kLabelsFrom;
    // Resizing calls this constantly, so nothing is rebuilt unless a threshold was crossed. built_
    // matters on the first pass: in a narrow window both results are false, like the fields'
    // initial values, and returning here would leave the line visible.
    if (!force && built_ && show == shown_ && labelled == labelled_)
        return;
    built_ = true;
    shown_ = show;
    labelled_ = labelled;
    line_->setVisible(show);
    if (!show) {
        // Deleting clears the QPointer, so later calls see that there is no sidebar; deleting a
        // null one does nothing.
        delete sidebar_;
        return;
    }
    rebuildSidebar();
}

void NavShellPage::rebuildSidebar()
{
    // The old sidebar goes at once and leaves the layout by itself, so there are never two.
    // Pointers to its entries are invalid from here on.
    delete sidebar_;
    auto *sidebar = new PushedSidebar(this);
    sidebar->color = sidebarColor_;
    sidebar->setObjectName(QStringLiteral("pushedSidebar"));
    sidebar->setFixedWidth(labelled_ ? shell_detail::kLabelledWidth : shell_detail::kRailWidth);
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(shell_detail::makeBrandRow(labelled_, sidebar));
    layout->addWidget(shell_detail::makeDivider(sidebar));
    layout->addSpacing(8);

    NavEntry::Look look;
    look.iconSize = 20;
    look.labelStyle = AppText::labelSm(AppColors::white()).withWeight(500);
    look.selectedLabelStyle = look.labelStyle;
    look.pill = false;
    look.height = 44;
    auto addEntry = [&](const QIcon &icon, const QString &label, const QColor &color) {
        // Each entry gets its own copy of the look, so the colour of one does not carry over to
        // the next. Selected and unselected colours, like the two icons, are the same because no
        // entry here stands for the current page.
        NavEntry::Look entryLook = look;
        entryLook.selectedColor = color;
        entryLook.unselectedColor = color;
        auto *entry = new NavEntry(icon, icon, label, entryLook, sidebar);
        entry->setLabelled(labelled_);
        layout->addWidget(entry);
        return entry;
    };
    NavEntry *back =
        addEntry(ShellIcons::backArrow(), QStringLiteral("Back"), AppColors::withOpacity(AppColors::white(), 0.90));
    connect(back, &QAbstractButton::clicked, this, &NavShellPage::closePage);
    layout->addSpacing(8);
    layout->addWidget(shell_detail::makeDivider(sidebar));
    layout->addSpacing(8);
    for (const Destination &destination : destinationsForRole(role_)) {
        NavEntry *entry =
            addEntry(destination.icon, destination.label, AppColors::withOpacity(AppColors::white(), 0.70));
        // A destination opens the portal's page of that name, from however
        // deep a stack of pushed pages.
        const QString label = destination.label;
        // The label is captured by value, as the list of destinations ends with the loop.
        connect(entry, &QAbstractButton::clicked, this, [this, label] { PageNavigator::openPortalTab(this, label); });
    }
    layout->addStretch(1);
    // Navigation: a page that opens gives the focus to its content, else to
    // its own top bar, and only then here (2: after the page's frame).
    sidebar->setProperty(kPageChrome, 2);
    // Position 0 keeps the sidebar left of the line and the content, which stay in the layout
    // through every rebuild.
    root_->insertWidget(0, sidebar);
    sidebar_ = sidebar;
}

void NavShellPage::closePage()
{
    // "Back" returns to the page below; on the first page there is nothing to
    // return to.
    PageNavigator::closePageOf(this);
}

}  // namespace lorvane
