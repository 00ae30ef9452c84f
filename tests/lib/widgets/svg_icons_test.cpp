#include "lib/widgets/svg_icons.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace lorvane {
namespace {

// A path with a hole (even-odd) and curves, so antialiased edges and the fill
// rule both show in the pixels.
constexpr char kPath[] = "M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm0 4a6 6 0 110 12 6 6 0 010-12z";

// The icon as a filled path was drawn when all three of its sizes were
// rendered up front into a plain pixmap icon.
QIcon drawnUpFront(const QByteArray &pathData)
{
    QSvgRenderer renderer(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                                     "<path fill='black' fill-rule='evenodd' d='") +
                          pathData + "'/></svg>");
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
    return icon;
}

QImage pixelsOf(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What `icon` paints into a `side` px square on a surface of the given pixel ratio.
QImage painted(const QIcon &icon, int side, qreal ratio, QIcon::Mode mode)
{
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    icon.paint(&p, QRect(0, 0, side, side), Qt::AlignCenter, mode);
    p.end();
    return image;
}

struct Request {
    int side;
    qreal ratio;
    QIcon::Mode mode;
};

// Every size between and beyond the kept ones, on plain and doubled pixel
// ratios, enabled and disabled: asked in either order, each size gives the
// pixels of the icon drawn up front, whichever sizes were drawn before it.
TEST(FilledPathIcon, GivesThePixelsOfTheIconDrawnUpFrontInAnyOrder)
{
    QList<Request> requests;
    for (const int side : {16, 18, 24, 30, 48, 64, 128, 200})
        for (const qreal ratio : {1.0, 2.0})
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected})
                requests.append({side, ratio, mode});
    QList<Request> largestFirst(requests.rbegin(), requests.rend());

    // Icons are kept by their path text: a trailing space makes a second icon
    // of the same drawing that has rendered nothing yet.
    const QByteArray smallFirstPath(kPath);
    const QByteArray largeFirstPath = smallFirstPath + ' ';
    const QIcon expected = drawnUpFront(smallFirstPath);
    for (const auto &[path, order] : {std::pair{smallFirstPath, requests}, std::pair{largeFirstPath, largestFirst}}) {
        const QIcon icon = svg_icons::filledPath(path.constData());
        for (const Request &r : order) {
            const std::string what = std::to_string(r.side) + " px at ratio " + std::to_string(r.ratio) + ", mode " +
                                     std::to_string(int(r.mode)) + (path == largeFirstPath ? ", largest first" : "");
            EXPECT_EQ(icon.actualSize(QSize(r.side, r.side), r.mode), expected.actualSize(QSize(r.side, r.side), r.mode))
                << what;
            EXPECT_EQ(pixelsOf(icon.pixmap(QSize(r.side, r.side), r.ratio, r.mode)),
                      pixelsOf(expected.pixmap(QSize(r.side, r.side), r.ratio, r.mode)))
                << "pixmap of " << what;
            EXPECT_EQ(painted(icon, r.side, r.ratio, r.mode), painted(expected, r.side, r.ratio, r.mode))
                << "painted " << what;
        }
    }
}

// The same path gives the same icon, and it says which sizes it is kept at.
TEST(FilledPathIcon, IsKeptOncePerPathAtItsThreeSizes)
{
    const QIcon first = svg_icons::filledPath(kPath);
    const QIcon again = svg_icons::filledPath(kPath);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(first.availableSizes(), (QList<QSize>{{24, 24}, {48, 48}, {128, 128}}));
}

}  // namespace
}  // namespace lorvane
