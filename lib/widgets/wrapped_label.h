#pragma once

#include <QLabel>
#include <QMargins>
#include <utility>

namespace lorvane {

// A plain text label that wraps, whose height for a width is worked out once
// per text, font, wrap, margins and width. QLabel lays its text out again on
// every ask, and a layout asks each label several times a pass: a list whose
// rows arrive over several turns asks every row's height again after each
// turn, and laying the text out anew each time costs more than making the rows.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(const QString &text = {}, QWidget *parent = nullptr);
    int heightForWidth(int width) const override;

private:
    // A layout asks for a few widths in turn (its own, the least it allows).
    static constexpr int kKeptWidths = 4;
    mutable std::pair<int, int> heights_[kKeptWidths];  // width, height
    mutable int kept_ = 0;
    mutable QString text_;
    mutable QFont font_;
    mutable bool wrapped_ = true;
    mutable QMargins margins_;
};

}  // namespace lorvane
