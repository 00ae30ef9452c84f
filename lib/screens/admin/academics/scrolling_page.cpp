/*
 * Builds the scroll area, page and column that a tab puts its content in, nested so that the
 * caller needs only the returned column.
 */
#include "lib/screens/admin/academics/scrolling_page.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::academics {

QVBoxLayout *scrollingColumn(QWidget *tab, int spacing, QScrollArea **area)
{
    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(spacing);
    // The column is already on the page, as Qt asks before setWidget; from here the scroll area
    // owns the page.
    scroll->setWidget(page);
    if (area)
        *area = scroll;
    return column;
}

}  // namespace lorvane::academics
