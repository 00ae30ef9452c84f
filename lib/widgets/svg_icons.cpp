#include "lib/widgets/svg_icons.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <array>
#include <iterator>
#include <memory>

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

constexpr int kFilledSizes[] = {24, 48, 128};

// A filled path kept at 24, 48 and 128 px, each size rendered the first time
// something is drawn from it: a figure card shows its icon at 18 px, and the
// three sizes of an icon took 0.3 to 1 ms to render on its first use, in the
// turn that showed the first dashboard's cards. The pixmaps, and what is made
// of them for a size, mode or state, are those of an icon holding all three
// from the start: a request is answered by the plain pixmap icon inside, once
// it holds the size that the full set would answer from.
class FilledPathEngine final : public QIconEngine {
public:
    // Shared by every copy of the icon, so a size is rendered once.
    struct Drawing {
        explicit Drawing(const QByteArray &pathData) : pathData(pathData) {}
        QByteArray pathData;
        QIcon pixmaps;
        std::array<bool, std::size(kFilledSizes)> rendered{};
    };

    explicit FilledPathEngine(std::shared_ptr<Drawing> drawing) : drawing_(std::move(drawing)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        render(rect.size() * ratio);
        drawing_->pixmaps.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        render(size);
        return drawing_->pixmaps.pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = kFilledSizes[keptIndexFor(size)];
        QSize actual(side, side);
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off)
            for (const int side : kFilledSizes)
                sizes.append(QSize(side, side));
        return sizes;
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("lorvane-filled-path"); }
    QIconEngine *clone() const override { return new FilledPathEngine(drawing_); }

private:
    // The kept size a pixmap icon holding all of them draws `size` from: the
    // smallest at least as large, else the largest.
    static std::size_t keptIndexFor(const QSize &size)
    {
        const qint64 area = qint64(size.width()) * size.height();
        for (std::size_t i = 0; i < std::size(kFilledSizes); ++i)
            if (qint64(kFilledSizes[i]) * kFilledSizes[i] >= area)
                return i;
        return std::size(kFilledSizes) - 1;
    }

    void render(const QSize &size)
    {
        const std::size_t at = keptIndexFor(size);
        if (drawing_->rendered[at])
            return;
        drawing_->rendered[at] = true;
        const int side = kFilledSizes[at];
        QSvgRenderer renderer(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                                         "<path fill='black' fill-rule='evenodd' d='")
                              + drawing_->pathData + "'/></svg>");
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        p.end();
        drawing_->pixmaps.addPixmap(pixmap);
    }

    std::shared_ptr<Drawing> drawing_;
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
    const QIcon icon(new FilledPathEngine(std::make_shared<FilledPathEngine::Drawing>(key)));
    cache.insert(key, icon);
    return icon;
}

}  // namespace lorvane::svg_icons
