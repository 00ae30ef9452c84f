/*
 * Follows a school's announcements and its group broadcasts live and shows them as one list of
 * cards. follow() works out the school and role, drops the former queries and results and opens
 * new ones; it runs at construction, on a change of profile and from showSchool(). Each query's
 * callback only stores its documents and calls showAnnouncements(), which rebuilds the whole list
 * from what is stored. The index of the page stack is the screen's only record of its state, and
 * state() reads it back.
 */
#include "lib/screens/shared/notifications_screen.h"

#include "lib/screens/shared/announcement_card.h"
#include "lib/services/org_service.h"
#include "lib/providers/provider_container.h"
#include "lib/services/communication_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane {

namespace {

constexpr int kMaxListWidth = 860;

// Equal stretches above and below keep the content in the middle at its own height.
QWidget *centred(QWidget *content, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget *emptyView(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    auto *icon = new QLabel(box);
    icon->setPixmap(tintedPixmap(ShellIcons::bell(), 72, AppColors::withOpacity(AppTheme::color(ThemeRole::Outline), 0.35),
                                 box->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QStringLiteral("No notifications yet"), box);
    title->setAlignment(Qt::AlignCenter);
    AppText::headlineMd().applyTo(title);
    auto *text = new QLabel(QStringLiteral("New announcements will appear here."), box);
    text->setAlignment(Qt::AlignCenter);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(text);
    layout->addWidget(icon);
    layout->addSpacing(8);
    layout->addWidget(title);
    layout->addWidget(text);
    return box;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("notificationsHeading"));
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(label);
    label->setContentsMargins(2, 0, 0, 0);
    return label;
}

}  // namespace

NotificationsScreen::NotificationsScreen(CommunicationService &communication, QWidget *parent)
    : QWidget(parent), communication_(communication)
{
    setObjectName(QStringLiteral("NotificationsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Your recent alerts and announcements");
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    topBar_ = new TopBar(QStringLiteral("Notifications"), options, this);
    column->addWidget(topBar_);

    // The order in which the pages are added is their meaning: 0 loading, 1 empty, 2 list.
    // state(), follow() and showAnnouncements() use these bare numbers, so a new page must go last
    // or all of them must change.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(centred(new LoadingRing(40, pages_), pages_));
    pages_->addWidget(centred(emptyView(pages_), pages_));
    auto *scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("notificationsHolder"));
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(16, 20, 16, 24);
    list_ = new QWidget(holder);
    list_->setMaximumWidth(kMaxListWidth);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(12);
    holderLayout->addWidget(list_, 1);
    scroll->setWidget(holder);
    // QScrollArea::setWidget() switches on the background fill of its widget, so the fill has to
    // be switched off after that call for the page behind to show through.
    scroll->viewport()->setAutoFillBackground(false);
    holder->setAutoFillBackground(false);
    pages_->addWidget(scroll);
    column->addWidget(pages_, 1);

    // A profile may arrive or change after the page is built. Calls that change neither school nor
    // role are cheap, as follow() returns early while its query is active.
    shell::onProfileChanged(this, [this] { follow(); });
    follow();
}

void NotificationsScreen::push(QWidget *from, const QString &schoolId)
{
    // Without a navigator around `from` nothing is created and the call has no effect.
    if (PageNavigator *navigator = PageNavigator::of(from)) {
        auto *screen = new NotificationsScreen(ProviderContainer::current().communication());
        // The constructor has already begun to follow the account's school; another school given
        // here replaces those queries, while an empty one returns at once because shownSchool_
        // starts empty.
        screen->showSchool(schoolId);
        navigator->push(new NavShellPage(screen));
    }
}

void NotificationsScreen::showSchool(const QString &schoolId)
{
    if (schoolId == shownSchool_)
        return;
    shownSchool_ = schoolId;
    follow();
}

NotificationsScreen::State NotificationsScreen::state() const
{
    switch (pages_->currentIndex()) {
    case 1: return State::Empty;
    case 2: return State::List;
    default: return State::Loading;
    }
}

QStringList NotificationsScreen::shownItems() const
{
    QStringList items;
    for (int i = 0; i < listLayout_->count(); ++i) {
        // Spacers have no widget, and qobject_cast turns that null into null again, so they are
        // passed over.
        QWidget *w = listLayout_->itemAt(i)->widget();
        if (auto *card = qobject_cast<AnnouncementCard *>(w))
            items << card->announcement().title;
        else if (auto *label = qobject_cast<QLabel *>(w))
            items << label->text();
    }
    return items;
}

void NotificationsScreen::follow()
{
    const auto profile = shell::currentProfile();
    const QString role = profile ? profile->role : QString();
    // A school set by showSchool() wins over the one in the profile, but without a profile there
    // is no school at all, even if one was set.
    const QString schoolId = !profile           ? QString()
                             : shownSchool_.isEmpty() ? profile->schoolId.value_or(QString())
                                                      : shownSchool_;
    // The same school and role need no new queries unless the listener has ended, in which case
    // they are opened again. With no school there is no listener to expect, so that case counts as
    // up to date.
    if (schoolId == schoolId_ && role == role_ && (listener_.isActive() || schoolId.isEmpty()))
        return;
    schoolId_ = schoolId;
    role_ = role;
    // Registrations and stored results go together. With announcements_ unset, broadcasts for the
    // new school that arrive first are only stored, and the progress page stays until its own
    // announcements come.
    listener_ = {};
    broadcastListeners_.clear();
    announcements_.reset();
    broadcasts_.clear();
    pages_->setCurrentIndex(0);
    // Without a school (the platform operator) the page keeps showing progress.
    if (schoolId_.isEmpty())
        return;
    listener_ = communication_.announcements(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            announcements_ = docs;
            showAnnouncements();
        },
        // A failed query leaves the progress indicator; nothing is shown.
        [](const Error &) {});
    const std::optional<QStringList> audiences = OrgService::broadcastAudiencesFor(role_);
    // A role with two audiences gets two queries, an empty list of audiences gets none, and no
    // list at all gets a single query without an audience filter.
    const QList<std::optional<QString>> queries =
        audiences ? QList<std::optional<QString>>(audiences->cbegin(), audiences->cend())
                  : QList<std::optional<QString>>{std::nullopt};
    for (const std::optional<QString> &audience : queries) {
        const QString key = audience.value_or(QString());
        broadcastListeners_.push_back(OrgService::instance().watchGroupBroadcasts(
            schoolId_, this,
            [this, key](const QList<FirestoreDoc> &docs) {
                // A result replaces only the documents of its own audience; those of the other
                // queries stay.
                broadcasts_.insert(key, docs);
                showAnnouncements();
            },
            // Without them the school's own announcements are still shown.
            [](const Error &) {}, audience));
    }
}

