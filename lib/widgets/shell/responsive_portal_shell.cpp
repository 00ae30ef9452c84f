/*
 * Lays a portal out as its body above a bottom bar or beside a navy sidebar, and changes between
 * the two with the width. Control runs in a loop: a tap in either navigation calls onTab_ and
 * selects nothing itself, the portal decides, and its call to setCurrentIndex then moves the
 * selection. Resize and show events lead to applyMode, which sets mode_ and decides whether
 * sidebar_ exists; the bottom bar is made once and then hidden or shown. The sidebar is built anew
 * from tabs_, current_ and the profile, so nothing that must outlive a rebuild may be kept in it.
 */
#include "lib/widgets/shell/responsive_portal_shell.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/role_bottom_nav.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/sidebar_parts.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

using shell_detail::NavEntry;

namespace {

// The navy column that holds the portal's entries when the shell is wide.
class PortalSidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::navy());
    }
};

// The user's initials in a circle of white at 20 %.
class InitialsAvatar : public QWidget {
public:
    InitialsAvatar(const QString &initials, QWidget *parent) : QWidget(parent), initials_(initials)
    {
        setFixedSize(32, 32);
        setAccessibleName(initials);
    }
    QString initials() const { return initials_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::withOpacity(AppColors::white(), 0.20));
        p.drawEllipse(rect());
        QFont font = AppText::labelSm().font;
        font.setPixelSize(12);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(AppColors::white());
        p.drawText(rect(), Qt::AlignCenter, initials_);
    }

private:
    QString initials_;
};

// The sign-out icon button of the user block.
class ActionIconButton : public QToolButton {
public:
    ActionIconButton(const QIcon &icon, const QString &tip, QWidget *parent) : QToolButton(parent), icon_(icon)
    {
        setToolTip(tip);
        // The button paints an icon and has no text, so the tip is also what a screen reader says.
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // This paintEvent replaces QToolButton's own drawing, focus mark included, so keyboard
        // focus gets the same circle as the mouse.
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::withOpacity(AppColors::white(), 0.10));
            p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        }
        // 8 off each side of the fixed 36 leaves a 20 by 20 square for the icon.
        paintTintedIcon(p, icon_, QRectF(rect()).adjusted(8, 8, -8, -8),
                        AppColors::withOpacity(AppColors::white(), 0.65));
    }

private:
    QIcon icon_;
};

// "v1.0.0+1", faint white (still 4.5:1 on the sidebar); no space until the version is known.
QWidget *makeVersionLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("versionLabel"));
    label->setAlignment(Qt::AlignCenter);
    AppText::labelSm(AppColors::withOpacity(AppColors::white(), 0.70)).applyTo(label);
    label->setContentsMargins(0, 4, 0, 12);
    label->hide();
    // Runs once from the event loop, after the sidebar around it is built. With the label as
    // context the call is dropped if a rebuild deletes the label first. A version that becomes
    // known later shows with the next sidebar.
    QTimer::singleShot(0, label, [label] {
        const auto version = shell::appVersion();
        if (!version)
            return;
        label->setText(QStringLiteral("v") + version->version + QStringLiteral("+") + version->build);
        label->show();
    });
    return label;
}

// Builds the question without showing it. The buttons do no more than accept or reject, so the
// sign-out itself hangs on the caller's connection to accepted; the dialog deletes itself once
// closed.
QDialog *makeSignOutDialog(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("signOutDialog"));
    dialog->setWindowTitle(QStringLiteral("Sign Out"));
    dialog->setModal(true);
    dialog->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Sign Out"), dialog);
    AppText::headlineMd().applyTo(title);
    auto *text = new QLabel(QStringLiteral("Are you sure you want to sign out?"), dialog);
    AppText::bodyMd().applyTo(text);
    text->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *confirm = new QPushButton(QStringLiteral("Sign Out"), dialog);
    confirm->setProperty("lvVariant", QStringLiteral("text"));
    confirm->setObjectName(QStringLiteral("confirmSignOut"));
    confirm->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::color(ThemeRole::Error).name()));
    for (QPushButton *b : {cancel, confirm}) {
        // Push buttons in a QDialog are auto-default, so Enter could press one that nobody chose;
        // without it neither stands as the dialog's default.
        b->setAutoDefault(false);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

}  // namespace

