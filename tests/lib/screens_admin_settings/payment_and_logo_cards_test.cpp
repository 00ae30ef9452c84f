// The payment configuration and logo cards of the settings page: the gateway
// keys go to the server's vault and never come back, and a picked logo is
// stored and shown.
#include "admin_settings_fixture.h"

namespace lorvane::test {
namespace {

// ---- Payment configuration ----------------------------------------------------------

class PaymentCardTest : public AdminSettingsTest {
protected:
    // Opens the vault on the server's data folder anew for each call, so a test reads what was
    // stored and not what the card remembers. The result is nullopt when school A has no key under
    // that name.
    std::optional<QString> vaultValue(const QString &name)
    {
        return lorvane::test::await(server::GatewayVault::open(dir_.filePath("data"))->read(*runtime_->server(), "A", name));
    }
    // Reads only the names of the saved keys, from the document the card's hints go by.
    // "updatedAt" is a field beside the names and is dropped, so that size() counts keys alone and
    // an empty list means no key is saved.
    QStringList savedKeys()
    {
        QStringList names = stored(DocumentPath({"schools", "A", "gatewayCredentials", "saved"})).keys();
        names.removeAll("updatedAt");
        return names;
    }
    // The card tells of a saved key through the placeholder, since the field's own text stays
    // empty. With no key saved the placeholder is the key's label.
    static QString hint(const QLineEdit *line) { return line->placeholderText(); }
};

TEST_F(PaymentCardTest, AFreshSchoolIsOfflineWithCashAndMobileMoney)
{
    signInAdmin();
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    // Segment 0 is offline, as the mode stored by the save below confirms.
    EXPECT_EQ(payment->findChild<settings::ChoiceSegments *>()->current(), 0);
    // isVisibleTo() asks whether the section would show if the card did, so the check does not
    // depend on the card being on screen at that moment.
    EXPECT_FALSE(payment->gatewaySection()->isVisibleTo(payment));
    EXPECT_EQ(payment->findChild<QLabel *>("modeDescription")->text(),
              QStringLiteral("Cash, MoMo transfers and bank payments only — no online gateway."));
    EXPECT_TRUE(button<QCheckBox>(payment, "Cash")->isChecked());
    EXPECT_TRUE(button<QCheckBox>(payment, "Mobile Money")->isChecked());
    EXPECT_FALSE(button<QCheckBox>(payment, "Card (Online)")->isChecked());
    // Nothing was touched before this save, so the stored map shows the defaults written out. The
    // gateway is stored as "paystack" even though the mode is offline and its section is hidden.
    save(payment);
    EXPECT_EQ(banner(payment), QStringLiteral("Payment configuration saved."));
    EXPECT_EQ(stored().value("paymentConfig"),
              Value(ValueMap{{"mode", "offline"}, {"gateway", "paystack"}, {"acceptedMethods", ValueList{"cash", "mobile_money"}}}));
    EXPECT_TRUE(savedKeys().isEmpty());
}

TEST_F(PaymentCardTest, KeysGoToTheVaultAndTheCardLearnsOnlyThatTheyAreSaved)
{
    signInAdmin();
    // The stored map names no gateway, so the card has to fall back to Paystack. "crypto" stands
    // for an accepted method that has no checkbox.
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}, {"acceptedMethods", ValueList{"cash", "crypto"}}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    QLineEdit *first = payment->firstKeyInput();
    QLineEdit *second = payment->secondKeyInput();
    ASSERT_TRUE(payment->gatewaySection()->isVisibleTo(payment));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Public Key (pk_live_…)"));
    EXPECT_EQ(hint(second), QStringLiteral("Secret Key (sk_live_…)"));
    EXPECT_TRUE(button<Chip>(payment, "Paystack")->isChecked());
    // No key is typed or saved yet, so the pills exist but each must be hidden.
    for (const StatusPill *mark : payment->findChildren<StatusPill *>())
        EXPECT_FALSE(mark->isVisibleTo(payment)) << mark->accessibleName().toStdString();

