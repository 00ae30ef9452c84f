// The school settings page against a fresh server runtime (store, access rules,
// identity service and callables), signed in as the school's administrator:
// what each card stores, what it tells the user, and that the gateway keys go
// to the server's vault and never come back.
#include "admin_settings_fixture.h"

#include "lib/widgets/chip.h"

namespace lorvane::test {
namespace {

// ---- The page --------------------------------------------------------------------------

TEST_F(AdminSettingsTest, ThePageWaitsForASchoolAndPairsItsCardsFrom720Pixels)
{
    // Signed out: only the progress indicator, whatever happens.
    {
        // Nothing is supposed to arrive here, so there is no condition to wait for; one round of
        // events is run and the body must still be missing.
        AdminSettingsScreen screen(*settings_);
        screen.resize(1280, 720);
        screen.show();
        processEvents();
        EXPECT_EQ(screen.body(), nullptr);
        EXPECT_EQ(screen.topBar()->title(), QStringLiteral("Settings"));
        EXPECT_EQ(screen.topBar()->subtitle(), QStringLiteral("Manage school information, terms, and account settings"));
        EXPECT_NE(screen.topBar()->backButton(), nullptr);
    }
    signInAdmin();
    // 720 is the narrowest width that still pairs the cards, so this and the 719 below test both
    // sides of the limit.
    auto screen = openScreen(QSize(720, 900));
    // Maps each card's corner to the screen, which makes the heights comparable whatever widgets
    // lie between.
    const auto top = [&](const QWidget *w) { return w->mapTo(screen.get(), QPoint()).y(); };
    const auto *info = card<SchoolInfoCard>(*screen);
    const auto *security = card<SecurityCard>(*screen);
    const auto *notifications = card<NotificationsCard>(*screen);
    const auto *account = card<AccountCard>(*screen);
    const auto *payment = card<PaymentConfigCard>(*screen);
    const auto *logo = card<LogoCard>(*screen);
    EXPECT_EQ(top(info), top(security));
    EXPECT_EQ(top(notifications), top(account));
    EXPECT_EQ(top(payment), top(logo));
    EXPECT_LT(info->x(), security->x());

    // One pixel less gives a single column. The same card pointers are used again, so the cards
    // must be moved and not rebuilt when the layout changes.
    screen->resize(719, 900);
    processEvents();
    EXPECT_LT(top(info), top(security));
    EXPECT_LT(top(security), top(notifications));
    EXPECT_LT(top(notifications), top(account));
    EXPECT_EQ(info->x(), security->x());

    // The school going missing brings the progress indicator back.
    await(runtime_->server()->remove(school()));
    EXPECT_TRUE(waitUntil([&] { return screen->body() == nullptr; }));
}

// Walks over all line edits of the page, so a card added later is covered without a change here.
TEST_F(AdminSettingsTest, EveryInputIsLimitedAndEverySecretObscured)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}}}});
    auto screen = openScreen();
    // A QLineEdit allows 32767 characters unless told otherwise, so an input whose limit was
    // forgotten fails the bound of 1024. A nameless input would also be out of reach of the
    // fixture's input().
    for (const QLineEdit *line : screen->findChildren<QLineEdit *>()) {
        EXPECT_LE(line->maxLength(), 1024) << line->accessibleName().toStdString();
        EXPECT_FALSE(line->accessibleName().isEmpty());
    }
    const auto *payment = card<PaymentConfigCard>(*screen);
    // Both key inputs are looked at again after each choice, so switching the gateway cannot bring
    // back plain text.
    for (const char *gateway : {"Paystack", "Flutterwave", "Kowri", "BluPay"}) {
        click(button<Chip>(payment, QString::fromLatin1(gateway)));
        EXPECT_EQ(payment->firstKeyInput()->echoMode(), QLineEdit::Password) << gateway;
        EXPECT_EQ(payment->secondKeyInput()->echoMode(), QLineEdit::Password) << gateway;
    }
    const auto *security = card<SecurityCard>(*screen);
    EXPECT_EQ(input(security, "Current Password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(input(security, "New Password")->echoMode(), QLineEdit::Password);
}

// ---- School Information and Account ------------------------------------------------

TEST_F(AdminSettingsTest, SchoolInformationIsSavedTrimmedAndAnOddRegionBecomesGreaterAccra)
{
    signInAdmin();
    // Four ways in which a stored region can be unusable: null, a number, an empty text and a name
    // that is not in the list.
    const struct {
        const char *what;
        Value region;
    } regions[] = {{"missing", Value()}, {"not text", Value(3)}, {"empty", Value("")}, {"unknown", Value("Lagos")}};
    for (const auto &c : regions) {
        // The save of the round before stored "Greater Accra", so the odd region has to be put
        // back before each new page.
        seed(school(), {{"name", "Accra Basic"}, {"status", "active"}, {"region", c.region}});
        auto screen = openScreen();
        auto *info = card<SchoolInfoCard>(*screen);
        EXPECT_EQ(info->findChild<QComboBox *>("regionDropdown")->currentText(), QStringLiteral("Greater Accra")) << c.what;
        // Nothing was edited, yet the save replaces the odd region with the one on show.
        save(info);
        EXPECT_EQ(stored().value("region"), Value("Greater Accra")) << c.what;
    }

    // Now a valid region, and a motto that is never edited: the save at the end must hand it back
    // unchanged.
    seed(school(), {{"name", "Accra Basic"}, {"status", "active"}, {"region", "Volta"}, {"motto", "Knowledge is light"}});
    auto screen = openScreen();
    auto *info = card<SchoolInfoCard>(*screen);
    EXPECT_EQ(input(info, "School Motto")->text(), QStringLiteral("Knowledge is light"));
    // The blanks around the texts are deliberate. The input keeps them, while the store gets the
    // trimmed text: "  Ho Model School " becomes "Ho Model School".
    type(input(info, "School Name"), "  Ho Model School ");
    type(input(info, "Email"), " office@homodel.edu.gh");
    type(input(info, "Phone"), "0244 000 111 ");
    type(input(info, "Address"), "");
    type(input(info, "District"), " Ho Municipal ");
    auto *region = info->findChild<QComboBox *>("regionDropdown");
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    region->setCurrentIndex(int(SchoolInfoCard::regions().indexOf("Oti")));
    emit region->activated(region->currentIndex());
    // Changed elsewhere meanwhile: the input keeps what the admin typed. (The
    // payment card's "selected" mark shows when the page has the new snapshot.)
    merge(school(), {{"name", "Renamed Elsewhere"}, {"paymentConfig", ValueMap{{"gateway", "kowri"}}}});
    EXPECT_TRUE(waitUntil([&] {
        const auto marks = screen->findChildren<StatusPill *>();
        return std::any_of(marks.cbegin(), marks.cend(), [](const StatusPill *p) {
            return !p->isHidden() && p->accessibleName() == QStringLiteral("Kowri is selected");
        });
    }));
    // Means something only after the wait above; before it, the name could be unchanged just
    // because the rename had not reached the page.
    EXPECT_EQ(input(info, "School Name")->text(), QStringLiteral("  Ho Model School "));
    save(info);
    EXPECT_EQ(banner(info), QStringLiteral("School information updated."));
    // The typed name wins over "Renamed Elsewhere", and the cleared address is stored as an empty
    // text.
    const ValueMap data = stored();
    EXPECT_EQ(data.value("name"), Value("Ho Model School"));
    EXPECT_EQ(data.value("email"), Value("office@homodel.edu.gh"));
    EXPECT_EQ(data.value("phone"), Value("0244 000 111"));
    EXPECT_EQ(data.value("address"), Value(""));
    EXPECT_EQ(data.value("district"), Value("Ho Municipal"));
    EXPECT_EQ(data.value("region"), Value("Oti"));
    EXPECT_EQ(data.value("motto"), Value("Knowledge is light"));
    // The time of the save cannot be known beforehand, so only the type is checked.
    EXPECT_TRUE(data.value("updatedAt").isTimestamp());
}

TEST_F(AdminSettingsTest, ARefusedSaveShowsTheErrorOnEachCardAndKeepsWhatWasTyped)
{
    const QString uid = signInAdmin();
    auto screen = openScreen();
    // The rights go after the page has opened, so the cards are there and it is the store that
    // turns their writes down.
    demoteAdmin(uid);

    auto *info = card<SchoolInfoCard>(*screen);
    type(input(info, "School Name"), "Typed Name");
    save(info);
    // The wording of the error is left open here: it has to be some text, not the success message,
    // and marked as a failure.
    EXPECT_FALSE(banner(info).isEmpty());
    EXPECT_NE(banner(info), QStringLiteral("School information updated."));
    EXPECT_FALSE(info->findChild<settings::Banner *>()->isSuccess());
    EXPECT_EQ(input(info, "School Name")->text(), QStringLiteral("Typed Name"));
    // The button must come back after a refusal, so that the user can try again with the text
    // still in place.
    EXPECT_TRUE(saveButton(info)->isEnabled());

    // This card and the image policy report on a message line with a fixed text, unlike the banner
    // cards in the loop below.
    auto *notifications = card<NotificationsCard>(*screen);
    save(notifications);
    EXPECT_EQ(messageLine(notifications), QStringLiteral("Failed to save preferences."));
    auto *policy = card<ImagePolicyCard>(*screen);
    save(policy);
    EXPECT_EQ(messageLine(policy), QStringLiteral("Failed to save policy."));
    // The list's type is spelled out because the cards are of different classes and no common
    // element type could be deduced. The class name in the messages tells which card failed.
    for (QWidget *c : std::initializer_list<QWidget *>{card<TermDatesCard>(*screen), card<WorkflowCard>(*screen),
                                                       card<IdConfigCard>(*screen), card<PaymentConfigCard>(*screen)}) {
        save(c);
        EXPECT_FALSE(banner(c).isEmpty()) << c->metaObject()->className();
        EXPECT_FALSE(c->findChild<settings::Banner *>()->isSuccess()) << c->metaObject()->className();
    }
    // SetUp stores no updatedAt and a successful save of the school information does, so its
    // absence shows that the refused save left no trace.
    EXPECT_FALSE(stored().contains("updatedAt"));
}

TEST_F(AdminSettingsTest, TheAccountShowsTheEmailAndSignsOut)
{
    signInAdmin();
    auto screen = openScreen();
    auto *account = card<AccountCard>(*screen);
    EXPECT_EQ(account->email(), QStringLiteral("abena@example.com"));
    click(account->signOutButton());
    // The sign-out finishes later, and the page follows it: without a user it has no school and
    // drops its cards.
    EXPECT_TRUE(waitUntil([] { return !CloudApp::identity().currentUser().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return screen->body() == nullptr; }));
}

// Needs no server, since the card is built straight from a profile and a document. It has a suite
// name of its own because GoogleTest does not let TEST and TEST_F share one.
TEST(AccountCardAlone, WithoutAProfileEmailTheSchoolsFollowsTheDocument)
{
    UserProfile profile;
    profile.role = QStringLiteral("admin");
    AccountCard account(profile, FirestoreDoc("A", {}));
    // Neither the profile nor the document has an email yet, so the card shows none. A later
    // document fills the gap.
    EXPECT_EQ(account.email(), QString());
    account.followDocument(FirestoreDoc("A", {{"email", "office@school.edu.gh"}}));
    EXPECT_EQ(account.email(), QStringLiteral("office@school.edu.gh"));
    profile.email = QStringLiteral("me@school.edu.gh");
    // With both emails present the profile's own comes first.
    AccountCard own(profile, FirestoreDoc("A", {{"email", "office@school.edu.gh"}}));
    EXPECT_EQ(own.email(), QStringLiteral("me@school.edu.gh"));
}

// ---- Security --------------------------------------------------------------------------

TEST_F(AdminSettingsTest, ThePasswordChangeRefusesWhatItMustAndChangesThePassword)
{
    signInAdmin();
    auto screen = openScreen();
    auto *security = card<SecurityCard>(*screen);
    QLineEdit *current = input(security, "Current Password");
    QLineEdit *next = input(security, "New Password");
    // One missing field is enough for the first message. "12345" is one character short of the
    // minimum of six. The last row holds six blanks, which count as a filled field and are then
    // refused as a wrong password.
    const struct {
        const char *current, *next, *message;
    } refusals[] = {
        {"", "new-pass-1", "Both fields are required."},
        {"correct horse 42", "", "Both fields are required."},
        {"correct horse 42", "12345", "New password must be at least 6 characters."},
        {"wrong horse 42", "new-pass-1", "Current password is incorrect."},
        {"      ", "new-pass-1", "Current password is incorrect."},  // blanks are sent as typed
    };
    for (const auto &c : refusals) {
        type(current, QString::fromLatin1(c.current));
        type(next, QString::fromLatin1(c.next));
        save(security);
        EXPECT_EQ(banner(security), QString::fromLatin1(c.message)) << c.current << " / " << c.next;
        // A refusal leaves both inputs as typed; only a successful change empties them, as checked
        // further down.
        EXPECT_EQ(current->text(), QString::fromLatin1(c.current));
        EXPECT_EQ(next->text(), QString::fromLatin1(c.next));
    }

    // "sixsix" has exactly six characters, the shortest allowed. That the old password is still
    // accepted here also shows that none of the refusals above changed it.
    type(current, kPassword);
    type(next, "sixsix");
    save(security);
    EXPECT_EQ(banner(security), QStringLiteral("Password updated successfully."));
    EXPECT_TRUE(security->findChild<settings::Banner *>()->isSuccess());
    EXPECT_TRUE(current->text().isEmpty());
    EXPECT_TRUE(next->text().isEmpty());
    EXPECT_TRUE(CloudApp::identity().currentUser().has_value());  // still signed in
    // The banner alone would not prove the change, so the new password is used for a fresh
    // sign-in. A refused one would throw out of await.
    CloudApp::identity().signOut();
    EXPECT_NO_THROW(await(CloudApp::identity().signInWithEmailAndPassword("abena@example.com", "sixsix")));
}

TEST_F(AdminSettingsTest, ThePasswordChangeNeedsASignedInUser)
{
    // The card is built by itself because the page shows no cards to a signed-out user. Both
    // inputs get acceptable texts, so the missing user is the only reason left to refuse.
    SecurityCard security;
    security.show();
    type(input(&security, "Current Password"), kPassword);
    type(input(&security, "New Password"), "new-pass-1");
    save(&security);
    EXPECT_EQ(banner(&security), QStringLiteral("Not signed in."));
}

// ---- Term dates, grade workflow, notifications ---------------------------------------

TEST_F(AdminSettingsTest, TermDatesKeepAnOddTermAndStoreTheDatesTrimmed)
{
    signInAdmin();
    {
        // The inner block destroys the first page before the stored term is changed, so the second
        // page has to build its cards from the store.
        auto screen = openScreen();
        auto *terms = card<TermDatesCard>(*screen);
        // No term is stored at first, and the card falls back to "1", its first segment.
        EXPECT_EQ(terms->currentTerm(), QStringLiteral("1"));
        EXPECT_TRUE(terms->findChild<settings::ChoiceSegments *>()->segment(0)->isChecked());
        click(button<QPushButton>(terms, "Term 3"));
        type(input(terms, "Start Date (YYYY-MM-DD)"), " 2026-09-08 ");
        // The card trims the dates but does not check their form, so this text is stored as it is.
        type(input(terms, "End Date (YYYY-MM-DD)"), "not a date");
        save(terms);
        EXPECT_EQ(banner(terms), QStringLiteral("Term dates saved."));
        const ValueMap data = stored();
        EXPECT_EQ(data.value("currentTerm"), Value("3"));
        EXPECT_EQ(data.value("termStartDate"), Value("2026-09-08"));
        EXPECT_EQ(data.value("termEndDate"), Value("not a date"));
    }
    merge(school(), {{"currentTerm", "Second"}});
    auto screen = openScreen();
    auto *terms = card<TermDatesCard>(*screen);
    // "Second" matches none of the segments, so none is chosen.
    EXPECT_EQ(terms->findChild<settings::ChoiceSegments *>()->current(), -1);
    EXPECT_EQ(input(terms, "Start Date (YYYY-MM-DD)")->text(), QStringLiteral("2026-09-08"));
    save(terms);
    // Saving without a choice must keep the unknown term and not put the default "1" in its place.
    EXPECT_EQ(stored().value("currentTerm"), Value("Second"));
}

TEST_F(AdminSettingsTest, TheGradeWorkflowStartsAtOneStepAndKeepsAnUnknownValue)
{
    signInAdmin();
    {
        auto screen = openScreen();
        auto *workflow = card<WorkflowCard>(*screen);
        const auto tiles = workflow->findChildren<WorkflowTile *>();
        // An ASSERT, because the lines below index the list and rely on its order.
        ASSERT_EQ(tiles.size(), 3);
        EXPECT_EQ(tiles[0]->value(), QStringLiteral("2step"));
        // With no workflow stored the middle tile is the default.
        EXPECT_TRUE(tiles[1]->isChecked());
        EXPECT_FALSE(tiles[0]->isChecked());
        click(button<WorkflowTile>(workflow, "Teacher Direct"));
        // The tiles exclude each other: choosing the third clears the second.
        EXPECT_TRUE(tiles[2]->isChecked());
        EXPECT_FALSE(tiles[1]->isChecked());
        save(workflow);
        EXPECT_EQ(banner(workflow), QStringLiteral("Workflow updated."));
        EXPECT_EQ(stored().value("gradeWorkflow"), Value("direct"));
    }
    // A value that no tile stands for. The new page must check no tile, and an untouched save must
    // leave the value alone.
    merge(school(), {{"gradeWorkflow", "3step"}});
    auto screen = openScreen();
    auto *workflow = card<WorkflowCard>(*screen);
    for (const WorkflowTile *tile : workflow->findChildren<WorkflowTile *>())
        EXPECT_FALSE(tile->isChecked()) << tile->value().toStdString();
    save(workflow);
    EXPECT_EQ(stored().value("gradeWorkflow"), Value("3step"));
}

TEST_F(AdminSettingsTest, NotificationPreferencesDefaultAndAreStoredAsAWholeMap)
{
    signInAdmin();
    // One preference of the wrong type, one key the card does not know, and the other three
    // preferences missing.
    merge(school(), {{"adminPreferences", ValueMap{{"emailAlerts", "yes"}, {"legacyKey", true}}}});
    auto screen = openScreen();
    auto *notifications = card<NotificationsCard>(*screen);
    EXPECT_TRUE(notifications->toggle("emailAlerts")->isChecked());  // not a boolean: the default
    // Missing keys take their defaults: grade updates and fee reminders are on, SMS alerts are
    // off.
    EXPECT_TRUE(notifications->toggle("gradeUpdates")->isChecked());
    EXPECT_TRUE(notifications->toggle("feeReminders")->isChecked());
    EXPECT_FALSE(notifications->toggle("smsAlerts")->isChecked());
    click(notifications->toggle("smsAlerts"));
    click(notifications->toggle("feeReminders"));
    save(notifications);
    EXPECT_EQ(messageLine(notifications), QStringLiteral("Notification preferences saved."));
    // The comparison covers the entire map: "legacyKey" is gone because the save replaces the map,
    // and the text "yes" has become the boolean true that the toggle showed.
    EXPECT_EQ(stored().value("adminPreferences"),
              Value(ValueMap{{"emailAlerts", true}, {"gradeUpdates", true}, {"feeReminders", false}, {"smsAlerts", true}}));
}

TEST_F(AdminSettingsTest, IdPrefixesAreStoredUpperCasedAndTrimmed)
{
    signInAdmin();
    auto screen = openScreen();
    auto *prefixes = card<IdConfigCard>(*screen);
    // The hint explains what a blank prefix means, and a blank one is stored below as an empty
    // text.
    EXPECT_EQ(input(prefixes, "Staff ID Prefix")->placeholderText(), QStringLiteral("e.g. WABC25 (auto-built if blank)"));
    type(input(prefixes, "Staff ID Prefix"), " wabc25 ");
    type(input(prefixes, "Student ID Prefix"), "");
    save(prefixes);
    EXPECT_EQ(banner(prefixes), QStringLiteral("ID prefixes saved."));
    EXPECT_EQ(stored().value("staffIdPrefix"), Value("WABC25"));
    EXPECT_EQ(stored().value("studentIdPrefix"), Value(""));
    // Trimming and upper-casing apply to the stored value only: the store has "WABC25" while the
    // input still shows " wabc25 ".
    EXPECT_EQ(input(prefixes, "Staff ID Prefix")->text(), QStringLiteral(" wabc25 "));
}

TEST(ImagePolicyLimit, OnlyAWholeNumberIsALimit)
{
    // Zero is a limit of its own and differs from no limit at all, which is what an empty text
    // gives. "2.5" and "-3" are turned down as a whole, not rounded or cut to a number.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"12", 12}, {" 7 ", 7}, {"0", 0}, {"", std::nullopt}, {"abc", std::nullopt}, {"2.5", std::nullopt},
        {"-3", std::nullopt},
    };
    for (const auto &[text, limit] : cases)
        EXPECT_EQ(ImagePolicyCard::limitFromText(QString::fromLatin1(text)), limit) << text;
}

