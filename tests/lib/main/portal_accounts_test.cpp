// The whole program over every portal: where a pushed page's sidebar leads,
// and what a portal shows when one account signs out and another signs in.

#include "lib/root/lorvane_app.h"

#include "lib/router/app_router.h"
#include "lib/screens/org/org_layout.h"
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

namespace lorvane::test {
namespace {

using cloud::DocumentPath;
using cloud::ValueList;
using cloud::ValueMap;

struct Portal {
    const char *role;
    const char *home;
    // The tab the portal is left on before a page is pushed over it.
    const char *startTab;
};

const Portal kPortals[] = {
    {"admin", "/admin", "Finance"},
    {"teacher", "/teacher", "Grades"},
    {"accountant", "/accountant", "Statements"},
    {"student", "/student", "Schedule"},
    {"parent", "/parent", "Schedule"},
    {"central_admin", "/central-admin", "Transfers"},
    {"super_admin", "/super-admin", "Audit Log"},
};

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
        ASSERT_TRUE(arriveAt(QStringLiteral("/welcome")));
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
        for (auto *entry : portal()->findChildren<org::SidebarEntry *>())
            if (entry->isVisible())
                entries.append(entry);
        return entries;
    }
    static QString entryLabel(const QAbstractButton *entry)
    {
        if (auto *nav = qobject_cast<const shell_detail::NavEntry *>(entry))
            return nav->label();
        return static_cast<const org::SidebarEntry *>(entry)->label();
    }
    static bool entrySelected(const QAbstractButton *entry)
    {
        if (auto *nav = qobject_cast<const shell_detail::NavEntry *>(entry))
            return nav->isSelected();
        return static_cast<const org::SidebarEntry *>(entry)->isSelected();
    }
    // The label of the portal's highlighted entry, the tab it shows.
    QString shownTab() const
    {
        for (QAbstractButton *entry : portalEntries())
            if (entrySelected(entry))
                return entryLabel(entry);
        return {};
    }
    void openTab(const QString &label)
    {
        for (QAbstractButton *entry : portalEntries()) {
            if (entryLabel(entry) == label) {
                QTest::mouseClick(entry, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << label.toStdString();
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
        const QString uid =
            account(role, email, QStringLiteral("Ama Mensah"),
                    role == QLatin1String("super_admin") || role == QLatin1String("central_admin")
                        ? QString()
                        : QStringLiteral("school-1"));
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
            processEvents();
            shell_detail::NavEntry *entry = nullptr;
            for (auto *e : second->findChildren<shell_detail::NavEntry *>())
                if (e->label() == destination.label)
                    entry = e;
            ASSERT_NE(entry, nullptr);
            QTest::mouseClick(entry, Qt::LeftButton);
            processEvents();

            EXPECT_EQ(app_->navigator()->count(), 1) << "every page over the portal is closed";
            EXPECT_EQ(app_->router().stack().join(QLatin1Char(' ')).toStdString(), std::string(p.home));
            EXPECT_TRUE(portal()->isVisible());
            const QString expected = destination.label == QLatin1String("Overview") && role == QLatin1String("central_admin")
                                         ? QStringLiteral("Dashboard")
                                         : destination.label;
            EXPECT_EQ(shownTab().toStdString(), expected.toStdString());
            while (app_->navigator()->count() > 1)
                app_->navigator()->maybePop();
            processEvents();
        }
        signOut();
    }
}

}  // namespace
}  // namespace lorvane::test
