#include "lib/widgets/shell/page_navigator.h"

namespace lorvane {

namespace {

constexpr const char *kTabOpenerName = "lvPortalTabOpener";

// What a portal left behind to be asked for its tabs by label; found by its
// name, as it carries no meta-object of its own.
class TabOpenerHolder : public QObject {
public:
    TabOpenerHolder(PageNavigator::TabOpener opener, QObject *owner) : QObject(owner), opener(std::move(opener))
    {
        setObjectName(QString::fromLatin1(kTabOpenerName));
    }
    PageNavigator::TabOpener opener;
};

QList<TabOpenerHolder *> holdersIn(const QObject *root, Qt::FindChildOptions options)
{
    QList<TabOpenerHolder *> holders;
    for (QObject *child : root->findChildren<QObject *>(QString::fromLatin1(kTabOpenerName), options))
        if (auto *holder = dynamic_cast<TabOpenerHolder *>(child))
            holders.append(holder);
    return holders;
}

// The opener of `page` nearest to it, if it holds one: a portal's own opener
// stands before the frame it keeps inside.
TabOpenerHolder *openerIn(QWidget *page)
{
    TabOpenerHolder *nearest = nullptr;
    int nearestDepth = 0;
    for (TabOpenerHolder *holder : holdersIn(page, Qt::FindChildrenRecursively)) {
        int depth = 0;
        for (const QObject *o = holder->parent(); o && o != page; o = o->parent())
            ++depth;
        if (!nearest || depth < nearestDepth) {
            nearest = holder;
            nearestDepth = depth;
        }
    }
    return nearest;
}

}  // namespace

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

void PageNavigator::setTabOpener(QWidget *owner, TabOpener opener)
{
    if (!owner)
        return;
    for (TabOpenerHolder *old : holdersIn(owner, Qt::FindDirectChildrenOnly))
        delete old;
    if (opener)
        new TabOpenerHolder(std::move(opener), owner);
}

void PageNavigator::openPortalTab(const QWidget *widget, const QString &label)
{
    PageNavigator *navigator = of(widget);
    if (!navigator)
        return;
    // The page that holds `widget`, and the portal beneath it.
    int pageIndex = -1;
    for (const QWidget *w = widget; w && pageIndex < 0; w = w->parentWidget())
        pageIndex = w->parentWidget() == navigator ? navigator->indexOf(const_cast<QWidget *>(w)) : -1;
    for (int i = 0; i < pageIndex; ++i) {
        TabOpenerHolder *holder = openerIn(navigator->widget(i));
        if (!holder)
            continue;
        // Every page over the portal goes, however many were opened on the way:
        // the entry names a place of the portal, not the page underneath.
        navigator->closePagesAbove(i);
        if (holder->opener)
            holder->opener(label);
        return;
    }
    navigator->popPageOf(widget);
}

void PageNavigator::closePagesAbove(int index)
{
    if (index < 0 || index >= count() - 1)
        return;
    while (count() > index + 1) {
        QWidget *top = widget(count() - 1);
        removeWidget(top);
        // Later, so that the page whose button asked for this finishes its handler.
        top->hide();
        top->deleteLater();
    }
    setCurrentIndex(count() - 1);
    emit pagesChanged();
}

}  // namespace lorvane
