#include "lib/widgets/accessible_text_field.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>

namespace lorvane {
namespace {

// A one-line text field, presented as Qt presents it but for what a screen
// reader makes of two of Qt's answers:
//  - the text's attributes: Qt gives each character a run of its own that
//    ends where it starts, from which Orca reads a field one character short
//    ("25" for 250, "RCP-000" for RCP-0001). The field's text is one run;
//  - the placeholder: Qt gives it as the field's description, which a screen
//    reader speaks after the field's name as if it were the value: "Contact
//    Email text. office@greenvalley.edu.gh." for an empty field, "250. 0.00"
//    for a full one. It is a sample of what to type, never said as what the
//    field holds; it names a field that has no other name (a search box).
class LineEditInterface : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit LineEditInterface(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit *edit() const { return static_cast<QLineEdit *>(object()); }
    bool readable() const { return edit()->echoMode() == QLineEdit::Normal; }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        QString str;
        if (t == QAccessible::Value) {
            if (readable())
                str = edit()->text();
            else if (edit()->echoMode() != QLineEdit::NoEcho)
                str = QString(edit()->text().size(), QChar(edit()->style()->styleHint(
                                                          QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit())));
        }
        if (str.isEmpty())
            str = QAccessibleWidget::text(t);
        if (str.isEmpty() && t == QAccessible::Name)
            str = edit()->placeholderText();
        return str;
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t == QAccessible::Value && !edit()->isReadOnly())
            edit()->setText(text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (edit()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.selectableText = true;
        if (edit()->echoMode() != QLineEdit::Normal)
            s.passwordEdit = true;
        return s;
    }

    // The text.
    QString text(int start, int end) const override
    {
        return readable() && start <= end ? edit()->text().mid(start, end - start) : QString();
    }
    int characterCount() const override { return int(edit()->text().size()); }
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (!readable())
            return none(start, end);
        return QAccessibleTextInterface::textBeforeOffset(offset == -2 ? cursorPosition() : offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (!readable())
            return none(start, end);
        return QAccessibleTextInterface::textAtOffset(offset == -2 ? cursorPosition() : offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        if (!readable())
            return none(start, end);
        return QAccessibleTextInterface::textAfterOffset(offset == -2 ? cursorPosition() : offset, type, start, end);
    }

    // The caret and the selection.
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        if (index != 0 || !edit()->hasSelectedText())
            return;
        *start = edit()->selectionStart();
        *end = *start + int(edit()->selectedText().size());
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0)
            edit()->deselect();
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            edit()->setSelection(start, end - start);
    }
    void scrollToSubstring(int start, int end) override
    {
        edit()->setCursorPosition(end);
        edit()->setCursorPosition(start);
    }

    // Where the characters are, measured from the caret the field draws.
    QRect characterRect(int offset) const override
    {
        const QString shown = edit()->displayText();
        if (offset < 0 || offset >= shown.size())
            return {};
        const QFontMetrics metrics(edit()->font());
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = caret.x() + metrics.horizontalAdvance(shown.left(offset)) -
                      metrics.horizontalAdvance(shown.left(edit()->cursorPosition()));
        const QRect local(x, caret.y(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }

    // Changes a screen reader or a driver makes.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        if (edit()->isReadOnly() || start < 0 || start > end)
            return;
        QString now = edit()->text();
        now.replace(start, end - start, text);
        edit()->setText(now);
    }

private:
    static QString none(int *start, int *end)
    {
        *start = *end = -1;
        return {};
    }
};

}  // namespace

QAccessibleInterface *textFieldInterface(QLineEdit *field)
{
    return new LineEditInterface(field);
}

}  // namespace lorvane
