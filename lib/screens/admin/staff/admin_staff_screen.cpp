/*
 * Puts one staff page at a time under a tab bar and rebuilds it when the tab or the signed-in
 * profile changes. Both triggers end in showTab, which drops the old page and asks makePage for a
 * new one built from context_. The follow method fills context_ from the shell's profile, and
 * until that holds a school id a loading ring stands in for the page. Factories kept in
 * function-local statics supply the pages this screen does not build itself, so they are shared by
 * all its instances.
 */
#include "lib/screens/admin/staff/admin_staff_screen.h"

#include "lib/screens/admin/staff/assignments_tab.h"
#include "lib/screens/admin/staff/staff_tab.h"
#include "lib/screens/admin/staff/user_access_tab.h"
#include "lib/providers/provider_container.h"
#include "lib/services/people_service.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/loading_ring.h"

#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace lorvane {

namespace {

// Created on first use, so registration works however early it runs. A slot nobody filled holds an
// empty function, which makePage tests for.
std::array<AdminStaffScreen::TabFactory, AdminStaffScreen::TabCount> &factories()
{
    static std::array<AdminStaffScreen::TabFactory, AdminStaffScreen::TabCount> list;
    return list;
}

std::function<QWidget *(const QString &)> &privilegesFactory()
{
    static std::function<QWidget *(const QString &)> factory;
    return factory;
}

// The order must match the Tab enum: the bar's index is passed straight to makePage as a Tab
// value.
const QStringList &tabLabels()
{
    static const QStringList labels = {
        QStringLiteral("Staff"), QStringLiteral("Assignments"), QStringLiteral("User Access"),
        QStringLiteral("Leave"), QStringLiteral("Announcements"), QStringLiteral("Audit"),
        QStringLiteral("Sessions"),
    };
    return labels;
}

}  // namespace

// TabCount and values outside the enum are ignored, since they would index past the array. A
// factory set for Staff, Assignments or UserAccess is stored but not used, because makePage
// handles those three itself.
void AdminStaffScreen::setTabFactory(Tab tab, TabFactory factory)
{
    if (tab >= Staff && tab < TabCount)
        factories()[tab] = std::move(factory);
}

void AdminStaffScreen::setUserPrivilegesScreenFactory(std::function<QWidget *(const QString &)> factory)
{
    privilegesFactory() = std::move(factory);
}

AdminStaffScreen::AdminStaffScreen(int initialTab, bool pushed, QWidget *parent)
    : QWidget(parent), tabs_(new QTabBar), body_(new QWidget(this)), bodyLayout_(new QVBoxLayout(body_))
{
    setObjectName(QStringLiteral("AdminStaffScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    for (const QString &label : tabLabels())
        tabs_->addTab(label);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setAccessibleName(QStringLiteral("Staff sections"));
    // Clamped to the existing tabs: with seven tabs, 9 becomes 6 and -1 becomes 0. This runs
    // before currentChanged is connected, so no page is built while context_ is still empty.
    tabs_->setCurrentIndex(qBound(0, initialTab, int(TabCount) - 1));

    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage staff records, roles, and announcements");
    options.avatarText = QStringLiteral("?");
    options.onBell = [this] { NotificationsScreen::push(this); };
    options.tabBar = tabs_;
    options.showBack = pushed;
    topBar_ = new TopBar(QStringLiteral("Staff & HR"), options, this);
    layout->addWidget(topBar_);
    layout->addWidget(body_, 1);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // The chosen tab's bolder label is wider: let the bar claim the room.
        tabs_->updateGeometry();
        showTab(index);
    });
    shell::onProfileChanged(this, [this] { follow(); });
    follow();
}

void AdminStaffScreen::follow()
{
    const auto profile = shell::currentProfile();
    TabContext context;
    if (profile) {
        context.schoolId = profile->schoolId.value_or(QString());
        context.authorName = profile->displayName.value_or(QString());
        context.authorUid = profile->uid;
    }
    if (context.authorName.isEmpty())
        context.authorName = QStringLiteral("Admin");
    // An update that changes none of the three values keeps the current page, along with whatever
    // the user has typed or scrolled there.
    if (followed_ && context.schoolId == context_.schoolId && context.authorName == context_.authorName &&
        context.authorUid == context_.authorUid)
        return;
    followed_ = true;
    // Must be stored before showTab, which reads the school id from it and passes it on to the new
    // page.
    context_ = context;
    showTab(tabs_->currentIndex());
}

QWidget *AdminStaffScreen::makePage(int index)
{
    PeopleService &people = ProviderContainer::current().people();
    switch (index) {
    case Staff:
        return new StaffTab(people, context_.schoolId);
    case Assignments:
        return new AssignmentsTab(people, context_.schoolId);
    case UserAccess: {
        auto *tab = new UserAccessTab(people, context_.schoolId);
        connect(tab, &UserAccessTab::managePrivilegesRequested, this, &AdminStaffScreen::openUserPrivileges);
        return tab;
    }
    default: {
        // The program registers every other tab's page at start.
        const TabFactory &factory = factories()[index];
        // A missing factory, or one that returns null, gives a blank widget, so showTab has a page
        // to add in either case.
        QWidget *page = factory ? factory(context_) : nullptr;
        return page ? page : new QWidget;
    }
    }
}

void AdminStaffScreen::showTab(int index)
{
    // A page holds its live queries only while it is shown.
    if (page_) {
        // Hidden at once so that the old page takes no room beside the new one; the deletion
        // itself waits for the event loop.
        page_->hide();
        page_->deleteLater();
    }
    // No page is made without a school id. The ring stays until follow sees a profile that has one
    // and calls showTab again.
    if (context_.schoolId.isEmpty()) {
        auto *busy = new LoadingRing(36);
        page_ = busy;
        bodyLayout_->addWidget(busy, 1, Qt::AlignCenter);
        return;
    }
    page_ = makePage(index);
    bodyLayout_->addWidget(page_, 1);
}

void AdminStaffScreen::openUserPrivileges()
{
    // The program registers the privileges screen at start, and every page
    // lives in its navigator.
    PageNavigator *navigator = PageNavigator::of(this);
    const auto &factory = privilegesFactory();
    if (!navigator || !factory)
        return;
    if (QWidget *page = factory(context_.schoolId))
        navigator->push(page);
}

}  // namespace lorvane
