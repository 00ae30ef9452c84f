#include "lib/widgets/shell/page_navigator.h"

namespace lorvane {

PageNavigator::PageNavigator(QWidget *parent) : QStackedWidget(parent) {}

PageNavigator *PageNavigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<PageNavigator *>(w))
            return navigator;
    }
    return nullptr;
}

void PageNavigator::push(QWidget *page)
{
    if (!page)
        return;
    addWidget(page);
    setCurrentWidget(page);
    emit pagesChanged();
}

bool PageNavigator::maybePop()
{
    if (!canPop())
        return false;
    QWidget *top = widget(count() - 1);
    removeWidget(top);
    setCurrentIndex(count() - 1);
    // Later, so that the page whose button asked for this finishes its handler.
    top->hide();
    top->deleteLater();
    emit pagesChanged();
    return true;
}

bool PageNavigator::popPageOf(const QWidget *inPage)
{
    if (!canPop() || !inPage)
        return false;
    const QWidget *top = widget(count() - 1);
    for (const QWidget *w = inPage; w; w = w->parentWidget()) {
        if (w == top)
            return maybePop();
        if (w == this)
            return false;
    }
    return false;
}

bool PageNavigator::closePageOf(const QWidget *widget)
{
    PageNavigator *navigator = of(widget);
    return navigator && navigator->popPageOf(widget);
}

}  // namespace lorvane