TEST_F(AdminSettingsTest, TheImagePolicyDefaultsAndKeepsAHiddenLimit)
{
    signInAdmin();
    {
        auto screen = openScreen();
        auto *policy = card<ImagePolicyCard>(*screen);
        EXPECT_TRUE(button<ToggleSwitch>(policy, "Teachers can upload images")->isChecked());
        EXPECT_FALSE(button<ToggleSwitch>(policy, "Parents can upload images")->isChecked());
        // isVisibleTo asks whether the input would show if the card did, so the answer does not
        // depend on the state of the window. Each limit follows its own toggle, and uploads by
        // parents start switched off.
        EXPECT_TRUE(input(policy, "Teacher monthly limit")->isVisibleTo(policy));
        EXPECT_FALSE(input(policy, "Parent monthly limit")->isVisibleTo(policy));
        save(policy);
        EXPECT_EQ(messageLine(policy), QStringLiteral("Image upload policy saved."));
        // An empty limit is stored as null under its key; the key is not left out.
        EXPECT_EQ(stored().value("imagePolicy"),
                  Value(ValueMap{{"teacherEnabled", true}, {"teacherMonthlyLimit", Value()},
                                 {"parentEnabled", false}, {"parentMonthlyLimit", Value()}}));
    }
    // Odd stored limits: 7.9 is cut to 7 when shown, and the text "ten" gives an empty input.
    merge(school(), {{"imagePolicy", ValueMap{{"teacherEnabled", true}, {"teacherMonthlyLimit", 7.9},
                                              {"parentEnabled", true}, {"parentMonthlyLimit", "ten"}}}});
    auto screen = openScreen();
    auto *policy = card<ImagePolicyCard>(*screen);
    EXPECT_EQ(input(policy, "Teacher monthly limit")->text(), QStringLiteral("7"));
    EXPECT_EQ(input(policy, "Parent monthly limit")->text(), QString());
    type(input(policy, "Parent monthly limit"), "2.5");
    // Switching teachers off only hides their limit. The save below still stores the 7, so it is
    // there when they are switched on again.
    click(button<ToggleSwitch>(policy, "Teachers can upload images"));
    EXPECT_FALSE(input(policy, "Teacher monthly limit")->isVisibleTo(policy));
    save(policy);
    // The parents' "2.5" is not a whole number and ends up as null.
    EXPECT_EQ(stored().value("imagePolicy"),
              Value(ValueMap{{"teacherEnabled", false}, {"teacherMonthlyLimit", 7},
                             {"parentEnabled", true}, {"parentMonthlyLimit", Value()}}));
}

