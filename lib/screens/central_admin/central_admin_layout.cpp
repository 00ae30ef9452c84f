/*
 * Holds the portal's seven pages in one QStackedWidget and moves that stack between two kinds of
 * frame as the width changes: a sidebar built here, or a ResponsivePortalShell with bottom tabs.
 * Resize and show events run applyMode, which swaps the frame when the mode changes: releaseFrame
 * takes the stack back, the new frame is built, and showSelected brings it in line with selected_.
 * One index serves the stack, sidebarItems(), entries_ and the values in kBottomScreens, so a page
 * added, removed or moved in one must be changed in the others.
 */
#include "lib/screens/central_admin/central_admin_layout.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/central_admin/central_admin_broadcast_screen.h"
#include "lib/screens/central_admin/central_admin_fee_structure_screen.h"
#include "lib/screens/central_admin/central_admin_overview_screens.h"
#include "lib/screens/central_admin/central_admin_branches_screen.h"
#include "lib/screens/central_admin/central_admin_settings_screen.h"
#include "lib/screens/central_admin/central_admin_transfers_screen.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/bottom_nav_tab.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

namespace lorvane {

namespace {

struct SidebarItemData {
    QIcon icon;
    QIcon activeIcon;
    QString label;
    QString section;
};

// Builds the list anew on each call. An item's position is its page's index in the stack, and
// items of one section must stand next to each other, because buildSidebar starts a group wherever
// the section differs from the item before.
QList<SidebarItemData> sidebarItems()
{
    return {
        {ShellIcons::dashboard(), ShellIcons::dashboard(), QStringLiteral("Dashboard"), QStringLiteral("OVERVIEW")},
        {group_kit::icons::corporate(), group_kit::icons::corporate(), QStringLiteral("Branches"), QStringLiteral("CAMPUSES")},
        {ShellIcons::swapArrows(), ShellIcons::swapArrows(), QStringLiteral("Transfers"), QStringLiteral("CAMPUSES")},
        {group_kit::icons::barChart(), group_kit::icons::barChart(), QStringLiteral("Reports"), QStringLiteral("OPERATIONS")},
        {ShellIcons::receiptLong(), ShellIcons::receiptLong(), QStringLiteral("Fee Structure"),
         QStringLiteral("OPERATIONS")},
        {ShellIcons::megaphone(), ShellIcons::megaphone(), QStringLiteral("Announcements"),
         QStringLiteral("OPERATIONS")},
        {ShellIcons::settings(), ShellIcons::settings(), QStringLiteral("Settings"), QStringLiteral("SETTINGS")},
    };
}

// The screens the five bottom tabs show; Fee Structure and Announcements have none.
constexpr std::array<int, 5> kBottomScreens{0, 1, 2, 3, 6};

}  // namespace

namespace central_admin {

SidebarEntry::SidebarEntry(const QIcon &icon, const QIcon &activeIcon, const QString &label, bool labelled,
                           QWidget *parent)
    : QAbstractButton(parent), icon_(icon), activeIcon_(activeIcon), label_(label), labelled_(labelled)
{
    setText(label);
    setAccessibleName(label);
    setToolTip(labelled ? QString() : label);
    setCursor(Qt::PointingHandCursor);
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    // selected_ is already false; the call is made for the style sheet, which would otherwise stay
    // unset until the layout selects a page.
    setSelected(false);
}

void SidebarEntry::setSelected(bool selected)
{
    selected_ = selected;
    // What is painted, so that assistive tools and checks read the same colours.
    const QColor ink = selected ? AppColors::white() : AppColors::withOpacity(AppColors::white(), 0.6);
    // HexArgb keeps the alpha in the colour's name; the plain form would drop it and an unselected
    // entry would report solid white.
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.name(QColor::HexArgb)));
    update();
}

QSize SidebarEntry::sizeHint() const
{
    return {labelled_ ? 200 : 64, 44};
}

