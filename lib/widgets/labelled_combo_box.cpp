#include "lib/widgets/labelled_combo_box.h"

#include "lib/widgets/accessible_controls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace lorvane {
namespace {

// The drop-down's chosen value is also its text, read only: screen readers
// say a combo box's value from its text (the bridge carries no other), and
// hear a new choice as that text changing.
class LabelledComboBoxInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelledComboBoxInterface(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
        shown_ = value();
        QObject::connect(combo, &QComboBox::currentTextChanged, combo, [combo](const QString &text) {
            // A closed drop-down changed from the keyboard (Down, Up, a
            // letter): a screen reader meets no event of a list it can speak,
            // so the new value is said where the user is.
            if (combo->hasFocus() && !combo->view()->isVisible() && combo->currentIndex() >= 0)
                announce(combo, text);
            if (!QAccessible::isActive())
                return;
            auto *self = dynamic_cast<LabelledComboBoxInterface *>(QAccessible::queryAccessibleInterface(combo));
            if (!self)
                return;
            const QString before = self->shown_;
            self->shown_ = self->value();
            if (before == self->shown_)
                return;
            QAccessibleTextUpdateEvent event(combo, 0, before, self->shown_);
            QAccessible::updateAccessibility(&event);
        });
    }

    QString value() const { return combo()->currentIndex() < 0 ? QString() : combo()->currentText(); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text: the chosen value, which the user cannot select or edit.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return int(value().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    QComboBox *combo() const { return static_cast<QComboBox *>(object()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return value();
        // The name: the accessible name, else the label's text (its buddy).
        return QAccessibleWidget::text(t);
    }

    // The open list is the drop-down's one child, as in Qt's own presentation.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // The value screen readers last met, for the change they are told of.
    QString shown_;
};

QAccessibleInterface *labelledComboBoxFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType()) {
        auto *combo = static_cast<QComboBox *>(object);
        if (!combo->isEditable())
            return new LabelledComboBoxInterface(combo);
    }
    return nullptr;
}

}  // namespace

void installLabelledComboBoxes()
{
    static const bool installed = [] {
        QAccessible::installFactory(labelledComboBoxFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace lorvane