    // Ticking and unticking: a method not on the card stays and is saved back.
    click(button<QCheckBox>(payment, "Card (Online)"));
    // The list goes from cash, crypto to cash, crypto, card with the first click, and to crypto,
    // card with this one. A newly ticked method goes to the end, and the expected value below
    // depends on that order.
    click(button<QCheckBox>(payment, "Cash"));
    // The blanks around the key must be trimmed on saving: the vault is expected to hold
    // "pk_live_123".
    type(first, "  pk_live_123 ");
    type(second, "sk_live_456");
    save(payment);
    EXPECT_EQ(banner(payment), QStringLiteral("Payment configuration saved."));
    // A successful save empties both fields, so the keys do not linger in the widgets. A failed
    // save leaves them, as AFailedSaveKeepsTheTypedKeys checks.
    EXPECT_TRUE(first->text().isEmpty());
    EXPECT_TRUE(second->text().isEmpty());
    const ValueMap data = stored();
    EXPECT_EQ(data.value("paymentConfig"),
              Value(ValueMap{{"mode", "online"}, {"gateway", "paystack"}, {"acceptedMethods", ValueList{"crypto", "card"}}}));
    // Nothing secret in the school document; the vault holds the keys.
    EXPECT_FALSE(data.value("paymentConfig").debugString().contains("live"));
    EXPECT_EQ(vaultValue("paystackPublicKey"), std::optional<QString>("pk_live_123"));
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_live_456"));
    // The hint can change later than the banner, so it is waited for. Once the first field has it,
    // the second is expected to have it too and is checked at once.
    EXPECT_TRUE(waitUntil([&] { return hint(first) == QStringLiteral("(key saved — enter to update)"); }));
    EXPECT_EQ(hint(second), QStringLiteral("(key saved — enter to update)"));
    EXPECT_TRUE(waitUntil([&] {
        // The pills are looked up again on each poll, so the check still holds if the card
        // replaces them. One visible pill with the right name is enough.
        const auto marks = payment->findChildren<StatusPill *>();
        return std::any_of(marks.cbegin(), marks.cend(), [payment](const StatusPill *p) {
            return p->isVisibleTo(payment) && p->accessibleName() == QStringLiteral("Paystack is selected");
        });
    }));
    // Saved keys connect nothing: the card says so, as the payment-link sheet does.
    auto *notConnected = payment->findChild<QLabel *>("gatewayNotConnected");
    ASSERT_TRUE(notConnected);
    EXPECT_TRUE(notConnected->isVisibleTo(payment));
    EXPECT_TRUE(notConnected->text().startsWith(QStringLiteral("No payment service is connected")));

    // No client reads a key back, the administrator included.
    EXPECT_THROW(await(CloudApp::database().get(DocumentPath({"schools", "A", "gatewayCredentials", "keys"}))),
                 lorvane::Error);
    // Nor can the page's own save path put one into the school document.
    EXPECT_THROW(await(settings_->updateSchool("A", {{"paymentConfig", ValueMap{{"paystackSecretKey", "sk"}}}})),
                 lorvane::Error);
    // This goes past updateSchool() straight to the database, and puts the key at the top level of
    // the document instead of inside paymentConfig. The refusal must therefore not rest on the
    // page's own code alone.
    EXPECT_THROW(await(CloudApp::database().update(school(), {{"paystackSecretKey", "sk"}})), lorvane::Error);

