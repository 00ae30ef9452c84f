/*
 * Builds labels, inputs, banners and status buttons from Qt widgets and the app's theme. kindOf()
 * translates a Tone into a message box kind, which supplies the ink, tint, border and banner
 * colours, while styleToneButton() takes its colours from the theme directly. The length limit of
 * a text area and the late size policy of a combo box are carried out by handlers that live no
 * longer than the widget.
 */
#include "lib/screens/shared/people_kit.h"

#include "lib/theme/app_theme.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/accessible_controls.h"

#include <QAccessible>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane::people_kit {

namespace {

// Blends each channel in a straight line: 0 gives `base`, 1 gives `over`. Alpha is not carried
// over, so the result is opaque.
QColor mixed(const QColor &over, const QColor &base, qreal amount)
{
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

MessageBanner::Kind kindOf(Tone tone)
{
    switch (tone) {
    case Tone::Success: return MessageBanner::Kind::Success;
    case Tone::Warning: return MessageBanner::Kind::Warning;
    // Leaves the switch for the final return, so a value outside the three tones also shows as an
    // error.
    case Tone::Error: break;
    }
    return MessageBanner::Kind::Error;
}

}  // namespace

// The banners' tones are the message box's kinds: one set of colours.
QColor toneInk(Tone tone) { return MessageBanner::themeColours(kindOf(tone)).text; }
QColor toneTint(Tone tone) { return MessageBanner::themeColours(kindOf(tone)).ground; }
QColor toneBorder(Tone tone) { return MessageBanner::themeColours(kindOf(tone)).border; }

QColor avatarFill(bool girl)
{
    return AppTheme::color(girl ? ThemeRole::GirlAvatar : ThemeRole::BoyAvatar);
}

QColor avatarInk(bool girl)
{
    return AppTheme::color(girl ? ThemeRole::OnGirlAvatar : ThemeRole::OnBoyAvatar);
}

QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // QLabel's default format guesses whether text is rich, so a name that looks like markup would
    // be rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    style.applyTo(label);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).withWeight(600), parent);
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text.toUpper(), AppText::labelCaps().withRole(ThemeRole::Primary).withSize(11), parent);
    // Assistive tools get the heading in its normal case rather than the capitals shown.
    label->setAccessibleName(text);
    return label;
}

QLineEdit *lineEdit(const QString &accessibleName, int maxLength, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setAccessibleName(accessibleName);
    edit->setMaxLength(maxLength);
    return edit;
}

QPlainTextEdit *textArea(const QString &accessibleName, int maxLength, int lines, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setAccessibleName(accessibleName);
    edit->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(AppText::bodyMd().font).lineSpacing();
    // Three lines at a line spacing of 20 give 3 * 20 + 24 = 84 pixels.
    edit->setFixedHeight(lines * lineHeight + 24);
    // QPlainTextEdit has no length limit of its own: cut what goes beyond it,
    // pasted text included, keeping the cursor where it was.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxLength] {
        const QString text = edit->toPlainText();
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = edit->textCursor();
        // setPlainText() sends the cursor back to the start, so its place is saved first and kept
        // within the cut text: at a limit of 300, a cursor at 310 goes to 300.
        const int position = std::min(cursor.position(), maxLength);
        // This fires textChanged again from inside the handler; the nested call finds the text
        // within the limit and returns, so it does not loop.
        edit->setPlainText(text.left(maxLength));
        cursor = edit->textCursor();
        cursor.setPosition(position);
        edit->setTextCursor(cursor);
    });
    return edit;
}

namespace {

// Sets a combo box's size policy when it is first styled: setting it makes
// the box's list of choices at once, which a screen of many boxes would
// otherwise pay for while it is being built.
class SizePolicyOnPolish : public QObject {
public:
    explicit SizePolicyOnPolish(QComboBox *combo) : QObject(combo) { combo->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            auto *combo = static_cast<QComboBox *>(watched);
            // Works once: the filter takes itself off the box and, as it is still running, deletes
            // itself later. Being a child of the box, it also goes with a box that is never
            // styled.
            combo->removeEventFilter(this);
            combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            deleteLater();
        }
        return false;
    }
};

}  // namespace

QComboBox *comboBox(const QString &accessibleName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setAccessibleName(accessibleName);
    combo->setMinimumContentsLength(6);
    new SizePolicyOnPolish(combo);
    return combo;
}

QWidget *labelled(const QString &captionText, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(caption(captionText, box));
    field->setParent(box);
    column->addWidget(field);
    return box;
}

namespace {

MessageBanner::Look bannerLook(Tone tone)
{
    MessageBanner::Look look;
    look.objectName = tone == Tone::Success ? QStringLiteral("successBanner") : QStringLiteral("errorBanner");
    look.margins = {14, 10, 14, 10};
    look.compact = false;
    look.speech = MessageBanner::Speech::AtField;
    return look;
}

}  // namespace

// The look is built from the parameter because the base class is constructed before tone_ is set.
Banner::Banner(Tone tone, QWidget *parent) : MessageBanner(bannerLook(tone), parent), tone_(tone) {}

void Banner::setText(const QString &text)
{
    setMessage(text, kindOf(tone_));
}

void styleToneButton(QPushButton *button, Tone tone)
{
    AppTheme::follow(button, [button, tone] {
        // Read inside the callback, so the colours come from the theme current when it runs.
        const Theme &t = AppTheme::current();
        QColor fill;
        QColor ink;
        if (tone == Tone::Error) {
            fill = t.scheme.error;
            ink = t.scheme.onError;
        } else if (tone == Tone::Success) {
            fill = t.color(ThemeRole::Success);
            ink = t.color(ThemeRole::OnSuccess);
        } else {
            fill = t.color(ThemeRole::Warning);
            ink = t.color(ThemeRole::OnWarning);
        }
        // Hover moves the fill a tenth of the way to the ink: a channel of 100 under an ink of 200
        // becomes 110. A disabled button drops the tone and mixes onSurface into the card colour,
        // 12% for the fill and 45% for the text.
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; min-height: 40px; }"
                                             "QPushButton:hover { background-color: %3; }"
                                             "QPushButton:disabled { background-color: %4; color: %5; }")
                                  .arg(fill.name(), ink.name(), mixed(ink, fill, 0.10).name(),
                                       mixed(t.scheme.onSurface, t.color(ThemeRole::Card), 0.12).name(),
                                       mixed(t.scheme.onSurface, t.color(ThemeRole::Card), 0.45).name()));
    });
}

}  // namespace lorvane::people_kit