void NotificationsScreen::showAnnouncements()
{
    // The school's own announcements decide when the page stops loading.
    if (!announcements_)
        return;
    // Cards keep their open state while they stay in the list.
    QHash<QString, bool> expanded;
    for (auto *card : list_->findChildren<AnnouncementCard *>())
        expanded.insert(card->announcement().id, card->isExpanded());
    // Taking an item out of the layout frees neither it nor its widget, so both are released here.
    // Widgets go through deleteLater(), which leaves them alive until control returns to the event
    // loop.
    while (QLayoutItem *item = listLayout_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }

    AnnouncementGroups groups = groupAnnouncements(*announcements_, role_);
    QList<FirestoreDoc> broadcasts;
    for (const QList<FirestoreDoc> &docs : std::as_const(broadcasts_))
        broadcasts += docs;
    // Broadcasts are merged before the test for emptiness, so a school with no announcements of
    // its own still shows the list when a broadcast applies.
    addGroupBroadcasts(groups, broadcasts);
    if (groups.isEmpty()) {
        pages_->setCurrentIndex(1);
        return;
    }
    auto addCard = [&](const AnnouncementView &view) {
        auto *card = new AnnouncementCard(view, list_);
        // An announcement that was not in the list before starts closed.
        card->setExpanded(expanded.value(view.id, false));
        listLayout_->addWidget(card);
    };
    if (!groups.pinned.isEmpty()) {
        listLayout_->addWidget(heading(QStringLiteral("PINNED"), list_));
        for (const auto &view : groups.pinned)
            addCard(view);
    }
    if (!groups.recent.isEmpty()) {
        // The second heading only sets the recent cards apart from pinned ones; with nothing
        // pinned the cards stand without a heading.
        if (!groups.pinned.isEmpty()) {
            listLayout_->addSpacing(8);
            listLayout_->addWidget(heading(QStringLiteral("RECENT"), list_));
        }
        for (const auto &view : groups.recent)
            addCard(view);
    }
    // Takes up the spare height, so that a few cards stay at the top rather than spread out.
    listLayout_->addStretch(1);
    pages_->setCurrentIndex(2);
}

}  // namespace lorvane
