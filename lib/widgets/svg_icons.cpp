#include "lib/widgets/svg_icons.h"

#include <QByteArray>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace lorvane::svg_icons {

namespace {

class LineIconEngine final : public QIconEngine {
public:
    explicit LineIconEngine(QByteArray body) : body_(std::move(body)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        QSvgRenderer renderer(QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' "
                                                "fill='none' stroke='black' stroke-width='2' stroke-linecap='round' "
                                                "stroke-linejoin='round'>")
                              + body_ + QByteArrayLiteral("</svg>"));
        renderer.render(painter, rect);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QIconEngine *clone() const override { return new LineIconEngine(body_); }

private:
    QByteArray body_;
};

}  // namespace

QIcon line(const char *body)
{
    return QIcon(new LineIconEngine(QByteArray(body)));
}

QIcon filledPath(const char *pathData)
{
    // Icons are made on the UI thread only; the cache lives as long as the program.
    static QHash<QByteArray, QIcon> cache;
    const QByteArray key(pathData);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                                      "<path fill='black' fill-rule='evenodd' d='")
                           + key + "'/></svg>";
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (const int size : {24, 48, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        p.end();
        icon.addPixmap(pixmap);
    }
    cache.insert(key, icon);
    return icon;
}

}  // namespace lorvane::svg_icons
