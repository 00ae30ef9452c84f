/*
 * Checks the operator's console around the registry of schools: layout at different widths,
 * filtering, registration, suspension, the school page, texting, deletion, and legibility in both
 * themes. A typical test seeds schools, signs in, opens a screen in a TestWindow and acts through
 * its buttons, then waits for the screen or the stored document to change. Sign-in is left to the
 * individual test, because one of them needs a role whose writes are refused. Several tests go on
 * using one screen or dialog, so later steps depend on the state that earlier ones left.
 */
#include "../screens_central_admin/central_admin_fixture.h"
#include "filter_chips.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_layout.h"
#include "lib/screens/superadmin/superadmin_school_detail_screen.h"
#include "lib/screens/superadmin/superadmin_orgs_screen.h"
#include "lib/screens/superadmin/superadmin_schools_screen.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/services/auth_service.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/shell/role_bottom_nav.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/toggle_switch.h"
#include "readable_text.h"

#include <QDialog>
#include <QSignalSpy>

namespace lorvane::test {
namespace {

// Holds the seeding and sign-in steps that the tests arrange in their own order, as there is no
// SetUp here to sign anyone in.
class SuperAdminRegistryTest : public CentralAdminFixture {
protected:
    // Signs in as super_admin and then turns on the server's access rules. Tests that need another
    // role call signInAs themselves instead.
    QString signInOperator()
    {
        uid_ = signInAs(QStringLiteral("super_admin"), QString());
        useServerAccessRules();
        return uid_;
    }

