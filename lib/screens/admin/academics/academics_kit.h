#pragma once

// Small parts the academics console's tabs share: icons, a busy button, a
// progress indicator, cards, text and tinted tags. They follow the theme.

#include "lib/theme/app_text.h"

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
}  // namespace icons

// A turning arc that shows work in progress; it turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 32, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    int angle_ = 0;
    QTimer *timer_;
};

// A button with an icon tinted to its text colour; while busy it is disabled and
// a small progress arc turns in place of its icon (or of its label when it has
// no icon). Its accessible name stays its label.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    // variant: "" (filled), "text", "outlined" or "tonal" as the theme knows them.
    BusyButton(const QString &label, const QIcon &icon, const QString &variant = {}, QWidget *parent = nullptr);
    void setBusy(bool busy);
    // Tints an outlined button's label, icon and border in `accent` (made
    // readable on the page in either theme) instead of the primary colour.
    void setAccent(const QColor &accent);
    bool isBusy() const { return busy_; }
    void setLabel(const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retint();
    QIcon source_;
    QColor accent_;
    QString label_;
    bool busy_ = false;
    int angle_ = 0;
    QTimer *timer_;
};

// `color`, darkened (light theme) or lightened (dark theme) until text in it
// reads on `background` at 4.5:1 or better.
QColor readableOn(const QColor &color, const QColor &background);

// A themed card (rounded, bordered) with a vertical layout of the given margins.
QFrame *card(QWidget *parent, int margin = 16, int spacing = 8);

// A plain-text label in a style (stored text is never read as rich text).
QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap = false);

// A small tinted tag: the text in `color` on the same colour at low opacity.
// In the dark theme the text is lightened so that it stays readable.
QLabel *tag(const QString &text, const QColor &color, QWidget *parent);

// Removes and deletes every item of a layout, nested layouts included.
void clearLayout(QLayout *layout);

}  // namespace lorvane::academics
