/*
 * Builds the title row and the input widgets from which the finance console's sheets are put
 * together. Apart from the header, each function returns one new widget, already configured; those
 * made without a parent have no owner until the caller puts them into a layout or under another
 * widget. keyedChoices starts from choiceBox and then fills it.
 */
#include "lib/screens/admin/finance/sheet_parts.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/template_form_sheet.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "platform/core/error.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace lorvane::finance {

// The heading and button belong to `parent` at once, but the row itself has no owner yet, so the
// caller has to add it to a layout on that same widget.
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
    // `parent` is the context object, so the connection ends with it and onClose is not called
    // once that widget is gone.
    QObject::connect(close, &QToolButton::clicked, parent, [onClose = std::move(onClose)] { onClose(); });
    row->addWidget(close, 0, Qt::AlignTop);
    return row;
}

QComboBox *choiceBox(const QString &objectName, const QString &hint)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    // The width hint follows the eight-character minimum and not the longest item, so a long label
    // does not widen the sheet.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    if (!hint.isEmpty())
        box->setPlaceholderText(hint);
    return box;
}

QComboBox *keyedChoices(const QString &objectName, const QList<std::pair<QString, QString>> &keysAndLabels)
{
    QComboBox *box = choiceBox(objectName, {});
    for (const auto &[key, label] : keysAndLabels)
        box->addItem(label, key);
    // With an empty list there is no item 0, and the box stays without a choice.
    box->setCurrentIndex(0);
    return box;
}

QPlainTextEdit *notesInput(const QString &objectName, const QString &hint, int lines, int maxLength)
{
    auto *notes = new QPlainTextEdit;
    notes->setObjectName(objectName);
    notes->setPlaceholderText(hint);
    notes->setTabChangesFocus(true);
    // The height is fixed from the font in force now: 3 lines at a line spacing of 16 give 3 * 16
    // + 24 = 72 pixels.
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * lines + 24);
    // QPlainTextEdit has no maximum length of its own, unlike QLineEdit, so a helper enforces it.
    finance::limitLength(notes, maxLength);
    return notes;
}

QLineEdit *searchInput(const QString &objectName, const QString &hint, QWidget *parent)
{
    auto *search = new QLineEdit(parent);
    search->setObjectName(objectName);
    search->setPlaceholderText(hint);
    // A hint such as "Search fees…" is announced as "Search fees", without the ellipsis.
    search->setAccessibleName(QString(hint).remove(QStringLiteral("…")));
    search->setMaxLength(finance::kMaxSearchLength);
    search->setClearButtonEnabled(true);
    QPointer<QAction> magnifier = search->addAction(finance::icons::search(), QLineEdit::LeadingPosition);
    AppTheme::follow(search, [magnifier] {
        if (magnifier)
            magnifier->setIcon(QIcon(tintedPixmap(finance::icons::search(), 18,
                                                  AppTheme::color(ThemeRole::OnSurfaceVariant))));
    });
    return search;
}

QLineEdit *textInput(const QString &objectName, const QString &hint, int maxLength)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setMaxLength(maxLength);
    return field;
}

}  // namespace lorvane::finance
