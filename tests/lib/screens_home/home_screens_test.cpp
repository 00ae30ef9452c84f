/*
 * Checks the profile page and the placeholder home against a signed-in test account: what they
 * show, how they follow changes to the user's record, and how a new photo travels from picker to
 * storage to that record. The fixture swaps the photo services for ones that answer from its own
 * fields, so a test sets a field and then starts an upload. Data reaches the screens through the
 * profile provider after sign-in, which is why most checks on changed values wait instead of
 * reading at once. The last test measures text against its background in both themes.
 */
#include "lib/screens/home/placeholder_home_screen.h"
#include "lib/screens/home/profile_screen.h"

#include "lib/providers/provider_container.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_fixture.h"
#include "lib/widgets/shell/avatar_menu.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "platform/prefs/preferences.h"
#include "platform/storage/object_storage.h"
#include "readable_text.h"
#include "lib/theme/app_theme.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace lorvane::test {
namespace {

// Owns what the screens need beyond the cloud: a provider container, an object store for photos
// and the replaced photo services. The services are static on ProfileScreen, so they are shared by
// every profile a test opens.
class HomeScreensTest : public CloudFixture {
protected:
    void SetUp() override
    {
        CloudFixture::SetUp();
        // The preferences are pointed at a file of this test before the container is built, so
        // that the container and its providers do not start from settings kept elsewhere.
        prefs::Preferences::setLocationForTests(dir_.filePath(QStringLiteral("prefs.ini")));
        ProviderContainer::Options options;
        // Fixes the platform's answer to light, so the results do not depend on the desktop the
        // tests run on.
        options.platformIsDark = [] { return false; };
        container_ = std::make_unique<ProviderContainer>(options);
        storage_ = std::make_unique<storage::ObjectStorage>(storage::StorageOptions{.folder = dir_.filePath(QStringLiteral("storage"))});
        setSchool(QStringLiteral("school-1"), QStringLiteral("active"));
        installPhotoServices();
    }
    void TearDown() override
    {
        // The order matters. The services capture this fixture and are static, so they go first;
        // the container follows, and pending events run while the storage still exists. Only then
        // are the storage and the cloud beneath it taken down.
        ProfileScreen::setPhotoServices({});
        container_.reset();
        processEvents();
        storage_.reset();
        CloudFixture::TearDown();
    }

    // The picker answers with `pickedFile_`; an empty one is a cancelled dialog.
    void installPhotoServices()
    {
        ProfileScreen::PhotoServices services;
        services.pickImage = [this] {
            // Both fields are read through the captured fixture at the moment of the call, so a
            // test can change the picked file between two attempts without installing the services
            // again.
            ++picks_;
            return QtFuture::makeReadyFuture(pickedFile_);
        };
        services.upload = [this](const QString &path, const QByteArray &bytes, const QString &type) {
            // The flag is also read per call. A failure comes back as a finished future holding an
            // error, the way a real upload would report it, and nothing is written to the storage.
            if (failUploads_)
                return QtFuture::makeExceptionalFuture<void>(Error(QStringLiteral("unavailable"), QStringLiteral("Storage is offline.")));
            // The storage's upload yields a text, but the service has to return a future without a
            // value, so the continuation drops it.
            return storage_->upload(path, bytes, type).then([](const QString &) {});
        };
        services.downloadUrl = [this](const QString &path) {
            return QtFuture::makeReadyFuture(storage_->downloadUrl(path));
        };
        ProfileScreen::setPhotoServices(services);
    }

    // The account must exist before the sign-in. The sign-in finishing does not mean the profile
    // has been read, so this waits for the provider to hold one; screens built afterwards can show
    // it straight away.
    QString signIn(const cloud::ValueMap &record)
    {
        const QString uid = createUser(QStringLiteral("ama@example.com"), record);
        await(AuthService::instance().signInWithEmail(QStringLiteral("ama@example.com"), kPassword));
        EXPECT_TRUE(waitUntil([&] { return userProfileProvider().profile().has_value(); }));
        return uid;
    }