// The order matters: the bar must exist before applyMode shows or hides it, and the column must be
// in root_ before a sidebar is inserted in front of it.
ResponsivePortalShell::ResponsivePortalShell(QWidget *body, QList<BottomNavTab> tabs, int currentIndex,
                                             std::function<void(int)> onTab, QWidget *parent)
    : QWidget(parent), body_(body), tabs_(std::move(tabs)), current_(currentIndex), onTab_(std::move(onTab))
{
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    auto *column = new QWidget(this);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // Without a body the stretch takes its place and keeps the bar at the bottom edge.
    if (body_)
        columnLayout->addWidget(body_, 1);
    else
        columnLayout->addStretch(1);
    // Takes the members, since the parameters of the same meaning were moved from in the
    // initializer list.
    bottomNav_ = new RoleBottomNav(tabs_, current_, onTab_, column);
    bottomNav_->setProperty(kPageChrome, 2);
    columnLayout->addWidget(bottomNav_);
    root_->addWidget(column, 1);
    nameBody();

    // The bottom bar shows nothing of the profile, so a change there needs no work: the next
    // sidebar reads the current profile when it is built.
    shell::onProfileChanged(this, [this] {
        if (mode_ != Mode::BottomBar)
            rebuildSidebar();
    });
    // A pushed page's sidebar names the portal's tabs: each is answered as a tap.
    PageNavigator::setTabOpener(this, [this](const QString &label) {
        // The first tab whose label matches exactly answers; the return value tells whether the
        // label was found.
        for (int i = 0; i < tabs_.size(); ++i) {
            if (tabs_[i].label != label)
                continue;
            if (onTab_)
                onTab_(i);
            return true;
        }
        return false;
    });
    // Gives the shell a layout before its parent has sized it; the resize and show events correct
    // the mode later. No modeChanged is sent here, as built_ is still false.
    applyMode(true);
}

// A width equal to a threshold belongs to the wider mode: one pixel below kSidebarFrom is
// BottomBar, kSidebarFrom itself is Rail.
ResponsivePortalShell::Mode ResponsivePortalShell::modeForWidth(int width)
{
    if (width < shell_detail::kSidebarFrom)
        return Mode::BottomBar;
    return width < shell_detail::kLabelsFrom ? Mode::Rail : Mode::Labelled;
}

// Derived from the mode and not measured, so it must stay in step with the fixed width that
// rebuildSidebar sets.
int ResponsivePortalShell::sidebarWidth() const
{
    switch (mode_) {
    case Mode::BottomBar: return 0;
    case Mode::Rail: return shell_detail::kRailWidth;
    case Mode::Labelled: return shell_detail::kLabelledWidth;
    }
    return 0;
}

// An index outside the tabs leaves the name the body had before.
void ResponsivePortalShell::nameBody()
{
    if (body_ && current_ >= 0 && current_ < tabs_.size())
        body_->setAccessibleName(tabs_[current_].label);
}

// Does not call onTab_, so a portal can call this from its tap handler without starting a loop.
// The current index again changes nothing, not even the focus.
void ResponsivePortalShell::setCurrentIndex(int index)
{
    if (index == current_)
        return;
    current_ = index;
    nameBody();
    // The page a navigation entry opened takes the focus, so that a screen
    // reader says its title (the group the focus enters) and its first
    // control; the portal shows the page once this call has returned.
    QWidget *focus = QApplication::focusWidget();
    // Moves the focus when it is nowhere or still on the navigation that was used. Focus anywhere
    // else, say in another part of the window, is left where the user put it.
    if (body_ && (!focus || (sidebar_ && sidebar_->isAncestorOf(focus)) || bottomNav_->isAncestorOf(focus))) {
        // The timer is bound to the body and the lambda holds a guarded pointer, so a body
        // destroyed before the event loop returns is not touched through a stale address.
        QPointer<QWidget> body(body_);
        QTimer::singleShot(0, body_, [body] { focusFirstControl(body); });
    }
    bottomNav_->setCurrentIndex(index);
    if (sidebar_) {
        // Matches by the tabIndex property that rebuildSidebar stores on its entries, so the
        // selection does not depend on the order in which findChildren lists them.
        const auto entries = sidebar_->findChildren<NavEntry *>();
        for (int i = 0; i < entries.size(); ++i)
            entries[i]->setSelected(entries[i]->property("tabIndex").toInt() == index);
    }
}

void ResponsivePortalShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyMode();
}

void ResponsivePortalShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyMode();
}

// Returns early while the width stays within one mode, which makes it cheap to call on every
// resize. Going from Rail to Labelled rebuilds the sidebar, because the two differ in width,
// entries and user block.
void ResponsivePortalShell::applyMode(bool force)
{
    const Mode next = modeForWidth(width());
    if (!force && built_ && next == mode_)
        return;
    // Must be worked out before mode_ is overwritten; the first layout does not count as a change.
    const bool changed = built_ && next != mode_;
    mode_ = next;
    built_ = true;
    if (mode_ == Mode::BottomBar) {
        // sidebar_ is a QPointer and turns null by itself here, which is how setCurrentIndex and
        // focusNextPrevChild know that there is no sidebar.
        delete sidebar_;
        bottomNav_->show();
    } else {
        rebuildSidebar();
        bottomNav_->hide();
    }
    // Sent last, so that a listener already finds the new mode, sidebar width and visible
    // navigation.
    if (changed)
        emit modeChanged(mode_);
}

// Meant for the Rail and Labelled modes: it does not look for BottomBar, so callers check the mode
// first.
void ResponsivePortalShell::rebuildSidebar()
{
    // Deleting the widget also takes it out of root_, so the new sidebar does not end up beside
    // the old one.
    delete sidebar_;
    const bool labelled = mode_ == Mode::Labelled;
    auto *sidebar = new PortalSidebar(this);
    sidebar->setObjectName(QStringLiteral("portalSidebar"));
    sidebar->setFixedWidth(labelled ? shell_detail::kLabelledWidth : shell_detail::kRailWidth);
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(shell_detail::makeBrandRow(labelled, sidebar));
    layout->addWidget(shell_detail::makeDivider(sidebar));
    layout->addSpacing(12);

    NavEntry::Look look;
    look.iconSize = 22;
    look.labelStyle = AppText::bodyMd(AppColors::white());
    look.selectedLabelStyle = look.labelStyle.withWeight(600);
    look.selectedColor = AppColors::white();
    look.unselectedColor = AppColors::withOpacity(AppColors::white(), 0.70);
    look.height = 44;
    for (int i = 0; i < tabs_.size(); ++i) {
        auto *entry = new NavEntry(tabs_[i].icon, tabs_[i].activeIcon, tabs_[i].label, look, sidebar);
        // Read back by setCurrentIndex to find the entry of a tab.
        entry->setProperty("tabIndex", i);
        entry->setLabelled(labelled);
        entry->setSelected(i == current_);
        // Reports a tap on the current tab too. The entry is not selected here; that waits for the
        // portal's setCurrentIndex.
        connect(entry, &QAbstractButton::clicked, this, [this, i] {
            if (onTab_)
                onTab_(i);
        });
        layout->addWidget(entry);
        layout->addSpacing(4);
    }
    layout->addStretch(1);
    layout->addWidget(shell_detail::makeDivider(sidebar));

    // The user block.
    const auto profile = shell::currentProfile();
    // No profile and a profile without a name both give an empty string: the avatar then shows "U"
    // and the name label is left out.
    const QString name = profile ? profile->displayName.value_or(QString()) : QString();
    const QString email = profile ? profile->email.value_or(QString()) : QString();
    auto *block = new QWidget(sidebar);
    block->setObjectName(QStringLiteral("userBlock"));
    auto *blockLayout = new QVBoxLayout(block);
    // The rail has no side margins, since its avatar and button are centred; the labelled block is
    // set in from the left by 16.
    blockLayout->setContentsMargins(labelled ? 16 : 0, 12, labelled ? 12 : 0, 4);
    blockLayout->setSpacing(8);
    auto *avatar = new InitialsAvatar(initials(name), block);
    avatar->setObjectName(QStringLiteral("userAvatar"));
    auto *signOutButton = new ActionIconButton(ShellIcons::logout(), QStringLiteral("Sign Out"), block);
    signOutButton->setObjectName(QStringLiteral("sidebarSignOut"));
    connect(signOutButton, &QToolButton::clicked, this, &ResponsivePortalShell::logout);
    if (labelled) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(avatar, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        if (!name.isEmpty()) {
            auto *nameLabel = new ElidedLabel(name, AppText::bodyMd(AppColors::white()).withWeight(600), 1, block);
            nameLabel->setObjectName(QStringLiteral("userName"));
            texts->addWidget(nameLabel);
        }
        if (!email.isEmpty()) {
            auto *emailLabel =
                new ElidedLabel(email, AppText::labelSm(AppColors::withOpacity(AppColors::white(), 0.70)), 1, block);
            emailLabel->setObjectName(QStringLiteral("userEmail"));
            texts->addWidget(emailLabel);
        }
        row->addLayout(texts, 1);
        blockLayout->addLayout(row);
        blockLayout->addWidget(signOutButton, 0, Qt::AlignLeft);
    } else {
        blockLayout->addWidget(avatar, 0, Qt::AlignHCenter);
        blockLayout->addWidget(signOutButton, 0, Qt::AlignHCenter);
    }
    layout->addWidget(block);
    layout->addWidget(makeVersionLabel(sidebar));

    // Navigation: a page that opens gives the focus to its content, else to
    // its own top bar, and only then here (2: after the page's frame).
    sidebar->setProperty(kPageChrome, 2);
    // Index 0 places it before the column, however often it is rebuilt.
    root_->insertWidget(0, sidebar);
    sidebar_ = sidebar;
}

