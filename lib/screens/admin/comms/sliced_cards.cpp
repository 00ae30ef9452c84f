#include "lib/screens/admin/comms/sliced_cards.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

namespace lorvane::comms {

void addShownCard(QBoxLayout *column, QWidget *card)
{
    QWidget *host = column->parentWidget();
    if (column->isEnabled() && host && host->isVisible()) {
        column->setEnabled(false);
        // Posted before the slice's first card asks for a repaint, so the
        // cards are placed before they are painted. Gone with the column.
        QMetaObject::invokeMethod(column, [column] { settleCards(column); }, Qt::QueuedConnection);
    }
    column->addWidget(card);
    card->show();
}

void settleCards(QBoxLayout *column)
{
    column->setEnabled(true);
    column->activate();
    // The pages holding the column take its new height now too, so that a
    // scroll range read next is the filled list's. Each pass lays out one
    // level more (a level asks its parent in a posted request); a list sits
    // a few levels inside its scroll area.
    for (int level = 0; level < 6; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void paintCardFrame(QWidget *card, const QColor &fill, const QColor &border, int borderWidth, qreal radius)
{
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF outer(card->rect());
    p.setBrush(border);
    p.drawRoundedRect(outer, radius, radius);
    p.setBrush(fill);
    p.drawRoundedRect(outer.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth), radius - borderWidth,
                      radius - borderWidth);
}

}  // namespace lorvane::comms