    // Writes a small image of one colour. Files of different colours differ in their bytes, which
    // is how a test tells a replaced photo from the one before it.
    QString pngFile(const QString &name, QColor colour)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Finds a value by its accessible name, which is the label of its field, and skips labels
    // hidden within the screen. The "<missing>" result keeps an absent field apart from one that
    // shows a dash.
    static QString infoValue(const QWidget &screen, const QString &label)
    {
        for (const QLabel *value : screen.findChildren<QLabel *>(QStringLiteral("infoValue"))) {
            if (value->accessibleName() == label && value->isVisibleTo(&screen))
                return value->text();
        }
        return QStringLiteral("<missing>");
    }
    // Gives the first child of that name that is not hidden within the screen, or null when there
    // is none. Callers that read from the result directly rely on the child being there.
    template <typename T = QLabel>
    static T *visibleChild(const QWidget &screen, const QString &name)
    {
        for (T *child : screen.findChildren<T *>(name)) {
            if (child->isVisibleTo(&screen))
                return child;
        }
        return nullptr;
    }

    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<storage::ObjectStorage> storage_;
    QString pickedFile_;
    int picks_ = 0;
    bool failUploads_ = false;
};

// Initials take the first letter of at most the first two words, in capitals: "kofi  annan mensah"
// gives KA, and the double blank makes no empty word. An empty name gives "?", but no name at all
// gives "U".
TEST(ProfileText, InitialsAndRoleLabels)
{
    const struct {
        std::optional<QString> name;
        const char *initials;
    } names[] = {
        {QStringLiteral("kofi  annan mensah"), "KA"}, {QStringLiteral(""), "?"}, {std::nullopt, "U"},
        {QStringLiteral("  Ama"), "A"},               {QStringLiteral("Ama Serwaa Mensah"), "AS"},
    };
    for (const auto &c : names)
        EXPECT_EQ(ProfileScreen::initials(c.name), QString::fromUtf8(c.initials)) << c.name.value_or("<none>").toStdString();

    // The last two rows pin the fallback: a role without a label of its own, be it central_admin
    // or an unknown one, reads "User".
    const std::pair<const char *, const char *> roles[] = {
        {"admin", "School Administrator"}, {"accountant", "Financial Accountant"}, {"teacher", "Teacher / Educator"},
        {"student", "Student"},            {"parent", "Parent / Guardian"},        {"super_admin", "Super Administrator"},
        {"central_admin", "User"},         {"janitor", "User"},
    };
    for (const auto &[role, label] : roles)
        EXPECT_EQ(ProfileScreen::roleLabel(QString::fromLatin1(role)), QString::fromLatin1(label)) << role;
}

// Nobody signs in here, so the provider has no profile. Plain fields fall back to a dash, name and
// role to "User", and the camera is disabled because there is no account to store a photo for.
TEST_F(HomeScreensTest, ProfileWithoutAProfileShowsDashesAndAnIdleCamera)
{
    ProfileScreen screen;
    screen.show();
    EXPECT_EQ(screen.topBar()->title(), QStringLiteral("My Profile"));
    EXPECT_EQ(screen.topBar()->subtitle(), QStringLiteral("View and update your personal account details"));
    EXPECT_NE(screen.topBar()->backButton(), nullptr);
    for (const char *label : {"Staff / Student ID", "Email Address", "School ID"})
        EXPECT_EQ(infoValue(screen, QString::fromLatin1(label)), QStringLiteral("—")) << label;
    EXPECT_EQ(infoValue(screen, QStringLiteral("Designation")), QStringLiteral("User"));
    EXPECT_EQ(visibleChild(screen, QStringLiteral("profileName"))->text(), QStringLiteral("User"));
    EXPECT_EQ(visibleChild(screen, QStringLiteral("profileRolePill"))->text(), QStringLiteral("USER"));
    EXPECT_EQ(visibleChild(screen, QStringLiteral("accountStatus"))->text(), QStringLiteral("Account Active"));
    EXPECT_FALSE(screen.cameraButton()->isEnabled());
}

TEST_F(HomeScreensTest, ProfileShowsTheAccountAndFollowsItsChanges)
{
    // The page prints today's date, so the clock is set before the page is built; otherwise the
    // expected "13 December 2026" would hold on one day only.
    ScopedClock clock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 13), QTime(10, 0))));
    cloud::ValueMap record = userRecord(QStringLiteral("central_admin"));
    record.insert(QStringLiteral("displayName"), QStringLiteral("kofi  annan mensah"));
    const QString uid = signIn(record);
    ProfileScreen screen;
    screen.show();
    EXPECT_EQ(infoValue(screen, QStringLiteral("Staff / Student ID")), QStringLiteral("—"))
        << "no staff or pupil record: not letters of the account id";
    EXPECT_EQ(infoValue(screen, QStringLiteral("Email Address")), QStringLiteral("ama@example.com"));
    EXPECT_EQ(infoValue(screen, QStringLiteral("Designation")), QStringLiteral("User"));
    EXPECT_EQ(infoValue(screen, QStringLiteral("School ID")), QStringLiteral("school-1"));
    EXPECT_EQ(infoValue(screen, QStringLiteral("Today")), QStringLiteral("13 December 2026"));
    // The pill is made from the stored role, not from its label: central_admin becomes "CENTRAL
    // ADMIN" here while the designation above reads "User".
    EXPECT_EQ(visibleChild(screen, QStringLiteral("profileRolePill"))->text(), QStringLiteral("CENTRAL ADMIN"));
    EXPECT_EQ(screen.topBar()->avatarMenu()->avatarText(), QStringLiteral("KA"));
    EXPECT_TRUE(screen.cameraButton()->isEnabled());

    // Only the role changes, and the page is not rebuilt. Both the designation and the pill must
    // move to the new role.
    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                      {{QStringLiteral("role"), QStringLiteral("teacher")}}));
    EXPECT_TRUE(waitUntil([&] { return infoValue(screen, QStringLiteral("Designation")) == QStringLiteral("Teacher / Educator"); }));
    EXPECT_EQ(visibleChild(screen, QStringLiteral("profileRolePill"))->text(), QStringLiteral("TEACHER"));
}

