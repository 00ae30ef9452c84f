#include "lib/widgets/accessible_controls.h"

#include "lib/widgets/accessible_text_field.h"
#include "lib/widgets/labelled_combo_box.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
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
        s.busy = isBusy();
        return s;
    }

    // A button whose work is running keeps the focus but takes no press.
    bool isBusy() const { return button()->property("busy").toBool(); }

    QStringList actionNames() const override
    {
        if (!button()->isEnabled() || isBusy())
            return QAccessibleWidget::actionNames();
        const QStringList own = button()->isCheckable() ? QStringList{toggleAction(), pressAction()}
                                                          : QStringList{pressAction()};
        return own + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (!button()->isEnabled() || isBusy())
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

// A card, a panel or a rule drawn by a plain frame. Qt presents a frame as a
// border, which the desktop's bridge reports as a window frame: a screen
// reader takes it for a window that is not active and stays silent about
// everything inside it. A card reads as a group, named by its own accessible
// name where it has one; a line across the page is a separator.
class ContainerInterface : public QAccessibleWidget {
public:
    explicit ContainerInterface(QFrame *frame) : QAccessibleWidget(frame, QAccessible::Grouping) {}

    QAccessible::Role role() const override
    {
        const QFrame::Shape shape = static_cast<QFrame *>(widget())->frameShape();
        return shape == QFrame::HLine || shape == QFrame::VLine ? QAccessible::Separator : QAccessible::Grouping;
    }
};

// A plain widget, or a stack of pages. The program's main window is a window (Qt presents it as a
// filler); one that has a name (a page's or a section's title) and holds
// others is a group that screen readers announce as the focus moves into it,
// not a filler they pass over. Decided when asked: the name may come before
// the children do, and a page is made before it is placed.
class PlainWidgetInterface : public QAccessibleWidget {
public:
    explicit PlainWidgetInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Client) {}

    QAccessible::Role role() const override
    {
        if (widget()->isWindow() && !widget()->parentWidget())
            return QAccessible::Window;
        return !widget()->accessibleName().isEmpty() &&
                       !widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()
                   ? QAccessible::Grouping
                   : QAccessible::Client;
    }
};

// A figure to read: its name and its value in one, since a screen reader
// says a focused text's name and not always its description.
class FigureInterface : public QAccessibleWidget {
public:
    explicit FigureInterface(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QString value() const
    {
        QString shown = widget()->accessibleDescription();
        if (auto *label = qobject_cast<QLabel *>(widget()); label && shown.isEmpty())
            shown = label->text();
        return shown.trimmed();
    }

    QString text(QAccessible::Text t) const override
    {
        const QString name = widget()->accessibleName().trimmed();
        if (t == QAccessible::Name)
            return name.isEmpty() ? value() : value().isEmpty() ? name : name + QStringLiteral(": ") + value();
        if (t == QAccessible::Description || t == QAccessible::Value)
            return QString();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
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

// A text field taking the focus, until Qt has told the bridge so.
QPointer<QObject> arriving;

// A calendar a screen reader can follow: the day the arrows reach is said in
// words where the user is (the bridge gives only a cell of a table), and the
// week numbers, which read as a row header before every day, are left out.
void speakDates(QCalendarWidget *calendar)
{
    if (calendar->property("lvSpoken").toBool())
        return;
    calendar->setProperty("lvSpoken", true);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, calendar, [calendar] {
        QWidget *focus = QApplication::focusWidget();
        if (focus && calendar->isAncestorOf(focus))
            announce(calendar, QLocale::c().toString(calendar->selectedDate(), QStringLiteral("dddd, d MMMM yyyy")));
    });
}

// What the Tab key stops at:
//  - a scrolling area is a stop of the Tab key in Qt, where screen readers
//    meet it as an unnamed "layered pane". Its controls are the stops (the
//    area scrolls to each as it takes the focus); an area named by its author
//    (a long text read with the arrows) stays one;
//  - a table the user only reads (nothing in it is edited) is one stop: Tab
//    and Shift+Tab leave it, the arrows move from cell to cell. Qt's Tab goes
//    round its cells and never out, which traps a keyboard user in it;
class TabStops : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn &&
            (qobject_cast<QLineEdit *>(watched) || qobject_cast<QPlainTextEdit *>(watched) ||
             qobject_cast<QTextEdit *>(watched))) {
            arriving = watched;
            // Qt tells of the focus once the field has taken it, before this runs.
            QTimer::singleShot(0, watched, [] { arriving.clear(); });
        }
        if (event->type() == QEvent::Polish) {
            if (auto *calendar = qobject_cast<QCalendarWidget *>(watched))
                speakDates(calendar);
            auto *scroll = qobject_cast<QScrollArea *>(watched);
            if (scroll && scroll->accessibleName().isEmpty() && scroll->focusPolicy() != Qt::NoFocus)
                scroll->setFocusPolicy(Qt::NoFocus);
            auto *view = qobject_cast<QAbstractItemView *>(watched);
            if (view && view->editTriggers() == QAbstractItemView::NoEditTriggers)
                view->setTabKeyNavigation(false);
        }
        return false;
    }
};