    // Only the second key typed: the first stays saved.
    type(second, "sk_live_789");
    // The first field is empty here, and an empty field means "leave the stored key alone", not
    // "erase it". The gateway is unchanged, so the save goes through without a removal question.
    save(payment);
    EXPECT_EQ(vaultValue("paystackPublicKey"), std::optional<QString>("pk_live_123"));
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_live_789"));
    EXPECT_EQ(hint(first), QStringLiteral("(key saved — enter to update)"));
}

TEST_F(PaymentCardTest, ChangingGatewayOrModeEmptiesTheKeysAndSavingAnotherGatewayRevokesTheOld)
{
    signInAdmin();
    // Starting from hybrid makes the later click on Online a real change of mode while the gateway
    // section is already in use.
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "hybrid"}, {"gateway", "paystack"}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    QLineEdit *first = payment->firstKeyInput();
    QLineEdit *second = payment->secondKeyInput();
    type(first, "pk_live_1");
    type(second, "sk_live_1");
    save(payment);
    // Both keys must be recorded and shown as saved before the gateway is changed, because the
    // removal question further down is about exactly these two.
    EXPECT_TRUE(waitUntil([&] { return savedKeys().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return hint(second) == QStringLiteral("(key saved — enter to update)"); }));

    // A key typed for one gateway is never saved under another.
    type(second, "typed-for-paystack");
    click(button<Chip>(payment, "Kowri"));
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_EQ(first->accessibleName(), QStringLiteral("API Key"));
    EXPECT_EQ(second->accessibleName(), QStringLiteral("Merchant ID"));
    // Paystack's keys are still saved at this point, yet the hint is Kowri's plain label. Whether
    // a key counts as saved is decided for each gateway separately.
    EXPECT_EQ(hint(second), QStringLiteral("Merchant ID"));
    EXPECT_EQ(payment->findChild<QLabel *>("gatewayDescription")->text(), QStringLiteral("Ghana-focused gateway (card + MoMo)."));
    type(first, "typed-for-kowri");
    // Hybrid to online is a change of mode, so it empties the field just as a change of gateway
    // does.
    click(button<QPushButton>(payment, "Online"));
    EXPECT_TRUE(first->text().isEmpty());
    click(button<QPushButton>(payment, "Online"));  // the same mode again keeps what is typed
    type(first, "kowri-api");
    // The mode is already online, so this click changes nothing and the typed key must survive,
    // unlike the click that left hybrid.
    click(button<QPushButton>(payment, "Online"));
    EXPECT_EQ(first->text(), QStringLiteral("kowri-api"));

    // Saving would remove Paystack's keys: asked first, and Cancel removes nothing.
    save(payment);
    // The save stops at the question before writing anything. The assertion ends the test if there
    // is none, since the next lines use the pointer.
    ASSERT_NE(payment->removalQuestion(), nullptr);
    EXPECT_EQ(payment->removalQuestion()->findChild<QLabel *>("removeKeysText")->text(),
              QStringLiteral("Saving will remove the saved keys of Paystack. Continue?"));
    click(payment->removalQuestion()->findChild<QPushButton *>("cancelRemoveKeys"));
    EXPECT_TRUE(waitUntil([&] { return payment->removalQuestion() == nullptr; }));
    // Gives a write that was wrongly started by Cancel the time to land, so that the unchanged
    // values below mean something.
    processEvents();
    EXPECT_EQ(stored().value("paymentConfig").toMap().value("gateway"), Value("paystack"));
    EXPECT_EQ(savedKeys(), (QStringList{"paystackPublicKey", "paystackSecretKey"}));
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::optional<QString>("sk_live_1"));
    EXPECT_EQ(first->text(), QStringLiteral("kowri-api")) << "what was typed stays for another try";
    EXPECT_EQ(banner(payment), QString()) << "the earlier save's message is not this answer";

    save(payment);
    ASSERT_NE(payment->removalQuestion(), nullptr);
    click(payment->removalQuestion()->findChild<QPushButton *>("confirmRemoveKeys"));
    // Confirming resumes the save, which ends later. The banner was empty after Cancel, so this
    // message can only come from the second attempt.
    EXPECT_TRUE(waitUntil([&] { return banner(payment) == QStringLiteral("Payment configuration saved."); }));
    EXPECT_EQ(stored().value("paymentConfig").toMap().value("gateway"), Value("kowri"));
    // The key's name is the gateway's id plus a fixed ending for each field: the first field gives
    // "kowriPublicKey" although its label reads API Key. The second field was left empty and adds
    // no name.
    EXPECT_EQ(savedKeys(), QStringList{"kowriPublicKey"});
    // The key itself must be gone from the vault, not merely its name from the saved list.
    EXPECT_EQ(vaultValue("paystackSecretKey"), std::nullopt);
    EXPECT_EQ(vaultValue("kowriPublicKey"), std::optional<QString>("kowri-api"));

    // Back to Paystack: its keys are gone, so the hints name the keys again.
    click(button<Chip>(payment, "Paystack"));
    EXPECT_EQ(hint(first), QStringLiteral("Public Key (pk_live_…)"));
    EXPECT_EQ(hint(second), QStringLiteral("Secret Key (sk_live_…)"));
}