    // Replaces createdAt in its own copy of the data with a time so many minutes back. Smaller
    // numbers are newer and come first in the registry, which lets the tests compare names in
    // order.
    void seedSchool(const QString &id, cloud::ValueMap data, int minutesAgo)
    {
        data.insert(QStringLiteral("createdAt"), QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
        await(db_->set(records::schoolDoc(id), data));
    }

    // A school without a name becomes a dash, so it keeps its place in the compared list instead
    // of vanishing as empty text.
    static QStringList names(const QList<FirestoreDoc> &docs)
    {
        QStringList out;
        for (const FirestoreDoc &d : docs)
            out << d.strOr(QStringLiteral("name"), QStringLiteral("—"));
        return out;
    }

    // Presses the confirming button of the open question.
    static void confirmOpenDialog(QWidget &window)
    {
        auto *dialog = window.findChild<QDialog *>(QStringLiteral("confirmDialog"));
        // This stops the helper alone; the calling test runs on and fails at its next wait.
        ASSERT_NE(dialog, nullptr);
        click(dialog->findChild<QPushButton *>(QStringLiteral("confirmYes")));
    }
};

// Needs no fixture, since these are plain functions of their arguments.
TEST(SuperAdminTexts, InitialsStatusesAndKinds)
{
    // Takes the first letters of the first two words, in capitals: "  Ama   Kofi Mensah " gives
    // "AK", with the extra blanks skipped and Mensah unused. A name with no words gives the
    // fallback "U".
    const struct {
        const char *name;
        const char *initials;
    } cases[] = {{"  Ama   Kofi Mensah ", "AK"}, {"accra", "A"}, {"   ", "U"}, {"", "U"}};
    for (const auto &c : cases)
        EXPECT_EQ(superadmin::initials(c.name, "U"), c.initials) << c.name;
    // A school that has no status counts as active, while a stored status is passed on unchanged.
    // The registry's pills and filters below show the same rule.
    EXPECT_EQ(superadmin::statusOf(std::nullopt), "active");
    EXPECT_EQ(superadmin::statusOf(QString("archived")), "archived");
    EXPECT_EQ(superadmin::orgKindLabel("branch"), "Branch Network");
    EXPECT_EQ(superadmin::orgKindLabel("group"), "Campus Group");
    // An unknown kind is shown as it is stored.
    EXPECT_EQ(superadmin::orgKindLabel("other"), "other");
    EXPECT_EQ(superadmin::schoolCount(1), "1 school");
    EXPECT_EQ(superadmin::schoolCount(0), "0 schools");
    // An absent name falls back to "Super Admin" and so gives "S". A name that is present is not
    // trimmed: " kofi" begins with a blank, which is no letter, so the result is "?".
    EXPECT_EQ(superadmin::avatarLetter(std::nullopt, "Super Admin", "?"), "S");
    EXPECT_EQ(superadmin::avatarLetter(QString(" kofi"), "Super Admin", "?"), "?");
}

// That the route leads here is checked with every portal's, in tests/lib/main.
TEST_F(SuperAdminRegistryTest, ConsoleShowsThreeBottomTabsBelow900AndAllSevenBeside)
{
    signInOperator();
    auto *layout = new SuperAdminLayout;
    TestWindow window(layout, 1280);
    ASSERT_TRUE(layout->showsSidebar());
    // Screen 5 is chosen on purpose: it has an entry in the sidebar but none among the three
    // bottom tabs, so narrowing the window puts the two navigations at odds.
    layout->selectScreen(5);
    EXPECT_EQ(layout->currentScreen()->objectName(), "SuperAdminOrganisationsScreen");
    EXPECT_EQ(layout->shell()->currentIndex(), 5);

    window.window.resize(860, 720);
    // Lets the resize be handled first; the layout would otherwise still be the wide one when it
    // is read.
    processEvents();
    EXPECT_FALSE(layout->showsSidebar());
    ASSERT_EQ(layout->shell()->bottomNav()->entries().size(), 3);
    EXPECT_EQ(layout->shell()->currentIndex(), 0);  // Orgs has no tab: Overview stays lit
    EXPECT_EQ(layout->currentScreen()->objectName(), "SuperAdminOrganisationsScreen");
    // The second tab opens the schools, which is screen 1 in the sidebar as well, so the choice
    // made while narrow is still the current one after widening.
    click(layout->shell()->bottomNav()->entries().at(1));
    EXPECT_EQ(layout->currentScreen()->objectName(), "SuperAdminSchoolsScreen");

    window.window.resize(1280, 720);
    processEvents();
    EXPECT_EQ(layout->shell()->currentIndex(), 1);
}

TEST_F(SuperAdminRegistryTest, LongTableCellsEndInAnEllipsisAndKeepTheWholeText)
{
    // Long enough not to fit its column in a 1280-pixel window, which is what forces the
    // shortening.
    const QString district = QStringLiteral("Kpone Katamanso Municipal District of the Greater Accra Region");
    seedSchool("a", {{"name", "Accra Basic"}, {"region", "Greater Accra"}, {"district", district}}, 1);
    signInOperator();
    auto *screen = new SuperAdminSchoolsScreen;
    TestWindow window(screen, 1280);
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == "1 school"; }));
    // The row must be laid out before its cell has a width to shorten the text to.
    processEvents();
    // Found by its full text: text() keeps the whole district, while displayedLines() gives what
    // is painted.
    ElidedLabel *cell = nullptr;
    for (auto *label : screen->findChildren<ElidedLabel *>())
        if (label->text() == district)
            cell = label;
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->toolTip(), district);
    ASSERT_EQ(cell->displayedLines().size(), 1);
    // The single ellipsis character, not three full stops.
    EXPECT_TRUE(cell->displayedLines().first().endsWith(QChar(0x2026))) << cell->displayedLines().first().toStdString();
}

