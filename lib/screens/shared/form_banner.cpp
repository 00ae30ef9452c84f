#include "lib/screens/shared/form_banner.h"

#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/theme/app_theme.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::accountant {

FormBanner::FormBanner(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("formError"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("formErrorText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnErrorContainer).applyTo(label_);
    layout->addWidget(label_);
    QPointer<FormBanner> self(this);
    AppTheme::follow(this, [self] {
        if (!self)
            return;
        self->setStyleSheet(QStringLiteral("QFrame#formError { background-color: %1; border: 1px solid %2; "
                                           "border-radius: 8px; }")
                                .arg(AppTheme::color(ThemeRole::ErrorContainer).name(QColor::HexArgb),
                                     AppTheme::color(ThemeRole::ErrorBorder).name(QColor::HexArgb)));
    });
    hide();
}

void FormBanner::setMessage(const std::optional<QString> &message)
{
    showBoxMessage(this, label_, message);
}

QString FormBanner::message() const
{
    return boxMessage(this, label_);
}

void showBoxMessage(QWidget *box, QLabel *label, const std::optional<QString> &message)
{
    label->setText(message.value_or(QString()));
    box->setVisible(message.has_value());
    if (!message)
        return;
    for (QWidget *p = box->parentWidget(); p; p = p->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            scroll->ensureWidgetVisible(box);
            break;
        }
    }
    label->setAccessibleName(*message);
    QAccessibleEvent event(label, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    // A line that only appears is not spoken: the message is said at the field.
    if (QWidget *form = box->parentWidget())
        announceRefusal(form, *message);
}

QString boxMessage(const QWidget *box, const QLabel *label)
{
    return box->isVisibleTo(box->parentWidget()) ? label->text() : QString();
}

}  // namespace lorvane::accountant