// The school's own number for the person: the staff member's employee ID or
// the pupil's admission number, read from the school's records.
TEST_F(HomeScreensTest, ProfileShowsTheStaffOrStudentIdTheSchoolGave)
{
    // Staff and pupils keep their number in different collections and under different field names.
    // The parent has no record at all, so the dash must stay.
    const struct {
        const char *role;
        const char *collection;  // where the person's record is, if anywhere
        const char *field;
        const char *expected;
    } cases[] = {
        {"teacher", "staffProfiles", "employeeId", "STF-0042"},
        {"accountant", "staffProfiles", "employeeId", "STF-0007"},
        {"student", "students", "admissionNumber", "B6-017"},
        {"parent", nullptr, nullptr, "—"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.role);
        const QString email = QStringLiteral("person%1@example.com").arg(++n);
        const QString uid = createUser(email, userRecord(QString::fromLatin1(c.role)));
        // The record's id is "rec-" plus the account id, so looking it up by the account id alone
        // would find nothing. The userId field is what ties the record to the person.
        if (c.collection)
            await(db_->set(cloud::DocumentPath({QStringLiteral("schools"), QStringLiteral("school-1"),
                                                QString::fromLatin1(c.collection), QStringLiteral("rec-") + uid}),
                           {{QStringLiteral("userId"), uid},
                            {QString::fromLatin1(c.field), QString::fromUtf8(c.expected)}}));
        await(AuthService::instance().signInWithEmail(email, kPassword));
        // Compares the uid and not just the presence of a profile, because the loop signs in four
        // people in turn and a profile left from the one before must not count.
        ASSERT_TRUE(waitUntil([&] {
            const auto profile = userProfileProvider().profile();
            return profile && profile->uid == uid;
        }));
        ProfileScreen screen;
        screen.show();
        EXPECT_TRUE(waitUntil([&] {
            return infoValue(screen, QStringLiteral("Staff / Student ID")) == QString::fromUtf8(c.expected);
        })) << infoValue(screen, QStringLiteral("Staff / Student ID")).toStdString();
        await(AuthService::instance().signOut());
    }
}

