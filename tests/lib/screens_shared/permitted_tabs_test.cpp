// The portals whose tabs follow the user's tab privileges, the teacher's and
// the accountant's, checked alike: which tabs a privileges record opens, what
// an unreadable one shows, and the tab kept across a change of privileges.
#include "lib/screens/accountant/accountant_finance_screen.h"
#include "lib/screens/accountant/accountant_layout.h"
#include "lib/screens/accountant/accountant_reports_screen.h"
#include "lib/screens/teacher/teacher_attendance_screen.h"
#include "lib/screens/teacher/teacher_grades_screen.h"
#include "lib/screens/teacher/teacher_layout.h"
#include "lib/shell/shell_fixture.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "platform/core/error.h"

#include <QLabel>

namespace lorvane::test {
namespace {

struct TabsPortal {
    const char *role;
    PermittedTabsLayout *(*make)();
    // Every tab's key, in the portal's order.
    QStringList tabs;
    // A key of another portal, which opens nothing here.
    const char *foreignKey;
    // The tab kept beside Home when the privileges shrink, and whether a
    // screen is its screen or that of tabs[3] (the one tapped).
    const char *keptTab;
    bool (*isKeptScreen)(const QWidget *);
    bool (*isFourthScreen)(const QWidget *);
};

void PrintTo(const TabsPortal &portal, std::ostream *out) { *out << portal.role; }

template <typename T>
PermittedTabsLayout *make()
{
    return new T;
}
template <typename T>
bool isA(const QWidget *screen)
{
    return qobject_cast<const T *>(screen) != nullptr;
}

const TabsPortal kTabsPortals[] = {
    {"accountant", &make<AccountantLayout>, {"home", "finance", "statements", "reports"}, "grades",
     "finance", &isA<AccountantFinanceScreen>, &isA<AccountantReportsScreen>},
    {"teacher", &make<TeacherLayout>, {"home", "classes", "attendance", "grades"}, "finance",
     "attendance", &isA<TeacherAttendanceScreen>, &isA<TeacherGradesScreen>},
};

cloud::Value keys(const QStringList &list)
{
    cloud::ValueList values;
    for (const QString &key : list)
        values.append(key);
    return values;
}

class PermittedTabsTest : public ShellFixture, public ::testing::WithParamInterface<TabsPortal> {
protected:
    QString signIn()
    {
        uid_ = signInAs(QString::fromLatin1(GetParam().role));
        return uid_;
    }
    cloud::DocumentPath privileges() const
    {
        return cloud::DocumentPath({QStringLiteral("schools"), QStringLiteral("school-1"),
                                    QStringLiteral("userPrivileges"), uid_});
    }
    // Stores the privileges (none for a null value) and starts the stores
    // afresh, so that they are read anew.
    void setAllowedTabs(const cloud::Value &allowedTabs)
    {
        if (allowedTabs.isNull())
            await(db_->remove(privileges()));
        else
            await(db_->set(privileges(), {{QStringLiteral("allowedTabs"), allowedTabs}}));
        ProviderContainer::Options options;
        options.platformIsDark = [this] { return platformDark_; };
        container_.reset();
        container_ = std::make_unique<ProviderContainer>(options);
        EXPECT_TRUE(waitUntil([] { return userProfileProvider().profile().has_value(); }));
    }
    static bool showsNotice(const QWidget *layout)
    {
        for (const QLabel *notice : layout->findChildren<QLabel *>(QStringLiteral("privilegesNotice")))
            if (notice->isVisibleTo(layout))
                return true;
        return false;
    }
    static QString noticeText(const QWidget *layout)
    {
        for (const QLabel *notice : layout->findChildren<QLabel *>(QStringLiteral("privilegesNotice")))
            if (notice->isVisibleTo(layout))
                return notice->text();
        return {};
    }

