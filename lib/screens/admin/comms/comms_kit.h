#pragma once

// Small parts the access and communication screens share: the page frame of a
// live list (a spinner until the first result, then the list), the bordered
// box of rows, the empty box, a sideways row of filter chips and tinted icons.
// They follow the theme.

#include "lib/theme/app_theme.h"

#include <QFrame>
#include <QIcon>
#include <QStringList>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lorvane {
class Chip;
}

namespace lorvane::comms {

// `content` centred in a new widget.
QWidget *centred(QWidget *content, QWidget *parent);

// A label showing `icon` in the colour `color()` gives, again after every
// switch of theme.
QLabel *iconLabel(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent);
// The same in the theme's outline colour at `opacity` (faded empty-state icons).
QLabel *fadedIcon(const QIcon &icon, int size, QWidget *parent, qreal opacity = 0.45);

// A screen's heading ("Audit Log", "Staff Leave Requests").
QLabel *heading(const QString &text, QWidget *parent);

// The themed card holding rows separated by thin lines.
class RowBox : public QFrame {
    Q_OBJECT
public:
    explicit RowBox(QWidget *parent = nullptr);
    // Adds `row` below the others, with a line above it unless it is the first.
    void addRow(QWidget *row);
    int rowCount() const { return rows_; }

private:
    QVBoxLayout *column_;
    int rows_ = 0;
};

// A row that acts as one button: a click, Space or Enter emits clicked().
class ClickableRow : public QWidget {
    Q_OBJECT
public:
    explicit ClickableRow(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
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
    // A fresh, empty column to fill; the old one is deleted. Call showColumn()
    // once it is filled.
    QVBoxLayout *resetColumn();
    // Shows the filled column at once (not when its layout gets round to it),
    // at the scroll position the old one had.
    void showColumn();
    QWidget *column() const { return column_; }
    QScrollArea *scrollArea() const { return scroll_; }

private:
    QStackedWidget *pages_;
    QScrollArea *scroll_;
    QWidget *holder_;
    QWidget *column_ = nullptr;
    int margin_;
    int scrolled_ = 0;
};

}  // namespace lorvane::comms