TEST_F(HomeScreensTest, AChosenPictureBecomesTheAccountsPhoto)
{
    const QString uid = signIn(userRecord(QStringLiteral("teacher")));
    ProfileScreen screen;
    screen.show();
    // One fixed path per account, with no file name or extension in it. That is why the second
    // upload below replaces the first instead of adding an object.
    const QString objectPath = QStringLiteral("users/%1/avatar").arg(uid);

    pickedFile_ = pngFile(QStringLiteral("first.png"), Qt::red);
    QTest::mouseClick(screen.cameraButton(), Qt::LeftButton);
    // The picker's answer is ready at once, yet the page must already count as uploading when the
    // click returns, with the camera disabled so that a second attempt cannot start over the
    // first.
    EXPECT_TRUE(screen.isUploading());
    EXPECT_FALSE(screen.cameraButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !screen.isUploading(); }));
    EXPECT_EQ(screen.statusMessage(), QString());
    EXPECT_EQ(storage_->contentType(objectPath), QStringLiteral("image/jpeg")) << "whatever the file's format";
    QFile first(pickedFile_);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QString url = storage_->downloadUrl(objectPath);
    EXPECT_EQ(await(storage_->fetch(url)), first.readAll()) << "stored unchanged";
    // The user's record must hold the very address the storage gives for the object.
    EXPECT_EQ(document(cloud::DocumentPath({QStringLiteral("users"), uid})).data.value(QStringLiteral("photoUrl")).toString(), url);

    // A second upload replaces the object.
    pickedFile_ = pngFile(QStringLiteral("second.png"), Qt::blue);
    // Called directly this time: the returned future covers the whole attempt, so awaiting it
    // replaces the polling used after the click.
    await(screen.pickAndUploadPhoto(uid));
    QFile second(pickedFile_);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(await(storage_->fetch(storage_->downloadUrl(objectPath))), second.readAll());
    EXPECT_TRUE(screen.cameraButton()->isEnabled());
}

TEST_F(HomeScreensTest, ACancelledOrFailedUploadLeavesThePhotoAlone)
{
    const QString uid = signIn(userRecord(QStringLiteral("teacher")));
    ProfileScreen screen;
    screen.show();

    pickedFile_.clear();  // the dialog was cancelled
    await(screen.pickAndUploadPhoto(uid));
    // Shows that the picker really was asked, so the unchanged state below comes from the
    // cancelled dialog and not from an attempt that never began.
    EXPECT_EQ(picks_, 1);
    EXPECT_FALSE(screen.isUploading());
    EXPECT_TRUE(screen.cameraButton()->isEnabled());
    EXPECT_EQ(screen.statusMessage(), QString());

    failUploads_ = true;
    pickedFile_ = pngFile(QStringLiteral("photo.png"), Qt::green);
    await(screen.pickAndUploadPhoto(uid));
    EXPECT_EQ(screen.statusMessage(), QStringLiteral("Storage is offline."));
    EXPECT_EQ(visibleChild(screen, QStringLiteral("profileStatus"))->text(), QStringLiteral("Storage is offline."));
    EXPECT_TRUE(screen.cameraButton()->isEnabled());
    // The record may only be given a photoUrl once the upload has succeeded. Written earlier, it
    // would point at an object that was never stored.
    EXPECT_FALSE(document(cloud::DocumentPath({QStringLiteral("users"), uid})).data.contains(QStringLiteral("photoUrl")));

    // The message goes when the next attempt starts.
    failUploads_ = false;
    await(screen.pickAndUploadPhoto(uid));
    EXPECT_EQ(screen.statusMessage(), QString());

    // Leaving the page during an upload lets the upload finish.
    pickedFile_ = pngFile(QStringLiteral("late.png"), Qt::yellow);
    // The future is held outside the page, so it can still be awaited once the page is deleted.
    // Whatever runs after the delete must not reach back into the widget.
    auto *closing = new ProfileScreen;
    QFuture<void> attempt = closing->pickAndUploadPhoto(uid);
    delete closing;
    await(attempt);
    EXPECT_TRUE(waitUntil([&] {
        return document(cloud::DocumentPath({QStringLiteral("users"), uid})).data.contains(QStringLiteral("photoUrl"));
    }));
}

// A screen reader hears each field of the profile by its name with its value,
// and stored names are shown as typed, never read as markup.
TEST_F(HomeScreensTest, ProfileValuesReachScreenReadersAndNamesStayPlainText)
{
    cloud::ValueMap record = userRecord(QStringLiteral("admin"));
    // The name carries tags on purpose: read as markup it would turn bold and ask for an image,
    // and the tags themselves would vanish from the page.
    record.insert(QStringLiteral("displayName"), QStringLiteral("<b>Ama</b> <img src=x>"));
    signIn(record);
    ProfileScreen screen;
    screen.show();
    processEvents();
    QStringList heard;
    for (QLabel *value : screen.findChildren<QLabel *>(QStringLiteral("infoValue"))) {
        if (!value->isVisibleTo(&screen))
            continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(value);
        ASSERT_NE(node, nullptr);
        // The accessible name is the field's label and the description its value, joined here as a
        // reader would speak them, for instance "School ID: school-1".
        heard << node->text(QAccessible::Name) + QStringLiteral(": ") + node->text(QAccessible::Description);
    }
    EXPECT_TRUE(heard.contains(QStringLiteral("Email Address: ama@example.com"))) << heard.join(u'|').toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("Designation: School Administrator"))) << heard.join(u'|').toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("School ID: school-1"))) << heard.join(u'|').toStdString();

    QLabel *name = visibleChild(screen, QStringLiteral("profileName"));
    ASSERT_NE(name, nullptr);
    // A QLabel guesses the format by default and would treat this name as rich text, so the plain
    // format has to be set explicitly. The text alone would not show the difference, as text()
    // returns the source either way.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), QStringLiteral("<b>Ama</b> <img src=x>"));
}

