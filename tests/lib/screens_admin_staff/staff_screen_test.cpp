// The staff screen: its seven tabs and the pages they make, and the staff
// directory with its cards and the removal of a profile.
#include "staff_fixture.h"

#include "lib/screens/admin/staff/admin_staff_screen.h"
#include "lib/screens/admin/staff/staff_form_sheet.h"
#include "lib/screens/admin/staff/staff_import_sheet.h"
#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/admin/staff/staff_tab.h"
#include "lib/screens/admin/staff/user_access_tab.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>

namespace lorvane::test {
namespace {

namespace f = records::field;

TEST(StaffInitials, TitlesAreLeftOutAndTwoLettersKept)
{
    const struct {
        const char *name;
        const char *initials;
    } cases[] = {
        {"DOE, Jane Ann", "DJ"}, {"DOE, Dr. Jane", "DJ"}, {"owusu, ama", "OA"}, {"  ", "??"},
        {"REV., Mrs.", "??"},    {"—", "—"},              {"Nana Alhaji KOFI", "K"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(staff_kit::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
}

class StaffScreenTest : public StaffFixture {
protected:
    void TearDown() override
    {
        // The factories belong to the class and those set in the tests hold references to local
        // variables, so each must be cleared before the next test. The loop starts at Leave
        // because the three tabs before it are made by the screen itself.
        for (int tab = AdminStaffScreen::Leave; tab < AdminStaffScreen::TabCount; ++tab)
            AdminStaffScreen::setTabFactory(AdminStaffScreen::Tab(tab), {});
        AdminStaffScreen::setUserPrivilegesScreenFactory({});
        StaffFixture::TearDown();
    }

    static QStringList tabLabels(AdminStaffScreen &screen)
    {
        QStringList out;
        for (int i = 0; i < screen.tabBar()->count(); ++i)
            out.append(screen.tabBar()->tabText(i));
        return out;
    }

    // The cards of the directory: name, second line, pills, class pills.
    struct Card {
        QString name, second, email;
        QStringList pills, classes;
    };
    // Reads the cards back from the widgets by object name, in the order they are found. Name,
    // position and pills must exist on each card; email and class pills may be missing and then
    // stay empty.
    static QList<Card> cards(StaffTab *tab)
    {
        QList<Card> out;
        for (QWidget *w : tab->findChildren<QWidget *>(QStringLiteral("staffCard"))) {
            // Cards of a replaced list can still exist for a while, hidden; they must not be
            // counted with the new ones.
            if (!w->isVisibleTo(tab))
                continue;
            Card card;
            card.name = w->findChild<ElidedLabel *>(QStringLiteral("staffName"))->text();
            card.second = w->findChild<QLabel *>(QStringLiteral("staffPosition"))->text();
            if (auto *mail = w->findChild<QLabel *>(QStringLiteral("staffEmail")))
                card.email = mail->text();
            for (StatusPill *pill : w->findChild<QWidget *>(QStringLiteral("staffPills"))->findChildren<StatusPill *>())
                card.pills.append(pill->text());
            if (auto *classes = w->findChild<QWidget *>(QStringLiteral("classPills")))
                for (StatusPill *pill : classes->findChildren<StatusPill *>())
                    card.classes.append(pill->text());
            out.append(card);
        }
        return out;
    }
};

TEST_F(StaffScreenTest, SevenTabsWhosePagesLiveOnlyWhileShown)
{
    signInAdmin();
    AdminStaffScreen::TabContext seen;
    // Set before the screen is made, because the screen opens on this tab and asks for its page at
    // once.
    AdminStaffScreen::setTabFactory(AdminStaffScreen::Announcements, [&](const AdminStaffScreen::TabContext &context) {
        seen = context;
        auto *page = new QLabel(QStringLiteral("announcements page"));
        page->setObjectName(QStringLiteral("announcementsPage"));
        return page;
    });
    AdminStaffScreen::setTabFactory(AdminStaffScreen::Leave, [](const AdminStaffScreen::TabContext &) {
        auto *page = new QLabel(QStringLiteral("leave page"));
        page->setObjectName(QStringLiteral("leavePage"));
        return page;
    });
    AdminStaffScreen screen(AdminStaffScreen::Announcements);
    screen.resize(1280, 720);
    screen.show();
    EXPECT_EQ(tabLabels(screen), (QStringList{"Staff", "Assignments", "User Access", "Leave", "Announcements", "Audit",
                                              "Sessions"}));
    EXPECT_EQ(screen.topBar()->title(), "Staff & HR");
    EXPECT_EQ(screen.topBar()->subtitle(), "Manage staff records, roles, and announcements");
    // Either no back button or a hidden one will do: this screen has nothing to go back to.
    EXPECT_FALSE(screen.topBar()->backButton() && screen.topBar()->backButton()->isVisible());
    EXPECT_EQ(screen.tabBar()->currentIndex(), 4);
    EXPECT_EQ(screen.currentPage()->objectName(), "announcementsPage");
    // The context must come from the person signed in, as the page gets its school and author from
    // nowhere else.
    EXPECT_EQ(seen.schoolId, "school-1");
    EXPECT_EQ(seen.authorName, "Ama Mensah");
    EXPECT_FALSE(seen.authorUid.isEmpty());

    // A QPointer becomes null when its widget is deleted, so the end of the page can be checked
    // without touching freed memory.
    QPointer<QWidget> announcements = screen.currentPage();
    screen.tabBar()->setCurrentIndex(AdminStaffScreen::Leave);
    // Deferred deletes wait for the event loop, which does not turn between these lines, so they
    // are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(announcements.isNull());
    EXPECT_EQ(screen.currentPage()->objectName(), "leavePage");

    // These three tabs have no factory set, so the screen must supply its own pages. The class
    // names are compared as text and include the namespace.
    const struct {
        int index;
        const char *type;
    } own[] = {{0, "lorvane::StaffTab"}, {1, "lorvane::AssignmentsTab"}, {2, "lorvane::UserAccessTab"}};
    for (const auto &c : own) {
        screen.tabBar()->setCurrentIndex(c.index);
        EXPECT_STREQ(screen.currentPage()->metaObject()->className(), c.type);
    }
}

TEST_F(StaffScreenTest, ManagingPrivilegesPushesThePrivilegesScreen)
{
    signInAdmin();
    QString givenSchool;
    AdminStaffScreen::setUserPrivilegesScreenFactory([&](const QString &schoolId) {
        givenSchool = schoolId;
        return new QLabel(QStringLiteral("privileges"));
    });
    // The screen sits in a navigator because the privileges screen is pushed on top of it: a count
    // of 2 is the first screen and the pushed one.
    PageNavigator navigator;
    auto *screen = new AdminStaffScreen(AdminStaffScreen::UserAccess);
    navigator.push(screen);
    navigator.resize(1280, 720);
    navigator.show();
    ASSERT_TRUE(waitUntil([&] { return button(screen, "Manage User Privileges & Tab Restrictions") != nullptr; }));
    click(button(screen, "Manage User Privileges & Tab Restrictions"));
    EXPECT_EQ(navigator.count(), 2);
    EXPECT_EQ(givenSchool, "school-1");
}

TEST_F(StaffScreenTest, CardsShowWhatEachProfileHolds)
{
    signInAdmin();
    // Has no role and no status, and its card shows "Teacher" and "active" in their place. The
    // number 7 among the classes is not text and is left out, so the pills are JHS 1 and KG 2.
    addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::assignedClasses, cloud::ValueList{"JHS 1", 7, "KG 2"}},
                {f::email, "ama@example.com"}});
    // Its position takes the second line in place of the role, and its class gets no pill, as the
    // role is not a teaching one.
    addProfile({{f::firstName, "Kofi"}, {f::lastName, "Boateng"}, {f::role, "admin"}, {f::position, "Headmaster"},
                {f::status, "on-leave"}, {f::employmentType, "full-time"}, {f::userId, "uid-1"},
                {f::assignedClasses, cloud::ValueList{"JHS 2"}}});
    // With both names empty the card shows a dash. The user ID is a number and not text, so it
    // does not count as system access.
    addProfile({{f::firstName, ""}, {f::lastName, ""}, {f::role, "non-teaching"}, {f::userId, 12},
                {f::assignedClasses, cloud::ValueList{}}});
    addProfile({{f::firstName, "Efua"}, {f::lastName, "Mensah"}, {f::role, "teacher"}, {f::assignedClasses, cloud::ValueList{}}});
    StaffTab tab(container_->people(), QStringLiteral("school-1"));
    tab.resize(900, 700);
    tab.show();
    // The list has no value until the first answer arrives, so that is asked before its size.
    ASSERT_TRUE(waitUntil([&] { return tab.profiles() && tab.profiles()->size() == 4; }));
    processEvents();
    const QList<Card> shown = cards(&tab);
    ASSERT_EQ(shown.size(), 4);
    // Newest first.
    EXPECT_EQ(shown.at(0).name, "MENSAH, Efua");
    EXPECT_EQ(shown.at(0).second, "Teacher");
    EXPECT_TRUE(shown.at(0).classes.isEmpty());

    EXPECT_EQ(shown.at(1).name, "—");
    EXPECT_EQ(shown.at(1).second, "non-teaching");
    EXPECT_EQ(shown.at(1).pills, (QStringList{"active", "non-teaching", "No System Access"}));

    EXPECT_EQ(shown.at(2).second, "Headmaster");
    // The order is part of what is checked: status, role, employment type if there is one, and
    // access last.
    EXPECT_EQ(shown.at(2).pills, (QStringList{"on-leave", "Administrator", "full-time", "System Access"}));
    EXPECT_TRUE(shown.at(2).classes.isEmpty());

    EXPECT_EQ(shown.at(3).name, "OWUSU, Ama");
    EXPECT_EQ(shown.at(3).second, "Teacher");
    EXPECT_EQ(shown.at(3).email, "ama@example.com");
    EXPECT_EQ(shown.at(3).pills, (QStringList{"active", "Teacher", "No System Access"}));
    EXPECT_EQ(shown.at(3).classes, (QStringList{"JHS 1", "KG 2"}));
    EXPECT_EQ(staff_kit::statusColor("terminated"), QColor(0xFFEF4444u));
    EXPECT_EQ(staff_kit::statusColor("retired"), QColor(0xFF757780u));
}

// A large school's cards come a few at a time, so that the window keeps
// answering; a profile arriving meanwhile starts the list again, and only the
// new list is left, whole and newest first, with the reader kept in place.
TEST_F(StaffScreenTest, ALargeListComesInSlicesAndARebuildLeavesOnlyTheNewOne)
{
    signInAdmin();
    // Enough cards to need more than one slice, which the checks on a half-filled list depend on.
    constexpr int kMany = 120;
    addManyProfiles(kMany);
    StaffTab tab(container_->people(), QStringLiteral("school-1"));
    tab.resize(900, 700);
    tab.show();
    const auto shownCards = [&tab] {
        int shown = 0;
        for (QWidget *w : tab.findChildren<QWidget *>(QStringLiteral("staffCard")))
            shown += w->isVisibleTo(&tab) ? 1 : 0;
        return shown;
    };
    ASSERT_TRUE(waitUntil([&] { return tab.profiles().has_value(); }));
    // Looked at as soon as the profiles are in: the first slice is already on show and the rest is
    // still to come, so the count lies between 0 and 120.
    EXPECT_TRUE(tab.isFillingCards());
    EXPECT_GT(shownCards(), 0);
    EXPECT_LT(shownCards(), kMany);
    ASSERT_TRUE(waitUntil([&] { return !tab.isFillingCards(); }));

    auto *scroll = tab.findChild<QScrollArea *>();
    scroll->verticalScrollBar()->setValue(2000);
    // A scroll bar cuts a value to its range, so this confirms that the full list is tall enough
    // for 2000 to be a real position.
    ASSERT_EQ(scroll->verticalScrollBar()->value(), 2000);
    addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}});
    ASSERT_TRUE(waitUntil([&] { return tab.profiles()->size() == kMany + 1; }));
    EXPECT_TRUE(tab.isFillingCards());
    // Checked twice, while the new list is still filling and once it is whole, because a list that
    // shrank in between would pull the reader upwards.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 2000);
    ASSERT_TRUE(waitUntil([&] { return !tab.isFillingCards(); }));
    processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 2000);

    // The profile added last comes first, followed by the others from 119 down to 000, with the
    // number padded to three digits.
    QStringList expected{"OWUSU, Ama"};
    for (int i = kMany - 1; i >= 0; --i)
        expected.append(QStringLiteral("STAFF, %1").arg(i, 3, 10, QLatin1Char('0')));
    // The cards of the list replaced go too, a few at a time.
    ASSERT_TRUE(waitUntil([&] { return tab.findChildren<QWidget *>(QStringLiteral("staffCard")).size() == kMany + 1; }));
    // The names are compared with the full list, so a card left out, doubled or out of place would
    // show.
    EXPECT_EQ(namesTopDown(tab.findChildren<QWidget *>(QStringLiteral("staffCard")), &tab), expected);
}