TEST_F(SuperAdminRegistryTest, RegistryFiltersSearchesAndCounts)
{
    // Between them the four schools cover each status the registry has to tell apart, including
    // none at all, and the last one has no name either.
    seedSchool("a", {{"name", "Accra Basic"}, {"region", "Greater Accra"}, {"district", "Ablekuma"}}, 1);
    seedSchool("b", {{"name", "Kumasi JHS"}, {"region", "Ashanti"}, {"status", "suspended"}}, 2);
    seedSchool("c", {{"name", "Tamale Intl"}, {"region", "Northern"}, {"status", "archived"}}, 3);
    seedSchool("d", {{"region", "Volta"}, {"contactEmail", "x@y.gh"}}, 4);
    signInOperator();
    auto *screen = new SuperAdminSchoolsScreen;
    TestWindow window(screen, 1280);
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == "4 schools"; }));
    EXPECT_TRUE(screen->showsTable());
    EXPECT_EQ(names(screen->shownSchools()), QStringList({"Accra Basic", "Kumasi JHS", "Tamale Intl", "—"}));
    QStringList statuses;
    for (auto *pill : screen->findChildren<StatusPill *>("schoolStatus"))
        statuses << pill->text();
    // The fourth school has no status and is shown as active.
    EXPECT_EQ(statuses, QStringList({"ACTIVE", "SUSPENDED", "ARCHIVED", "ACTIVE"}));
    // The button depends on "suspended" alone: that school is offered activation, while the
    // archived one is offered suspension like an active one.
    EXPECT_EQ(screen->toggleButton("b")->text(), "Activate");
    EXPECT_EQ(screen->toggleButton("c")->text(), "Suspend");

    // "active" takes in the school without a status but not the archived one. The search ignores
    // case and looks beyond the name: "ASHANTI" matches a region and "ablekuma" a district. "basic
    // " finds nothing because no blank follows "Basic" in "Accra Basic". With "suspended" and
    // "accra" both conditions must hold, and no school meets both.
    const struct {
        const char *filter;
        const char *search;
        QStringList shown;
        const char *count;
    } cases[] = {
        {"active", "", {"Accra Basic", "—"}, "2 schools"},
        {"suspended", "", {"Kumasi JHS"}, "1 school"},
        {"all", "ASHANTI", {"Kumasi JHS"}, "1 school"},
        {"all", "ablekuma", {"Accra Basic"}, "1 school"},
        {"all", "basic ", {}, "0 schools"},  // blanks are part of the query
        {"suspended", "accra", {}, "0 schools"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.filter) + "/" + c.search);
        screen->setFilter(c.filter);
        typeInto(screen->searchField(), c.search);
        processEvents();
        EXPECT_EQ(names(screen->shownSchools()), c.shown);
        EXPECT_EQ(screen->countText(), c.count);
        // The schools' chips mark the chosen one by its check alone.
        QStringList chips{"All", "Active", "Suspended"};
        // The position of the filter's key is also the position of its chip, so "suspended" is 2
        // and the third label gets the brackets. A key missing from this list would give -1, so a
        // new case needs its filter added here.
        const int chosen = QStringList({"all", "active", "suspended"}).indexOf(QString::fromLatin1(c.filter));
        chips[chosen] = QStringLiteral("[%1]").arg(chips[chosen]);
        EXPECT_EQ(filterChipLabels(screen), chips);
    }
    // Depends on the last case above, which leaves nothing to show.
    EXPECT_TRUE(texts(screen, QString()).contains("No schools found"));

    // At 800 pixels the registry gives up its table.
    window.window.resize(800, 720);
    processEvents();
    EXPECT_FALSE(screen->showsTable());
}

