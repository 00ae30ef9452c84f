/*
 * Supplies the icons, labels, cards and message boxes from which the group screens are built.
 * Colours are looked up when something is painted or when a theme callback runs, not stored when a
 * widget is created, which is how the parts keep up with a theme switch. SchoolAvatar draws a logo
 * or a tinted fallback, and campusCard combines it with labels made by themedLabel. Widgets are
 * created under the parent passed in, which then owns them.
 */
#include "lib/screens/shared/group_widgets.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/svg_icons.h"
#include "lib/widgets/loading_ring.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace lorvane::group_kit {

namespace icons {

QIcon chevronRight() { return svg_icons::filledPath("M10 6L8.59 7.41 13.17 12l-4.58 4.59L10 18l6-6z"); }
QIcon barChart() { return svg_icons::filledPath("M4 9h4v11H4zm12 4h4v7h-4zm-6-9h4v16h-4z"); }
QIcon corporate()
{
    return svg_icons::filledPath("M12 7V3H2v18h20V7H12zM6 19H4v-2h2v2zm0-4H4v-2h2v2zm0-4H4V9h2v2zm0-4H4V5h2v2zm4 12H8v-2h2v2"
                                 "zm0-4H8v-2h2v2zm0-4H8V9h2v2zm0-4H8V5h2v2zm10 12h-8v-2h2v-2h-2v-2h2v-2h-2V9h8v10zm-2-8h-2v2h2v-2"
                                 "zm0 4h-2v2h2v-2z");
}
QIcon hub()
{
    return svg_icons::filledPath("M8.4 18.2c.38.5.6 1.12.6 1.8 0 1.66-1.34 3-3 3s-3-1.34-3-3 1.34-3 3-3c.44 0 .85.09 1.23.26l1.41"
                                 "-1.77c-.92-1.03-1.29-2.39-1.09-3.69l-2.03-.68c-.54.83-1.46 1.38-2.52 1.38-1.66 0-3-1.34-3-3s1.34"
                                 "-3 3-3 3 1.34 3 3c0 .07 0 .14-.01.21l2.03.68c.64-1.21 1.82-2.09 3.22-2.32V5.91C9.96 5.57 9 4.4"
                                 "1 9 3c0-1.66 1.34-3 3-3s3 1.34 3 3c0 1.4-.96 2.57-2.25 2.91v2.16c1.4.23 2.58 1.11 3.22 2.32l2.03"
                                 "-.68c-.01-.07-.01-.14-.01-.21 0-1.66 1.34-3 3-3s3 1.34 3 3-1.34 3-3 3c-1.06 0-1.98-.55-2.52-1."
                                 "37l-2.03.68c.2 1.29-.16 2.65-1.09 3.69l1.41 1.77c.38-.17.79-.26 1.23-.26 1.66 0 3 1.34 3 3s-1.3"
                                 "4 3-3 3-3-1.34-3-3c0-.68.22-1.3.6-1.8l-1.41-1.77c-1.35.75-3.01.76-4.37 0L8.4 18.2z");
}
QIcon info()
{
    return svg_icons::filledPath("M11 7h2v2h-2zm0 4h2v6h-2zm1-9C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm0"
                                 " 18c-4.41 0-8-3.59-8-8s3.59-8 8-8 8 3.59 8 8-3.59 8-8 8z");
}
QIcon search()
{
    return svg_icons::filledPath("M15.5 14h-.79l-.28-.27A6.471 6.471 0 0016 9.5 6.5 6.5 0 109.5 16c1.61 0 3.09-.59 4.23-1.57"
                                 "l.27.28v.79l5 4.99L20.49 19l-4.99-5zm-6 0C7.01 14 5 11.99 5 9.5S7.01 5 9.5 5 14 7.01 14 9.5 "
                                 "11.99 14 9.5 14z");
}
QIcon upload() { return svg_icons::filledPath("M9 16h6v-6h4l-7-7-7 7h4zm-4 2h14v2H5z"); }
QIcon bin()
{
    return svg_icons::filledPath("M6 19c0 1.1.9 2 2 2h8c1.1 0 2-.9 2-2V7H6v12zM19 4h-3.5l-1-1h-5l-1 1H5v2h14V4z");
}
QIcon copy()
{
    return svg_icons::filledPath("M16 1H4c-1.1 0-2 .9-2 2v14h2V3h12V1zm3 4H8c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h11c1.1 0 2-.9 2-2"
                                 "V7c0-1.1-.9-2-2-2zm0 16H8V7h11v14z");
}
QIcon add() { return svg_icons::filledPath("M19 13h-6v6h-2v-6H5v-2h6V5h2v6h6v2z"); }
QIcon send() { return svg_icons::filledPath("M2.01 21L23 12 2.01 3 2 10l15 2-15 2z"); }
QIcon calendar()
{
    return svg_icons::filledPath("M20 3h-1V1h-2v2H7V1H5v2H4c-1.1 0-2 .9-2 2v16c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2"
                                 "zm0 18H4V8h16v13z");
}
QIcon check() { return svg_icons::filledPath("M9 16.17L4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z"); }
QIcon grade()
{
    return svg_icons::filledPath("M12 17.27L18.18 21l-1.64-7.03L22 9.24l-7.19-.61L12 2 9.19 8.63 2 9.24l5.46 4.73L5.82 21z");
}

}  // namespace icons

