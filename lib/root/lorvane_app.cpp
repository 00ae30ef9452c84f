#include "lib/root/lorvane_app.h"

#include "lib/root/screen_registry.h"
#include "lib/root/server_banner.h"
#include "lib/router/app_router.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/wheel_guard.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

LorvaneApp::LorvaneApp(QWidget *parent) : LorvaneApp(ProviderContainer::Options{}, parent) {}

LorvaneApp::LorvaneApp(ProviderContainer::Options options, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LorvaneApp"));
    setWindowTitle(QStringLiteral("Lorvane"));
    // English (United States) is the only language the program speaks.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Every scrolling page of the program: the wheel scrolls past fields.
    installWheelGuard();

    // The system's look as it was before our own palette went on, for the
    // "system" theme mode.
    systemIsDark_ = options.platformIsDark ? options.platformIsDark() : ThemeNotifier::applicationPaletteIsDark();
    if (!options.platformIsDark) {
        const bool dark = systemIsDark_;
        options.platformIsDark = [this, dark] { return themeApplied_ ? dark_ : dark; };
    }

    registerBuiltInScreens();
    container_ = new ProviderContainer(std::move(options), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Above every page: the school server is out of reach.
    layout->addWidget(new ServerBanner(this));
    navigator_ = new PageNavigator(this);
    layout->addWidget(navigator_);

    connect(&router(), &AppRouter::stackChanged, this, &LorvaneApp::syncPages);
    connect(navigator_, &PageNavigator::pagesChanged, this, &LorvaneApp::onNavigatorChanged);
    connect(&container_->theme(), &ThemeNotifier::modeChanged, this, [this] { applyTheme(true); });
    const auto &user = container_->authState().user();
    accountUid_ = user ? user->uid : QString();
    connect(&container_->authState(), &AuthStateStore::changed, this, &LorvaneApp::accountChanged);
    applyTheme(false);
    syncPages();
}

LorvaneApp::~LorvaneApp()
{
    // The pages watch the stores: they go first, then the stores and the
    // router, while the cloud app they read from still exists.
    syncing_ = true;
    delete navigator_;
    navigator_ = nullptr;
    delete container_;
}

AppRouter &LorvaneApp::router() const
{
    // The container is the current one while this app lives.
    return appRouterProvider();
}

QWidget *LorvaneApp::currentPage() const { return pages_.isEmpty() ? nullptr : pages_.last().widget.data(); }

QString LorvaneApp::currentLocation() const { return pages_.isEmpty() ? QString() : pages_.last().location; }

void LorvaneApp::syncPages()
{
    if (syncing_ || !navigator_)
        return;
    syncing_ = true;
    const QStringList stack = router().stack();
    // Pages below the first difference keep their state; the rest, and any
    // page pushed over them outside the router, are replaced.
    qsizetype keep = 0;
    while (keep < pages_.size() && keep < stack.size() && pages_[keep].location == stack[keep] && pages_[keep].widget
           && navigator_->indexOf(pages_[keep].widget) == keep)
        ++keep;
    const int keepWidgets = keep == 0 ? 0 : navigator_->indexOf(pages_[keep - 1].widget) + 1;
    while (navigator_->count() > keepWidgets) {
        QWidget *page = navigator_->widget(navigator_->count() - 1);
        navigator_->removeWidget(page);
        page->hide();
        // Later: the navigation may come from a click inside this page.
        page->deleteLater();
    }
    pages_.resize(keep);
    for (qsizetype i = keep; i < stack.size(); ++i) {
        QWidget *page = ScreenRegistry::create(stack[i]);
        page->setProperty("lvLocation", stack[i]);
        pages_.append({stack[i], page});
        navigator_->addWidget(page);
    }
    if (navigator_->count() > 0)
        navigator_->setCurrentIndex(navigator_->count() - 1);
    syncing_ = false;
    // A new page takes the focus (after sign-in or sign-out nothing would
    // have it): a screen reader says the page's title and its first control.
    if (QWidget *page = currentPage(); page && keep < pages_.size()) {
        QPointer<QWidget> opened(page);
        QTimer::singleShot(0, page, [opened] {
            QWidget *focus = QApplication::focusWidget();
            if (opened && (!focus || !opened->isAncestorOf(focus)))
                focusFirstControl(opened);
        });
    }
}

void LorvaneApp::onNavigatorChanged()
{
    if (syncing_)
        return;
    // A page closed itself (a back arrow): the router follows, so that its
    // stack and the pages on screen stay one.
    qsizetype alive = 0;
    while (alive < pages_.size() && pages_[alive].widget && navigator_->indexOf(pages_[alive].widget) == alive)
        ++alive;
    if (alive == pages_.size())
        return;
    pages_.resize(alive);
    syncing_ = true;
    while (router().stack().size() > alive && router().canPop())
        router().pop();
    syncing_ = false;
    syncPages();
}

void LorvaneApp::accountChanged()
{
    const auto &user = container_->authState().user();
    const QString uid = user ? user->uid : QString();
    if (uid == accountUid_)
        return;
    accountUid_ = uid;
    // The child a parent picked is the last account's choice.
    container_->selectedChild().set(std::nullopt);
    // Sheets and dialogs hang on the window, not on the page that opened
    // them: the pages of the last account are replaced, and these would
    // stay over the next account's portal. The window is the program's view
    // the app is laid into, unless the app stands alone.
    QList<QObject *> hosts{this};
    if (QWidget *top = window(); top != this)
        hosts.append(top);
    for (QObject *host : std::as_const(hosts))
        for (QObject *child : host->children()) {
            auto *overlay = qobject_cast<QWidget *>(child);
            if (!overlay || !(qobject_cast<BottomSheet *>(overlay) || qobject_cast<QDialog *>(overlay)))
                continue;
            overlay->hide();
            overlay->deleteLater();
        }
}

void LorvaneApp::applyTheme(bool animate)
{
    const ThemeMode mode = container_->theme().mode();
    const bool dark = mode == ThemeMode::Dark || (mode == ThemeMode::System && systemIsDark_);
    if (themeApplied_ && dark == dark_)
        return;

    // The new theme fades in: a picture of the old look lies on top and
    // fades out.
    QLabel *veil = nullptr;
    if (animate && themeApplied_ && isVisible() && width() > 0 && height() > 0) {
        veil = new QLabel(this);
        veil->setPixmap(grab());
        veil->setGeometry(rect());
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        veil->show();
        veil->raise();
    }

    dark_ = dark;
    themeApplied_ = true;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*app);

    if (veil) {
        auto *effect = new QGraphicsOpacityEffect(veil);
        veil->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", veil);
        fade->setDuration(kThemeFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, veil, &QObject::deleteLater);
        fade->start();
    }
}

}  // namespace lorvane