// Suspension reaches the school's people: its administrator is refused at
// sign-in until the school is active again.
TEST_F(SuperAdminRegistryTest, SuspendAndActivateDecideWhoMaySignIn)
{
    seedSchool("a", {{"name", "Accra Basic"}}, 1);
    const QString adminEmail = QStringLiteral("head@accra.gh");
    createUser(adminEmail, userRecord(QStringLiteral("admin"), QStringLiteral("a")));
    signInOperator();
    auto *screen = new SuperAdminSchoolsScreen;
    TestWindow window(screen, 1280);
    // There is no button for the school until its row has arrived, and the click below needs one.
    ASSERT_TRUE(waitUntil([&] { return screen->toggleButton("a") != nullptr; }));
    click(screen->toggleButton("a"));
    auto *question = window.window.findChild<QDialog *>("confirmDialog");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(texts(question, "confirmText"),
              QStringList{"Suspend Accra Basic? Every admin, teacher, student, and parent at this school will be "
                          "signed out and locked."});
    confirmOpenDialog(window.window);
    // The button is looked up afresh on each poll and tested for null, because the row may be
    // rebuilt when the new status arrives.
    ASSERT_TRUE(waitUntil([&] { return screen->toggleButton("a") && screen->toggleButton("a")->text() == "Activate"; }));
    EXPECT_TRUE(document(records::schoolDoc("a")).data.value("suspendedAt").isTimestamp());

    // The operator has to leave before the school's administrator can try to sign in.
    await(AuthService::instance().signOut());
    // The refusal may come in either of two ways: the sign-in fails with a message about the
    // suspension, or it succeeds and the session is ended shortly after. Both pass, and the check
    // after the block demands that nobody is signed in at the end.
    try {
        await(AuthService::instance().signInWithEmail(adminEmail, kPassword));
        EXPECT_TRUE(waitUntil([&] { return !signedIn(); })) << "a suspended school's administrator was let in";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("suspended")) << e.message().toStdString();
    }
    EXPECT_FALSE(signedIn());

    // The operator is signed out by now, so the school is made active through db_ and not through
    // the screen.
    await(db_->update(records::schoolDoc("a"), {{"status", "active"}}));
    await(AuthService::instance().signInWithEmail(adminEmail, kPassword));
    // Gives a late sign-out the chance to happen before the session is checked.
    processEvents();
    EXPECT_TRUE(signedIn());
}

TEST_F(SuperAdminRegistryTest, RegistrationChecksAndStoresTheSchool)
{
    signInOperator();
    auto *screen = new SuperAdminSchoolsScreen;
    TestWindow window(screen, 1280);
    click(screen->newSchoolButton());
    auto *sheet = window.window.findChild<superadmin::RegisterSchoolSheet *>();
    ASSERT_NE(sheet, nullptr);
    // Fields are found by their visible label, star included, so renaming a label breaks these
    // lookups.
    typeInto(sheet->field("School Name *"), "   ");
    typeInto(sheet->field("Email *"), "info@hope.gh");
    click(sheet->submitButton());
    EXPECT_EQ(sheet->errorText(), "School name and email are required.");
    // The email was given but the name was only blanks, so the form refuses and nothing reaches
    // the store.
    EXPECT_TRUE(await(db_->get(cloud::Query::collection(cloud::CollectionPath::root("schools")))).documents.isEmpty());

    // Goes on with the same sheet, where the email from the first attempt still stands. The name
    // is stored without its outer blanks.
    typeInto(sheet->field("School Name *"), " Hope Academy ");
    chooseEntry(sheet->regionBox(), "Bono East");
    chooseEntry(sheet->typeBox(), "JHS");
    click(sheet->submitButton());
    ASSERT_TRUE(waitUntil([&] { return screen->countText() == "1 school"; }));
    const FirestoreDoc school = screen->shownSchools().first();
    EXPECT_EQ(school.strOr("name"), "Hope Academy");
    EXPECT_EQ(school.strOr("region"), "Bono East");
    EXPECT_EQ(school.strOr("type"), "JHS");
    EXPECT_EQ(school.str("district"), QString(""));  // blank, stored as empty text
    EXPECT_EQ(school.strOr("status"), "active");
}