// Paints the whole entry itself, from back to front: selected ground and orange bar, focus
// outline, icon, then label. The ink must follow the same rule as in setSelected, or the style
// sheet would report another colour than the one seen.
void SidebarEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = selected_ ? AppColors::white() : AppColors::withOpacity(AppColors::white(), 0.6);
    if (selected_) {
        p.fillRect(rect(), AppColors::withOpacity(AppColors::white(), 0.12));
        p.fillRect(QRect(0, 0, 3, height()), AppColors::orange());
    }
    if (hasFocus()) {
        p.setPen(QPen(AppColors::withOpacity(AppColors::white(), 0.6), 1, Qt::DashLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    const int iconSize = 22;
    const QIcon &glyph = selected_ ? activeIcon_ : icon_;
    const int y = (height() - iconSize) / 2;
    if (!labelled_) {
        paintTintedIcon(p, glyph, QRectF((width() - iconSize) / 2, y, iconSize, iconSize), ink);
        return;
    }
    paintTintedIcon(p, glyph, QRectF(16, y, iconSize, iconSize), ink);
    const TextStyle style = AppText::bodyMd(ink);
    p.setFont(style.font);
    p.setPen(ink);
    // The label starts at 16 + 22 + 12 = 50 and keeps 8 free on the right, so a 220 wide entry
    // leaves 162 for text; a longer label is elided.
    const QRect textRect(16 + iconSize + 12, 0, width() - (16 + iconSize + 12) - 8, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(label_, Qt::ElideRight, textRect.width()));
}

}  // namespace central_admin

// Creates the pages but no frame: the stack stays hidden until the first resize or show event
// calls applyMode, when the width is known.
CentralAdminLayout::CentralAdminLayout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CentralAdminLayout"));
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    stack_ = new QStackedWidget(this);
    // Built once and kept, so every screen's live queries stay open while the portal is shown.
    stack_->addWidget(new CentralAdminDashboardScreen([this](int index) { selectScreen(index); }));
    // The order of these calls fixes each page's index: the dashboard is 0, Branches 1, and so on
    // to Settings at 6. kBottomScreens names pages by these numbers.
    stack_->addWidget(new CentralAdminBranchesScreen(ProviderContainer::current().groups()));
    stack_->addWidget(new CentralAdminTransfersScreen);
    stack_->addWidget(new CentralAdminReportsScreen);
    stack_->addWidget(new CentralAdminFeeStructureScreen(ProviderContainer::current().groups()));
    stack_->addWidget(new CentralAdminAnnouncementsScreen(ProviderContainer::current().groups()));
    stack_->addWidget(new CentralAdminSettingsScreen);
    stack_->hide();
    // A pushed page's sidebar calls the dashboard "Overview".
    PageNavigator::setTabOpener(this, [this](const QString &label) {
        const QString wanted = label == QLatin1String("Overview") ? QStringLiteral("Dashboard") : label;
        const QList<SidebarItemData> items = sidebarItems();
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].label == wanted) {
                selectScreen(i);
                return true;
            }
        }
        return false;
    });
}

CentralAdminLayout::~CentralAdminLayout() = default;

// Each limit belongs to the wider mode: 899 gives BottomBar, 900 and 1199 give Rail, 1200 gives
// Labelled.
CentralAdminLayout::Mode CentralAdminLayout::modeForWidth(int width)
{
    if (width < 900)
        return Mode::BottomBar;
    return width < 1200 ? Mode::Rail : Mode::Labelled;
}

// Turns a page index into a tab position by searching kBottomScreens: Settings, page 6, is at
// position 4.
int CentralAdminLayout::bottomTabFor(int screenIndex)
{
    for (int i = 0; i < int(kBottomScreens.size()); ++i) {
        if (kBottomScreens[size_t(i)] == screenIndex)
            return i;
    }
    return 0;  // Fee Structure and Announcements: the Dashboard tab stays lit
}

// An index outside the stack is ignored, which keeps selected_ valid for the lookups in
// showSelected. A call before the first frame exists is fine: the choice is kept and reaches the
// frame when applyMode builds it.
void CentralAdminLayout::selectScreen(int index)
{
    if (index < 0 || index >= stack_->count())
        return;
    selected_ = index;
    showSelected();
}

QWidget *CentralAdminLayout::screen(int index) const
{
    return stack_->widget(index);
}

QWidget *CentralAdminLayout::currentScreen() const
{
    return stack_->currentWidget();
}

QList<central_admin::SidebarEntry *> CentralAdminLayout::sidebarEntries() const
{
    return sidebar_ ? entries_ : QList<central_admin::SidebarEntry *>{};
}

