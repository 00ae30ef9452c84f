#pragma once

// Small parts the academics console's tabs share: icons, a busy button, a
// progress indicator, cards, text and tinted tags. They follow the theme.

#include "lib/theme/app_text.h"
#include "lib/widgets/busy_button.h"
#include "lib/widgets/clear_layout.h"
#include "platform/cloud/value.h"

#include <QFrame>
#include <QIcon>
#include <QPushButton>

class QLabel;
class QLayout;
class QTimer;

namespace lorvane::academics {

namespace icons {
QIcon add();
QIcon refresh();
QIcon edit();
QIcon remove();
QIcon pdf();
QIcon table();
QIcon save();
QIcon forward();
QIcon back();
QIcon generate();
QIcon calendar();
QIcon book();
QIcon grade();
QIcon minus();
QIcon people();
QIcon list();
QIcon chevronLeft();
QIcon chevronRight();
QIcon filter();
QIcon chart();
QIcon expand();
QIcon collapse();
}  // namespace icons


// A button with an icon tinted to its text colour; while busy a small progress
// arc turns in place of its icon (or of its label when it has no icon). It is
// the shared busy button otherwise: the one pressed by keyboard keeps the focus
// and refuses presses, and a screen reader hears that it is working.
class IconBusyButton : public lorvane::BusyButton {
    Q_OBJECT
public:
    // variant: "" (filled), "text", "outlined" or "tonal" as the theme knows them.
    IconBusyButton(const QString &label, const QIcon &icon, const QString &variant = {}, QWidget *parent = nullptr);
    // Tints an outlined button's label, icon and border in `accent` (made
    // readable on the page in either theme) instead of the primary colour.
    void setAccent(const QColor &accent);
    // Replaces the icon, tinted like the first.
    void setSourceIcon(const QIcon &icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retint();
    QIcon source_;
    QColor accent_;
};

// `color`, darkened (light theme) or lightened (dark theme) until text in it
// reads on `background` at 4.5:1 or better.
QColor readableOn(const QColor &color, const QColor &background);

// A themed card (rounded, bordered) with a vertical layout of the given margins.
QFrame *card(QWidget *parent, int margin = 16, int spacing = 8);

// A plain-text label in a style (stored text is never read as rich text).
QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false);

// A one-line plain-text label that takes the width it is given and clips what
// does not fit (the whole text is its tooltip). Unlike a wrapping label it
// never measures its text again for each width tried, which keeps long lists
// of cards quick to lay out.
QLabel *lineLabel(const QString &text, const TextStyle &style, QWidget *parent);

// A small tinted tag: the text in `color` on the same colour at low opacity.
// In the dark theme the text is lightened so that it stays readable.
QLabel *tag(const QString &text, const QColor &color, QWidget *parent);

// Sets a label's text colour to `color`, made readable on the theme's
// `background` role, again whenever the theme changes.
void inkLabel(QLabel *label, const QColor &color, ThemeRole background = ThemeRole::Card);

// `over` laid on `base` at `opacity` (0..1), as one opaque colour.
QColor blended(const QColor &base, const QColor &over, double opacity);

// The card the console's tabs show when there is nothing to list: a large faded
// icon over a grey message, with room above and below. It has no action.
QFrame *emptyState(const QIcon &icon, const QString &message, QWidget *parent);

// A figure card: the label in capitals, the value in `color` (made readable)
// and, when given, a caption under it.
QFrame *kpiCard(const QString &label, const QString &value, const QColor &color, QWidget *parent,
                const QString &caption = {});

// A stored value as text, the way a record's loose fields are shown: text as it
// is, numbers as written (72 -> "72", 72.5 -> "72.5"), booleans as "true" or
// "false"; anything else gives an empty text.
QString valueText(const cloud::Value &value);

using lorvane::clearLayout;

}  // namespace lorvane::academics
