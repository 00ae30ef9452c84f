/*
 * Builds the common frame of a screen: a top bar that stays in place above a scroll area.
 */
#include "lib/widgets/shell/scrolling_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

QVBoxLayout *scrollingPage(QWidget *screen, QWidget *topBar, const QMargins &margins, int spacing)
{
    auto *outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(topBar);
    auto *scroll = new QScrollArea(screen);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent because setWidget hands it to the scroll area, which owns it from then
    // on.
    auto *body = new QWidget;
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return column;
}

}  // namespace lorvane
