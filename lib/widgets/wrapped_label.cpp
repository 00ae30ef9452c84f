#include "lib/widgets/wrapped_label.h"

#include <algorithm>

namespace lorvane {

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const
{
    // A style sheet's padding or a turned-off wrap changes the height as
    // much as the text does.
    if (text() != text_ || font() != font_ || wordWrap() != wrapped_ || contentsMargins() != margins_) {
        text_ = text();
        font_ = font();
        wrapped_ = wordWrap();
        margins_ = contentsMargins();
        kept_ = 0;
    }
    const int filled = std::min(kept_, kKeptWidths);
    for (int i = 0; i < filled; ++i)
        if (heights_[i].first == width)
            return heights_[i].second;
    const int height = QLabel::heightForWidth(width);
    heights_[kept_++ % kKeptWidths] = {width, height};
    return height;
}

}  // namespace lorvane
