/*
 * Drives the organisation console from the operator's side: listing and filtering organisations,
 * creating one, linking schools to it, and appointing or revoking its central administrator. The
 * tests seed documents through db_, put a screen or sheet in a TestWindow, click it, and poll with
 * waitUntil because stores and lists catch up after the click. Results are read from the widgets
 * and, for links and roles, from the stored documents too. SetUp leaves a super_admin session in
 * place, so seeding in the tests comes after sign-in.
 */
#include "../screens_central_admin/central_admin_fixture.h"
#include "filter_chips.h"

#include "lib/screens/superadmin/superadmin_org_detail_sheet.h"
#include "lib/screens/superadmin/superadmin_orgs_screen.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_pill.h"

#include <QDialog>
#include <QRadioButton>

namespace lorvane::test {
namespace {

// Adds seeding for organisations, schools and administrators to the central administrator's
// fixture, with the operator signed in from the start.
class SuperAdminOrgsTest : public CentralAdminFixture {
protected:
    // The base set-up has to run before signInAs, which relies on the fixture being ready; the
    // server's access rules are switched on last, once there is a session.
    void SetUp() override
    {
        CentralAdminFixture::SetUp();
        uid_ = signInAs(QStringLiteral("super_admin"), QString());
        useServerAccessRules();
    }

    // Backdates createdAt so that a test decides the order of the list rather than the moment of
    // writing. Seeding with 1, 2 and 3 minutes puts the 1-minute organisation first, since the
    // registry lists the newest at the top.
    void seedOrgDoc(const QString &id, cloud::ValueMap data, int minutesAgo = 1)
    {
        data.insert(QStringLiteral("createdAt"), QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
        await(db_->set(cloud::DocumentPath({"organizations", id}), data));
    }

    // Entries of extra go in after the defaults, so one with the same key replaces the default.
    // Passing organizationId this way makes a school that already belongs to an organisation.
    void seedPlainSchool(const QString &id, const QString &name, int minutesAgo, cloud::ValueMap extra = {})
    {
        cloud::ValueMap data{{"name", name}, {"region", "Ashanti"},
                             {"createdAt", QDateTime::currentDateTime().addSecs(-60 * minutesAgo)}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), it.value());
        await(db_->set(records::schoolDoc(id), data));
    }

    // Returns the new account's uid, which is also the id of its document under users; the tests
    // use it to read the role back and to find the buttons for that person.
    QString seedAdmin(const QString &email, const QString &name, const QString &schoolId)
    {
        cloud::ValueMap record = userRecord(QStringLiteral("admin"), schoolId);
        record.insert("displayName", name);
        record.insert("email", email);
        return createUser(email, record);
    }

    static QStringList orgNames(const QList<FirestoreDoc> &docs)
    {
        QStringList out;
        for (const FirestoreDoc &d : docs)
            out << d.strOr("name");
        return out;
    }

    // The dialog must be open already, as there is no waiting here. A failed ASSERT leaves this
    // helper but not the test that called it.
    static void confirmOpenDialog(QWidget &window)
    {
        auto *dialog = window.findChild<QDialog *>(QStringLiteral("confirmDialog"));
        ASSERT_NE(dialog, nullptr);
        click(dialog->findChild<QPushButton *>(QStringLiteral("confirmYes")));
    }