TEST(SettingsBanner, ASuccessAfterAFailureIsShownInTheSuccessColour)
{
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        settings::Banner banner;
        settings::MessageLine line;
        // The failure has to come first: on a new banner a success would not show whether the old
        // colour stays behind.
        banner.setMessage(QStringLiteral("Refused."), false);
        line.setMessage(QStringLiteral("Refused."), false);
        // The two widgets use different failure colours, because the banner's text lies on an
        // error container and the line's does not, but they share the success colour.
        EXPECT_EQ(banner.findChild<QLabel *>()->palette().color(QPalette::WindowText),
                  AppTheme::color(ThemeRole::OnErrorContainer));
        EXPECT_EQ(line.findChild<QLabel *>()->palette().color(QPalette::WindowText), AppTheme::color(ThemeRole::Error));
        banner.setMessage(QStringLiteral("Saved."), true);
        line.setMessage(QStringLiteral("Saved."), true);
        EXPECT_EQ(banner.findChild<QLabel *>()->palette().color(QPalette::WindowText), settings::successInk()) << dark;
        EXPECT_EQ(line.findChild<QLabel *>()->palette().color(QPalette::WindowText), settings::successInk()) << dark;
    }
    // This test has no fixture and so no TearDown to bring the light theme back.
    AppTheme::light().apply(*qApp);
}

