#pragma once

// The readability check every screen's tests run: each text a person can see
// must stand out from what is drawn behind it by the contrast the web's
// accessibility guidelines ask (4.5:1, or 3:1 for large text: 18 px, or bold
// from 14 px).
//
// The text's colour is the one its widget draws with (the palette role, which
// style sheets also set); the colour behind it is read from a picture of the
// window, so that cards, bars, style sheets and painted panels all count.
// Texts inside scroll areas are scrolled into view to be looked at.

#include <QColor>
#include <QList>
#include <QString>

class QWidget;

namespace lorvane::test {

struct UnreadableText {
    QString widget;  // class and object name
    QString text;
    QColor foreground;
    QColor background;
    double ratio = 0;
    double needed = 0;
};

// The contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);

// Whether text of this font counts as large (18 px, or bold from 14 px).
bool isLargeText(const QWidget *widget);

// Every visible, enabled text under `root` (labels, the kit's elided labels and
// status pills, buttons, check boxes, line edits and their hints, drop-downs
// and their open lists) that reads below its
// needed contrast. `root` must be shown; it is scrolled while it is walked.
QList<UnreadableText> unreadableTexts(QWidget *root);

// Fails the running test once for each unreadable text under `root`; `where`
// names the screen in the messages.
void expectReadableText(QWidget *root, const QString &where = QString());

}  // namespace lorvane::test
