/*
 * Shows one message at a time in a tinted box and passes it to screen readers. The constructor
 * builds the label and the optional icon from a Look and leaves the box hidden. setMessage() then
 * stores the kind and text, restyles, shows or hides the box, and takes one of three speech
 * routes. restyle() is also what a theme switch runs, so it takes no arguments and works from
 * kind_ and the theme of the moment.
 */
#include "lib/widgets/message_banner.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>

namespace lorvane {

namespace {

// `base` with `amount` of `over` laid on it.
QColor tinted(const QColor &base, const QColor &over, double amount)
{
    // Each channel moves in a straight line from `base` to `over`: 0.2 towards 0.8 with an amount
    // of 0.45 gives 0.2 + 0.6 * 0.45 = 0.47. Alpha is not mixed, so the result is opaque.
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

// A box that scrolls into view and raises an alert is presented as an alert
// message, which screen readers announce when it appears.
QAccessibleInterface *alertFactory(const QString &className, QObject *object)
{
    auto *banner = qobject_cast<MessageBanner *>(object);
    Q_UNUSED(className);
    // The property is set only for Speech::Alert; for other objects the null below lets Qt go on
    // to its other factories.
    if (banner && banner->property("lvAlertRole").toBool())
        return new QAccessibleWidget(banner, QAccessible::AlertMessage);
    return nullptr;
}

void installAlertRole()
{
    // The lambda runs at the first call only, so later banners share the one registration.
    static const bool installed = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

MessageBanner::Colours MessageBanner::themeColours(Kind kind)
{
    // Success and warning are mixed from the card colour, with a faint ground and a stronger
    // border; a failure takes its three colours straight from theme roles.
    const QColor card = AppTheme::color(ThemeRole::Card);
    const bool dark = AppTheme::current().isDark();
    switch (kind) {
    case Kind::Success:
        return {tinted(card, AppColors::green(), dark ? 0.16 : 0.10), tinted(card, AppColors::green(), 0.45),
                AppTheme::color(ThemeRole::Success)};
    case Kind::Warning:
        return {tinted(card, AppColors::amber(), dark ? 0.16 : 0.12), tinted(card, AppColors::amber(), 0.45),
                AppTheme::color(ThemeRole::Warning)};
    case Kind::Error:
        break;
    }
    return {AppTheme::color(ThemeRole::ErrorContainer), AppTheme::color(ThemeRole::ErrorBorder),
            AppTheme::color(ThemeRole::OnErrorContainer)};
}

MessageBanner::MessageBanner(QWidget *parent) : MessageBanner(Look{}, parent) {}

MessageBanner::MessageBanner(Look look, QWidget *parent) : QFrame(parent), look_(std::move(look))
{
    // restyle() calls the palette without testing it, and calling an empty std::function throws,
    // so the fallback must be in place before the theme is followed.
    if (!look_.palette)
        look_.palette = &MessageBanner::themeColours;
    setObjectName(look_.objectName);
    setAttribute(Qt::WA_StyledBackground);
    if (look_.speech == Speech::Alert) {
        // The mark goes on before anything can ask for the accessible interface, because
        // alertFactory() reads it at that moment.
        setProperty("lvAlertRole", true);
        installAlertRole();
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(look_.margins);
    row->setSpacing(8);
    if (look_.icon) {
        mark_ = new QLabel(this);
        mark_->setAlignment(Qt::AlignTop);
        row->addWidget(mark_, 0, Qt::AlignTop);
    }
    label_ = new QLabel(this);
    label_->setObjectName(look_.textName);
    // Plain text shows any markup in a message as typed instead of rendering it.
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    if (look_.selectable)
        label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label_, 1);
    if (look_.compact)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Followed only once label_ and mark_ are set up, since restyle() uses both.
    AppTheme::follow(this, [this] { restyle(); });
    // An explicit hide makes isHidden() true from the start, which message() and the news test in
    // setMessage() rely on.
    hide();
}

void MessageBanner::restyle()
{
    const Colours colours = look_.palette(kind_);
    // HexArgb puts the alpha first: white at alpha 128 is "#80ffffff", while HexRgb would drop the
    // alpha and give "#ffffff".
    const QColor::NameFormat format = look_.alphaInRule ? QColor::HexArgb : QColor::HexRgb;
    QString sheet = QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }")
                        .arg(objectName(), colours.ground.name(format), colours.border.name(format));
    if (look_.textRule)
        sheet += QStringLiteral("QLabel#%1 { color: %2; background: transparent; }")
                     .arg(look_.textName, colours.text.name(QColor::HexArgb));
    setStyleSheet(sheet);
    // Resolved here, on every theme change: a label switched between a role and
    // a fixed colour would be held to the one it had first.
    if (look_.bodyFont) {
        TextStyle style = AppText::bodyMd(colours.text);
        if (look_.weight > 0)
            style = style.withWeight(look_.weight);
        style.applyTo(label_);
    }
    // mark_ exists only when the look has an icon function, so this test also guards the call.
    if (mark_)
        mark_->setPixmap(look_.icon(kind_, colours.text).pixmap(18, 18));
}

void MessageBanner::setMessage(const QString &text, Kind kind)
{
    // Worked out before the kind and text are overwritten. "Saved" set twice as a success is news
    // once; if an empty text hid the box in between, it is news again.
    const bool news = !text.isEmpty() && (isHidden() || text != label_->text() || kind != kind_);
    kind_ = kind;
    label_->setText(text);
    setAccessibleName(text);
    restyle();
    // Shown before any scrolling below, because a hidden widget has no place in its layout.
    setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    switch (look_.speech) {
    case Speech::Alert: {
        // This route does not look at `news`: the same text set again scrolls and alerts again.
        bringIntoView(true, 16);
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        return;
    }
    case Speech::AtField: {
        if (!news)
            return;
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        // An alert that only appears is not spoken: an outcome is said where the
        // user is, a refusal at the field at fault (unless the form said either
        // itself).
        if (kind == Kind::Success)
            announceUnlessSaid(this, text);
        else
            announceRefusal(parentWidget(), text);
        return;
    }
    case Speech::EveryTime: {
        bringIntoView(false, 50);
        // The event is raised on the label here, not on the box, so the label needs the text as
        // its own name.
        label_->setAccessibleName(text);
        QAccessibleEvent alert(label_, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        // A line that only appears is not spoken: the message is said at the field.
        if (QWidget *form = parentWidget())
            announceRefusal(form, text);
        return;
    }
    }
}

void MessageBanner::bringIntoView(bool settleLayout, int yMargin)
{
    // With `settleLayout` the walk goes on past each scroll area, so nested ones are all scrolled,
    // innermost first; without it the nearest one ends the walk.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *scroll = qobject_cast<QScrollArea *>(w);
        if (!scroll)
            continue;
        if (settleLayout) {
            if (scroll->widget() && scroll->widget()->isAncestorOf(this)) {
                // The box has its place once the form's layout has run.
                if (QLayout *layout = scroll->widget()->layout())
                    layout->activate();
                scroll->ensureWidgetVisible(this, 0, yMargin);
            }
            continue;
        }
        scroll->ensureWidgetVisible(this);
        return;
    }
}

QString MessageBanner::message() const
{
    // isHidden() tells only whether the box itself was hidden, so a message counts even while the
    // window around it is not on show yet.
    return isHidden() ? QString() : label_->text();
}

QString MessageBanner::text() const
{
    return label_->text();
}

}  // namespace lorvane