// What the program tells the desktop's bridge passes through here. A text
// field that has no focus tells of its caret and selection as it is made or
// filled; Orca, handling that after the page opened, takes the field for
// where the focus went and then says nothing as the focus arrives there (a
// sign-in page opened in silence). Only the focused field's caret is news.
// A field taking the focus selects its text before Qt tells the bridge of the
// focus, and Orca reads the selection and then the field with it: its value
// twice. Until Qt has told of the focus, the field's caret is no news either.
QAccessible::UpdateHandler bridgeHandler = nullptr;

void relayToBridge(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::TextCaretMoved || event->type() == QAccessible::TextSelectionChanged) {
        auto *field = qobject_cast<QWidget *>(event->object());
        if (field && (!field->hasFocus() || field == arriving))
            return;
    }
    if (event->type() == QAccessible::Focus && event->object() == arriving)
        arriving.clear();
    if (bridgeHandler) {
        bridgeHandler(event);
        return;
    }
    // Without a handler of its own, Qt hands the event to the platform's bridge.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(relayToBridge);
}

QAccessibleInterface *controlsFactory(const QString &className, QObject *object)
{
    // Asked for "QFrame" only when no class between the widget's own and
    // QFrame has a presentation of its own (labels, scroll areas, lists).
    if (className == QLatin1String("QFrame") && object && object->isWidgetType() &&
        !object->property(kAlert).toBool() && !object->property(kPressable).toBool() &&
        !object->property(kFigure).toBool() && !object->property(kNotice).toBool())
        return new ContainerInterface(static_cast<QFrame *>(object));
    if (object && object->isWidgetType() && object->property(kNotice).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    if (object && object->isWidgetType() && object->property(kFigure).toBool())
        return new FigureInterface(static_cast<QWidget *>(object));
    if (className == QLatin1String("QLineEdit") && object && object->isWidgetType())
        return textFieldInterface(static_cast<QLineEdit *>(object));
    // A stack of pages (Qt's "layered pane", which Orca says before every
    // control inside) is passed over as a plain widget is.
    if ((className == QLatin1String("QWidget") || className == QLatin1String("QStackedWidget")) && object &&
        object->isWidgetType())
        return new PlainWidgetInterface(static_cast<QWidget *>(object));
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
        bridgeHandler = QAccessible::installUpdateHandler(relayToBridge);
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(new TabStops(app));
        return true;
    }();
    Q_UNUSED(installed);
    installLabelledComboBoxes();
}

void presentAs(QWidget *widget, const char *property)
{
    widget->setProperty(property, true);
    if (qstrcmp(property, kFigure) == 0 && widget->focusPolicy() == Qt::NoFocus)
        widget->setFocusPolicy(Qt::TabFocus);
    if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
}

}  // namespace lorvane

