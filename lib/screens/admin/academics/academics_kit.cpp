/*
 * Supplies the icons, buttons, labels and cards that the academics tabs are built from. Colours
 * that depend on the theme are worked out inside AppTheme::follow callbacks, so they are computed
 * again when the theme changes. Accents, tags and tinted figures go through readableOn(), which
 * shifts a colour until its contrast with the background is high enough. Backgrounds are mixed
 * into opaque colours first, so that the contrast is measured against what is really painted.
 */
#include "lib/screens/admin/academics/academics_kit.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/paint_utils.h"

#include "lib/widgets/svg_icons.h"

#include <QIconEngine>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane::academics {

namespace {

QIcon lineIcon(const char *body) { return svg_icons::line(body); }

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is made
// linear before the weighted sum, so a grey with channels at 0.5 gives about 0.21, not 0.5.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour is always divided by the darker, so the order of the arguments does not
// matter. The result runs from 1 for equal luminance to 21 for black and white (1.05 / 0.05); the
// added 0.05 also keeps black from causing a division by zero.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Mixes each channel separately: black over white at 0.12 leaves every channel at 0.88. The alpha
// of both colours is ignored and the result is opaque, which matters because QColor::name() writes
// no alpha into a style sheet.
QColor blend(const QColor &base, const QColor &over, double opacity)
{
    return QColor::fromRgbF(float(base.redF() * (1 - opacity) + over.redF() * opacity),
                            float(base.greenF() * (1 - opacity) + over.greenF() * opacity),
                            float(base.blueF() * (1 - opacity) + over.blueF() * opacity));
}

}  // namespace

namespace icons {
QIcon add() { return lineIcon("<path d='M12 5v14M5 12h14'/>"); }
QIcon refresh() { return lineIcon("<path d='M20 11a8 8 0 1 0-2.3 5.7'/><path d='M20 4v7h-7'/>"); }
QIcon edit() { return lineIcon("<path d='M4 20h4L19 9l-4-4L4 16z'/><path d='M13.5 6.5l4 4'/>"); }
QIcon remove() { return lineIcon("<path d='M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3'/>"); }
QIcon pdf() { return lineIcon("<path d='M14 3H6v18h12V7z'/><path d='M14 3v4h4M9 13h6M9 17h4'/>"); }
QIcon table() { return lineIcon("<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M3 10h18M3 15h18M9 4v16'/>"); }
QIcon save() { return lineIcon("<path d='M5 3h11l3 3v15H5z'/><path d='M8 3v5h8V3M8 21v-7h8v7'/>"); }
QIcon forward() { return lineIcon("<path d='M5 12h14M13 6l6 6-6 6'/>"); }
QIcon back() { return lineIcon("<path d='M19 12H5M11 6l-6 6 6 6'/>"); }
QIcon generate() { return lineIcon("<path d='M12 3l1.8 4.2L18 9l-4.2 1.8L12 15l-1.8-4.2L6 9l4.2-1.8z'/><path d='M18 15l.9 2.1L21 18l-2.1.9L18 21l-.9-2.1L15 18l2.1-.9z'/>"); }
QIcon calendar() { return lineIcon("<rect x='3' y='5' width='18' height='16' rx='2'/><path d='M3 10h18M8 3v4M16 3v4'/>"); }
QIcon book() { return lineIcon("<path d='M4 4h10a4 4 0 0 1 4 4v12H8a4 4 0 0 1-4-4z'/><path d='M8 20a4 4 0 0 1 0-8h10'/>"); }
QIcon minus() { return lineIcon("<path d='M5 12h14'/>"); }
QIcon grade() { return lineIcon("<path d='M2 9l10-5 10 5-10 5z'/><path d='M6 11v5c3 2 9 2 12 0v-5M22 9v6'/>"); }
QIcon people() { return lineIcon("<circle cx='9' cy='8' r='3.5'/><path d='M2 20c0-4 3-6 7-6s7 2 7 6'/><path d='M16 4.5a3.5 3.5 0 0 1 0 7M18 14c2.5.5 4 2.5 4 6'/>"); }
QIcon list() { return lineIcon("<path d='M9 6h12M9 12h12M9 18h12M4 6h.01M4 12h.01M4 18h.01'/>"); }
QIcon chevronLeft() { return lineIcon("<path d='M15 5l-7 7 7 7'/>"); }
QIcon chevronRight() { return lineIcon("<path d='M9 5l7 7-7 7'/>"); }
QIcon filter() { return lineIcon("<path d='M3 5h18l-7 8v6l-4 2v-8z'/>"); }
QIcon chart() { return lineIcon("<path d='M4 20V10M10 20V4M16 20v-7M22 20H2'/>"); }
QIcon expand() { return lineIcon("<path d='M6 9l6 6 6-6'/>"); }
QIcon collapse() { return lineIcon("<path d='M6 15l6-6 6 6'/>"); }
}  // namespace icons

