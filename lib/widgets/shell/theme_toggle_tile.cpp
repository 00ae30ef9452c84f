/*
 * Shows which theme is on and switches it by a click on the row, a key or the switch at its end.
 * All three go through toggle, which changes the mode in the theme store; the store's signal and
 * toggle itself then call refresh. refresh redraws the icon, texts and switch from showsDark, so
 * the tile keeps no copy of the mode. Without a store container it shows the platform's theme and
 * toggling changes nothing.
 */
#include "lib/widgets/shell/theme_toggle_tile.h"

#include "lib/providers/provider_container.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lorvane {

// The row connects to the store before its first refresh, and refresh needs the labels and the
// switch, so it comes last.
ThemeToggleTile::ThemeToggleTile(QWidget *parent, std::function<bool()> platformIsDark)
    : QWidget(parent), platformIsDark_(platformIsDark ? std::move(platformIsDark)
                                                      : std::function<bool()>(&ThemeNotifier::applicationPaletteIsDark))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the tile as the pointer enters or leaves, which the shade in paintEvent
    // depends on.
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    icon_ = new QLabel(this);
    icon_->setFixedSize(40, 40);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("themeTileTitle"));
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("themeTileCaption"));
    texts->addWidget(title_);
    texts->addWidget(caption_);
    row->addLayout(texts, 1);
    switch_ = new ToggleSwitch(QStringLiteral("Dark Mode"), this);
    connect(switch_, &QAbstractButton::clicked, this, &ThemeToggleTile::toggle);
    row->addWidget(switch_);
    if (ProviderContainer::exists())
        connect(&themeProvider(), &ThemeNotifier::modeChanged, this, &ThemeToggleTile::refresh);
    refresh();
}

bool ThemeToggleTile::showsDark() const
{
    if (!ProviderContainer::exists())
        return platformIsDark_ && platformIsDark_();
    const ThemeMode mode = themeProvider().mode();
    // The platform is asked only in the system mode; an explicit light or dark mode wins over it.
    return mode == ThemeMode::Dark || (mode == ThemeMode::System && platformIsDark_ && platformIsDark_());
}

QString ThemeToggleTile::title() const
{
    return title_->text();
}

QString ThemeToggleTile::caption() const
{
    return caption_->text();
}

void ThemeToggleTile::refresh()
{
    const bool dark = showsDark();
    // The tile follows the theme that is on screen (the only kit view that does).
    const ColorScheme scheme = (dark ? AppTheme::dark() : AppTheme::light()).scheme;
    const QColor box = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    // Sized in device pixels but painted in points: at a ratio of 2 the pixmap is 80 × 80 pixels
    // and the drawing below still counts 40 × 40.
    QPixmap boxPixmap(QSize(40, 40) * devicePixelRatioF());
    boxPixmap.setDevicePixelRatio(devicePixelRatioF());
    boxPixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&boxPixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(box);
        p.drawRoundedRect(QRectF(0, 0, 40, 40), 10, 10);
        // The icon shows the theme a tap leads to, while the title names the one in use.
        paintTintedIcon(p, dark ? ShellIcons::lightMode() : ShellIcons::darkMode(), QRectF(10, 10, 20, 20),
                        scheme.primary);
    }
    icon_->setPixmap(boxPixmap);
    title_->setText(dark ? QStringLiteral("Dark Mode") : QStringLiteral("Light Mode"));
    caption_->setText(dark ? QStringLiteral("Tap to switch to light") : QStringLiteral("Tap to switch to dark"));
    TextStyle titleStyle = AppText::bodyMd(scheme.onSurface).withWeight(600);
    titleStyle.applyTo(title_);
    const QColor captionColor = scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    AppText::labelSm(captionColor).withWeight(400).applyTo(caption_);
    // setChecked does not emit clicked, the signal wired to toggle, so this update cannot switch
    // the theme again.
    switch_->setChecked(dark);
    setAccessibleName(title_->text());
}

void ThemeToggleTile::toggle()
{
    if (ProviderContainer::exists())
        themeProvider().toggle();
    // Runs even when the store has already signalled the change; repeating it is harmless, and
    // without a store it sets the switch back to the theme shown.
    refresh();
}

void ThemeToggleTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the tile cancels the press.
    if (rect().contains(event->position().toPoint()))
        toggle();
}

void ThemeToggleTile::keyPressEvent(QKeyEvent *event)
{
    // Other keys go on to QWidget, so that they can reach the parent.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return toggle();
    QWidget::keyPressEvent(event);
}

void ThemeToggleTile::paintEvent(QPaintEvent *)
{
    if (!underMouse() && !hasFocus())
        return;
    QPainter p(this);
    QColor shade = palette().color(QPalette::WindowText);
    shade.setAlphaF(0.06f);
    p.fillRect(rect(), shade);
}

}  // namespace lorvane