namespace {
// A widget with a focus proxy is passed over because the proxy would take the focus in its stead
// and is counted on its own.
bool isPortalTabStop(const QWidget *w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() && !w->focusProxy();
}
}  // namespace

// Collects the stops afresh at every Tab press, so rebuilt sidebars and pages built later are in
// place without any setTabOrder. With 3 sidebar stops and 2 on the page, Tab from index 2 goes to
// 3, the first page stop; Tab from 4 gives 5, past the end, and takes the branch that leaves the
// shell or wraps.
bool ResponsivePortalShell::focusNextPrevChild(bool next)
{
    // Qt's Tab order is the order in which widgets joined the window: the
    // sidebar, made after the page and again at every change of width, would
    // come after the page's controls (and pages are built later still). The
    // portal's order is the sidebar's stops, then the page's.
    QWidget *focus = QApplication::focusWidget();
    // Without a visible sidebar, or with the focus outside the shell, Qt's own order stands.
    if (!sidebar_ || !sidebar_->isVisible() || !focus || !isAncestorOf(focus))
        return QWidget::focusNextPrevChild(next);
    QList<QWidget *> sidebarStops;
    QList<QWidget *> pageStops;
    // The focus chain is a ring, so the walk starts after the shell and ends on coming back to it.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !isPortalTabStop(w))
            continue;
        (sidebar_->isAncestorOf(w) ? sidebarStops : pageStops) << w;
    }
    const QList<QWidget *> stops = sidebarStops + pageStops;
    // The focus may sit on a widget that is no Tab stop, for example one that takes it by click
    // alone; there is then no place to count from.
    const int at = stops.indexOf(focus);
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    int to = at + (next ? 1 : -1);
    if (to < 0 || to >= stops.size()) {
        // Past the shell's last (or before its first) stop: what the window
        // holds outside the shell, else round to the shell's other end.
        for (QWidget *w = next ? focus->nextInFocusChain() : focus->previousInFocusChain(); w && w != focus;
             w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
            // Takes the nearest stop outside the shell in the direction of travel; the ring ends
            // the search when it returns to the focused widget.
            if (!isAncestorOf(w) && w->window() == window() && isPortalTabStop(w)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        // Nothing outside took the focus: forward goes to the first stop, backward to the last.
        to = next ? 0 : int(stops.size()) - 1;
    }
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Takes the first letter of the first two words and ignores the rest: "  ann mary  lee" splits
// into three parts and gives "AM", while a single word gives one letter.
QString ResponsivePortalShell::initials(const QString &displayName)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList parts = displayName.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("U");
    QString result;
    for (int i = 0; i < qMin(2, int(parts.size())); ++i)
        result += parts[i].left(1).toUpper();
    return result;
}

// The dialog belongs to the window and not to the shell, but the connection has the shell as
// context, so an answer that comes after the shell is gone signs nobody out.
void ResponsivePortalShell::logout()
{
    QDialog *dialog = makeSignOutDialog(window());
    connect(dialog, &QDialog::accepted, this, [] {
        // Through the authentication service, so the login-session record is
        // closed like every other sign-out. A failure leaves the user here.
        shell::signOut();
    });
    // Returns at once; the answer arrives through accepted.
    dialog->open();
}

}  // namespace lorvane