IconBusyButton::IconBusyButton(const QString &label, const QIcon &icon, const QString &variant, QWidget *parent)
    : lorvane::BusyButton(label, parent, Look::Inline), source_(icon)
{
    // When left unset, the property reads back as an empty text in retint(), which then picks the
    // colour of a filled button.
    if (!variant.isEmpty())
        setProperty("lvVariant", variant);
    AppTheme::follow(this, [this] { retint(); });
}

// Builds the idle icon anew from source_, which keeps its untinted form so that it can be coloured
// again after a change of theme, accent or icon. A valid accent goes before the variant's colour.
void IconBusyButton::retint()
{
    if (source_.isNull()) {
        setIdleIcon(QIcon());
        return;
    }
    // The icon takes the colour the style gives the text: the primary colour on
    // text and outlined buttons, the on-primary colour on filled ones.
    const QString variant = property("lvVariant").toString();
    const QColor color = accent_.isValid() ? readableOn(accent_, AppTheme::color(ThemeRole::Scaffold))
                         : variant == QStringLiteral("text") || variant == QStringLiteral("outlined")
                             ? AppTheme::color(ThemeRole::Primary)
                             : AppTheme::current().buttonForeground;
    QIcon tinted;
    tinted.addPixmap(tintedPixmap(source_, 18, color, devicePixelRatioF()), QIcon::Normal);
    // A pixmap of its own for the disabled state; otherwise Qt would derive a greyed one from the
    // normal pixmap instead of using the theme's colour.
    tinted.addPixmap(tintedPixmap(source_, 18, AppTheme::color(ThemeRole::OnSurfaceVariant), devicePixelRatioF()),
                     QIcon::Disabled);
    setIdleIcon(tinted);
}

// The widget's own style sheet colours the label and the border, but it cannot tint a pixmap, so
// retint() does the icon from the same accent. Both use the page background for the contrast,
// which keeps the three parts in one colour.
void IconBusyButton::setAccent(const QColor &accent)
{
    accent_ = accent;
    AppTheme::follow(this, [this] {
        const QColor ink = readableOn(accent_, AppTheme::color(ThemeRole::Scaffold));
        setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }"
                                     "QPushButton:disabled { color: %2; border-color: %3; }")
                          .arg(ink.name(), AppTheme::color(ThemeRole::OnSurfaceVariant).name(),
                               AppTheme::color(ThemeRole::OutlineVariant).name()));
        retint();
    });
}

void IconBusyButton::setSourceIcon(const QIcon &icon)
{
    source_ = icon;
    retint();
}

// An idle button is painted by QPushButton as usual. A busy one is drawn by the style from a
// changed copy of its options, so the widget's real text and enabled state stay untouched.
void IconBusyButton::paintEvent(QPaintEvent *event)
{
    if (!isBusy()) {
        QPushButton::paintEvent(event);
        return;
    }
    // Drawn as a disabled button (even the focused one, which stays enabled)
    // without its icon (or label), then the arc in its place.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_Enabled;
    const bool hasIcon = !source_.isNull();
    // Kept before the option is changed, since the width of the label decides where the arc goes.
    const QString keptText = option.text;
    option.icon = QIcon();
    if (!hasIcon)
        option.text.clear();
    {
        // The block ends this painter before the next one starts, because a widget can have only
        // one active painter at a time.
        QPainter painter(this);
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    }
    QPainter p(this);
    const int size = 16;
    QRectF arc;
    if (!hasIcon) {
        arc = QRectF((width() - size) / 2.0, (height() - size) / 2.0, size, size);
    } else {
        const int textWidth = fontMetrics().horizontalAdvance(keptText);
        // With its icon removed the label is centred alone, so the arc sits 8 pixels before the
        // text but never nearer than 4 to the edge. In a button 120 wide, a 60 wide label puts it
        // at 30 - 16 - 8 = 6; an 80 wide label would give -4, so 4 is used.
        const qreal left = std::max(4.0, (width() - textWidth) / 2.0 - size - 8);
        arc = QRectF(left, (height() - size) / 2.0, size, size);
    }
    LoadingRing::paintArc(p, arc.adjusted(1, 1, -1, -1), spinAngle(),
                          palette().color(QPalette::Disabled, QPalette::ButtonText), 2);
}

// Moves the colour in steps of 12 percent towards light or dark, the direction coming from the
// theme and not from the background. The target of 4.8 lies a little above the promised 4.5. White
// on white in the light theme reaches 4.7 after seven steps and stops after the eighth, at a grey
// near 103 of 255. The limit of 24 steps ends the loop for colours that cannot get there, such as
// black, which lighter() leaves black; the last colour is then returned as it is.
QColor readableOn(const QColor &color, const QColor &background)
{
    QColor ink = color;
    for (int i = 0; i < 24 && contrast(ink, background) < 4.8; ++i)
        ink = AppTheme::current().isDark() ? ink.lighter(112) : ink.darker(112);
    return ink;
}

