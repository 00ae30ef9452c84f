#include "lib/widgets/shell/avatar_menu.h"

#include "lib/providers/provider_container.h"
#include "lib/router/app_router.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidgetAction>

namespace lorvane {

namespace {

// One entry of the menu: an icon and a text, in the entry's colours. The menu
// keeps the keyboard: its entry in the menu (an action) is what the arrows
// choose and what screen readers meet as a menu item, so the row itself never
// takes the focus (a focused row inside the menu reads as an object that its
// menu does not list).
class MenuRow : public QWidget {
public:
    MenuRow(const QIcon &icon, const QString &text, const QColor &iconColor, const QColor &textColor,
            QMenu *menu, QAction *action)
        : QWidget(menu), menu_(menu), action_(action)
    {
        setObjectName(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setMinimumWidth(180);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 24, 10);
        layout->setSpacing(12);
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(tintedPixmap(icon, 20, iconColor, devicePixelRatioF()));
        auto *label = new QLabel(text, this);
        label->setAccessibleName(text);
        AppText::bodyMd(textColor).applyTo(label);
        layout->addWidget(iconLabel);
        layout->addWidget(label, 1);
        connect(menu, &QMenu::hovered, this, [this] { update(); });
    }
    std::function<void()> onChoose;

    // Shown as chosen: under the mouse, or the menu's entry the arrows reached.
    bool highlighted() const { return underMouse() || (menu_ && menu_->activeAction() == action_); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!highlighted())
            return;
        QPainter p(this);
        p.fillRect(rect(), AppColors::withOpacity(AppTheme::color(ThemeRole::OnSurface), 0.07));
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (onChoose)
            onChoose();
    }

private:
    QPointer<QMenu> menu_;
    QAction *action_;
};

// The avatar as screen readers meet it: a button that opens a menu, with the
// open menu as its one child. An open menu is a pop-up window, which the
// accessibility bridge lists under no window of the program; without this a
// screen reader's tree never holds Profile, Settings and Sign Out.
class AvatarMenuInterface : public QAccessibleWidget {
public:
    explicit AvatarMenuInterface(AvatarMenu *avatar) : QAccessibleWidget(avatar, QAccessible::Button) {}

