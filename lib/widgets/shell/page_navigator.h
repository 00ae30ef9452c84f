#pragma once

#include <QStackedWidget>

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

signals:
    void pagesChanged();
};

}  // namespace lorvane
