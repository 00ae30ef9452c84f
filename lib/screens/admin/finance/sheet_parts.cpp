#include "lib/screens/admin/finance/sheet_parts.h"

#include "lib/theme/app_text.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "platform/core/error.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace lorvane::finance {

QHBoxLayout *sheetHeader(const QString &title, QWidget *parent, std::function<void()> onClose)
{
    auto *row = new QHBoxLayout;
    auto *heading = new QLabel(title, parent);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(heading);
    row->addWidget(heading, 1);
    auto *close = new QToolButton(parent);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    QPointer<QToolButton> guard(close);
    AppTheme::follow(close, [guard] {
        if (guard)
            guard->setIcon(QIcon(tintedPixmap(ShellIcons::close(), 22, AppTheme::color(ThemeRole::OnSurfaceVariant))));
    });
    QObject::connect(close, &QToolButton::clicked, parent, [onClose = std::move(onClose)] { onClose(); });
    row->addWidget(close, 0, Qt::AlignTop);
    return row;
}

QComboBox *choiceBox(const QString &objectName, const QString &hint)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    if (!hint.isEmpty())
        box->setPlaceholderText(hint);
    return box;
}

QLineEdit *textInput(const QString &objectName, const QString &hint, int maxLength)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setMaxLength(maxLength);
    return field;
}

QString failureText(const std::exception &failure)
{
    if (const auto *error = dynamic_cast<const Error *>(&failure))
        return error->message();
    return QString::fromUtf8(failure.what());
}

}  // namespace lorvane::finance