    QString uid_;
};

// A portal fails closed: whatever it cannot make sense of opens Home alone.
TEST_P(PermittedTabsTest, TheTabsFollowThePrivilegesAndFailClosed)
{
    const TabsPortal &p = GetParam();
    const QStringList &all = p.tabs;
    const struct {
        const char *what;
        cloud::Value allowed;
        QStringList shown;
        bool notice;
    } cases[] = {
        {"no record", cloud::Value(), all, false},
        {"an empty list", keys({}), all, false},
        {"two tabs, out of order", keys({all[3], all[1]}), {all[1], all[3]}, false},
        {"another portal's key", keys({QString::fromLatin1(p.foreignKey)}), {"home"}, false},
        {"an unknown key beside a known one", keys({all[2], "nonsense"}), {all[2]}, false},
        {"not a list", cloud::Value(all[3]), {"home"}, true},
    };
    signIn();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setAllowedTabs(c.allowed);
        PermittedTabsLayout *layout = p.make();
        TestWindow window(layout);
        ASSERT_TRUE(waitUntil([&] { return !layout->visibleTabs().isEmpty(); }));
        EXPECT_EQ(layout->visibleTabs(), c.shown);
        EXPECT_EQ(layout->shell()->currentIndex(), 0);
        EXPECT_EQ(showsNotice(layout), c.notice);
    }
}

// Privileges that cannot be read leave Home with a notice, and the tabs come
// back by themselves once the record can be read again.
TEST_P(PermittedTabsTest, UnreadablePrivilegesAreSaidAndReadAgain)
{
    const TabsPortal &p = GetParam();
    signIn();
    store_->faults().failReadsOf(QStringLiteral("userPrivileges"), 1'000'000,
                                 Error(errc::Unavailable, QStringLiteral("The connection was lost.")));
    setAllowedTabs(keys({"home", p.tabs[3]}));
    PermittedTabsLayout *layout = p.make();
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return !layout->visibleTabs().isEmpty(); }));
    EXPECT_EQ(layout->visibleTabs(), QStringList({"home"}));
    EXPECT_TRUE(noticeText(layout).startsWith("Your portal permissions could not be loaded"))
        << noticeText(layout).toStdString();

    store_->faults().clear();  // the connection returns
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs() == QStringList({"home", p.tabs[3]}); }));
    processEvents();
    EXPECT_FALSE(showsNotice(layout));
}

// The tapped tab is kept as tapped: fewer tabs clamp what is shown, and the
// tab comes back when the privileges grant it again.
TEST_P(PermittedTabsTest, TheSelectedTabSurvivesShrinkingPrivileges)
{
    const TabsPortal &p = GetParam();
    signIn();
    PermittedTabsLayout *layout = p.make();
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 4; }));
    layout->selectTab(3);
    EXPECT_EQ(layout->shell()->currentIndex(), 3);
    EXPECT_TRUE(p.isFourthScreen(layout->currentScreen()));

    const cloud::DocumentPath user({QStringLiteral("users"), uid_});
    // The privileges are read again when the profile changes.
    await(db_->set(privileges(), {{QStringLiteral("allowedTabs"), keys({"home", QString::fromLatin1(p.keptTab)})}}));
    await(db_->update(user, {{QStringLiteral("displayName"), QStringLiteral("Ama K. Mensah")}}));
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 2; }));
    EXPECT_EQ(layout->shell()->currentIndex(), 1);
    EXPECT_TRUE(p.isKeptScreen(layout->currentScreen()));

    await(db_->remove(privileges()));
    await(db_->update(user, {{QStringLiteral("displayName"), QStringLiteral("Ama Mensah")}}));
    ASSERT_TRUE(waitUntil([&] { return layout->visibleTabs().size() == 4; }));
    EXPECT_EQ(layout->shell()->currentIndex(), 3);
}

INSTANTIATE_TEST_SUITE_P(TabbedPortals, PermittedTabsTest, ::testing::ValuesIn(kTabsPortals),
                         [](const ::testing::TestParamInfo<TabsPortal> &info) { return std::string(info.param.role); });

}  // namespace
}  // namespace lorvane::test