namespace lorvane {

namespace {
constexpr char kRequiredProperty[] = "lvRequired";

QString restingDescription(const QWidget *field)
{
    return field->property(kRequiredProperty).toBool() ? QString::fromLatin1(kRequiredText) : QString();
}
}  // namespace

void markRequired(QWidget *field)
{
    field->setProperty(kRequiredProperty, true);
    field->setAccessibleDescription(restingDescription(field));
}

void announceAtField(QWidget *field, const QString &message)
{
    if (!field || !field->isEnabled() || field->focusPolicy() == Qt::NoFocus)
        return;
    field->setAccessibleDescription(message);
    // Changed, the field no longer carries the message (a required one says so again).
    QPointer<QWidget> guard(field);
    auto forget = [guard, message] {
        if (guard && guard->accessibleDescription() == message)
            guard->setAccessibleDescription(restingDescription(guard));
    };
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        QObject::connect(edit, &QLineEdit::textEdited, edit, forget, Qt::SingleShotConnection);
    else if (auto *combo = qobject_cast<QComboBox *>(field))
        QObject::connect(combo, &QComboBox::activated, combo, forget, Qt::SingleShotConnection);
    else if (auto *button = qobject_cast<QAbstractButton *>(field))
        QObject::connect(button, &QAbstractButton::pressed, button, forget, Qt::SingleShotConnection);
    // Focus that arrives again is news to a screen reader; focus already held is not.
    if (field->hasFocus())
        field->clearFocus();
    field->setFocus(Qt::OtherFocusReason);
}

namespace {

constexpr char kAnnouncer[] = "lvAnnouncer";
// How long an announcement stays on the bus: long enough for a screen reader
// to ask what it says, short enough that a later reading of the window does
// not meet it again.
constexpr int kAnnouncementMs = 15000;

bool isEmptyField(const QWidget *widget)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly() && edit->text().trimmed().isEmpty();
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentIndex() < 0 || combo->currentText().trimmed().isEmpty();
    if (auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return !text->isReadOnly() && text->toPlainText().trimmed().isEmpty();
    if (auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly() && text->toPlainText().trimmed().isEmpty();
    return false;
}

bool takesTab(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisible() &&
           !widget->focusProxy();
}

// A field the form refuses empty: marked so (markRequired), or labelled with
// the "*" of a required field.
bool isRequiredField(const QWidget *field)
{
    if (field->property(kRequiredProperty).toBool() || field->accessibleName().trimmed().endsWith(QLatin1Char('*')))
        return true;
    const QWidget *box = field->parentWidget();
    if (!box)
        return false;
    for (const QLabel *label : box->findChildren<QLabel *>()) {
        if (label->buddy() == field && label->text().trimmed().endsWith(QLatin1Char('*')))
            return true;
    }
    return false;
}

// The first required field of `form`, in the order of the Tab key, that the
// user left empty. An optional field left empty is no fault.
QWidget *firstEmptyField(QWidget *form)
{
    for (QWidget *next = form->nextInFocusChain(); next && next != form; next = next->nextInFocusChain()) {
        if (form->isAncestorOf(next) && takesTab(next) && isEmptyField(next) && isRequiredField(next))
            return next;
    }
    return nullptr;
}

}  // namespace

void announce(QWidget *near, const QString &message)
{
    QWidget *window = near ? near->window() : nullptr;
    if (!window || message.isEmpty())
        return;
    auto *notice = window->findChild<QWidget *>(QLatin1String(kAnnouncer), Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new QWidget(window);
        notice->setObjectName(QLatin1String(kAnnouncer));
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setGeometry(0, 0, 1, 1);
        notice->hide();
        presentAs(notice, kNotice);
    }
    // Shown again, the same words are news again.
    notice->hide();
    notice->setAccessibleName(message);
    notice->show();
    const int shown = notice->property("lvShown").toInt() + 1;
    notice->setProperty("lvShown", shown);
    QTimer::singleShot(kAnnouncementMs, notice, [notice, shown] {
        if (notice->property("lvShown").toInt() == shown)
            notice->hide();
    });
}

namespace {

QWidget *announcer(QWidget *near)
{
    QWidget *window = near ? near->window() : nullptr;
    return window ? window->findChild<QWidget *>(QLatin1String(kAnnouncer), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

void announceUnlessSaid(QWidget *near, const QString &message)
{
    if (!near || message.isEmpty())
        return;
    // Words the notice shows from now on have been said by someone else.
    const QWidget *notice = announcer(near);
    const int shownBefore = notice ? notice->property("lvShown").toInt() : 0;
    QPointer<QWidget> guard(near);
    QTimer::singleShot(0, near, [guard, message, shownBefore] {
        if (!guard || !guard->isVisible())
            return;
        const QWidget *focus = QApplication::focusWidget();
        if (focus && focus->accessibleDescription() == message)
            return;
        const QWidget *notice = announcer(guard);
        if (notice && notice->isVisible() && notice->accessibleName() == message &&
            notice->property("lvShown").toInt() > shownBefore)
            return;
        announce(guard, message);
    });
}

void announceRefusal(QWidget *form, const QString &message)
{
    if (!form || message.isEmpty())
        return;
    QPointer<QWidget> guard(form);
    QTimer::singleShot(0, form, [guard, message] {
        if (!guard || !guard->isVisible())
            return;
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->accessibleDescription() == message)
            return;  // said at its field by the form itself
        QWidget *field = firstEmptyField(guard);
        if (!field && focus && focus->window() == guard->window())
            field = focus;
        announceAtField(field, message);
    });
}

}  // namespace lorvane

namespace lorvane {

void letKeyboardReach(QLineEdit *field, QAction *action)
{
    for (QToolButton *button : field->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly)) {
        if (button->defaultAction() == action)
            button->setFocusPolicy(Qt::TabFocus);
    }
}

bool moveFocusWithin(QWidget *within, bool next)
{
    QWidget *focus = QApplication::focusWidget();
    QWidget *from = focus ? focus : within;
    // The focus chain holds every widget of the window once: one round at most.
    for (QWidget *candidate = from;;) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == from)
            return false;
        if (within->isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
            candidate->isVisible() && !candidate->focusProxy()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

void focusFirstControlIfLost(QWidget *within)
{
    QPointer<QWidget> guard(within);
    QTimer::singleShot(0, within, [guard] {
        QWidget *focus = QApplication::focusWidget();
        if (guard && guard->isVisible() && (!focus || !focus->isVisible()))
            focusFirstControl(guard);
    });
}

namespace {

// How far `widget` is from a page's content: 0 for content, 1 for the page's
// frame (its top bar), 2 for the portal's navigation, which sets kPageChrome
// to 2: a page without a control of its own is met at its title bar, not at
// the sidebar the user came from.
int chromeLevel(const QWidget *widget, const QWidget *within)
{
    for (const QWidget *w = widget; w && w != within; w = w->parentWidget()) {
        if (const QVariant level = w->property(kPageChrome); level.isValid() && level.toInt() > 0)
            return level.toInt();
    }
    return 0;
}

}  // namespace

void focusContentFromFrame(QWidget *content)
{
    QPointer<QWidget> guard(content);
    QTimer::singleShot(0, content, [guard] {
        QWidget *focus = QApplication::focusWidget();
        if (!guard || !guard->isVisible() || !focus || guard->isAncestorOf(focus))
            return;
        // The page both are in: the focus is on its frame, not on the portal's
        // navigation or another page.
        QWidget *page = guard->parentWidget();
        while (page && !page->isAncestorOf(focus))
            page = page->parentWidget();
        if (page && chromeLevel(focus, page) == 1)
            focusFirstControl(guard);
    });
}

bool focusFirstControl(QWidget *within)
{
    if (!within || !within->isVisible())
        return false;
    // A control first; else a figure (read, not acted on); else the frame;
    // else the navigation.
    QWidget *figure = nullptr;
    QWidget *frame = nullptr;
    QWidget *navigation = nullptr;
    for (QWidget *next = within->nextInFocusChain(); next && next != within; next = next->nextInFocusChain()) {
        if (!within->isAncestorOf(next))
            continue;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisible() && !next->focusProxy()) {
            if (const int level = chromeLevel(next, within); level > 0) {
                QWidget *&first = level == 1 ? frame : navigation;
                first = first ? first : next;
                continue;
            }
            if (next->property(kFigure).toBool()) {
                figure = figure ? figure : next;
                continue;
            }
            next->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    QWidget *fallback = figure ? figure : frame ? frame : navigation;
    if (fallback)
        fallback->setFocus(Qt::TabFocusReason);
    return fallback != nullptr;
}

}  // namespace lorvane
