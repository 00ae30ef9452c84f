#pragma once

#include "lib/providers/provider_container.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QApplication;

namespace lorvane {

class AppRouter;
class PageNavigator;

// The root of the interface: it creates the container of the shared state
// stores, applies the theme of `themeProvider`, and shows the pages of the
// router's stack — one page per location, the top one on screen — with the
// screen registered for each route. CloudApp must be initialised first.
class LorvaneApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThemeFadeMs = 200;

    explicit LorvaneApp(QWidget *parent = nullptr);
    // Tests choose where the theme choice is kept and how the platform looks.
    explicit LorvaneApp(ProviderContainer::Options options, QWidget *parent = nullptr);
    ~LorvaneApp() override;

    ProviderContainer &container() const { return *container_; }
    AppRouter &router() const;
    PageNavigator *navigator() const { return navigator_; }
    // The page on screen and the location it was made for.
    QWidget *currentPage() const;
    QString currentLocation() const;
    // Whether the dark theme is applied.
    bool isDark() const { return dark_; }

private:
    void syncPages();
    void onNavigatorChanged();
    void applyTheme(bool animate);
    // Another account signed in, or none: what the last one left open over
    // the pages (sheets, dialogs) goes with it.
    void accountChanged();

    struct Page {
        QString location;
        QPointer<QWidget> widget;
    };

    ProviderContainer *container_;
    PageNavigator *navigator_;
    QList<Page> pages_;
    bool syncing_ = false;
    bool dark_ = false;
    bool themeApplied_ = false;
    bool systemIsDark_ = false;
    QString accountUid_;
};

}  // namespace lorvane