// Starts with the fallback icon and switches to the logo once its bytes have arrived and decoded.
// The widget is a fixed square of twice the radius, so the late change does not move the layout
// around it.
SchoolAvatar::SchoolAvatar(const std::optional<QString> &logoUrl, const QIcon &fallback, int radius, QWidget *parent)
    : QWidget(parent), fallback_(fallback), accent_(AppColors::navy()), radius_(radius)
{
    setFixedSize(2 * radius, 2 * radius);
    setAccessibleName(QStringLiteral("School logo"));
    if (logoUrl && !logoUrl->isEmpty()) {
        QPointer<SchoolAvatar> self(this);
        // The answer may come after the avatar is gone, hence the guarded pointer. Bytes that are
        // not a readable image leave logo_ null, and the fallback stays on screen.
        shell::ImageSource::fetch(*logoUrl).then(this, [self](const QByteArray &bytes) {
            if (self && self->logo_.loadFromData(bytes))
                self->update();
        });
    }
    // A repaint is enough after a theme switch, because paintEvent works out its colours afresh
    // each time.
    AppTheme::follow(this, [self = QPointer<SchoolAvatar>(this)] {
        if (self)
            self->update();
    });
}

// The accent colours only the fallback, so it makes no visible difference once a logo is loaded.
void SchoolAvatar::setAccent(const QColor &accent)
{
    accent_ = accent;
    update();
}

void SchoolAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    if (!logo_.isNull()) {
        // The clip cuts the corners off the square picture. It works on the painter, so it has to
        // be set before the logo is drawn.
        p.setClipPath(circle);
        p.drawPixmap(rect(), logo_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        return;
    }
    // The accent is adjusted against the card colour of the current theme; the disc below is a 12%
    // wash of the same ink, so icon and background stay in one hue.
    const QColor ink = screen_kit::legibleOn(accent_, AppTheme::color(ThemeRole::Card), 3.0);
    p.fillPath(circle, AppColors::withOpacity(ink, 0.12));
    // The icon's side equals the radius, half the avatar's width. With radius 24 the widget is 48
    // wide, and the icon is 24 wide at an offset of (48 - 24) / 2 = 12.
    const qreal icon = radius_;
    paintTintedIcon(p, fallback_, QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), ink);
}

// The colour comes as a function and is called on each repaint of the icon, so it can answer for
// the theme then on screen. A fixed QColor would keep the shade of the theme in use at the time of
// the call.
void setTintedIcon(QAbstractButton *button, const QIcon &icon, std::function<QColor()> color, int size)
{
    QPointer<QAbstractButton> guard(button);
    button->setIconSize(QSize(size, size));
    AppTheme::follow(button, [guard, icon, color, size] {
        if (!guard)
            return;
        const qreal ratio = guard->devicePixelRatioF();
        // The pixmap is sized in device pixels but painted in logical ones: size 20 at ratio 2
        // allocates 40 by 40, and setting the ratio lets the drawing below still use a 20 by 20
        // rectangle.
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, so it is cleared before the icon is painted over it.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintTintedIcon(p, icon, QRectF(0, 0, size, size), color());
        // Painting has to end before the pixmap is copied into the icon, as a pixmap should not be
        // shared while a painter is active on it.
        p.end();
        guard->setIcon(QIcon(pixmap));
    });
}

// Reads the theme at the moment of the call, so the function itself can be passed as the colour of
// setTintedIcon.
QColor onPrimary()
{
    return AppTheme::color(ThemeRole::OnPrimary);
}

QColor primaryInk()
{
    return AppTheme::color(ThemeRole::Primary);
}

QLabel *themedLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names and other texts come from data; as plain text, any markup in them is shown as typed
    // instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

