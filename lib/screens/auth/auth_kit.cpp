/*
 * Holds the shared pieces of the sign-in screens: icons, bundled text and logo, themed labels,
 * banner, busy button, painted badge and background, and navigation helpers. The pieces build on
 * each other: icon() renders the path data from pathOf and feeds the error banner, logo() feeds
 * the badge, and styledLabel feeds fieldLabel. Whatever reads a bundled asset registers the
 * resources first. Widgets that write theme colours into style sheets do so through
 * AppTheme::follow, so the colours are written again after a theme switch. The icon cache and logo
 * are shared, unlocked pixmaps, so use them on the GUI thread.
 */
#include "lib/screens/auth/auth_kit.h"

#include "lib/providers/provider_container.h"
#include "lib/router/app_router.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/loading_ring.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QLayout>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTimer>

// Resources of a static library must be registered by hand; outside any
// namespace, as Q_INIT_RESOURCE requires.
static void initAuthAssets()
{
    Q_INIT_RESOURCE(auth_assets);
}

namespace lorvane::authui {

namespace {

const char *pathOf(Icon which)
{
    // There is no default case, so a compiler with switch warnings on can point out an Icon value
    // added without a path.
    switch (which) {
    case Icon::People:
        return "M16 11c1.66 0 3-1.34 3-3s-1.34-3-3-3-3 1.34-3 3 1.34 3 3 3zm-8 0c1.66 0 3-1.34 3-3S9.66 5 8 5 5 6.34 5 "
               "8s1.34 3 3 3zm0 2c-2.33 0-7 1.17-7 3.5V19h14v-2.5C15 14.17 10.33 13 8 13zm8 0c-.29 0-.62.02-.97.05 1.16.84 "
               "1.97 1.97 1.97 3.45V19h6v-2.5c0-2.33-4.67-3.5-7-3.5z";
    case Icon::CheckCircle:
        return "M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm-2 15l-5-5 1.41-1.41L10 14.17l7.59-7.59L19 "
               "8l-9 9z";
    case Icon::Payments:
        return "M19 14V6c0-1.1-.9-2-2-2H3c-1.1 0-2 .9-2 2v8c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zm-9-1c-1.66 0-3-1.34-3-3s1.34-3 "
               "3-3 3 1.34 3 3-1.34 3-3 3zm13-6v11c0 1.1-.9 2-2 2H4v-2h17V7h2z";
    case Icon::Assignment:
        return "M19 3h-4.18C14.4 1.84 13.3 1 12 1c-1.3 0-2.4.84-2.82 2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 "
               "2-2V5c0-1.1-.9-2-2-2zm-7 0c.55 0 1 .45 1 1s-.45 1-1 1-1-.45-1-1 .45-1 1-1zm2 14H7v-2h7v2zm3-4H7v-2h10v2zm0-4H7V7h10v2z";
    case Icon::Family:
        return "M16 4c0-1.11.89-2 2-2s2 .89 2 2-.89 2-2 2-2-.89-2-2zm4 18v-6h2.5l-2.54-7.63C19.68 7.55 18.92 7 18.06 "
               "7h-.12c-.86 0-1.63.55-1.9 1.37l-.86 2.58c1.08.6 1.82 1.73 1.82 3.05v8h2zm-7.5-10.5c.83 0 1.5-.67 "
               "1.5-1.5s-.67-1.5-1.5-1.5S11 9.17 11 10s.67 1.5 1.5 1.5zM5.5 6c1.11 0 2-.89 2-2s-.89-2-2-2-2 .89-2 2 .89 2 2 "
               "2zm2 16v-7H9V9c0-1.1-.9-2-2-2H4c-1.1 0-2 .9-2 2v6h1.5v7h4zm6.5 0v-4h1v-4c0-.82-.68-1.5-1.5-1.5h-2c-.82 "
               "0-1.5.68-1.5 1.5v4h1v4h3z";
    case Icon::BarChart:
        return "M5 9.2h3V19H5zM10.6 5h2.8v14h-2.8zm5.6 8H19v6h-2.8z";
    case Icon::School:
        return "M5 13.18v4L12 21l7-3.82v-4L12 17l-7-3.82zM12 3L1 9l11 6 9-4.91V17h2V9L12 3z";
    case Icon::Eye:
        return "M12 4.5C7 4.5 2.73 7.61 1 12c1.73 4.39 6 7.5 11 7.5s9.27-3.11 11-7.5c-1.73-4.39-6-7.5-11-7.5zM12 17c-2.76 "
               "0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 5-5 5zm0-8c-1.66 0-3 1.34-3 3s1.34 3 3 3 3-1.34 3-3-1.34-3-3-3z";
    case Icon::EyeOff:
        return "M12 7c2.76 0 5 2.24 5 5 0 .65-.13 1.26-.36 1.83l2.92 2.92c1.51-1.26 2.7-2.89 3.43-4.75-1.73-4.39-6-7.5-11-7.5-1.4 "
               "0-2.74.25-3.98.7l2.16 2.16C10.74 7.13 11.35 7 12 7zM2 4.27l2.28 2.28.46.46C3.08 8.3 1.78 10.02 1 12c1.73 4.39 "
               "6 7.5 11 7.5 1.55 0 3.03-.3 4.38-.84l.42.42L19.73 22 21 20.73 3.27 3 2 4.27zM7.53 9.8l1.55 1.55c-.05.21-.08.43-.08.65 "
               "0 1.66 1.34 3 3 3 .22 0 .44-.03.65-.08l1.55 1.55c-.67.33-1.41.53-2.2.53-2.76 0-5-2.24-5-5 "
               "0-.79.2-1.53.53-2.2zm4.31-.78l3.15 3.15.02-.16c0-1.66-1.34-3-3-3l-.17.01z";
    case Icon::Login:
        return "M11 7L9.6 8.4l2.6 2.6H2v2h10.2l-2.6 2.6L11 17l5-5-5-5zm9 12h-8v2h8c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2h-8v2h8v14z";
    case Icon::ArrowForward:
        return "M12 4l-1.41 1.41L16.17 11H4v2h12.17l-5.58 5.59L12 20l8-8z";
    case Icon::Phone:
        return "M6.62 10.79c1.44 2.83 3.76 5.14 6.59 6.59l2.2-2.2c.27-.27.67-.36 1.02-.24 1.12.37 2.33.57 3.57.57.55 0 1 .45 1 "
               "1V20c0 .55-.45 1-1 1-9.39 0-17-7.61-17-17 0-.55.45-1 1-1h3.5c.55 0 1 .45 1 1 0 1.25.2 2.45.57 3.57.11.35.03.74-.25 "
               "1.02l-2.2 2.2z";
    case Icon::Error:
        return "M11 15h2v2h-2zm0-8h2v6h-2zm.99-5C6.47 2 2 6.48 2 12s4.47 10 9.99 10C17.52 22 22 17.52 22 12S17.52 2 11.99 "
               "2zM12 20c-4.42 0-8-3.58-8-8s3.58-8 8-8 8 3.58 8 8-3.58 8-8 8z";
    }
    return "";
}

}  // namespace

QIcon icon(Icon which, const QColor &color)
{
    static QHash<QString, QIcon> cache;
    // The colour goes into the key with its alpha, so the same red at half and at full opacity are
    // two entries. A theme switch brings new colours and so new keys; old entries stay.
    const QString key = QString::number(int(which)) + color.name(QColor::HexArgb);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // SVG takes the alpha apart from the hex colour: white with alpha 128 becomes fill #ffffff
    // with a fill-opacity of about 0.502.
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='") +
                           color.name(QColor::HexRgb).toLatin1() + "' fill-opacity='" +
                           QByteArray::number(color.alphaF()) + "' d='" + pathOf(which) + "'/></svg>";
    QSvgRenderer renderer(svg);
    QIcon result;
    // Three sizes let QIcon pick a sharp one for larger icons and high-density screens.
    for (const int size : {24, 48, 96}) {
        QPixmap pixmap(size, size);
        // A new QPixmap has undefined content, so it must be cleared before drawing.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        // Painting has to end before the pixmap is copied into the icon.
        p.end();
        result.addPixmap(pixmap);
    }
    cache.insert(key, result);
    return result;
}

// Returns nullopt when the resource cannot be opened, while an empty file gives an empty string,
// so a caller can tell the two apart.
std::optional<QString> assetText(const QString &assetPath)
{
    initAuthAssets();
    QFile file(QStringLiteral(":/lorvane/") + assetPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

QPixmap logo()
{
    // Has to run before the static below is first set up: a pixmap that failed to load then would
    // stay null for the rest of the run.
    initAuthAssets();
    static const QPixmap pixmap(QStringLiteral(":/lorvane/assets/images/logo.png"));
    return pixmap;
}

QLabel *styledLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // A style sheet's colour outranks the palette, so the colour goes in
    // both; a role's colour is written again after a theme switch.
    AppTheme::follow(label, [label, style] {
        // The lambda keeps its own copy of the style, because it runs again long after this call
        // has returned, and resolves the colour afresh each time.
        style.applyTo(label);
        label->setStyleSheet(
            QStringLiteral("background: transparent; color: %1;").arg(style.resolvedColor().name(QColor::HexArgb)));
    });
    return label;
}

namespace {

MessageBanner::Look errorLook()
{
    MessageBanner::Look look;
    look.objectName = QStringLiteral("errorBanner");
    look.weight = 0;
    look.textRule = true;
    // Ignores the kind, as this banner only shows errors, and takes whatever ink the banner
    // passes.
    look.icon = [](MessageBanner::Kind, const QColor &ink) { return icon(Icon::Error, ink); };
    return look;
}

}  // namespace

ErrorBanner::ErrorBanner(QWidget *parent) : MessageBanner(errorLook(), parent) {}

void ErrorBanner::setMessage(const QString &text)
{
    MessageBanner::setMessage(text, Kind::Error);
}

ProgressButton::ProgressButton(const QString &label, QWidget *parent) : BusyButton(label, parent) {}

void ProgressButton::setTrailingIcon(const QIcon &trailing)
{
    setIcon(trailing);
    setIconSize(QSize(18, 18));
    // Qt draws the icon before the text; mirrored, it follows the label.
    setLayoutDirection(Qt::RightToLeft);
}

// When idle the button is painted as a plain QPushButton. When busy it is painted without its
// icon, and the ring is then drawn on top in the middle.
void ProgressButton::paintEvent(QPaintEvent *event)
{
    if (!isBusy()) {
        QPushButton::paintEvent(event);
        return;
    }
    const QIcon saved = icon();
    setIcon(QIcon());
    QPushButton::paintEvent(event);
    // Puts the trailing icon back, so it is there again once the button is idle.
    setIcon(saved);
    QPainter p(this);
    // A 20 pixel box around the button's centre, whatever the button's size; the inset of 2 below
    // leaves 16 for the arc.
    const QRectF box(QPointF(width() / 2.0 - 10, height() / 2.0 - 10), QSizeF(20, 20));
    LoadingRing::paintArc(p, box.adjusted(2, 2, -2, -2), spinAngle(), AppTheme::color(ThemeRole::Outline), 2.0);
}

LogoBadge::LogoBadge(int diameter, Style style, QWidget *parent)
    : QWidget(parent), diameter_(diameter), style_(style)
{
    setFixedSize(diameter, diameter);
    // The badge is painted and holds no text, so screen readers depend on this name.
    setAccessibleName(QStringLiteral("Lorvane logo"));
}

void LogoBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (style_ == Style::White) {
        // Builds a soft shadow from four circles, largest and faintest first: alpha 6 at 4 pixels
        // out, up to 24 at 1 pixel out. Their overlap darkens towards the disc, and the shift of 2
        // moves the shadow down.
        for (int i = 4; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 6 * (5 - i)));
            p.drawEllipse(circle.adjusted(-i, -i + 2, i, i + 2));
        }
        // The pen is still off from the loop, so the white disc has no outline.
        p.setBrush(Qt::white);
    } else {
        p.setPen(QPen(AppColors::withOpacity(AppColors::white(), 0.2), 1));
        p.setBrush(AppColors::withOpacity(AppColors::white(), 0.1));
    }
    p.drawEllipse(circle);
    const QPixmap image = logo();
    // If the logo did not load, the disc is shown alone.
    if (!image.isNull()) {
        const qreal side = circle.width() * 0.62;
        const QRectF target(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        // Fits the image into the square without distorting it. A circle 100 wide gives a side of
        // 62, and a 200 by 100 image then becomes 62 by 31, centred.
        const QSizeF fitted = QSizeF(image.size()).scaled(target.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(target.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image,
                     QRectF(image.rect()));
    }
}

BrandGradient::BrandGradient(QWidget *parent) : QWidget(parent)
{
    // Tells Qt not to clear the background first. That holds only while paintEvent fills the whole
    // widget with opaque colours; otherwise old pixels would show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BrandGradient::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, AppColors::navy());
    gradient.setColorAt(1, QColor(0xFF0D2F73u));
    p.fillRect(rect(), gradient);
}

// Does nothing when there is no provider container, so widgets that call it can also run without
// the app's router.
void go(const QString &location)
{
    if (ProviderContainer::exists())
        appRouterProvider().go(location);
}

void push(const QString &location)
{
    if (ProviderContainer::exists())
        appRouterProvider().push(location);
}

}  // namespace lorvane::authui