// A save the store refuses leaves either registry sheet usable again: its
// button is no longer busy, the refusal shows, and nothing is announced.
TEST_F(SuperAdminRegistryTest, ARefusedSaveShowsWhyAndFreesTheSheet)
{
    // A central administrator may open these screens in the test, but the store refuses the
    // writes; with signInOperator() both saves would go through.
    signInAs(QStringLiteral("central_admin"), QString());
    useServerAccessRules();

    auto *schools = new SuperAdminSchoolsScreen;
    TestWindow schoolsWindow(schools, 1280);
    click(schools->newSchoolButton());
    auto *schoolSheet = schoolsWindow.window.findChild<superadmin::RegisterSchoolSheet *>();
    ASSERT_NE(schoolSheet, nullptr);
    typeInto(schoolSheet->field("School Name *"), "Hope Academy");
    typeInto(schoolSheet->field("Email *"), "info@hope.gh");
    // Attached before the button is pressed, so that an announcement could not be missed.
    QSignalSpy registered(schoolSheet, &superadmin::RegisterSchoolSheet::registered);

    auto *orgs = new SuperAdminOrganisationsScreen;
    TestWindow orgsWindow(orgs, 1280);
    click(orgs->newOrgButton());
    auto *orgSheet = orgsWindow.window.findChild<superadmin::NewOrgSheet *>();
    ASSERT_NE(orgSheet, nullptr);
    typeInto(orgSheet->nameField(), "Unity Schools");
    QSignalSpy created(orgSheet, &superadmin::NewOrgSheet::created);

    const struct {
        const char *sheet;
        QPushButton *button;
        // A function and not a text, because the error is still empty when the table is built and
        // has to be read anew on each poll.
        std::function<QString()> error;
        QSignalSpy *announced;
    } cases[] = {{"school", schoolSheet->submitButton(), [schoolSheet] { return schoolSheet->errorText(); }, &registered},
                 {"organisation", orgSheet->createButton(), [orgSheet] { return orgSheet->errorText(); }, &created}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheet);
        // The table holds plain buttons; the cast reaches isBusy() and gives null if a sheet stops
        // using a BusyButton.
        auto *button = qobject_cast<lorvane::BusyButton *>(c.button);
        ASSERT_NE(button, nullptr);
        click(button);
        // The error marks the end of the attempt. Checked sooner, the button could still be busy
        // with the save.
        ASSERT_TRUE(waitUntil([&] { return !c.error().isEmpty(); }));
        EXPECT_FALSE(button->isBusy());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(c.announced->count(), 0);
    }
    EXPECT_TRUE(await(db_->get(cloud::Query::collection(cloud::CollectionPath::root("schools")))).documents.isEmpty());
    EXPECT_TRUE(
        await(db_->get(cloud::Query::collection(cloud::CollectionPath::root("organizations")))).documents.isEmpty());
}

// The locked administrator is named as people know them, not by the account's id.
TEST_F(SuperAdminRegistryTest, SchoolPageNamesItsLockedAdministrator)
{
    signInOperator();
    // Written under a chosen id so that lockedAdminUid can point to it. The school itself is not
    // stored; the page works from the document it is given.
    await(db_->set(cloud::DocumentPath({"users", "adm-1"}),
                   {{"displayName", "Kofi Asante"}, {"email", "kofi@hope.gh"}, {"role", "admin"}, {"schoolId", "s1"}}));
    auto *detail = new SuperAdminSchoolDetailScreen(
        container_->groups(), FirestoreDoc("s1", {{"name", "Hope Academy"}, {"lockedAdminUid", "adm-1"}}));
    TestWindow window(detail, 1280, 900);
    // The name comes from the users document, not from the school's, so it has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return detail->rowValue("Name") == "Kofi Asante"; })) << detail->rowValue("Name").toStdString();
    EXPECT_EQ(detail->rowValue("Email"), "kofi@hope.gh");
    // rowValue gives empty text for a row that is not there, so this says that the id is not
    // shown.
    EXPECT_EQ(detail->rowValue("UID"), "");
}