TEST_F(StaffScreenTest, RemovingAProfileAsksFirst)
{
    signInAdmin();
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::userId, "uid-1"}});
    StaffTab tab(container_->people(), QStringLiteral("school-1"));
    tab.resize(900, 700);
    tab.show();
    // Each remove button carries the name of its profile, so the right card is found even among
    // several.
    ASSERT_TRUE(waitUntil([&] { return button<QToolButton>(&tab, "Remove OWUSU, Ama") != nullptr; }));

    click(button<QToolButton>(&tab, "Remove OWUSU, Ama"));
    ASSERT_NE(tab.confirmDialog(), nullptr);
    EXPECT_EQ(tab.confirmDialog()->findChild<QLabel *>("removeQuestion")->text(), "Remove OWUSU, Ama from HR records?");
    click(button<QPushButton>(tab.confirmDialog(), "Cancel"));
    processEvents();
    // Cancel leaves the profile stored, and the same button can then ask again.
    EXPECT_FALSE(storedProfiles().isEmpty());

    click(button<QToolButton>(&tab, "Remove OWUSU, Ama"));
    click(button<QPushButton>(tab.confirmDialog(), "Remove"));
    // The list is not told by the test: it has to empty itself once the profile is gone from the
    // store.
    ASSERT_TRUE(waitUntil([&] { return tab.profiles() && tab.profiles()->isEmpty(); }));
    EXPECT_TRUE(storedProfiles().isEmpty());
    bool empty = false;
    // Looks for the text on a label that is visible, since one that exists but is hidden would
    // tell the reader nothing.
    for (QLabel *label : tab.findChildren<QLabel *>())
        empty = empty || (label->text() == "No staff profiles yet" && label->isVisibleTo(&tab));
    EXPECT_TRUE(empty);
}

TEST_F(StaffScreenTest, TheFloatingButtonsOpenTheFormAndTheImport)
{
    signInAdmin();
    QWidget window;
    window.resize(1280, 720);
    // The tab is given a window as its parent, as it would have in use, and is sized by hand
    // because no layout does it.
    auto *tab = new StaffTab(container_->people(), QStringLiteral("school-1"), &window);
    tab->resize(window.size());
    window.show();
    click(tab->addButton());
    StaffFormSheet *form = openSheet<StaffFormSheet>();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isEditing());
    click(form->cancelButton());
    // The form must be gone before the import is opened, so that the second click does not land
    // under a sheet.
    ASSERT_TRUE(waitUntil([&] { return openSheet<StaffFormSheet>() == nullptr; }));
    click(tab->importButton());
    EXPECT_NE(openSheet<StaffImportSheet>(), nullptr);
}

}  // namespace
}  // namespace lorvane::test
