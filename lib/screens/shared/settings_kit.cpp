/*
 * Builds the widgets that settings cards are assembled from and carries the outcome of a save back
 * to its card. Colours are computed from the current theme when asked for, so widgets that bake
 * them into pixmaps or style sheets do so inside an AppTheme::follow callback. A save goes through
 * whenSaved, which turns a failure into text with errorText and hands it to the caller's finish
 * function. MessageLine and ChoiceSegments keep their state in members and redraw from it in
 * restyle, which must run after either the state or the theme changes.
 */
#include "lib/screens/shared/settings_kit.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/paint_utils.h"
#include "platform/core/error.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace lorvane::settings {

namespace {

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Each channel is made
// linear before weighting, because the stored values are not proportional to light. Alpha is
// ignored.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The order of the arguments does not matter. Black on white gives (1 + 0.05) / (0 + 0.05) = 21,
// and two equal colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// An amount of 0 gives `from` and 1 gives `to`. The result is opaque, whatever alpha the inputs
// had.
QColor mixed(const QColor &from, const QColor &to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

// The pale green ground of success messages on the theme's card.
QColor successGround() { return mixed(AppTheme::color(ThemeRole::Card), AppColors::green(), 0.12); }

// Screen readers read a card's failure as an alert, which they announce when it appears.
QAccessibleInterface *alertFactory(const QString &className, QObject *object)
{
    // The string must match the class's full name, namespace included; after a rename the line
    // would silently lose its alert role. Returning null for other classes leaves them to Qt's
    // remaining factories.
    if (className == QLatin1String("lorvane::settings::MessageLine") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    return nullptr;
}

void installAlertRole()
{
    // A static local is initialised once, so the factory is installed a single time however many
    // message lines are built.
    static const bool installed = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Brings a message that just appeared into view and tells screen readers.
void announce(QWidget *message)
{
    // The walk goes on past the first scroll area, since scroll areas can be nested and each has
    // to bring the message into its own view.
    for (QWidget *w = message->parentWidget(); w; w = w->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
            if (scroll->widget() && scroll->widget()->isAncestorOf(message)) {
                // The message has just been shown and may not have been placed yet. Activating the
                // layout first gives it its real position; otherwise the area could scroll to a
                // stale one.
                if (QLayout *layout = scroll->widget()->layout())
                    layout->activate();
                scroll->ensureWidgetVisible(message, 0, 16);
            }
        }
    }
    QAccessibleEvent alert(message, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace

QColor successInk()
{
    // The hue of success, darkened on a light card or lightened on a dark one
    // until it reads at 4.5:1 on its pale ground.
    const QColor ground = successGround();
    // Around a luminance of 0.18 black and white contrast about equally with the ground: white
    // gives 1.05 / 0.23 = 4.57 and black 0.23 / 0.05 = 4.6. Below it white is the stronger ink,
    // above it black.
    const QColor toward = luminance(ground) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // Moves from the plain green (step 0) to pure white or black (step 20) in steps of 5%, and
    // takes the first that passes, which is the one closest to the green.
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mixed(AppColors::green(), toward, step / 20.0);
        // Tested against the bare card too, because MessageLine writes this ink straight on it,
        // without the pale ground. The limit of 4.6 leaves a little room above 4.5.
        if (contrast(candidate, ground) >= 4.6 && contrast(candidate, AppTheme::color(ThemeRole::Card)) >= 4.6)
            return candidate;
    }
    return toward;
}

// ---- SectionCard -------------------------------------------------------------------

SectionCard::SectionCard(const QIcon &icon, const QString &title, QWidget *parent) : QFrame(parent), title_(title)
{
    setProperty("lvCard", true);
    setObjectName(QStringLiteral("settingsCard"));
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(18, 14, 18, 12);
    row->setSpacing(10);
    auto *glyph = new QLabel(header);
    glyph->setFixedSize(20, 20);
    // The tint is fixed in the pixmap, so it has to be drawn again for another theme. The device
    // pixel ratio keeps the glyph sharp on dense screens.
    AppTheme::follow(glyph, [glyph, icon] {
        glyph->setPixmap(tintedPixmap(icon, 20, AppTheme::current().scheme.secondary, glyph->devicePixelRatioF()));
    });
    row->addWidget(glyph);
    auto *heading = new QLabel(title, header);
    heading->setObjectName(QStringLiteral("cardTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    AppText::headlineMd().withSize(16).withRole(ThemeRole::Primary).applyTo(heading);
    // The stretch gives the title all the width beside the icon, so a long one wraps within the
    // card.
    row->addWidget(heading, 1);
    column->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    AppTheme::follow(divider, [divider] {
        divider->setStyleSheet(
            QStringLiteral("background: %1; border: none;").arg(AppTheme::color(ThemeRole::CardBorder).name()));
    });
    column->addWidget(divider);

    // The outer column has no margins, so the divider runs from edge to edge; the inset belongs to
    // this inner widget, whose layout body() hands out.
    auto *content = new QWidget(this);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(18, 16, 18, 18);
    body_->setSpacing(12);
    column->addWidget(content);
    // Maximum makes the size hint the upper limit of the height, so spare room in a page does not
    // stretch the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// ---- field -------------------------------------------------------------------------

QWidget *field(const QString &label, QLineEdit *input, int maxLength, const QString &hint, bool obscure,
               Keyboard keyboard)
{
    // The box is returned without a parent, so the caller must put it in a layout or give it one.
    // It becomes the parent of `input`, which is then destroyed with it.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *caption = new QLabel(label, box);
    caption->setTextFormat(Qt::PlainText);
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).withWeight(600).applyTo(caption);
    // With a buddy set, an ampersand in `label` acts as a shortcut marker that moves the focus to
    // the input.
    caption->setBuddy(input);
    column->addWidget(caption);
    input->setParent(box);
    input->setAccessibleName(label);
    // Text already in the input is cut to the limit as well.
    input->setMaxLength(maxLength);
    input->setPlaceholderText(hint);
    if (obscure) {
        input->setEchoMode(QLineEdit::Password);
        // Hints are added to those already present, here and in the switch below, so an obscured
        // input keeps its privacy hints whatever keyboard it asks for.
        input->setInputMethodHints(input->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData
                                   | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    // These hints steer on-screen keyboards. They do not validate: typed or pasted text of another
    // kind can still arrive, so a number field's text needs checking when it is read.
    switch (keyboard) {
    case Keyboard::Phone:
        input->setInputMethodHints(input->inputMethodHints() | Qt::ImhDialableCharactersOnly);
        break;
    case Keyboard::Email:
        input->setInputMethodHints(input->inputMethodHints() | Qt::ImhEmailCharactersOnly);
        break;
    case Keyboard::Number:
        input->setInputMethodHints(input->inputMethodHints() | Qt::ImhDigitsOnly);
        break;
    case Keyboard::Text:
        break;
    }
    column->addWidget(input);
    return box;
}

// ---- SaveButton --------------------------------------------------------------------

SaveButton::SaveButton(const QString &label, QWidget *parent) : BusyButton(label, parent)
{
    setFixedHeight(46);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SaveButton::paintEvent(QPaintEvent *event)
{
    // Calls QPushButton's painting directly, passing over BusyButton's, and then draws the ring on
    // top of the button.
    QPushButton::paintEvent(event);
    if (!isBusy())
        return;
    QPainter p(this);
    const bool outlined = property("lvVariant").toString() == QLatin1String("outlined");
    // An 18 pixel square in the middle of the button: at 300 by 46 it starts at (141, 14).
    const QRectF box(QPointF(width() / 2.0 - 9, height() / 2.0 - 9), QSizeF(18, 18));
    LoadingRing::paintArc(p, box, spinAngle(),
                          outlined ? AppTheme::color(ThemeRole::Primary) : AppTheme::color(ThemeRole::OnSurfaceVariant),
                          2.0);
}

// ---- Banner ------------------------------------------------------------------------

namespace {

MessageBanner::Look bannerLook()
{
    MessageBanner::Look look;
    look.objectName = QStringLiteral("settingsBanner");
    // The palette is a function rather than fixed colours, so each call reads the theme in force
    // at that moment.
    look.palette = [](MessageBanner::Kind kind) -> MessageBanner::Colours {
        if (kind != MessageBanner::Kind::Success)
            return MessageBanner::themeColours(kind);
        // The second colour moves the ground 40% further toward the green. The ground already
        // holds 12%, so the green's share becomes 0.12 + 0.88 * 0.4, about 47%.
        return {successGround(), mixed(successGround(), AppColors::green(), 0.4), successInk()};
    };
    return look;
}

}  // namespace

Banner::Banner(QWidget *parent) : MessageBanner(bannerLook(), parent) {}

void Banner::setMessage(const QString &text, bool success)
{
    // The base class is named because this two-argument version hides its setMessage.
    MessageBanner::setMessage(text, success ? Kind::Success : Kind::Error);
}

// ---- MessageLine -------------------------------------------------------------------

MessageLine::MessageLine(QWidget *parent) : QFrame(parent)
{
    // Must come before anything asks for this widget's accessible interface, since Qt keeps the
    // first one it creates for an object.
    installAlertRole();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("messageText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
    AppTheme::follow(this, [this] { restyle(); });
    hide();
}

void MessageLine::restyle()
{
    const QColor ink = success_ ? successInk() : AppTheme::color(ThemeRole::Error);
    AppText::bodyMd(ink).withWeight(500).applyTo(label_);
}

void MessageLine::setMessage(const QString &text, bool success)
{
    // Stored before restyle, which picks the ink from it, and kept so that a later theme switch
    // picks the same kind.
    success_ = success;
    label_->setText(text);
    setAccessibleName(text);
    restyle();
    // Shown before it is announced, because a hidden widget gets no place in the layout to scroll
    // to. Empty text hides the line and announces nothing; the same text set twice is announced
    // twice.
    setVisible(!text.isEmpty());
    if (!text.isEmpty())
        announce(this);
}

// isHidden reports whether the line itself was hidden, so a message on a page not yet on screen is
// still returned, where isVisible would say no.
QString MessageLine::message() const { return isHidden() ? QString() : label_->text(); }

// ---- captions ----------------------------------------------------------------------

QLabel *subLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toUpper(), parent);
    label->setTextFormat(Qt::PlainText);
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).withLetterSpacing(1.0).applyTo(label);
    // The accessible name keeps the original case, as some screen readers spell capitals out
    // letter by letter.
    label->setAccessibleName(text);
    return label;
}

QLabel *helpText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(label);
    return label;
}

// ---- ChoiceSegments ----------------------------------------------------------------

QString choiceFrameStyle(const QString &selector, bool chosen, int radius)
{
    const QColor primary = AppTheme::color(ThemeRole::Primary);
    const QColor ground = chosen ? mixed(AppTheme::color(ThemeRole::Card), primary, 0.08) : AppTheme::color(ThemeRole::Card);
    const QColor border = chosen ? primary : AppTheme::color(ThemeRole::OutlineVariant);
    // The first arg call fills %1 to %4 together; the second fills the lowest marker left, %5,
    // with the radius.
    return QStringLiteral("%1 { background-color: %2; border: %3px solid %4; border-radius: %5px; }")
        .arg(selector, ground.name(), chosen ? QStringLiteral("1.5") : QStringLiteral("1"), border.name())
        .arg(radius);
}

ChoiceSegments::ChoiceSegments(const QStringList &labels, const QString &accessibleName, QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(accessibleName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (int i = 0; i < labels.size(); ++i) {
        auto *segment = new QPushButton(labels[i], this);
        segment->setObjectName(QStringLiteral("choiceSegment"));
        segment->setAccessibleName(labels[i]);
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setMinimumHeight(40);
        // Ignoring the width hint, together with equal stretch, makes the segments equally wide
        // however long their labels are.
        segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // A click on the chosen segment unchecks it, and setCurrent checks it again. The signal
        // follows setCurrent, so listeners already see the new current(), and it is sent even when
        // the choice did not change.
        connect(segment, &QPushButton::clicked, this, [this, i] {
            setCurrent(i);
            emit chosen(i);
        });
        row->addWidget(segment, 1);
        segments_.append(segment);
    }
    AppTheme::follow(this, [this] { restyle(); });
}

void ChoiceSegments::setCurrent(int index)
{
    // An index outside the list chooses none: with three segments, 3 becomes -1. Calls from code
    // do not emit chosen.
    current_ = index >= 0 && index < segments_.size() ? index : -1;
    restyle();
}

// Gives null for an index outside the list.
QPushButton *ChoiceSegments::segment(int index) const { return segments_.value(index); }

void ChoiceSegments::restyle()
{
    for (int i = 0; i < segments_.size(); ++i) {
        QPushButton *segment = segments_[i];
        const bool chosen = i == current_;
        // setChecked does not emit clicked, so this cannot loop back into the click handler.
        segment->setChecked(chosen);
        const QColor ink = chosen ? AppTheme::color(ThemeRole::Primary) : AppTheme::color(ThemeRole::OnSurface);
        segment->setStyleSheet(choiceFrameStyle(QStringLiteral("QPushButton#choiceSegment"), chosen, 8)
                               + QStringLiteral(" QPushButton#choiceSegment { color: %1; font-weight: %2; padding: 6px 8px; }")
                                     .arg(ink.name(), chosen ? QStringLiteral("700") : QStringLiteral("500")));
    }
}

// ---- the save procedure ------------------------------------------------------------

QString errorText(const std::exception_ptr &failure)
{
    // Throwing the failure again is how its type is recovered. `failure` must not be null, which
    // rethrow_exception does not allow.
    try {
        std::rethrow_exception(failure);
    } catch (const Error &error) {
        return error.message().isEmpty() ? error.code() : error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

void whenSaved(QWidget *card, QFuture<void> future, std::function<void(std::optional<QString> failure)> finish)
{
    // Becomes null when the card is destroyed, so `finish`, which may touch the card's widgets, is
    // not run after that.
    QPointer<QWidget> guard(card);
    // Passing `card` as context runs both steps in the card's thread, where widgets may be
    // touched. A future cancelled without an exception runs neither. `finish` should not throw:
    // from the success step, that would reach the failure step and run it again.
    future
        .then(card,
              [guard, finish] {
                  if (guard)
                      finish(std::nullopt);
              })
        .onFailed(card, [guard, finish] {
            // The handler runs while the exception is being handled, which is what lets
            // current_exception find it.
            const QString text = errorText(std::current_exception());
            if (guard)
                finish(text);
        });
}

QString storedText(const cloud::ValueMap &data, const QString &key, const QString &fallback)
{
    const cloud::Value value = data.value(key);
    // A stored empty string counts as text and is returned as it is, not replaced by the fallback.
    return value.isString() ? value.toString() : fallback;
}

cloud::ValueMap storedMap(const cloud::ValueMap &data, const QString &key)
{
    const cloud::Value value = data.value(key);
    return value.isMap() ? value.toMap() : cloud::ValueMap();
}

}  // namespace lorvane::settings