// Carries selected_ to the stack, the sidebar entries, the shell and the accessible name. It runs
// after a page change and after a new frame, so it has to cope with a missing sidebar or shell.
void CentralAdminLayout::showSelected()
{
    // A sidebar entry pressed sends the focus into the page it opened, so that
    // a screen reader says the page's title (the group the focus enters) and
    // its first control. (The bottom bar's frame does this itself.)
    QWidget *focus = QApplication::focusWidget();
    const bool fromSidebar = focus && sidebar_ && sidebar_->isAncestorOf(focus);
    stack_->setCurrentIndex(selected_);
    for (int i = 0; i < entries_.size(); ++i)
        entries_[i]->setSelected(i == selected_);
    if (shell_)
        shell_->setCurrentIndex(bottomTabFor(selected_));
    // The page is named by its own title, also where the bottom bar lights
    // another tab for it (after the frame has named it by that tab).
    stack_->setAccessibleName(sidebarItems().at(selected_).label);
    if (fromSidebar) {
        // Moving the focus waits for the event loop, so the click being handled ends first; the
        // guarded pointer covers a stack destroyed meanwhile.
        QPointer<QStackedWidget> stack(stack_);
        QTimer::singleShot(0, stack_, [stack] { focusFirstControl(stack); });
    }
}

void CentralAdminLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyMode(false);
}

void CentralAdminLayout::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyMode(false);
}

// Undoes the current frame and leaves the stack, with its pages, hidden and owned by this widget.
// applyMode calls it before building each frame, the first included, so it must also work with
// nothing to release.
void CentralAdminLayout::releaseFrame()
{
    // The stack outlives every frame: take it back before the frame goes.
    stack_->setParent(this);
    stack_->hide();
    if (sidebar_) {
        root_->removeWidget(sidebar_);
        // deleteLater acts only once control is back in the event loop, so the old bar is hidden
        // now and does not show beside the new frame.
        sidebar_->hide();
        sidebar_->deleteLater();
    }
    // These are plain pointers to children of the sidebar about to go; showSelected walks the list
    // right after the new frame is built and must not meet old entries.
    entries_.clear();
    signOut_ = nullptr;
    if (shell_) {
        root_->removeWidget(shell_);
        shell_->hide();
        shell_->deleteLater();
        // Cleared now rather than at the deletion, so that showSelected does not drive the old
        // shell.
        shell_ = nullptr;
    }
    root_->removeWidget(stack_);
}

void CentralAdminLayout::applyMode(bool force)
{
    const Mode mode = modeForWidth(width());
    // mode_ starts as Labelled, so without built_ a first pass at 1200 or more would be taken as
    // done and build nothing.
    if (built_ && mode == mode_ && !force)
        return;
    const bool opening = !built_;
    built_ = true;
    mode_ = mode;
    releaseFrame();
    if (mode == Mode::BottomBar) {
        QList<BottomNavTab> tabs;
        const QList<SidebarItemData> items = sidebarItems();
        for (int screenIndex : kBottomScreens) {
            const SidebarItemData &item = items[screenIndex];
            tabs.append({item.icon, item.activeIcon, item.label});
        }
        QPointer<CentralAdminLayout> self(this);
        shell_ = new ResponsivePortalShell(stack_, tabs, bottomTabFor(selected_), [self](int position) {
            // The shell reports a tab position, which is mapped back to a page: 4 becomes 6.
            if (self && position >= 0 && position < int(kBottomScreens.size()))
                self->selectScreen(kBottomScreens[size_t(position)]);
        });
        root_->addWidget(shell_);
    } else {
        sidebar_ = buildSidebar(mode == Mode::Labelled);
        root_->addWidget(sidebar_);
        root_->addWidget(stack_, 1);
    }
    stack_->show();
    // selected_ outlives the frame, so a page opened from the sidebar stays open when the window
    // narrows, even one without a tab.
    showSelected();
    if (!opening) {
        // A new frame in place of one that may have held the focus.
        focusFirstControlIfLost(stack_);
        return;
    }
    // The portal opens in place of the sign-in page, whose control had the
    // focus; it would pass to the sidebar's first entry, and a screen reader
    // would say that entry instead of where the user is. The page takes it:
    // its first control, or, while its figures are still coming, the page
    // itself until its controls arrive.
    QPointer<QStackedWidget> stack(stack_);
    QTimer::singleShot(0, stack_, [stack] {
        QWidget *focus = stack ? stack->window()->focusWidget() : nullptr;
        // The focus may have reached the page before this call runs, for example through the
        // dashboard's own refocusing; it is then left where it is.
        if (!stack || !stack->isVisible() || (focus && stack->isAncestorOf(focus)))
            return;
        if (!focusFirstControl(stack))
            stack->setFocus(Qt::OtherFocusReason);
    });
}

