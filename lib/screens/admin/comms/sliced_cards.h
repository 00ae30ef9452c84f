#pragma once

// Cards added to a shown column a slice at a time (see sliced_fill.h): the
// column is laid out once per slice rather than once per card, and the
// wrapped texts of the cards already there are not measured again each time.

#include <QString>
#include <array>
#include <utility>

class QBoxLayout;
class QColor;
class QWidget;

namespace lorvane::comms {

// Adds `card` to the end of `column` and shows it. Showing a card in a column
// already on screen would lay out the whole column (and every column above
// it) again, for every card of a slice: the column's layout waits instead
// until the slice is over and then places them all at once.
void addShownCard(QBoxLayout *column, QWidget *card);

// Lays out now whatever `column` holds, its last slice included, and the
// pages around it (before reading a scroll range or restoring a position).
void settleCards(QBoxLayout *column);

// Paints `card` as a rounded card of `fill` inside a `border` line
// `borderWidth` wide: two filled shapes, a good deal cheaper to draw than a
// stroked outline, and a list repaints its cards on every slice on screen.
void paintCardFrame(QWidget *card, const QColor &fill, const QColor &border, int borderWidth, qreal radius);

// A label of wrapped text (QLabel, ElidedLabel) that remembers its height at
// the last few widths. Every slice lays the column out again, asking each
// card above it for its height at the column's width (and at the width
// beside the scroll bar): measured afresh, every card's text was shaped
// again per slice. For labels whose text style is set once; a new text
// forgets what was measured.
template <typename Label>
class WrapMemoLabel : public Label {
public:
    using Label::Label;

    int heightForWidth(int width) const override
    {
        const QString text = this->text();
        if (text != memoText_) {
            memoText_ = text;
            memo_.fill({-1, 0});
        }
        for (const auto &[w, h] : memo_) {
            if (w == width)
                return h;
        }
        const int height = Label::heightForWidth(width);
        memo_[next_] = {width, height};
        next_ = (next_ + 1) % memo_.size();
        return height;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        memo_.fill({-1, 0});
        Label::changeEvent(event);
    }

private:
    mutable QString memoText_;
    mutable std::array<std::pair<int, int>, 4> memo_{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    mutable std::size_t next_ = 0;
};

}  // namespace lorvane::comms
