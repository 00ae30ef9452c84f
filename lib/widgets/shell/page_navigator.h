#pragma once

#include <QStackedWidget>
#include <functional>

namespace lorvane {

// The stack of pages of one window: the router's screen at the bottom and the
// pages pushed over it (settings, profile, notifications, ...). Only the top
// page is shown; the ones below keep their state underneath.
class PageNavigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageNavigator(QWidget *parent = nullptr);

    // The navigator that holds `widget` (its nearest ancestor navigator), or
    // nullptr when it is not inside one.
    static PageNavigator *of(const QWidget *widget);

    // Shows `page` over the current one; the navigator takes ownership.
    void push(QWidget *page);
    // Whether there is a page to return to (the first page stays).
    bool canPop() const { return count() > 1; }
    // Closes the top page if there is one to return to; returns whether it did.
    bool maybePop();
    // Closes the page that holds `widget`, only while it is the top page and
    // there is one to return to. A screen may close itself this way beside the
    // top bar's own back arrow: one press still closes one page.
    bool popPageOf(const QWidget *widget);
    // Closes the page of `widget` through the navigator that holds it.
    static bool closePageOf(const QWidget *widget);

    // Opens a portal's tab by its label ("Home", "Students", ...); false when
    // the portal has no such tab.
    using TabOpener = std::function<bool(const QString &label)>;
    // Lets a portal (or its frame) be asked for its tabs by label while
    // `owner` lives.
    static void setTabOpener(QWidget *owner, TabOpener opener);
    // For a sidebar entry of the page that holds `widget`: closes every page
    // over the portal beneath it and shows the portal's tab named `label`.
    // Without a portal beneath, or when it has no such tab, only the page of
    // `widget` is closed, as "Back" would.
    static void openPortalTab(const QWidget *widget, const QString &label);

signals:
    void pagesChanged();

private:
    // Closes every page above `index` at once.
    void closePagesAbove(int index);
};

}  // namespace lorvane
