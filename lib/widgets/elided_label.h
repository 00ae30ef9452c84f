#pragma once

#include "lib/theme/app_text.h"

#include <QWidget>

namespace lorvane {

// A label of at most `maxLines` lines whose last line ends in an ellipsis when
// the text does not fit; QLabel can only elide a single line.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, const TextStyle &style, int maxLines = 1, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    void setStyle(const TextStyle &style);
    void setAlignment(Qt::Alignment alignment);
    int maxLines() const { return maxLines_; }
    // The lines as drawn at the current width (the last one elided if needed).
    QStringList displayedLines() const { return linesFor(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // One line is as tall at every width; saying otherwise makes every layout
    // holding the label shape it again for each width it tries.
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList linesFor(int width) const;
    int lineHeight() const;

    QString text_;
    TextStyle style_;
    int maxLines_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace lorvane