TEST_F(SuperAdminRegistryTest, SchoolPageShowsItsRecordAndGuardsDeletion)
{
    // A blank email next to a filled contactEmail checks that the page passes over the empty one.
    const FirestoreDoc plain("s1", {{"name", "Hope Academy"},
                                    {"email", ""},
                                    {"contactEmail", "office@hope.gh"},
                                    {"acquisitionSource", "referral_code"},
                                    {"status", "archived"}});
    signInOperator();
    auto *detail = new SuperAdminSchoolDetailScreen(container_->groups(), plain);
    TestWindow window(detail, 1280, 900);
    EXPECT_EQ(detail->rowValue("Contact Email"), "office@hope.gh");
    // A value the record lacks is shown as a dash, unlike a missing row, which reads as empty
    // text.
    EXPECT_EQ(detail->rowValue("Contact Phone"), "—");
    // Just the first letter is raised; the underscore of "referral_code" stays.
    EXPECT_EQ(detail->rowValue("Source"), "via Referral_code");
    EXPECT_EQ(detail->rowValue("UID"), "");  // no locked administrator: no section
    // Neither "active" nor "suspended": everything decides by "suspended", so it suspends.
    EXPECT_EQ(detail->statusButton()->text(), "Suspend School");
    click(detail->statusButton());
    auto *question = window.window.findChild<QDialog *>("confirmDialog");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(texts(question, "confirmText").first().startsWith("Suspend Hope Academy?"));
    // Turns the question down, so nothing is suspended; s1 was not stored in this test either.
    question->reject();

    const FirestoreDoc paid("s2", {{"name", "Paid School"}, {"lastPaymentAt", QDateTime::currentDateTime()}});
    // This page is not put in a window and nothing is waited for: lastPaymentAt in the given
    // document is enough to lock the button as the page is built.
    SuperAdminSchoolDetailScreen guarded(container_->groups(), paid);
    EXPECT_EQ(guarded.deleteButton()->text(), "Cannot Delete — Has Payment History");
    EXPECT_FALSE(guarded.deleteButton()->isEnabled());
}

// A registered school texts nobody until the operator switches it on here.
TEST_F(SuperAdminRegistryTest, TheOperatorConfirmsASchoolForTexts)
{
    // The school is stored without smsConfirmed, which the page reads as off.
    seedSchool("s1", {{"name", "Hope Academy"}}, 1);
    signInOperator();
    auto *detail = new SuperAdminSchoolDetailScreen(container_->groups(),
                                                    FirestoreDoc::fromSnapshot(document(records::schoolDoc("s1"))));
    TestWindow window(detail, 1280, 900);
    ToggleSwitch *sms = detail->smsSwitch();
    EXPECT_EQ(sms->accessibleName(), "Confirmed for texts");
    EXPECT_FALSE(sms->isChecked());
    click(sms);
    ASSERT_TRUE(waitUntil([&] { return document(records::schoolDoc("s1")).data.value("smsConfirmed") == cloud::Value(true); }));
    // The stored value can change before the page has finished its save. The second click has to
    // wait for the switch to be enabled, since a disabled one ignores clicks.
    ASSERT_TRUE(waitUntil([&] { return sms->isEnabled(); }));
    EXPECT_TRUE(sms->isChecked());
    click(sms);
    ASSERT_TRUE(waitUntil([&] { return document(records::schoolDoc("s1")).data.value("smsConfirmed") == cloud::Value(false); }));
    // The page opened again shows what is stored.
    SuperAdminSchoolDetailScreen reopened(container_->groups(),
                                          FirestoreDoc::fromSnapshot(document(records::schoolDoc("s1"))));
    // A new page built from the stored document cannot inherit the first switch's position, so
    // this shows that turning it off was saved.
    EXPECT_FALSE(reopened.smsSwitch()->isChecked());
}