// Returns a new bar owned by this widget, and fills entries_ and signOut_ on the way. releaseFrame
// must have emptied entries_ first, or old and new entries would mix and positions would no longer
// equal page indexes.
QWidget *CentralAdminLayout::buildSidebar(bool labelled)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("orgSidebar"));
    bar->setFixedWidth(labelled ? kLabelledWidth : kRailWidth);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, AppColors::navy());
    bar->setPalette(palette);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 16, 0, 12);
    column->setSpacing(8);

    auto *brand = new QHBoxLayout;
    brand->setContentsMargins(labelled ? 16 : 0, 0, 0, 0);
    brand->setSpacing(10);
    auto *logo = new QLabel(bar);
    logo->setFixedSize(34, 34);
    logo->setPixmap(QPixmap(shell::logoPath()).scaled(34, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAccessibleName(QStringLiteral("Lorvane"));
    if (!labelled)
        brand->addStretch(1);
    brand->addWidget(logo);
    if (labelled) {
        auto *title = group_kit::themedLabel(QStringLiteral("Lorvane"), AppText::headlineMd(AppColors::white()).withWeight(700), bar);
        brand->addWidget(title);
    }
    brand->addStretch(1);
    column->addLayout(brand);

    const auto divider = [bar] {
        auto *line = new QFrame(bar);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette p = line->palette();
        p.setColor(QPalette::Window, AppColors::withOpacity(AppColors::white(), 0.10));
        line->setPalette(p);
        return line;
    };
    column->addWidget(divider());

    auto *scroll = new QScrollArea(bar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(2);
    const QList<SidebarItemData> items = sidebarItems();
    for (int i = 0; i < items.size(); ++i) {
        // Starts a group at the first item and wherever the section changes: Branches and
        // Transfers share one CAMPUSES heading, set before Branches. The rail has a gap of 8
        // instead.
        if (i == 0 || items[i].section != items[i - 1].section) {
            if (labelled) {
                auto *section = group_kit::themedLabel(items[i].section,
                                            AppText::labelSm(AppColors::withOpacity(AppColors::white(), 0.6))
                                                .withSize(12)
                                                .withWeight(600)
                                                .withLetterSpacing(1.2),
                                            list);
                section->setObjectName(QStringLiteral("orgSection"));
                section->setContentsMargins(16, 10, 0, 4);
                entries->addWidget(section);
            } else {
                entries->addSpacing(8);
            }
        }
        auto *entry = new central_admin::SidebarEntry(items[i].icon, items[i].activeIcon, items[i].label, labelled, list);
        connect(entry, &QAbstractButton::clicked, this, [this, i] { selectScreen(i); });
        entries->addWidget(entry);
        entries_.append(entry);
    }
    entries->addStretch(1);
    scroll->setWidget(list);
    // The list takes the spare height and scrolls when short of room, which keeps Sign Out at the
    // bottom edge.
    column->addWidget(scroll, 1);
    column->addWidget(divider());
    // Kept out of entries_, as it has no page: showSelected does not light it and positions in
    // entries_ stay page indexes.
    signOut_ = new central_admin::SidebarEntry(ShellIcons::logout(), ShellIcons::logout(), QStringLiteral("Sign Out"), labelled,
                                     bar);
    signOut_->setObjectName(QStringLiteral("orgSignOut"));
    // Through the application's sign-out, so the login session is closed too.
    connect(signOut_, &QAbstractButton::clicked, this, [] { shell::signOut(); });
    column->addWidget(signOut_);
    return bar;
}

}  // namespace lorvane
