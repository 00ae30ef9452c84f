// The whole program over every portal: where a pushed page's sidebar leads,
// and what a portal shows when one account signs out and another signs in.

#include "lib/root/lorvane_app.h"

#include "lib/router/app_router.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/admin/admin_layout.h"
#include "lib/screens/central_admin/central_admin_layout.h"
#include "lib/screens/parent/parent_layout.h"
#include "lib/screens/student/student_layout.h"
#include "lib/screens/superadmin/superadmin_layout.h"
#include "lib/screens/teacher/teacher_layout.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_fixture.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/sidebar_parts.h"
#include "platform/prefs/preferences.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>

namespace lorvane::test {
namespace {

using cloud::DocumentPath;
using cloud::ValueList;
using cloud::ValueMap;

template <typename Layout>
bool isA(const QWidget *page)
{
    return qobject_cast<const Layout *>(page) != nullptr;
}

struct Portal {
    const char *role;
    const char *home;
    // The tab the portal is left on before a page is pushed over it.
    const char *startTab;
    // Whether a page is the portal's own layout (not a placeholder).
    bool (*isPortal)(const QWidget *);
};

const Portal kPortals[] = {
    {"admin", "/admin", "Finance", &isA<AdminLayout>},
    {"teacher", "/teacher", "Grades", &isA<TeacherLayout>},
    {"accountant", "/accountant", "Statements", &isA<AccountantLayout>},
    {"student", "/student", "Schedule", &isA<StudentLayout>},
    {"parent", "/parent", "Schedule", &isA<ParentLayout>},
    {"central_admin", "/central-admin", "Transfers", &isA<CentralAdminLayout>},
    {"super_admin", "/super-admin", "Audit Log", &isA<SuperAdminLayout>},
};

void PrintTo(const Portal &portal, std::ostream *out) { *out << portal.role; }

// Whoever signs in without a school: the organisation's and the system's administrators.
QString schoolOf(const QString &role)
{
    return role == QLatin1String("super_admin") || role == QLatin1String("central_admin") ? QString()
                                                                                          : QStringLiteral("school-1");
}

class PortalAccountsTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        useServerAccessRules();
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
    }
    void TearDown() override
    {
        app_.reset();
        processEvents();
        CloudFixture::TearDown();
    }

    void start()
    {
        ProviderContainer::Options options;
        options.platformIsDark = [] { return false; };
        app_ = std::make_unique<LorvaneApp>(options);
        app_->resize(1280, 800);
        app_->show();
    }

    bool arriveAt(const QString &where)
    {
        return waitUntil(
            [&] { return app_->router().location() == where && app_->currentLocation() == where; });
    }

    void signIn(const QString &email, const QString &home)
    {
        app_->router().go(QStringLiteral("/login"));
        ASSERT_TRUE(arriveAt(QStringLiteral("/login")));
        await(AuthService::instance().signInWithEmail(email, kPassword));
        ASSERT_TRUE(arriveAt(home));
    }

    void signOut()
    {
        await(AuthService::instance().signOut());
        ASSERT_TRUE(arriveAt(QStringLiteral("/welcome")))
            << "the router is at " << app_->router().location().toStdString() << ", the screen at "
            << app_->currentLocation().toStdString();
    }

    // An account of `role` named `name`; `schoolId` empty for none.
    QString account(const QString &role, const QString &email, const QString &name, const QString &schoolId,
                    const ValueMap &extra = {})
    {
        ValueMap record = userRecord(role, schoolId);
        record.insert(QStringLiteral("displayName"), name);
        record.insert(QStringLiteral("email"), email);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            record.insert(it.key(), *it);
        const QString uid = createUser(email, std::nullopt);
        await(db_->set(DocumentPath({QStringLiteral("users"), uid}), record));
        return uid;
    }

    void add(const QString &schoolId, const QString &collection, const ValueMap &data)
    {
        await(db_->add(cloud::CollectionPath({QStringLiteral("schools"), schoolId, collection}), data));
    }

    QWidget *portal() const { return app_->navigator()->widget(0); }