TEST_F(PaymentCardTest, AnUnknownStoredGatewayUsesPaystacksLabelsAndKeepsItsId)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}, {"gateway", "hubtel"}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    // "hubtel" matches none of the chips, so none may be checked. Checking Paystack's would
    // suggest a choice the school never made.
    for (const Chip *chip : payment->findChildren<Chip *>())
        EXPECT_FALSE(chip->isChecked()) << chip->text().toStdString();
    EXPECT_EQ(payment->findChild<QLabel *>("gatewayDescription")->text(), QStringLiteral("Card and MoMo payments in Ghana."));
    type(payment->secondKeyInput(), "hubtel-secret");
    save(payment);
    // The name is built from the stored id, giving "hubtelSecretKey". Only the labels and the
    // description are borrowed from Paystack.
    EXPECT_EQ(savedKeys(), QStringList{"hubtelSecretKey"});
    EXPECT_EQ(vaultValue("hubtelSecretKey"), std::optional<QString>("hubtel-secret"));
}

TEST_F(PaymentCardTest, AFailedSaveKeepsTheTypedKeys)
{
    signInAdmin();
    merge(school(), {{"paymentConfig", ValueMap{{"mode", "online"}}}});
    auto screen = openScreen();
    auto *payment = card<PaymentConfigCard>(*screen);
    // Set after the screen is open, and it ignores the name and arguments, so whichever server
    // call the save makes fails with this error.
    callables_ = [](const QString &, const ValueMap &) {
        return QtFuture::makeExceptionalFuture<ValueMap>(Error("unavailable", "The server cannot be reached."));
    };
    type(payment->firstKeyInput(), "pk_live_1");
    save(payment);
    EXPECT_EQ(banner(payment), QStringLiteral("The server cannot be reached."));
    EXPECT_EQ(payment->firstKeyInput()->text(), QStringLiteral("pk_live_1"));
    // The merged map held only the mode, and a completed save would have added a gateway. Its
    // absence shows that the configuration is not written when storing the keys fails.
    EXPECT_FALSE(stored().value("paymentConfig").toMap().contains("gateway"));
}

// ---- Logo, ID prefixes, image policy -----------------------------------------------

