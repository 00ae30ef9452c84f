#pragma once

class QAction;
class QLineEdit;
class QString;
class QWidget;

namespace lorvane {

// How the program's controls present themselves to screen readers, installed
// once for the whole program (safe to call again):
//  - a button carries out its action as a click, exactly as the mouse does,
//    after the reader's call returns. Qt's own presentation of a button that
//    can be selected (a filter chip, a status choice, a tile) flips its state
//    without a click, so a screen that listens for clicks would show a choice
//    as made while nothing happened; one of a set where exactly one is chosen
//    reads as a radio button;
//  - an icon that only decorates a text field (a search field's magnifier) is
//    a picture, not a button without a name;
//  - a row or card that opens something when clicked (it sets kPressable)
//    reads as a button named by its texts, and its action clicks it;
//  - a message that appears for the user to notice (a form's error line)
//    reads as an alert named by what it says. A label named "Error" or
//    "<field> error" is such an error line. A floating message bar is a
//    notice, which a screen reader speaks as it appears;
//  - a table that is only read takes one stop of the Tab key: Tab leaves it,
//    the arrows move inside it;
//  - drop-downs keep the name of their field once a value is chosen (see
//    labelled_combo_box.h).
void installAccessibleControls();

// A button with this property set to true presents itself through an
// interface of its own (the avatar's menu button).
inline constexpr char kOwnAccessibleInterface[] = "ownAccessibleInterface";
// A selectable button with this property set to true is one of a set of which
// exactly one is chosen (a filter's chips), kept so by its screen rather than
// by a button group: it reads as a radio button.
inline constexpr char kOneOfSet[] = "oneOfSet";
// A widget that is no button yet opens something when clicked (a row of a
// list, a card) sets this property to true in its constructor, before
// anything else: screen readers then meet it as a button with an action.
inline constexpr char kPressable[] = "pressable";
// A widget with this property set to true (first thing in its constructor)
// is a message shown for the user to notice: it reads as an alert.
inline constexpr char kAlert[] = "alert";

// A widget with this property set to true (first thing in its constructor,
// or through presentAs) is a figure a role exists to read (a dashboard's
// card, a balance): a stop of the Tab key that takes no action, which a screen
// reader reads as its name and its value ("Total Students: 1,200"). The value
// is its accessible description, else a label's text.
inline constexpr char kFigure[] = "figure";

// A widget with this property set (through presentAs, or first thing in its
// constructor) is a notice: a screen reader speaks its name when it is shown
// (a button's work under way, the outcome of an action). Orca speaks an alert
// only when it takes the focus as a window would; a notice it speaks as it
// appears, wherever the focus is.
inline constexpr char kNotice[] = "notice";

// Sets one of the properties above on a widget made elsewhere: the way it was
// presented so far (screen readers may have met it already) is dropped, so the
// next reader that asks meets it as the property says.
void presentAs(QWidget *widget, const char *property);

// Tells a form's user what is wrong where they are: `field` (the first one at
// fault) takes the keyboard focus and carries `message` as its description, so
// a screen reader says the field and the message at once (a message that only
// appears on screen is not spoken). The description goes as soon as the field
// is changed. Nothing happens for a field that cannot take the focus.
void announceAtField(QWidget *field, const QString &message);

// Says `message` once, with its words, where the user is: the focus stays on
// the control that has it (the button just pressed), and a screen reader
// speaks the message as a notice of the window of `near`. For the outcome of
// an action that shows no message bar of its own ("Saved").
void announce(QWidget *near, const QString &message);

// For an outcome shown in a line of its own (a form's "Saved." banner) that
// its form may also say: once the events of the moment are handled, says
// `message` as announce does, unless it has been said by then, at a field
// (announceAtField) or as a notice (announce).
void announceUnlessSaid(QWidget *near, const QString &message);

// For a form that shows a refusal without naming the field at fault: unless
// the refusal has been said at a field by the time the events of the moment
// are handled (announceAtField), it is said at the first required field of
// `form` the user left empty (marked so, or labelled with a "*"), else at
// the control that has the focus, which keeps it.
void announceRefusal(QWidget *form, const QString &message);

// Marks `field` as one its form refuses empty (its label's "*" is not
// spoken as such). Qt puts no "required" state on the accessibility bus, so
// the field's description says "Required", which a screen reader speaks after
// its name and role; a refusal's message replaces it while it stands
// (announceAtField) and "Required" comes back once the field is changed.
void markRequired(QWidget *field);

// What a required field's description says.
inline constexpr char kRequiredText[] = "Required";

// Makes the button that shows `action` in a text field (a password's eye) a
// stop of the Tab key, right after the field, where the keyboard can press it.
void letKeyboardReach(QLineEdit *field, QAction *action);

// A widget with this property set to true (1) is the frame of a page, not its
// content (a portal's top bar with its Back and Notifications buttons); set to
// 2, it is the portal's navigation (a sidebar). A page that opens gives the
// focus to its content first, then to its frame, and last to the navigation.
inline constexpr char kPageChrome[] = "pageChrome";

// Gives the focus to the first control of `within` that the Tab key stops at
// (a page just opened: a screen reader announces the page's title, the name
// of the group the focus enters, with the control): a control of the page's
// content before a figure (kFigure), a figure before the page's frame, the
// frame before the navigation (kPageChrome). False when there is none.
bool focusFirstControl(QWidget *within);

// For a page whose controls come after it opened (a portal that first reads
// the user's privileges or children): once the events of the moment are
// handled, gives the focus to the first control of `within` if nothing shown
// holds it (the page that had it went away), so that a screen reader says
// where the user is instead of nothing at all.
void focusFirstControlIfLost(QWidget *within);

// For a page whose content comes after it opened (read from the store): the
// page opened on its own frame (a top bar's Back) for want of a control, and a
// screen reader said only that. Once the events of the moment are handled,
// the focus moves from that frame to the first control of `content`; a focus
// anywhere else (the user moved on) stays where it is.
void focusContentFromFrame(QWidget *content);

// Moves the focus to the next (or previous) control of `within` that the Tab
// key stops at, going round: for what is modal (a sheet, an overlay), whose
// page behind is out of reach. False when `within` has none.
bool moveFocusWithin(QWidget *within, bool next);

}  // namespace lorvane