    AvatarMenu *avatar() const { return static_cast<AvatarMenu *>(object()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = avatar()->openMenu() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }
    int childCount() const override { return avatar()->openMenu() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        QMenu *menu = avatar()->openMenu();
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QMenu *menu = avatar()->openMenu();
        return child && menu && child->object() == menu ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() || name == showMenuAction()) {
            // After the bridge's call returns, as a click would arrive.
            avatar()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *avatarMenuFactory(const QString &, QObject *object)
{
    if (auto *avatar = qobject_cast<AvatarMenu *>(object))
        return new AvatarMenuInterface(avatar);
    return nullptr;
}

}  // namespace

AvatarMenu::AvatarMenu(const QString &avatarText, QWidget *parent)
    : QAbstractButton(parent), avatarText_(avatarText), followsName_(avatarText == QStringLiteral("?"))
{
    static const bool presented = [] {
        QAccessible::installFactory(avatarMenuFactory);
        return true;
    }();
    Q_UNUSED(presented);
    setProperty(kOwnAccessibleInterface, true);
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Account menu"));
    setToolTip(QStringLiteral("Account"));
    connect(this, &QAbstractButton::clicked, this, &AvatarMenu::showMenu);
    shell::onProfileChanged(this, [this] {
        followPhoto();
        followName();
    });
    followPhoto();
    followName();
}

void AvatarMenu::followName()
{
    if (!followsName_)
        return;
    // The first letter of the first name, as the dashboard shows it.
    const auto profile = shell::currentProfile();
    const QString first = profile ? profile->firstName() : QString();
    const QString letter = first.isEmpty() ? QStringLiteral("?") : first.left(1).toUpper();
    if (letter == avatarText_)
        return;
    avatarText_ = letter;
    update();
}

void AvatarMenu::followPhoto()
{
    const auto profile = shell::currentProfile();
    const QString url = profile ? profile->photoUrl.value_or(QString()) : QString();
    if (url == photoUrl_)
        return;
    photoUrl_ = url;
    photo_ = QPixmap();
    photoFailed_ = false;
    update();
    if (url.isEmpty())
        return;
    QPointer<AvatarMenu> self(this);
    shell::ImageSource::fetch(url)
        .then(this,
              [self, url](const QByteArray &bytes) {
                  if (!self || self->photoUrl_ != url)
                      return;
                  QPixmap pixmap;
                  if (!pixmap.loadFromData(bytes))
                      self->photoFailed_ = true;
                  self->photo_ = pixmap;
                  self->update();
              })
        .onFailed(this, [self, url] {
            if (!self || self->photoUrl_ != url)
                return;
            self->photoFailed_ = true;
            self->update();
        });
}

void AvatarMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.fillPath(clip, AppColors::orange());
    if (!photo_.isNull()) {
        // Cover: the photo fills the circle, cropped to its shorter side.
        p.save();
        p.setClipPath(clip);
        const QSizeF size = QSizeF(photo_.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - size.width() / 2, circle.center().y() - size.height() / 2,
                            size.width(), size.height());
        p.drawPixmap(target, photo_, QRectF(photo_.rect()));
        p.restore();
    } else if (photoUrl_.isEmpty()) {
        QFont font = AppText::labelSm().font;
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(AppColors::white());
        p.drawText(rect(), Qt::AlignCenter, avatarText_);
    }
    // An address that is loading or failed leaves the circle without the text.
    p.setPen(QPen(AppColors::withOpacity(AppColors::white(), 0.20), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
}

void AvatarMenu::showMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("avatarMenu"));
    const QString border = AppTheme::color(ThemeRole::CardBorder).name();
    menu->setStyleSheet(QStringLiteral("QMenu#avatarMenu { background: %1; border: 1px solid %2;"
                                       " border-radius: 8px; padding: 6px 0; }"
                                       "QMenu#avatarMenu::separator { height: 1px; background: %2;"
                                       " margin: 4px 0; }")
                            .arg(AppTheme::color(ThemeRole::Card).name(), border));
    auto addRow = [&](const QIcon &icon, const QString &text, const QColor &iconColor, const QColor &textColor,
                      void (AvatarMenu::*choose)()) {
        auto *action = new QWidgetAction(menu);
        action->setText(text);
        auto *row = new MenuRow(icon, text, iconColor, textColor, menu, action);
        QPointer<AvatarMenu> self(this);
        QPointer<QMenu> menuGuard(menu);
        row->onChoose = [self, menuGuard, choose] {
            if (menuGuard)
                menuGuard->close();
            if (self)
                (self->*choose)();
        };
        action->setDefaultWidget(row);
        // A screen reader chooses through the action while the menu is open:
        // the menu closes first, and the choice (a new page, a sign-out that
        // ends this top bar) runs once the reader's call has been answered.
        connect(action, &QAction::triggered, this, [self, menuGuard, choose] {
            if (menuGuard)
                menuGuard->close();
            QTimer::singleShot(0, self, [self, choose] {
                if (self)
                    (self->*choose)();
            });
        });
        menu->addAction(action);
    };
    const QColor icon = AppTheme::color(ThemeRole::OnSurfaceVariant);
    const QColor text = AppTheme::color(ThemeRole::OnSurface);
    // The sign-out red that reads on the menu's panel in either theme.
    const QColor signOut = AppTheme::color(ThemeRole::Error);
    addRow(ShellIcons::person(), QStringLiteral("Profile"), icon, text, &AvatarMenu::openProfile);
    addRow(ShellIcons::settings(), QStringLiteral("Settings"), icon, text, &AvatarMenu::openSettings);
    menu->addSeparator();
    addRow(ShellIcons::logout(), QStringLiteral("Sign Out"), signOut, signOut, &AvatarMenu::signOut);
    menu_ = menu;
    // Just below the avatar, its right edge on the avatar's.
    const QSize hint = menu->sizeHint();
    menu->popup(mapToGlobal(QPoint(width() - hint.width(), height() + 4)));
    // The first entry is chosen as the menu opens, so the arrows and screen
    // readers start from "Profile".
    if (!menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().constFirst());
}

void AvatarMenu::openProfile()
{
    if (ProviderContainer::exists())
        appRouterProvider().push(QStringLiteral("/profile"));
}

void AvatarMenu::openSettings()
{
    const auto profile = shell::currentProfile();
    if (!profile || profile->role == QLatin1String("central_admin"))
        return;
    PageNavigator *navigator = PageNavigator::of(this);
    if (!navigator)
        return;
    QWidget *screen = shell::SettingsScreens::create(profile->role);
    if (!screen)
        return;
    auto *page = new NavShellPage(screen);
    // Named by its title: a screen reader says it as the focus enters the page.
    page->setAccessibleName(QStringLiteral("Settings"));
    navigator->push(page);
    QPointer<QWidget> opened(screen);
    QTimer::singleShot(0, screen, [opened] { focusFirstControl(opened); });
}

void AvatarMenu::signOut()
{
    shell::signOut();
}

}  // namespace lorvane