    // The entries of the portal's own sidebar, by label.
    QList<QAbstractButton *> portalEntries() const
    {
        QList<QAbstractButton *> entries;
        for (auto *entry : portal()->findChildren<shell_detail::NavEntry *>())
            if (entry->isVisible())
                entries.append(entry);
        for (auto *entry : portal()->findChildren<central_admin::SidebarEntry *>())
            if (entry->isVisible() && entry->label() != QLatin1String("Sign Out"))
                entries.append(entry);
        return entries;
    }
    static QString entryLabel(const QAbstractButton *entry)
    {
        if (auto *nav = qobject_cast<const shell_detail::NavEntry *>(entry))
            return nav->label();
        return static_cast<const central_admin::SidebarEntry *>(entry)->label();
    }
    static bool entrySelected(const QAbstractButton *entry)
    {
        if (auto *nav = qobject_cast<const shell_detail::NavEntry *>(entry))
            return nav->isSelected();
        return static_cast<const central_admin::SidebarEntry *>(entry)->isSelected();
    }
    // The label of the portal's highlighted entry, the tab it shows.
    QString shownTab() const
    {
        for (QAbstractButton *entry : portalEntries())
            if (entrySelected(entry))
                return entryLabel(entry);
        return {};
    }
    // Clicks the entry once the portal has laid it out (a click on an entry
    // still without a size lands nowhere), and waits until its tab shows.
    void openTab(const QString &label)
    {
        QAbstractButton *target = nullptr;
        const bool laidOut = waitUntil([&] {
            for (QAbstractButton *entry : portalEntries())
                if (entryLabel(entry) == label && !entry->rect().isEmpty())
                    target = entry;
            return target != nullptr;
        });
        if (!laidOut) {
            ADD_FAILURE() << "no entry " << label.toStdString();
            return;
        }
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return shownTab() == label; })) << "the tab " << label.toStdString() << " never showed";
    }

    // Every text on screen: labels, buttons and their spoken names, fields,
    // drop-down items and the cells of lists and tables.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (QWidget *w : app_->findChildren<QWidget *>()) {
            if (!w->isVisible())
                continue;
            texts << w->accessibleName();
            if (auto *label = qobject_cast<QLabel *>(w))
                texts << label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(w))
                texts << button->text();
            else if (auto *edit = qobject_cast<QLineEdit *>(w))
                texts << edit->text();
            else if (auto *box = qobject_cast<QComboBox *>(w))
                for (int i = 0; i < box->count(); ++i)
                    texts << box->itemText(i);
            else if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model())
                for (int r = 0; r < std::min(view->model()->rowCount(), 100); ++r)
                    for (int c = 0; c < view->model()->columnCount(); ++c)
                        texts << view->model()->index(r, c).data().toString();
        }
        texts.removeAll(QString());
        return texts;
    }
    // The texts on screen that hold any of `marks`.
    QStringList shownOf(const QStringList &marks) const
    {
        QStringList found;
        for (const QString &text : shownTexts())
            for (const QString &mark : marks)
                if (text.contains(mark))
                    found << text;
        return found;
    }

    std::unique_ptr<LorvaneApp> app_;
};

class PortalRouteTest : public PortalAccountsTest, public ::testing::WithParamInterface<Portal> {};

// Signing in leads each role to its own portal, built from the route's screen
// (no placeholder), and signing out leads back to the welcome page.
TEST_P(PortalRouteTest, ARoleSignsInToItsOwnPortalAndOutToWelcome)
{
    const Portal &p = GetParam();
    const QString role = QString::fromLatin1(p.role);
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    account(role, QStringLiteral("ama@example.com"), QStringLiteral("Ama Mensah"), schoolOf(role));
    start();
    signIn(QStringLiteral("ama@example.com"), QString::fromLatin1(p.home));
    ASSERT_NE(portal(), nullptr);
    EXPECT_TRUE(p.isPortal(portal())) << "the page at " << p.home << " is a " << portal()->metaObject()->className();
    signOut();
    EXPECT_FALSE(signedIn());
}

INSTANTIATE_TEST_SUITE_P(EveryPortal, PortalRouteTest, ::testing::ValuesIn(kPortals),
                         [](const ::testing::TestParamInfo<Portal> &info) {
                             std::string name = info.param.role;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });

// Every destination of a pushed page's sidebar opens the portal's page of that
// name, however many pages lie over the portal and whichever tab it showed.
TEST_F(PortalAccountsTest, APushedPagesSidebarOpensThePageEachEntryNames)
{
    setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
    start();
    int n = 0;
    for (const Portal &p : kPortals) {
        SCOPED_TRACE(p.role);
        const QString role = QString::fromLatin1(p.role);
        const QString email = QStringLiteral("user%1@example.com").arg(++n);
        const QString uid = account(role, email, QStringLiteral("Ama Mensah"), schoolOf(role));
        if (role == QLatin1String("parent"))
            add(QStringLiteral("school-1"), QStringLiteral("students"),
                {{QStringLiteral("firstName"), QStringLiteral("Esi")},
                 {QStringLiteral("lastName"), QStringLiteral("Mensah")},
                 {QStringLiteral("className"), QStringLiteral("Basic 4")},
                 {QStringLiteral("active"), true},
                 {QStringLiteral("parentUserId"), uid}});
        signIn(email, QString::fromLatin1(p.home));
        ASSERT_TRUE(waitUntil([&] { return !portalEntries().isEmpty(); }));

        const QList<NavShellPage::Destination> destinations = NavShellPage::destinationsForRole(role);
        ASSERT_FALSE(destinations.isEmpty());
        for (const NavShellPage::Destination &destination : destinations) {
            SCOPED_TRACE(destination.label.toStdString());
            openTab(QString::fromLatin1(p.startTab));
            ASSERT_EQ(shownTab().toStdString(), std::string(p.startTab));
            // The profile over the portal, and another page over that.
            app_->router().push(QStringLiteral("/profile"));
            ASSERT_TRUE(arriveAt(QStringLiteral("/profile")));
            auto *second = new NavShellPage(new QLabel(QStringLiteral("A page opened from the profile")));
            app_->navigator()->push(second);
            // The sidebar is built when the pushed page is first shown, which a
            // busy machine may take more than one turn of the loop to reach.
            shell_detail::NavEntry *entry = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (auto *e : second->findChildren<shell_detail::NavEntry *>())
                    if (e->label() == destination.label)
                        entry = e;
                return entry != nullptr;
            }));
            QTest::mouseClick(entry, Qt::LeftButton);
            processEvents();

            EXPECT_EQ(app_->navigator()->count(), 1) << "every page over the portal is closed";
            EXPECT_EQ(app_->router().stack().join(QLatin1Char(' ')).toStdString(), std::string(p.home));
            EXPECT_TRUE(portal()->isVisible());
            // The organisation portal calls its overview "Dashboard".
            const bool orgOverview =
                destination.label == QLatin1String("Overview") && role == QLatin1String("central_admin");
            const QString expected = orgOverview ? QStringLiteral("Dashboard") : destination.label;
            EXPECT_EQ(shownTab().toStdString(), expected.toStdString());
            while (app_->navigator()->count() > 1)
                app_->navigator()->maybePop();
            processEvents();
        }
        signOut();
    }
}