// ---- Looks -------------------------------------------------------------------------------

// Every card's texts, with their messages showing, in both themes, wide and
// narrow. With LORVANE_LOOKS_DIR set, each is also saved as a PNG.
TEST_F(AdminSettingsTest, EveryTextIsReadableInBothThemes)
{
    const QString out = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "hybrid"}, {"gateway", "paystack"}}},
                     {"email", "office@accrabasic.edu.gh"}});
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        // 1280 and 800 lie above the 720 pixel limit and show paired cards; 600 shows the single
        // column.
        for (const int width : {1280, 800, 600}) {
            // A new page for each size and theme, so no message or colour is left over from the
            // round before.
            auto screen = openScreen(QSize(width, 720));
            auto *info = card<SchoolInfoCard>(*screen);
            save(info);  // a success banner
            auto *security = card<SecurityCard>(*screen);
            // Both password inputs are still empty, which is refused and changes nothing, so the
            // step can be repeated in every round.
            save(security);  // a failure banner
            save(card<NotificationsCard>(*screen));
            processEvents();
            // For example "settings-800-dark"; it names the round in the readability check as well
            // as the picture files.
            const QString name = QStringLiteral("settings-%1-%2").arg(width).arg(dark ? "dark" : "light");
            expectReadableText(screen.get(), name);
            if (!out.isEmpty()) {
                // Grabbing the content widget takes in its full height, while the grab of the
                // screen shows just the 720 pixels of the window.
                QWidget *content = screen->findChild<QWidget *>("settingsContent");
                content->grab().save(QStringLiteral("%1/%2-full.png").arg(out, name));
                screen->grab().save(QStringLiteral("%1/%2.png").arg(out, name));
            }
        }
    }
}

}  // namespace
}  // namespace lorvane::test
