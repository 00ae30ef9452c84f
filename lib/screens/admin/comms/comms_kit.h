#pragma once

// Small parts the access and communication screens share: the page frame of a
// live list (a spinner until the first result, then the list), the bordered
// box of rows, the empty box, a sideways row of filter chips and tinted icons.
// They follow the theme.

#include "lib/theme/app_theme.h"
#include "lib/widgets/pressable.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <functional>

class QLabel;
class QLayout;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace lorvane {
class Chip;
class ElidedLabel;
struct TextStyle;
}

namespace lorvane::comms {

// `content` centred in a new widget.
QWidget *centred(QWidget *content, QWidget *parent);

// A label showing `icon` in the colour `color()` gives, again after every
// switch of theme.
QLabel *iconLabel(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent);
// The same painted, in the colour `color()` gives when it is painted: no
// pixmap or theme hook of its own, for an icon on every row of a list.
QWidget *iconMark(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent);
// A label showing `icon` in the theme's outline colour at `opacity` (faded
// empty-state icons).
QLabel *fadedIcon(const QIcon &icon, int size, QWidget *parent, qreal opacity = 0.45);

// A label of one line, cut with an ellipsis when it does not fit. Its height
// does not depend on its width, so a list of rows holding it is laid out from
// their size hints instead of shaping every row's text again each time a row
// is added.
ElidedLabel *oneLineLabel(const QString &text, const TextStyle &style, QWidget *parent);

// A screen's heading ("Audit Log", "Staff Leave Requests").
QLabel *heading(const QString &text, QWidget *parent);

// A column of rows, made all at once or a slice at a time.
class RowList : public QFrame {
    Q_OBJECT
public:
    explicit RowList(QWidget *parent = nullptr, int spacing = 0);
    // Adds `row` below the others.
    void addRow(QWidget *row);
    int rowCount() const { return rows_; }
    // Makes `count` rows with `make(i)` and adds them below the others a
    // slice at a time (see fillInSlices), then calls `done`. A slice's rows
    // come on screen together on the next turn. Another fill, or the list's
    // end, stops the rest.
    void fillRows(int count, std::function<QWidget *(int)> make, std::function<void()> done = {});

signals:
    // Rows of a fill came on screen; the last ones after `done`.
    void rowsShown();

protected:
    // Puts `row` at the end of `layout`; `first` when no row is above it.
    virtual void place(QWidget *row, QLayout *layout, bool first);
    // Whether a line separates the rows.
    virtual bool rowLines() const { return false; }

private:
    void showBatch();

    QLayout *column_;
    QWidget *batch_ = nullptr;
    bool batchSealed_ = false;
    int rows_ = 0;
};

// The themed card holding rows separated by thin lines.
class RowBox : public RowList {
    Q_OBJECT
public:
    explicit RowBox(QWidget *parent = nullptr);

protected:
    void place(QWidget *row, QLayout *layout, bool first) override;
    bool rowLines() const override;
};

// A row that acts as one button (see Pressable) and emits clicked(); it draws
// a ring while it has the focus.
class ClickableRow : public lorvane::PressableRow {
    Q_OBJECT
public:
    explicit ClickableRow(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A bordered card with a faded icon above one line of text.
QFrame *emptyBox(const QIcon &icon, const QString &text, QWidget *parent);

// Selectable chips in a row that scrolls sideways when it is too wide; exactly
// one is chosen. Tapping the chosen chip keeps it.
class ChipRow : public QWidget {
    Q_OBJECT
public:
    explicit ChipRow(QWidget *parent = nullptr);
    // Replaces the labels; `chosen` is the index of the chosen chip.
    void setChips(const QStringList &labels, int chosen);
    QList<Chip *> chips() const { return chips_; }

signals:
    void chosen(int index);

private:
    QScrollArea *scroll_;
    QWidget *strip_;
    QList<Chip *> chips_;
};

// A page that shows a spinner until the first result of its live list, then
// a scrolling column whose content is rebuilt for every result. Rebuilding
// keeps the scroll position.
class LiveListPage : public QWidget {
    Q_OBJECT
public:
    explicit LiveListPage(QWidget *parent = nullptr, int margin = 16);
    bool isLoaded() const;
    // Shows the column (after the first result).
    void setLoaded();
    // A fresh, empty column to fill; the old one leaves the page at once and
    // is deleted on the next turn. Call showColumn() or fillRows() once it is
    // filled.
    QVBoxLayout *resetColumn();
    // Shows the filled column at once (not when its layout gets round to it),
    // at the scroll position the old one had.
    void showColumn();
    // Shows the column (see showColumn), then fills `list`, a part of it, a
    // slice at a time once the old column is gone (see RowList::fillRows).
    // The old column's scroll position comes back as soon as the rows make
    // room for it.
    void fillRows(RowList *list, int count, std::function<QWidget *(int)> make, std::function<void()> done = {});
    QWidget *column() const { return column_; }
    QScrollArea *scrollArea() const { return scroll_; }

private:
    void restoreScroll();
    // Deletes the widgets of replaced columns a slice at a time, then starts
    // the rows that waited for it.
    void reap();

    QStackedWidget *pages_;
    QScrollArea *scroll_;
    QWidget *holder_;
    QWidget *column_ = nullptr;
    int margin_;
    int scrolled_ = 0;
    // The position to come back to is further down than the rows made so far.
    bool restoring_ = false;
    // The widgets of replaced columns still to delete, each before its parent.
    QList<QPointer<QWidget>> doomed_;
    QObject *reaper_;
    QTimer *reapTimer_;
    // The rows of the shown column, waiting for the replaced ones to go.
    std::function<void()> pendingRows_;
};

}  // namespace lorvane::comms