TEST_F(HomeScreensTest, PlaceholderNamesTheRoleAndSignsOut)
{
    {
        // The inner block destroys this signed-out screen before the sign-in below. Without a
        // profile there is no subtitle at all, which is not the same as an empty one.
        PlaceholderHomeScreen screen;
        EXPECT_EQ(screen.topBar()->title(), QStringLiteral("Lorvane"));
        EXPECT_FALSE(screen.topBar()->subtitle().has_value());
        EXPECT_EQ(screen.topBar()->avatarMenu()->avatarText(), QStringLiteral("?"));
        EXPECT_EQ(screen.roleLabel()->text(), QStringLiteral("Role: unknown"));
        EXPECT_EQ(screen.topBar()->backButton(), nullptr);
    }
    cloud::ValueMap record = userRecord(QStringLiteral("janitor"));
    // With the display name gone, the subtitle falls back to "User" and the avatar to its letter,
    // U.
    record.remove(QStringLiteral("displayName"));
    const QString uid = signIn(record);
    PlaceholderHomeScreen screen;
    screen.show();
    EXPECT_EQ(screen.topBar()->subtitle(), QStringLiteral("Signed in as User"));
    EXPECT_EQ(screen.topBar()->avatarMenu()->avatarText(), QStringLiteral("U"));
    EXPECT_EQ(screen.roleLabel()->text(), QStringLiteral("Role: janitor"));

    await(db_->update(cloud::DocumentPath({QStringLiteral("users"), uid}),
                      {{QStringLiteral("displayName"), QStringLiteral(" Ama")}}));
    EXPECT_TRUE(waitUntil([&] { return screen.topBar()->avatarMenu()->avatarText() == QStringLiteral("?"); }));

    // The screen stays open through the sign-out and must drop the role again by itself, back to
    // "unknown".
    QTest::mouseClick(screen.signOutButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !signedIn(); }));
    EXPECT_TRUE(waitUntil([&] { return screen.roleLabel()->text() == QStringLiteral("Role: unknown"); }));
}

// The profile and the placeholder home in both themes, wide and narrow, and
// after a switch of theme while on show: every text must be readable against
// what is behind it. With LORVANE_LOOKS_DIR set, each is also saved as a PNG.
TEST_F(HomeScreensTest, EveryTextIsReadableInBothThemes)
{
    const QString out = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    signIn(userRecord(QStringLiteral("admin")));
    // Events are run first so that pending style and layout work is done before colours are
    // measured or a picture is taken. The name labels the failure and the saved file alike, such
    // as profile-800-dark.
    const auto check = [&](QWidget &screen, const QString &name) {
        processEvents();
        expectReadableText(&screen, name);
        if (!out.isEmpty())
            screen.grab().save(QStringLiteral("%1/%2.png").arg(out, name));
    };
    // Two themes, two widths and two screens make eight checks. The screens live inside the inner
    // loop, so each is built under the theme it is measured in.
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const QSize size : {QSize(1280, 720), QSize(800, 720)}) {
            ProfileScreen profile;
            profile.resize(size);
            profile.show();
            check(profile, QStringLiteral("profile-%1-%2").arg(size.width()).arg(mode));
            PlaceholderHomeScreen home;
            home.resize(size);
            home.show();
            check(home, QStringLiteral("placeholder-%1-%2").arg(size.width()).arg(mode));
        }
    }
    AppTheme::light().apply(*qApp);
    // These two are built in the light theme and kept while dark is applied, which would reveal a
    // colour worked out once at construction and not renewed.
    ProfileScreen profile;
    profile.resize(1280, 720);
    profile.show();
    PlaceholderHomeScreen home;
    home.resize(1280, 720);
    home.show();
    processEvents();
    AppTheme::dark().apply(*qApp);
    check(profile, QStringLiteral("profile-switched-dark"));
    check(home, QStringLiteral("placeholder-switched-dark"));
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane::test