QFrame *borderedCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    // No border is drawn here: the frame only carries the lvCard mark for the styling to act on.
    card->setProperty("lvCard", true);
    return card;
}

// Lays out a row of avatar, name over student count, and an optional chevron. The values are read
// once from the summary, so a changed school needs a new card.
QFrame *campusCard(const SchoolSummary &school, bool chevron, QWidget *parent)
{
    auto *card = borderedCard(parent);
    card->setObjectName(QStringLiteral("campusCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new SchoolAvatar(school.logoUrl(), icons::corporate(), 24, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = themedLabel(school.name(), AppText::bodyLg().withWeight(600), card);
    name->setObjectName(QStringLiteral("campusName"));
    name->setWordWrap(true);
    texts->addWidget(name);
    // A school without a known count is shown as "0 students". Only exactly 1 takes the singular.
    const qint64 students = school.studentCount().value_or(0);
    auto *count = themedLabel(QString::number(students)
                                  + (students == 1 ? QStringLiteral(" student") : QStringLiteral(" students")),
                              AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
    count->setObjectName(QStringLiteral("campusStudents"));
    texts->addWidget(count);
    // The stretch gives the texts the spare width, so long names have room to wrap and the chevron
    // sits at the right edge.
    row->addLayout(texts, 1);
    if (chevron) {
        row->addWidget(screen_kit::iconLabel(
            icons::chevronRight(), 20,
            [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); }, card));
    }
    card->setAccessibleName(school.name());
    return card;
}

// Builds a banner whose colours and icon follow the BoxKind fixed here. The palette and icon
// callbacks ignore the Kind that the banner passes them, so showing a message under another Kind
// does not recolour the box.
MessageBanner *messageBox(BoxKind kind, const QIcon &icon, QWidget *parent)
{
    // A function and not a colour, so the accent is looked up each time the palette or icon is
    // asked for. The callbacks copy it, because they outlive this call.
    const auto accent = [kind] {
        switch (kind) {
        case BoxKind::Success:
            return AppColors::green();
        case BoxKind::Error:
            return AppColors::chartRed();
        case BoxKind::Info:
            break;
        }
        // Info leaves the switch by its break and ends here, as would a value outside the
        // enumerators.
        return AppColors::blue();
    };
    MessageBanner::Look look;
    look.objectName = QStringLiteral("orgMessageBox");
    look.margins = {12, 10, 12, 10};
    look.weight = 0;
    look.selectable = false;
    look.compact = false;
    look.alphaInRule = true;
    look.palette = [accent](MessageBanner::Kind) {
        // The text sits on the tint, not on the bare card: judged there.
        const QColor card = AppTheme::color(ThemeRole::Card);
        const QColor tint = AppColors::withOpacity(accent(), 0.10);
        // Works out by hand the opaque colour that a 10% tint gives over the card: a card channel
        // of 1.0 under a tint channel of 0.0 becomes 0.9. The weights 0.9 and 0.1 must change
        // together with the 0.10 opacity of the background returned below, or the text would be
        // judged on a colour that is not shown.
        const QColor ground = QColor::fromRgbF(card.redF() * 0.9 + tint.redF() * 0.1, card.greenF() * 0.9 + tint.greenF() * 0.1,
                                               card.blueF() * 0.9 + tint.blueF() * 0.1);
        return MessageBanner::Colours{AppColors::withOpacity(accent(), 0.10), AppColors::withOpacity(accent(), 0.35),
                                      screen_kit::legibleOn(accent(), ground, 5.0)};
    };
    look.icon = [icon, accent](MessageBanner::Kind, const QColor &) {
        // The icon is held to 3.0 and the text to 5.0: a shape stays recognisable at a lower
        // contrast than small letters do.
        return QIcon(tintedPixmap(icon, 18, screen_kit::legibleOn(accent(), AppTheme::color(ThemeRole::Card), 3.0)));
    };
    look.speech = MessageBanner::Speech::AtField;
    return new MessageBanner(std::move(look), parent);
}

QWidget *waitingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("orgWaiting"));
    auto *column = new QVBoxLayout(view);
    // Equal stretches above and below keep the ring in the middle at whatever height the view
    // gets.
    column->addStretch(1);
    auto *spinner = new LoadingRing(32, view);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

QWidget *centredNote(const QString &text, QWidget *parent)
{
    auto *label = themedLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Keeps a one-line note from collapsing to a thin strip; wrapped text can still grow taller.
    label->setMinimumHeight(80);
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    return themedLabel(text, AppText::bodyLg().withWeight(700), parent);
}

}  // namespace lorvane::group_kit