    // Looks for a current bar before reading its text, so waitUntil can poll this before a bar has
    // appeared.
    static bool snack(QWidget *anchor, const QString &text)
    {
        return SnackBar::current(anchor) && SnackBar::current(anchor)->text() == text;
    }
};

TEST_F(SuperAdminOrgsTest, RegistryFiltersByKindAndName)
{
    seedOrgDoc("o1", {{"name", "Golden Star"}, {"type", "branch"}, {"schoolIds", cloud::ValueList{"a"}}}, 1);
    seedOrgDoc("o2", {{"name", "Royal Group"}, {"type", "group"}, {"schoolIds", cloud::ValueList{"b", "c"}}}, 2);
    seedOrgDoc("o3", {{"name", "Nameless Kind"}}, 3);
    // Without createdAt, o4 is expected to stay out of the registry: the wait below is for three
    // organisations although four are stored.
    await(db_->set(cloud::DocumentPath({"organizations", "o4"}), {{"name", "No Date"}}));
    auto *screen = new SuperAdminOrganisationsScreen;
    TestWindow window(screen, 1280);
    ASSERT_TRUE(waitUntil([&] { return screen->shownOrganisations().size() == 3; }));
    processEvents();
    EXPECT_EQ(orgNames(screen->shownOrganisations()), QStringList({"Golden Star", "Royal Group", "Nameless Kind"}));
    QStringList pills;
    for (auto *pill : screen->findChildren<StatusPill *>("orgSchools"))
        pills << pill->text();
    // Nameless Kind has neither schoolIds nor type, so it counts as "0 schools" and its kind is
    // blank.
    EXPECT_EQ(pills, QStringList({"1 school", "2 schools", "0 schools"}));
    EXPECT_EQ(texts(screen, "orgKind"), QStringList({"Branch Network", "Campus Group", ""}));

    // The chosen chip carries a tick, which leaves it when another is chosen.
    const struct {
        // Filter and search must both match. The search ignores case and outer blanks, so "  ROYAL
        // " finds Royal Group and a query of blanks finds everything, while "royal" under the
        // branch filter finds nothing, Royal Group being a group.
        const char *filter;
        const char *search;
        QStringList shown;
        QStringList chips;
    } cases[] = {{"branch", "", {"Golden Star"}, {"All", "[✓ Branch Network]", "Campus Group"}},
                 {"group", "", {"Royal Group"}, {"All", "Branch Network", "[✓ Campus Group]"}},
                 {"all", "  ROYAL ", {"Royal Group"}, {"[✓ All]", "Branch Network", "Campus Group"}},
                 {"all", "   ", {"Golden Star", "Royal Group", "Nameless Kind"}, {"[✓ All]", "Branch Network", "Campus Group"}},
                 {"branch", "royal", {}, {"All", "[✓ Branch Network]", "Campus Group"}}};
    // One screen serves the whole table, so both the filter and the search text are set on each
    // pass; otherwise the previous case would leak into the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.filter) + "/" + c.search);
        screen->setFilter(c.filter);
        typeInto(screen->searchField(), c.search);
        processEvents();
        EXPECT_EQ(orgNames(screen->shownOrganisations()), c.shown);
        EXPECT_EQ(filterChipLabels(screen), c.chips);
    }
    // Relies on the last case above having left the list empty.
    EXPECT_EQ(screen->emptyNote(), "Tap \"+ New Org\" to create the first one.");
}

TEST_F(SuperAdminOrgsTest, NewOrganisationIsCheckedAndCreated)
{
    auto *screen = new SuperAdminOrganisationsScreen;
    TestWindow window(screen, 1280);
    click(screen->newOrgButton());
    auto *sheet = window.window.findChild<superadmin::NewOrgSheet *>();
    ASSERT_NE(sheet, nullptr);
    // Branch is chosen beforehand, so the later click on "kind:group" shows that the choice
    // reaches the stored type.
    EXPECT_EQ(sheet->chosenKind(), "branch");
    typeInto(sheet->nameField(), "   ");
    click(sheet->createButton());
    EXPECT_EQ(sheet->errorText(), "Organisation name is required.");

    // The same sheet is used again after the refusal. The name is stored without its outer blanks,
    // and the registry was empty, so the one organisation that appears is this one.
    typeInto(sheet->nameField(), "  Unity Schools ");
    click(sheet->findChild<QRadioButton *>("kind:group"));
    click(sheet->createButton());
    ASSERT_TRUE(waitUntil([&] { return screen->shownOrganisations().size() == 1; }));
    const FirestoreDoc created = screen->shownOrganisations().first();
    EXPECT_EQ(created.strOr("name"), "Unity Schools");
    EXPECT_EQ(created.strOr("type"), "group");
    EXPECT_TRUE(created.data().value("schoolIds").toList().isEmpty());
}

// Linking changes both sides; the administrators of linked schools become
// eligible, and revoking turns a central administrator back into an admin.
TEST_F(SuperAdminOrgsTest, SchoolsAndCentralAdministratorsAreLinkedBothWays)
{
    seedOrgDoc("O", {{"name", "Golden Star"}, {"type", "branch"}, {"schoolIds", cloud::ValueList{}}});
    seedPlainSchool("a", "Accra Basic", 1);
    seedPlainSchool("z", "Elsewhere", 2, {{"organizationId", "P"}});
    const QString head = seedAdmin("head@accra.gh", "Esi Mensah", "a");
    // The document handed to the sheet has no schoolIds, so the schools it shows later cannot have
    // come from it.
    auto *sheet =
        new superadmin::OrgDetailSheet(container_->groups(), FirestoreDoc("O", {{"name", "Golden Star"}, {"type", "branch"}}));
    TestWindow window(sheet, 1280, 900);
    // Both notices must be filled before clicking, or the test would act on lists that are still
    // loading.
    ASSERT_TRUE(waitUntil([&] { return !sheet->adminsNotice().isEmpty() && !sheet->schoolsNotice().isEmpty(); }));
    EXPECT_EQ(sheet->adminsNotice(), "No Central Admin assigned. Tap \"Assign\" to designate one.");

    // Esi is already an administrator, but her school is not linked yet, so there is no candidate
    // and a message appears instead of the dialog.
    click(sheet->assignButton());
    ASSERT_TRUE(waitUntil([&] { return snack(sheet, "No eligible admins found. Add schools to the org first."); }));

    click(sheet->addSchoolButton());
    auto *add = window.window.findChild<superadmin::AddSchoolDialog *>();
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(waitUntil([&] { return add->offered().size() == 1; }));  // the school of another org is never offered
    click(add->addButton("a"));
    ASSERT_TRUE(waitUntil([&] { return sheet->schools().size() == 1; }));
    // The dialog stays open after adding and drops the school just linked, which is why it is
    // closed by hand further down.
    EXPECT_TRUE(waitUntil([&] { return add->offered().isEmpty(); }));
    EXPECT_EQ(document(records::schoolDoc("a")).data.value("organizationId").toString(), "O");
    EXPECT_EQ(document(cloud::DocumentPath({"organizations", "O"})).data.value("schoolIds").toList(),
              cloud::ValueList{"a"});
    // The school's administrator belongs to the organisation with the school.
    EXPECT_EQ(document(cloud::DocumentPath({"users", head})).data.value("organizationId").toString(), "O");
    add->reject();
    processEvents();

    click(sheet->assignButton());
    auto *assign = window.window.findChild<superadmin::AssignCaDialog *>();
    // The dialog may open some time after the click, so each poll searches again and assigns the
    // pointer; the loop ends once it is no longer null.
    ASSERT_TRUE(waitUntil([&] { return (assign = window.window.findChild<superadmin::AssignCaDialog *>()); }));
    click(assign->assignButton(head));
    ASSERT_TRUE(waitUntil([&] { return sheet->centralAdmins().size() == 1; }));
    cloud::ValueMap user = document(cloud::DocumentPath({"users", head})).data;
    EXPECT_EQ(user.value("role").toString(), "central_admin");
    EXPECT_EQ(user.value("organizationId").toString(), "O");

    click(sheet->findChild<QToolButton *>("revoke:" + head));
    confirmOpenDialog(window.window);
    ASSERT_TRUE(waitUntil([&] { return sheet->centralAdmins().isEmpty(); }));
    user = document(cloud::DocumentPath({"users", head})).data;
    EXPECT_EQ(user.value("role").toString(), "admin");
    // Back as the administrator of a school that is still linked.
    EXPECT_EQ(user.value("organizationId").toString(), "O");
    EXPECT_EQ(user.value("schoolId").toString(), "a");

    click(sheet->findChild<QToolButton *>("unlink:a"));
    confirmOpenDialog(window.window);
    ASSERT_TRUE(waitUntil([&] { return sheet->schools().isEmpty(); }));
    // Unlinking removes the field altogether rather than blanking it, from the school and from its
    // administrator alike.
    EXPECT_FALSE(document(records::schoolDoc("a")).data.contains("organizationId"));
    EXPECT_FALSE(document(cloud::DocumentPath({"users", head})).data.contains("organizationId"));
    EXPECT_TRUE(document(cloud::DocumentPath({"organizations", "O"})).data.value("schoolIds").toList().isEmpty());
}

// Eleven linked schools with one administrator apiece give ten candidates; the eleventh school's
// is left out.
TEST_F(SuperAdminOrgsTest, OnlyTheFirstTenLinkedSchoolsGiveCandidates)
{
    cloud::ValueList ids;
    for (int i = 0; i < 11; ++i) {
        // Pads the number to two digits, so 3 becomes "s03" and 10 becomes "s10", and sorting by
        // id agrees with the order in schoolIds.
        const QString id = QStringLiteral("s%1").arg(i, 2, 10, QChar('0'));
        ids.append(id);
        seedPlainSchool(id, "School " + id, i, {{"organizationId", "O"}});
        seedAdmin(QStringLiteral("head%1@x.gh").arg(i), "Head " + id, id);
    }
    seedOrgDoc("O", {{"name", "Golden Star"}, {"type", "branch"}, {"schoolIds", ids}});
    // Here the stored document is read back, so the sheet starts with the full list of eleven ids.
    auto *sheet = new superadmin::OrgDetailSheet(
        container_->groups(), FirestoreDoc::fromSnapshot(document(cloud::DocumentPath({"organizations", "O"}))));
    TestWindow window(sheet, 1280, 900);
    click(sheet->assignButton());
    superadmin::AssignCaDialog *assign = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (assign = window.window.findChild<superadmin::AssignCaDialog *>()); }));
    // The count shows the limit; the missing name shows that the last id in the list, s10, is the
    // one dropped.
    EXPECT_EQ(texts(assign, "eligibleName").size(), 10);
    EXPECT_FALSE(texts(assign, "eligibleName").contains("Head s10"));
}

}  // namespace
}  // namespace lorvane::test