// One computer, two people: after one account signs out and another signs in,
// every portal shows the new account's own data and nothing of the last one,
// on any of its pages.
TEST_F(PortalAccountsTest, AfterAnAccountSwitchNothingOfTheLastAccountIsOnScreen)
{
    struct Person {
        QString name;
        QString school;
        QString schoolName;
        QString pupilFirst;
        QString pupilLast;
        QString className;
        QString org;
        QString orgName;
    };
    const Person people[2] = {
        {"Kwabena Ofori", "school-1", "Accra Basic", "Yaw", "Asante", "Basic 4 Gold", "org-1", "Ashanti Schools Group"},
        {"Esi Darko", "school-2", "Kumasi Basic", "Akua", "Sarpong", "Basic 6 Blue", "org-2", "Volta Schools Group"},
    };
    for (const Person &who : people) {
        await(db_->set(DocumentPath({QStringLiteral("schools"), who.school}),
                       {{QStringLiteral("name"), who.schoolName},
                        {QStringLiteral("status"), QStringLiteral("active")},
                        {QStringLiteral("organizationId"), who.org}}));
        await(db_->set(DocumentPath({QStringLiteral("organizations"), who.org}),
                       {{QStringLiteral("name"), who.orgName}, {QStringLiteral("type"), QStringLiteral("group")}}));
    }
    start();
    int n = 0;
    for (const Portal &p : kPortals) {
        SCOPED_TRACE(p.role);
        const QString role = QString::fromLatin1(p.role);
        const QString home = QString::fromLatin1(p.home);
        QString emails[2];
        for (int i = 0; i < 2; ++i) {
            const Person &who = people[i];
            emails[i] = QStringLiteral("person%1@example.com").arg(++n);
            ValueMap extra;
            // Teachers, pupils and parents of one school share its computer;
            // the school's staff and the groups' people are told apart by
            // their schools.
            const bool oneSchool = role == QLatin1String("teacher") || role == QLatin1String("student")
                                   || role == QLatin1String("parent");
            const QString pupilSchool = oneSchool ? people[0].school : who.school;
            QString school = pupilSchool;
            if (role == QLatin1String("central_admin")) {
                extra.insert(QStringLiteral("organizationId"), who.org);
                school.clear();
            } else if (role == QLatin1String("super_admin")) {
                school.clear();
            }
            const QString uid = account(role, emails[i], who.name, school, extra);
            ValueMap pupil{{QStringLiteral("firstName"), who.pupilFirst},
                           {QStringLiteral("lastName"), who.pupilLast},
                           {QStringLiteral("className"), who.className},
                           {QStringLiteral("admissionNumber"), QStringLiteral("ADM-") + who.pupilLast},
                           {QStringLiteral("active"), true}};
            if (role == QLatin1String("parent"))
                pupil.insert(QStringLiteral("parentUserId"), uid);
            if (role == QLatin1String("student"))
                pupil.insert(QStringLiteral("userId"), uid);
            if (role != QLatin1String("super_admin") && role != QLatin1String("central_admin"))
                add(pupilSchool, QStringLiteral("students"), pupil);
            if (role == QLatin1String("teacher"))
                add(pupilSchool, QStringLiteral("staffProfiles"),
                    {{QStringLiteral("userId"), uid},
                     {QStringLiteral("firstName"), who.name.section(QLatin1Char(' '), 0, 0)},
                     {QStringLiteral("lastName"), who.name.section(QLatin1Char(' '), 1)},
                     {QStringLiteral("assignedClasses"), ValueList{who.className}},
                     {QStringLiteral("teachingSubjects"), ValueList{QStringLiteral("Mathematics")}}});
        }
        // What only the first account may show: its name, its school or
        // organisation, its pupil and its class. The operator's pages list
        // every account, the first one's too, so there only what it typed counts.
        const Person &first = people[0];
        QStringList firstMarks{first.name, first.schoolName, first.pupilLast, first.className, first.orgName};
        if (role == QLatin1String("super_admin"))
            firstMarks = {QStringLiteral("left by the first operator")};
        if (role == QLatin1String("teacher") || role == QLatin1String("student") || role == QLatin1String("parent"))
            firstMarks.removeAll(first.schoolName);

        signIn(emails[0], home);
        ASSERT_TRUE(waitUntil([&] { return !portalEntries().isEmpty(); }));
        // The first account looks around every page, choosing what it can.
        for (QAbstractButton *entry : portalEntries()) {
            const QString label = entryLabel(entry);
            openTab(label);
            processEvents();
            for (QComboBox *box : portal()->findChildren<QComboBox *>())
                if (box->isVisible() && box->count() > 0 && box->currentIndex() < 0)
                    box->setCurrentIndex(0);
            for (QLineEdit *edit : portal()->findChildren<QLineEdit *>())
                if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && edit->text().isEmpty()
                    && role == QLatin1String("super_admin"))
                    edit->setText(QStringLiteral("left by the first operator"));
        }
        // The organisation portal names no person: its schools show whose it is.
        const auto presence = [&](const Person &who) {
            return role == QLatin1String("central_admin") ? who.schoolName : who.name;
        };
        if (role != QLatin1String("super_admin"))
            EXPECT_TRUE(waitUntil([&] { return !shownOf({presence(first)}).isEmpty(); })) << "the first account shows";
        if (role == QLatin1String("teacher")) {
            // The session ends (the account shut out, say) while a sheet of the
            // class is open over the window.
            openTab(QStringLiteral("My Classes"));
            QAbstractButton *roster = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (auto *button : portal()->findChildren<QAbstractButton *>())
                    if (button->isVisible()
                        && button->accessibleName() == QStringLiteral("Roster of ") + first.className)
                        roster = button;
                return roster != nullptr;
            }));
            QTest::mouseClick(roster, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !shownOf({QStringLiteral("ASANTE")}).isEmpty(); }))
                << "the roster lists the class";
        }
        signOut();
        signIn(emails[1], home);
        ASSERT_TRUE(waitUntil([&] { return !portalEntries().isEmpty(); }));
        if (role != QLatin1String("super_admin"))
            ASSERT_TRUE(waitUntil([&] { return !shownOf({presence(people[1])}).isEmpty(); }))
                << "the second account shows";
        QStringList labels;
        for (QAbstractButton *entry : portalEntries())
            labels << entryLabel(entry);
        for (const QString &label : labels) {
            SCOPED_TRACE(label.toStdString());
            openTab(label);
            // Whatever the page still had to read comes in.
            for (int turn = 0; turn < 20; ++turn)
                processEvents();
            EXPECT_EQ(shownOf(firstMarks).join(QStringLiteral(" | ")).toStdString(), std::string());
        }
        signOut();
    }
}

}  // namespace
}  // namespace lorvane::test