namespace lorvane::authui {

// The widget is not looked at, here or in the colour helpers below: the theme is one for the whole
// program.
bool isDark(const QWidget *)
{
    return AppTheme::current().isDark();
}

// Gives the colour of the moment; a caller that stores it has to ask again after a theme switch.
QColor headingColor(const QWidget *)
{
    return AppTheme::color(ThemeRole::Primary);
}

QColor textColor(const QWidget *)
{
    return AppTheme::color(ThemeRole::OnSurface);
}

}  // namespace lorvane::authui

namespace lorvane::authui {

QColor filledButtonForeground(const QWidget *)
{
    return AppTheme::current().buttonForeground;
}

FormCard::FormCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("authFormCard"));
    AppTheme::follow(this, [this] {
        // The selector names this one object, so the border and background do not spread to child
        // widgets. It must match the object name set above, or the card loses its look.
        setStyleSheet(QStringLiteral("#authFormCard { background-color: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(AppTheme::color(ThemeRole::Card).name(), AppTheme::color(ThemeRole::CardBorder).name()));
    });
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    TextStyle style = AppText::bodyMd().withWeight(700).withSize(13);
    auto *label = styledLabel(text, style, parent);
    // styledLabel turns wrapping on; a field's caption stays on one line.
    label->setWordWrap(false);
    return label;
}

}  // namespace lorvane::authui