// emptyState() and kpiCard() cast the frame's layout back to QVBoxLayout without a check, so the
// layout type has to stay the same.
QFrame *card(QWidget *parent, int margin, int spacing)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("lvCard", true);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return frame;
}

QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    style.applyTo(label);
    return label;
}

namespace {

// Ends a line that does not fit with an ellipsis instead of cutting it off.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Shortens the text at paint time for the width of the moment, so text() stays whole and a
    // wider label shows more again. QLabel's own painting is not called.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect area = contentsRect();
        p.setPen(palette().color(foregroundRole()));
        p.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

}  // namespace

QLabel *lineLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    QLabel *label = new OneLineLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    // The width of the text is ignored by the layout; without this and the zero minimum, a long
    // text would force its row wider instead of being shortened.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    // Set once from the first text, so a caller that changes the text later has to change the
    // tooltip too.
    label->setToolTip(text);
    return label;
}

QLabel *tag(const QString &text, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // The style sheet below selects by this name, so the two must change together.
    label->setObjectName(QStringLiteral("academicsTag"));
    AppText::labelSm().applyTo(label);
    AppTheme::follow(label, [label, color] {
        // The tint is mixed for a tag lying on a card, and the text is then made readable on that
        // mixed colour rather than on the card itself.
        const QColor background = blend(AppTheme::color(ThemeRole::Card), color, 0.12);
        const QColor foreground = readableOn(color, background);
        label->setStyleSheet(QStringLiteral("QLabel#academicsTag { background-color: %1; color: %2; "
                                            "border-radius: 4px; padding: 1px 6px; }")
                                 .arg(background.name(), foreground.name()));
    });
    return label;
}

void inkLabel(QLabel *label, const QColor &color, ThemeRole background)
{
    AppTheme::follow(label, [label, color, background] {
        // Through a text style, so that the label keeps the colour when its
        // palette is set again.
        TextStyle style;
        // A TextStyle carries a font as well as a colour, so the label's present font is copied in
        // to keep its size and weight. Call this after the label has got its text style, as
        // kpiCard() does.
        style.font = label->font();
        style.withColor(readableOn(color, AppTheme::color(background))).applyTo(label);
    });
}

QColor blended(const QColor &base, const QColor &over, double opacity) { return blend(base, over, opacity); }

QFrame *emptyState(const QIcon &icon, const QString &message, QWidget *parent)
{
    QFrame *frame = card(parent, 16, 12);
    frame->setObjectName(QStringLiteral("academicsEmptyState"));
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    layout->setContentsMargins(16, 40, 16, 40);
    auto *picture = new QLabel(frame);
    picture->setAlignment(Qt::AlignCenter);
    // The callback keeps its own copy of the icon, because the picture is drawn again in the new
    // colour when the theme changes.
    AppTheme::follow(picture, [picture, icon] {
        const QColor faded = AppColors::withOpacity(AppTheme::color(ThemeRole::OnSurfaceVariant), 0.45);
        picture->setPixmap(tintedPixmap(icon, 48, faded, picture->devicePixelRatioF()));
    });
    layout->addWidget(picture);
    QLabel *text = textLabel(message, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), frame, true);
    text->setObjectName(QStringLiteral("emptyStateMessage"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    return frame;
}

// Stacks the label, the value and an optional caption in a card. The size of the value depends on
// its number of characters: "1,234" has five and stays at 24, while "12,345" has six and drops to
// 18.
QFrame *kpiCard(const QString &label, const QString &value, const QColor &color, QWidget *parent,
                const QString &caption)
{
    QFrame *frame = card(parent, 14, 4);
    frame->setObjectName(QStringLiteral("kpiCard"));
    frame->setAccessibleName(label);
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    layout->addWidget(textLabel(label.toUpper(), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), frame));
    // Long values (a large count with its sign) step down a size so the card keeps its width.
    QLabel *number = textLabel(value, AppText::headlineMd().withSize(value.size() >= 6 ? 18 : 24).withWeight(700), frame);
    number->setObjectName(QStringLiteral("kpiValue"));
    // Joins label and value, so that a screen reader says what the number stands for.
    number->setAccessibleName(label + QStringLiteral(": ") + value);
    // Comes after the text style, whose colour it replaces while keeping the font chosen above.
    inkLabel(number, color);
    layout->addWidget(number);
    if (!caption.isEmpty()) {
        QLabel *under = textLabel(caption, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), frame);
        under->setObjectName(QStringLiteral("kpiCaption"));
        layout->addWidget(under);
    }
    return frame;
}

// Goes by the stored type and does not convert, so a text "72" comes back unchanged. A stored
// empty text and an unsupported type give the same empty result, so callers cannot tell them
// apart.
QString valueText(const cloud::Value &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNumber())
        return formats::numberText(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

}  // namespace lorvane::academics