class LogoCardTest : public AdminSettingsTest {
protected:
    void SetUp() override
    {
        // The base runs first, and the services are in place before a test opens a screen. The
        // functions read picked_ and failUploads_ when they are called, so a test can change both
        // while the card is already showing.
        AdminSettingsTest::SetUp();
        SettingsLogoServices services;
        services.pickImage = [this] { return QtFuture::makeReadyFuture(picked_); };
        services.upload = [this](const QString &path, const QByteArray &bytes, const QString &type) {
            if (failUploads_)
                return QtFuture::makeExceptionalFuture<void>(Error("unavailable", "Storage is offline."));
            ++uploads_;
            // The storage's upload returns a string that the card's service has no use for; the
            // continuation drops it to give a future of void.
            return storage_->upload(path, bytes, type).then([](const QString &) {});
        };
        services.downloadUrl = [this](const QString &path) { return QtFuture::makeReadyFuture(storage_->downloadUrl(path)); };
        AdminSettingsScreen::setLogoServices(services);
    }
    // Writes a half-transparent picture, because JPEG has no alpha channel and the card must
    // convert it. The sides differ, so swapped or changed dimensions would show in the size check.
    QString png()
    {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(QColor(200, 30, 30, 128));
        const QString path = dir_.filePath("logo.png");
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // The path the picker answers with. Empty stands for a cancelled choice.
    QString picked_;
    bool failUploads_ = false;
    // Counts only the uploads handed on to the storage; those refused through failUploads_ return
    // before the count.
    int uploads_ = 0;
};

TEST_F(LogoCardTest, APictureIsStoredAsJpegAndRecordedInTheSchool)
{
    signInAdmin();
    auto screen = openScreen();
    auto *logo = card<LogoCard>(*screen);
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Upload Logo"));
    EXPECT_EQ(logo->findChild<QLabel *>("logoPreview")->accessibleName(), QStringLiteral("No logo"));

    // Cancelled: nothing changes.
    await(logo->pickAndUploadLogo());
    EXPECT_EQ(uploads_, 0);

    // A failed upload is silent.
    picked_ = png();
    failUploads_ = true;
    // await() throws when a future fails, so simply getting past this line shows that the card
    // dealt with the error itself.
    await(logo->pickAndUploadLogo());
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Upload Logo"));
    EXPECT_FALSE(logo->isUploading());
    EXPECT_FALSE(stored().contains("logoUrl"));

    failUploads_ = false;
    click(logo->uploadButton());
    // A click gives no future to wait on. Both conditions are needed, since isUploading() alone
    // could also be false before the upload has begun.
    EXPECT_TRUE(waitUntil([&] { return !logo->isUploading() && !logo->logoUrl().isEmpty(); }));
    // The logo is stored under a fixed path for the school; the picked file's name plays no part
    // in it.
    const QString url = storage_->downloadUrl("schools/A/logo");
    EXPECT_EQ(stored().value("logoUrl"), Value(url));
    EXPECT_EQ(logo->logoUrl(), url);
    EXPECT_EQ(storage_->contentType("schools/A/logo"), QStringLiteral("image/jpeg"));
    const QByteArray bytes = await(storage_->fetch(url));
    // The content type is only what the uploader claims, so the bytes are checked too: a JPEG
    // starts with these three.
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));
    QImage back;
    EXPECT_TRUE(back.loadFromData(bytes, "JPEG"));
    EXPECT_EQ(back.size(), QSize(40, 30));
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Change Logo"));
    EXPECT_EQ(logo->findChild<QLabel *>("logoPreview")->accessibleName(), QStringLiteral("School logo"));

    // A file that is no picture is not uploaded.
    QFile text(dir_.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    // Closing flushes the text to disk before the card reads it. The name ends in .png, so only
    // the content can give the file away.
    text.close();
    picked_ = text.fileName();
    await(logo->pickAndUploadLogo());
    // Still the one upload of the real picture from before.
    EXPECT_EQ(uploads_, 1);
}

TEST_F(LogoCardTest, AStoredLogoThatCannotBeFetchedShowsABrokenPicture)
{
    signInAdmin();
    merge(school(), {{"logoUrl", "lorvane-storage:///schools/A/missing"}});
    auto screen = openScreen();
    auto *logo = card<LogoCard>(*screen);
    // The label follows the stored address, so it offers a change even though the picture behind
    // it cannot be fetched.
    EXPECT_EQ(logo->uploadButton()->label(), QStringLiteral("Change Logo"));
    EXPECT_TRUE(waitUntil([&] {
        return logo->findChild<QLabel *>("logoPreview")->accessibleName() == QStringLiteral("The logo cannot be shown");
    }));
}

}  // namespace
}  // namespace lorvane::test