// The page offers deletion, but the service refuses a school that has any
// payment, whatever the record says.
TEST_F(SuperAdminRegistryTest, DeletionNeedsTheExactNameAndIsRefusedWithPayments)
{
    seedSchool("s1", {{"name", "Hope Academy"}}, 1);
    // The payment lies in the school's own collection, and the school's record has no
    // lastPaymentAt. The button is therefore enabled and the refusal has to come from the service.
    await(db_->set(records::schoolCollection("s1", "payments").doc("p1"), {{"amount", 50.0}}));
    seedSchool("s2", {{"name", "Empty School"}}, 2);
    signInOperator();
    // Reads the school at the moment of the call, so the page gets what is stored then.
    const auto open = [&](const QString &id) {
        return new SuperAdminSchoolDetailScreen(container_->groups(),
                                                FirestoreDoc::fromSnapshot(document(records::schoolDoc(id))));
    };
    // The registry lies beneath the detail pages, so there is somewhere to return to after a
    // deletion; the last check looks for exactly this screen.
    auto *screen = new SuperAdminSchoolsScreen;
    TestWindow window(screen, 1280, 900);
    auto *detail = open("s1");
    window.navigator->push(detail);
    processEvents();
    click(detail->deleteButton());
    auto *dialog = window.window.findChild<QDialog *>("deleteSchoolDialog");
    ASSERT_NE(dialog, nullptr);
    auto *typed = dialog->findChild<QLineEdit *>("confirmName");
    auto *confirmButton = dialog->findChild<QPushButton *>("deletePermanently");
    // The name must match in full and in case, but outer blanks are forgiven. The matching case
    // has to stay last, because the click after the loop needs the button enabled.
    const struct {
        const char *typed;
        bool enabled;
    } cases[] = {{"hope academy", false}, {"Hope", false}, {"  Hope Academy  ", true}};
    for (const auto &c : cases) {
        typeInto(typed, c.typed);
        EXPECT_EQ(confirmButton->isEnabled(), c.enabled) << c.typed;
    }
    click(confirmButton);
    // Compares just the beginning, as the rest of the message is the reason for the failure.
    ASSERT_TRUE(waitUntil([&] {
        return SnackBar::current(detail) && SnackBar::current(detail)->text().startsWith("Delete failed: ");
    }));
    // The refused deletion leaves the school in place and the button ready for another try.
    EXPECT_TRUE(document(records::schoolDoc("s1")).exists);
    EXPECT_TRUE(detail->deleteButton()->isEnabled());
    // Leaves the first school's page before the second is opened, so that going back once from
    // there ends at the registry.
    window.navigator->maybePop();
    processEvents();

    auto *empty = open("s2");
    window.navigator->push(empty);
    processEvents();
    click(empty->deleteButton());
    dialog = window.window.findChild<QDialog *>("deleteSchoolDialog");
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog->findChild<QLineEdit *>("confirmName"), "Empty School");
    click(dialog->findChild<QPushButton *>("deletePermanently"));
    // Checks the store first and the page afterwards: once the school is gone, its page closes by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return !document(records::schoolDoc("s2")).exists; }));
    EXPECT_TRUE(waitUntil([&] { return window.navigator->currentWidget() == screen; }));
}

TEST_F(SuperAdminRegistryTest, ConsoleScreensReadInBothThemesAndWidths)
{
    // One school with a principal and one suspended, plus an organisation, so both screens have
    // rows to check.
    seedSchool("a", {{"name", "Accra Basic"}, {"region", "Greater Accra"}, {"principalName", "Mrs Owusu"}}, 1);
    seedSchool("b", {{"name", "Kumasi JHS"}, {"status", "suspended"}}, 2);
    await(db_->set(cloud::DocumentPath({"organizations", "O"}),
                   {{"name", "Golden Star"}, {"type", "group"}, {"schoolIds", cloud::ValueList{"a"}},
                    {"createdAt", QDateTime::currentDateTime()}}));
    signInOperator();
    auto *layout = new SuperAdminLayout;
    TestWindow window(layout, 1280, 720);
    // With this variable set, a picture of each look is saved in that folder; without it the text
    // is empty and the test only checks.
    const QString out = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        // One width on either side of the 900 at which the console changes between sidebar and
        // bottom tabs.
        for (const int width : {1280, 860}) {
            window.window.resize(width, 720);
            // Schools and organisations, by their place in the sidebar. Two themes, two widths and
            // two screens make eight looks.
            for (const int screen : {1, 5}) {
                layout->selectScreen(screen);
                // Otherwise the check could pass on a screen that shows nothing but its loading
                // text.
                ASSERT_TRUE(waitUntil([&] { return !texts(layout->currentScreen(), QString()).contains("Loading…"); }));
                processEvents();
                // Tells the looks apart in failures and file names, for example
                // "operator-5-860-dark".
                const QString name = QStringLiteral("operator-%1-%2-%3").arg(screen).arg(width).arg(dark ? "dark" : "light");
                expectReadableText(layout, name);
                if (!out.isEmpty())
                    window.window.grab().save(QStringLiteral("%1/%2.png").arg(out, name));
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test
