/*
 * Supplies small building blocks for forms: tone colours, labels, inputs, a banner, button styling
 * and a spinner. The tone functions mix their colours from the theme in force at the call, so the
 * banner and the tone buttons call for them again from an AppTheme::follow callback. The input
 * builders return widgets owned by the given parent. The banner compares new text with what it
 * already shows before it alerts screen readers, so the order of steps in setText matters.
 */
#include "lib/screens/shared/students_kit.h"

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

namespace lorvane::students_kit {

namespace {

bool dark() { return AppTheme::current().isDark(); }

QColor mixed(const QColor &over, const QColor &base, qreal amount)
{
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * amount),
                            float(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            float(base.blueF() + (over.blueF() - base.blueF()) * amount));
}

}  // namespace

QColor toneInk(Tone tone)
{
    // Error leaves the switch for the return below, which also serves as the fallback. With no
    // default label, compilers can warn when a new tone is not handled.
    switch (tone) {
    case Tone::Success: return AppTheme::color(ThemeRole::Success);
    case Tone::Warning: return AppTheme::color(ThemeRole::Warning);
    case Tone::Error: break;
    }
    return AppTheme::color(ThemeRole::OnErrorContainer);
}

QColor toneTint(Tone tone)
{
    const QColor card = AppTheme::color(ThemeRole::Card);
    switch (tone) {
    // The dark theme takes a larger share of the colour, 16% against 10% here and 12% for a
    // warning.
    case Tone::Success: return mixed(AppColors::green(), card, dark() ? 0.16 : 0.10);
    case Tone::Warning: return mixed(AppColors::amber(), card, dark() ? 0.16 : 0.12);
    case Tone::Error: break;
    }
    return AppTheme::color(ThemeRole::ErrorContainer);
}

QColor toneBorder(Tone tone)
{
    const QColor card = AppTheme::color(ThemeRole::Card);
    switch (tone) {
    case Tone::Success: return mixed(AppColors::green(), card, 0.45);
    case Tone::Warning: return mixed(AppColors::amber(), card, 0.45);
    case Tone::Error: break;
    }
    return AppTheme::color(ThemeRole::ErrorBorder);
}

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
    // Plain text is set as the format first, so names or messages that contain markup are shown
    // literally.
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
    // Tab moves on to the next field instead of typing a tab character.
    edit->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(AppText::bodyMd().font).lineSpacing();
    // Room for `lines` lines plus 24 pixels for the surroundings: 3 lines at a spacing of 20 give
    // 84.
    edit->setFixedHeight(lines * lineHeight + 24);
    // QPlainTextEdit has no length limit of its own: cut what goes beyond it,
    // pasted text included, keeping the cursor where it was.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, maxLength] {
        // The setPlainText call below fires textChanged again; that inner run finds the text
        // within the limit and returns, so the recursion ends there.
        const QString text = edit->toPlainText();
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = edit->textCursor();
        // Limited to the new length, as a position past the end would not be valid: 120 with a
        // limit of 100 becomes 100.
        const int position = std::min(cursor.position(), maxLength);
        // The cut is made at the end of the text, so a paste in the middle pushes out the tail.
        // Replacing the whole text also clears the undo history.
        edit->setPlainText(text.left(maxLength));
        // Fetched again because setPlainText moves the cursor to the start.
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
    // The combo box is the parent, so the filter is freed with it even if the box is never styled.
    explicit SizePolicyOnPolish(QComboBox *combo) : QObject(combo) { combo->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            auto *combo = static_cast<QComboBox *>(watched);
            // Removed at once so that the policy is set a single time. deleteLater is used because
            // the object is still running its own method.
            combo->removeEventFilter(this);
            combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            deleteLater();
        }
        // Lets the event go on to the combo box, which still has to be styled.
        return false;
    }
};

}  // namespace

QComboBox *comboBox(const QString &accessibleName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setAccessibleName(accessibleName);
    // Together with the size policy set later, this bases the width on six characters rather than
    // on the longest entry.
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
    // The box takes over the field, whatever parent it had, and destroys it along with itself.
    field->setParent(box);
    column->addWidget(field);
    return box;
}

Banner::Banner(Tone tone, QWidget *parent) : QFrame(parent), tone_(tone)
{
    // A warning banner also gets the name errorBanner. The name must be set before restyle runs,
    // which builds its selector from it.
    setObjectName(tone == Tone::Success ? QStringLiteral("successBanner") : QStringLiteral("errorBanner"));
    auto *row = new QVBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label_);
    AppTheme::follow(this, [this] { restyle(); });
    hide();
}

void Banner::setText(const QString &text)
{
    // Forms set their banner again on every redraw: only a message that was
    // not already on show is news.
    const bool news = !text.isEmpty() && (isHidden() || text != label_->text());
    // Replaced only after `news` has been worked out, since that compares with the old text.
    label_->setText(text);
    setAccessibleName(text);
    setVisible(!text.isEmpty());
    if (!news)
        return;
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    // An alert that only appears is not spoken: an outcome is said where the
    // user is, a refusal at the field at fault (unless the form said either
    // itself).
    if (tone_ == Tone::Success)
        announceUnlessSaid(this, text);
    else
        announceRefusal(parentWidget(), text);
}

QString Banner::text() const { return label_->text(); }

void Banner::restyle()
{
    // Naming the object confines the frame to the banner: QLabel is a QFrame too, so a bare QFrame
    // selector would draw a second border round the text.
    setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 8px; }")
                      .arg(objectName(), toneTint(tone_).name(), toneBorder(tone_).name()));
    AppText::bodyMd(toneInk(tone_)).withWeight(500).applyTo(label_);
}

void styleToneButton(QPushButton *button, Tone tone)
{
    AppTheme::follow(button, [button, tone] {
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
        // Hovering mixes 10% of the ink into the fill. A disabled button drops its tone for two
        // mixes of the surface ink into the card, 12% behind and 45% for the text.
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; min-height: 40px; }"
                                             "QPushButton:hover { background-color: %3; }"
                                             "QPushButton:disabled { background-color: %4; color: %5; }")
                                  .arg(fill.name(), ink.name(), mixed(ink, fill, 0.10).name(),
                                       mixed(t.scheme.onSurface, t.color(ThemeRole::Card), 0.12).name(),
                                       mixed(t.scheme.onSurface, t.color(ThemeRole::Card), 0.45).name()));
    });
}

Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), timer_(new QTimer(this))
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Loading"));
    // 12 degrees every 16 milliseconds make a full turn in 30 steps, about half a second.
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the width but at least 2 pixels: 4 for a size of 40. The rectangle is then drawn
    // in by that much, so the stroke is not clipped at the edges.
    const qreal pen = std::max(2.0, width() / 10.0);
    p.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, with positive angles counterclockwise; the minus
    // sign makes the ring turn clockwise. The arc spans 270 degrees, leaving a quarter open.
    p.drawArc(QRectF(rect()).adjusted(pen, pen, -pen, -pen), -angle_ * 16, 270 * 16);
}

// The timer runs between being shown and being hidden, so a hidden spinner causes no wake-ups or
// repaints.
void Spinner::showEvent(QShowEvent *) { timer_->start(); }
void Spinner::hideEvent(QHideEvent *) { timer_->stop(); }

}  // namespace lorvane::students_kit
