#include "lib/widgets/accessible_controls.h"

#include "lib/widgets/labelled_combo_box.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>

namespace lorvane {
namespace {

class ButtonInterface : public QAccessibleWidget {
public:
    explicit ButtonInterface(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(object()); }

    // Decided when asked, not when the interface was made: the bridge may ask
    // about a button before its constructor has made it selectable. One of a
    // set where exactly one is chosen reads as a radio button.
    QAccessible::Role role() const override
    {
        if (!button()->isCheckable())
            return QAccessible::Button;
        const QButtonGroup *group = button()->group();
        return button()->autoExclusive() || (group && group->exclusive()) || button()->property(kOneOfSet).toBool()
                   ? QAccessible::RadioButton
                                                                           : QAccessible::CheckBox;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            text = QString(button()->text()).remove(QLatin1Char('&'));
            if (text.isEmpty())
                text = button()->toolTip();
            // A calendar's month arrows carry only an icon.
            if (text.isEmpty() && button()->objectName() == QLatin1String("qt_calendar_prevmonth"))
                text = QStringLiteral("Previous month");
            if (text.isEmpty() && button()->objectName() == QLatin1String("qt_calendar_nextmonth"))
                text = QStringLiteral("Next month");
        }
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        if (auto *push = qobject_cast<QPushButton *>(button()))
            s.defaultButton = push->isDefault();
        return s;
    }

    QStringList actionNames() const override
    {
        if (!button()->isEnabled())
            return QAccessibleWidget::actionNames();
        const QStringList own = button()->isCheckable() ? QStringList{toggleAction(), pressAction()}
                                                          : QStringList{pressAction()};
        return own + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (!button()->isEnabled())
            return;
        if (name == toggleAction() || name == pressAction()) {
            // A click, exactly as the mouse gives it (a selectable button's
            // owner listens for clicks), and later: what it starts (a new
            // page, a closed sheet) must not delete this button while the
            // bridge's call is still being answered.
            button()->animateClick();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// A row or a card that the mouse clicks: its name is its accessible name, else
// what its texts say; its action is a click at its centre, as the mouse gives
// it, delivered once the reader's call has been answered.
class PressableInterface : public QAccessibleWidget {
public:
    explicit PressableInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !text.isEmpty())
            return text;
        QStringList parts;
        for (const QLabel *label : widget()->findChildren<QLabel *>()) {
            const QString shown = label->text().trimmed();
            if (label->isVisibleTo(widget()) && !shown.isEmpty() && label->textFormat() != Qt::RichText)
                parts << shown;
        }
        return parts.join(QStringLiteral(", "));
    }

    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return QAccessibleWidget::actionNames();
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        QPointer<QWidget> target(widget());
        QTimer::singleShot(0, target, [target] {
            if (!target || !target->isEnabled())
                return;
            const QPointF centre = QRectF(target->rect()).center();
            const QPointF global = target->mapToGlobal(centre);
            QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            if (!target)
                return;
            QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(target, &release);
        });
    }
};

// A message for the user to notice, named by what it says: a label's text
// (its accessible name, such as "Error", says only what kind of line it is),
// else the widget's accessible name.
class AlertInterface : public QAccessibleWidget {
public:
    explicit AlertInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (auto *label = qobject_cast<QLabel *>(widget()); label && !label->text().isEmpty())
                return label->text();
        }
        if (t == QAccessible::Description && qobject_cast<QLabel *>(widget()))
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

bool isErrorLine(QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (!label)
        return false;
    const QString name = label->accessibleName();
    return name == QLatin1String("Error") || name.endsWith(QLatin1String(" error"));
}

// An icon placed in a text field for its look alone (the magnifier of a search
// field) is a picture, not a button without a name; an icon that does
// something (a password field's eye) has a text, and stays a button.
bool isDecorativeFieldIcon(QObject *object)
{
    auto *icon = qobject_cast<QToolButton *>(object);
    if (!icon || qstrcmp(object->metaObject()->className(), "QLineEditIconButton") != 0)
        return false;
    const QAction *action = icon->defaultAction();
    return !action || (action->text().isEmpty() && action->toolTip().isEmpty());
}

QAccessibleInterface *controlsFactory(const QString &, QObject *object)
{
    if (isDecorativeFieldIcon(object))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    if (object && object->isWidgetType() && (object->property(kAlert).toBool() || isErrorLine(object)))
        return new AlertInterface(static_cast<QWidget *>(object));
    if (object && object->isWidgetType() && object->property(kPressable).toBool())
        return new PressableInterface(static_cast<QWidget *>(object));
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button || button->property(kOwnAccessibleInterface).toBool())
        return nullptr;
    // Buttons that open a menu keep Qt's presentation, which shows the menu.
    if (auto *push = qobject_cast<QPushButton *>(button); push && push->menu())
        return nullptr;
    if (auto *tool = qobject_cast<QToolButton *>(button); tool && (tool->menu() || tool->popupMode() != QToolButton::DelayedPopup))
        return nullptr;
    return new ButtonInterface(button);
}

}  // namespace

void installAccessibleControls()
{
    static const bool installed = [] {
        QAccessible::installFactory(controlsFactory);
        return true;
    }();
    Q_UNUSED(installed);
    installLabelledComboBoxes();
}

void presentAs(QWidget *widget, const char *property)
{
    widget->setProperty(property, true);
    if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
}

}  // namespace lorvane
