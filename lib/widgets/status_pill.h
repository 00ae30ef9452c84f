#pragma once

#include "lib/theme/app_text.h"

#include <QColor>
#include <QWidget>

class QPainter;

namespace lorvane {

// A rounded pill with a short text on a tinted background (statuses, roles,
// counts). When no background is given the foreground at 10 % is used. The
// text is drawn in the foreground's hue, darkened on the light page or
// lightened on the dark one as far as it takes to read at 4.5:1.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(const QString &text, const QColor &foreground, QWidget *parent = nullptr);
    StatusPill(const QString &text, const QColor &foreground, const QColor &background,
               QWidget *parent = nullptr);

    QString text() const { return text_; }
    QColor foreground() const { return foreground_; }
    QColor background() const { return background_; }
    // The colour the text is drawn in, in the theme on screen.
    QColor textColor() const;
    void setColors(const QString &text, const QColor &foreground, const QColor &background);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The same pill drawn by a list's painter, where a row is no widget.
    static QSize sizeFor(const QString &text);
    static QColor textColorFor(const QColor &foreground, const QColor &background);
    static void paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &foreground,
                      const QColor &background);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor foreground_;
    QColor background_;
};

}  // namespace lorvane
