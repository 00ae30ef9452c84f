/*
 * An application-wide event filter keeps the mouse wheel from altering a combo box or spin box
 * that merely lies under the pointer. On Polish it lowers the field's focus policy, and on Wheel
 * it holds the event back from an unfocused field inside a scroll area.
 */
#include "lib/widgets/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace lorvane {

namespace {

bool isWheelSensitiveField(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

bool insideScrollingPage(const QWidget *widget)
{
    // The walk ends at the enclosing window, so a dialog opened from a scrolling page does not
    // count as inside it.
    for (const QWidget *up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(up))
            return true;
    }
    return false;
}

class WheelGuardFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            // Qt's default lets the wheel give these fields the focus, which
            // would let the next turn of the wheel change them.
            if (isWheelSensitiveField(watched)) {
                auto *field = static_cast<QWidget *>(watched);
                // A stricter policy, such as NoFocus, is kept.
                if (field->focusPolicy() == Qt::WheelFocus)
                    field->setFocusPolicy(Qt::StrongFocus);
            }
            return false;
        case QEvent::Wheel: {
            if (!isWheelSensitiveField(watched))
                return false;
            auto *field = static_cast<QWidget *>(watched);
            if (field->hasFocus() || !insideScrollingPage(field))
                return false;
            // Left unaccepted, the wheel travels on to the page that scrolls.
            event->ignore();
            return true;
        }
        default:
            return false;
        }
    }
};

}  // namespace

void installWheelGuard()
{
    // The initialiser runs once, so a second call adds no second filter. A call made before the
    // application exists uses it up too.
    static const bool installed = [] {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return false;
        app->installEventFilter(new WheelGuardFilter(app));
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace lorvane
