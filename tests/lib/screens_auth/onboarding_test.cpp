/*
 * Tests the pages a user meets before signing in: the splash, the three legal pages, the welcome
 * page and the phone code page. The splash timeline is checked as plain numbers, without a window;
 * the other tests build real screens on a shared fixture and drive them by clicks, keys or paste.
 * Outcomes are read from three places: the widgets, found mostly by their accessible names, the
 * router's location and stack, and the stored preference that records the accepted terms. Text
 * loading, focus and navigation can arrive later than the call that starts them, so those checks
 * poll through the fixture's waiting helpers.
 */
#include "auth_fixture.h"

#include "lib/screens/auth/legal_agreement_screen.h"
#include "lib/screens/auth/phone_otp_screen.h"
#include "lib/screens/auth/splash_screen.h"
#include "lib/screens/auth/welcome_screen.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QAccessible>
#include <QPlainTextEdit>
#include <QTest>

namespace lorvane::test {
namespace {

using Frame = SplashScreen::Frame;

// The times are milliseconds of the unscaled run, and fractions are taken of 21000 ms: 1200 /
// 21000 is 0.0571, 4200 / 21000 is 0.2 and 18600 / 21000 is 0.8857. A change to the run's length
// or to a keyframe has to be followed here.
TEST(SplashTimeline, FollowsTheScheduleOfTheRun)
{
    EXPECT_NEAR(SplashScreen::fraction(1200), 0.0571, 1e-4);
    EXPECT_DOUBLE_EQ(SplashScreen::fraction(4200), 0.2);
    EXPECT_NEAR(SplashScreen::fraction(18600), 0.8857, 1e-4);

    const Frame start = SplashScreen::frameAt(0);
    EXPECT_EQ(start.logoOpacity, 0.0);
    EXPECT_DOUBLE_EQ(start.logoScale, 0.85);
    EXPECT_DOUBLE_EQ(start.glow, 0.2);
    EXPECT_EQ(start.loadingProgress, 0.0);

    // The logo arrives by 4.2 s, overshooting its size on the way.
    const Frame logoIn = SplashScreen::frameAt(4200);
    EXPECT_DOUBLE_EQ(logoIn.logoOpacity, 1.0);
    EXPECT_DOUBLE_EQ(logoIn.logoScale, 1.0);
    // The overshoot is somewhere between the two ends, where the scale is 0.85 and then 1.0, so 61
    // frames are sampled, 50 ms apart, and only their maximum is compared.
    qreal largest = 0;
    for (int ms = 1200; ms <= 4200; ms += 50)
        largest = qMax(largest, SplashScreen::frameAt(ms).logoScale);
    EXPECT_GT(largest, 1.0);

    // Line 0 fades out while line 1 fades in, at the same place.
    const Frame crossing = SplashScreen::frameAt(6450);
    EXPECT_NEAR(crossing.featureOpacities[0], 0.5, 1e-9);
    EXPECT_NEAR(crossing.featureOpacities[1], 0.5, 1e-9);
    EXPECT_EQ(SplashScreen::frameAt(3750).featureOpacities[0], 0.0);
    EXPECT_DOUBLE_EQ(SplashScreen::frameAt(5000).featureOpacities[0], 1.0);
    EXPECT_DOUBLE_EQ(SplashScreen::frameAt(17000).featureOpacities[5], 1.0);
    EXPECT_EQ(SplashScreen::frameAt(18750).featureOpacities[5], 0.0);

    // The bar fills 1.2 s before the last frame, so 19700 must still be short of full while 19800
    // is exactly full.
    EXPECT_LT(SplashScreen::frameAt(19700).loadingProgress, 1.0);
    EXPECT_DOUBLE_EQ(SplashScreen::frameAt(19800).loadingProgress, 1.0);
    EXPECT_EQ(SplashScreen::frameAt(18600).footerOpacity, 0.0);
    EXPECT_GT(SplashScreen::frameAt(19000).footerOpacity, 0.0);

    // The last frame: logo, full bar, footer at 0.7, no feature line.
    const Frame end = SplashScreen::frameAt(21000);
    EXPECT_DOUBLE_EQ(end.footerOpacity, 0.7);
    EXPECT_DOUBLE_EQ(end.glow, 0.6);
    for (const qreal opacity : end.featureOpacities)
        EXPECT_EQ(opacity, 0.0);
    // A time past the end holds the last frame: 30000 ms gives the same footer opacity as 21000.
    EXPECT_DOUBLE_EQ(SplashScreen::frameAt(30000).footerOpacity, 0.7);
}

class OnboardingTest : public AuthScreensFixture {};

TEST_F(OnboardingTest, SplashGoesToTheLegalTermsUntilTheyAreAccepted)
{
    SplashScreen::setTimeScaleForTests(0.001);  // 21.3 s of the run in 21.3 ms
    // The order matters: the flag is set in the second pass and is not cleared between passes, so
    // the refusing case has to run first.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted);
        // The first pass ends on the legal page; going back to the root makes sure the second pass
        // sees a move of its own.
        router().go(QStringLiteral("/"));
        if (accepted)
            prefs::Preferences().setBool(QString::fromLatin1(prefs::AcceptedLegalKey), true);
        EXPECT_EQ(await(hasAcceptedLegalAgreement()), accepted);
        auto splash = std::make_unique<SplashScreen>();
        splash->resize(800, 600);
        splash->show();
        EXPECT_TRUE(reaches(accepted ? QStringLiteral("/welcome") : QStringLiteral("/legal")));
        EXPECT_EQ(router().stack().size(), 1);  // the splash cannot be returned to
        // The clock stops exactly at the duration, even when a timer fires late under so small a
        // scale.
        EXPECT_EQ(splash->elapsedMs(), SplashScreen::kDurationMs);
    }
}

// Covers two ways of leaving early: the first splash is destroyed while its run is still going,
// the second is hidden but stays alive until the test ends. In both cases the pending move must be
// dropped.
TEST_F(OnboardingTest, ASplashClosedBeforeItsEndNavigatesNowhere)
{
    SplashScreen::setTimeScaleForTests(0.02);  // the move would come after 426 ms
    {
        SplashScreen splash;
        splash.show();
    }
    // Replaced by another page, it may wait a while for its deletion.
    SplashScreen replaced;
    replaced.show();
    replaced.hide();
    // The condition is never true, so this waits the full second, more than twice the 426 ms after
    // which a live splash would have moved on.
    waitUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(router().location(), QStringLiteral("/"));
}

// Walks forward, back and forward again, because each page keeps its own tick while one check box
// serves all three. The pointer in box therefore stays valid throughout, and only its text and
// state change with the page.
TEST_F(OnboardingTest, LegalPagesMustEachBeTickedAndTheLastStoresTheFlag)
{
    router().go(QStringLiteral("/legal"));
    LegalAgreementScreen screen;
    screen.resize(800, 700);
    screen.show();
    auto *box = screen.findChild<QCheckBox *>();
    auto *next = find<QPushButton>(&screen, QStringLiteral("Next"));
    auto *back = find<QPushButton>(&screen, QStringLiteral("Back"));
    // Searches again on each call, so it gives the title of the page now shown; an empty string
    // means that no label carries one.
    const auto title = [&] {
        for (QLabel *label : screen.findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("Before you continue")))
                return label->text();
        }
        return QString();
    };
    // Counts the progress segments by their dynamic property. A frame without that property gives
    // an invalid variant, which reads as false, so other frames do not disturb the count.
    const auto filledSegments = [&] {
        int filled = 0;
        for (QFrame *frame : screen.findChildren<QFrame *>()) {
            if (frame->property("filled").toBool())
                ++filled;
        }
        return filled;
    };

    EXPECT_EQ(title(), QStringLiteral("Before you continue (1/3)"));
    EXPECT_EQ(box->text(), QStringLiteral("I have read and agree to the End User License Agreement."));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(back->isVisible());
    // Three clicks: on, off, on. The button has to follow the box in both directions, and the last
    // click leaves the page ticked for the move to the next one.
    box->click();
    EXPECT_TRUE(next->isEnabled());
    box->click();
    EXPECT_FALSE(next->isEnabled());
    box->click();
    click(next);
    EXPECT_EQ(screen.currentPage(), 1);
    EXPECT_EQ(title(), QStringLiteral("Before you continue (2/3)"));
    EXPECT_EQ(filledSegments(), 2);
    // The ampersand is shown as one, not taken as a shortcut mark.
    EXPECT_EQ(box->text(), QStringLiteral("I have read and agree to the Terms && Conditions."));
    // Qt draws a doubled ampersand as a single one and makes no shortcut of it, so the mnemonic is
    // empty. The accessible name is not drawn that way and must hold the single ampersand.
    EXPECT_TRUE(QKeySequence::mnemonic(box->text()).isEmpty());
    EXPECT_EQ(box->accessibleName(), QStringLiteral("I have read and agree to the Terms & Conditions."));
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(next->isEnabled());
    // The second page is ticked before going back, so that the return to it can show that its tick
    // was kept.
    box->click();
    click(back);
    EXPECT_EQ(screen.currentPage(), 0);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(filledSegments(), 1);
    EXPECT_EQ(next->accessibleName(), QStringLiteral("Next"));

    click(next);
    // This click only works because of the kept tick; had it been lost, the button would be
    // disabled and the title would stay at 2/3.
    click(next);  // page 1 is still ticked
    EXPECT_EQ(title(), QStringLiteral("Before you continue (3/3)"));
    EXPECT_EQ(box->text(), QStringLiteral("I have read and agree to the Privacy Policy."));
    auto *primary = find<QPushButton>(&screen, QStringLiteral("Continue"));
    EXPECT_FALSE(primary->isEnabled());
    // All but the last agreement are given by now, yet nothing may be stored until the final
    // button is pressed.
    EXPECT_FALSE(prefs::Preferences().contains(QString::fromLatin1(prefs::AcceptedLegalKey)));
    box->click();
    click(primary);
    EXPECT_TRUE(prefs::Preferences().boolean(QString::fromLatin1(prefs::AcceptedLegalKey)));
    EXPECT_TRUE(await(hasAcceptedLegalAgreement()));
    // The legal page is replaced rather than covered, so the user cannot go back to it from the
    // welcome page.
    EXPECT_EQ(router().stack(), QStringList{QStringLiteral("/welcome")});
}

// By keys alone: each page gives the focus to its agreement, described by its
// document and page (what a screen reader says as the page opens); space ticks
// it and Return presses the focused button.
TEST_F(OnboardingTest, LegalPagesByKeysAlone)
{
    router().go(QStringLiteral("/legal"));
    LegalAgreementScreen screen;
    screen.resize(800, 700);
    screen.show();
    screen.activateWindow();
    // Keyboard focus exists only in an active window, so without this wait focusWidget() could be
    // null or belong to another window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    auto *box = screen.findChild<QCheckBox *>();
    const char *documents[] = {"End User License Agreement", "Terms & Conditions", "Privacy Policy"};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        // Each page change must hand the focus back to the box, and this may happen after the key
        // press has returned, hence the wait.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == box; }));
        EXPECT_EQ(box->accessibleDescription(),
                  QStringLiteral("%1, page %2 of 3").arg(QString::fromUtf8(documents[page])).arg(page + 1));
        QTest::keyClick(box, Qt::Key_Space);
        EXPECT_TRUE(box->isChecked());
        QTest::keyClick(box, Qt::Key_Tab);
        // From the second page on, Back is a tab stop between the box and the main button, so one
        // more Tab is needed. On the first page it is hidden and Tab goes straight to Next.
        if (page > 0) {
            EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Back"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QWidget *primary = QApplication::focusWidget();
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->accessibleName(), page < 2 ? QStringLiteral("Next") : QStringLiteral("Continue"));
        QTest::keyClick(primary, Qt::Key_Return);
        // The last page has no successor; there the stored flag, checked after the loop, shows
        // that Return took effect.
        if (page < 2)
            EXPECT_EQ(screen.currentPage(), page + 1);
    }
    EXPECT_TRUE(prefs::Preferences().boolean(QString::fromLatin1(prefs::AcceptedLegalKey)));
}

TEST_F(OnboardingTest, LegalPagesShowTheBundledTexts)
{
    LegalAgreementScreen screen;
    screen.show();
    QStringList texts;
    ASSERT_TRUE(waitUntil([&] {
        // The condition is polled, so the list must start empty each time. Otherwise one loaded
        // text seen in three polls would count as three documents.
        texts.clear();
        for (QPlainTextEdit *document : screen.findChildren<QPlainTextEdit *>(QStringLiteral("legalText"))) {
            if (!document->toPlainText().isEmpty())
                texts.append(document->toPlainText());
        }
        return texts.size() == 3;
    }));
    // The documents are expected in page order: licence agreement, terms, privacy policy.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("LORVANE END USER LICENCE AGREEMENT")));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("TERMS & CONDITIONS")));
    EXPECT_TRUE(texts[2].contains(QStringLiteral("Act 843")));
}

// From the keyboard the document itself is one stop before its agreement:
// named by its title, it cannot be changed, and its caret moves down a line
// at a time, a screen reader reading the line it lands on.
TEST_F(OnboardingTest, TheLegalDocumentIsReadLineByLineFromTheKeyboard)
{
    router().go(QStringLiteral("/legal"));
    LegalAgreementScreen screen;
    screen.resize(800, 700);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    auto *box = screen.findChild<QCheckBox *>();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == box; }));
    QTest::keyClick(box, Qt::Key_Backtab);
    auto *document = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget());
    ASSERT_NE(document, nullptr) << (QApplication::focusWidget()
                                         ? QApplication::focusWidget()->metaObject()->className()
                                         : "no focus");
    // The document can take the focus before its text has arrived, and the checks below need the
    // text.
    ASSERT_TRUE(waitUntil([&] { return !document->toPlainText().isEmpty(); }));
    EXPECT_EQ(document->accessibleName(), QStringLiteral("End User License Agreement"));
    const QString before = document->toPlainText();
    QTest::keyClicks(document, QStringLiteral("x"));
    EXPECT_EQ(document->toPlainText(), before);

    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(document);
    ASSERT_TRUE(reader && reader->textInterface());
    EXPECT_TRUE(reader->state().readOnly);
    // Asks the accessibility interface for the line around the caret, as a screen reader would,
    // and trims the line break that may come with it.
    const auto lineAtCaret = [&] {
        int start = 0;
        int end = 0;
        QAccessibleTextInterface *text = reader->textInterface();
        return text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end).trimmed();
    };
    EXPECT_TRUE(lineAtCaret().startsWith(QStringLiteral("LORVANE END USER LICENCE AGREEMENT")));
    // Block numbers count paragraphs, not wrapped lines, so the test asks only that two presses
    // reach a later block, not a particular one.
    const int first = document->textCursor().blockNumber();
    QTest::keyClick(document, Qt::Key_Down);
    QTest::keyClick(document, Qt::Key_Down);
    EXPECT_GT(document->textCursor().blockNumber(), first);
    EXPECT_FALSE(lineAtCaret().startsWith(QStringLiteral("LORVANE END USER LICENCE AGREEMENT")));

    // One stop: Tab goes on to the agreement.
    QTest::keyClick(document, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), box);
}

TEST_F(OnboardingTest, WelcomeSignInOpensTheLoginPage)
{
    router().go(QStringLiteral("/welcome"));
    WelcomeScreen screen;
    screen.resize(800, 720);
    screen.show();
    auto *footer = screen.findChild<QLabel *>(QStringLiteral("welcomeFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), QStringLiteral("New school? Visit ") + WelcomeScreen::registrationSite() +
                                  QStringLiteral(" to register."));
    click(find<QPushButton>(&screen, QStringLiteral("Sign In")));
    // A stack of one entry shows that the welcome page was replaced, not left underneath.
    EXPECT_EQ(router().stack(), QStringList{QStringLiteral("/login")});
}

TEST_F(OnboardingTest, PhoneCodeOnTheDesktopFailsVisiblyAndLetsTheUserTryAgain)
{
    PhoneOtpScreen screen;
    screen.show();
    auto *phone = find<QLineEdit>(&screen, QStringLiteral("Phone number"));
    auto *code = find<QLineEdit>(&screen, QStringLiteral("6-digit code"));
    auto *send = find<QPushButton>(&screen, QStringLiteral("Send Code"));
    EXPECT_FALSE(code->isVisible());
    type(phone, QStringLiteral("024 123 4567"));
    click(send);
    // The button is enabled again once the attempt is over, so this waits for the failure before
    // looking at the banner.
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    auto *banner = screen.findChild<QFrame *>(QStringLiteral("errorBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(banner->accessibleName().isEmpty());
    EXPECT_EQ(send->text(), QStringLiteral("Send Code"));
    // A retry needs the number still in place and editable. The code field stays hidden because no
    // verification id was received, so there is nothing a code could be checked against.
    EXPECT_TRUE(phone->isEnabled());
    EXPECT_EQ(phone->text(), QStringLiteral("024 123 4567"));
    EXPECT_FALSE(code->isVisible());
    EXPECT_FALSE(screen.hasVerificationId());
    EXPECT_FALSE(identity_->currentUser().has_value());
}

// A 5,000-character paste stops at a phone number's and a code's length.
TEST_F(OnboardingTest, PhoneFieldsStopAtTheirLengths)
{
    PhoneOtpScreen screen;
    screen.show();
    for (const auto &[name, limit] : {std::pair{QStringLiteral("Phone number"), 20},
                                      std::pair{QStringLiteral("6-digit code"), 6}}) {
        QLineEdit *field = find<QLineEdit>(&screen, name);
        ASSERT_NE(field, nullptr);
        // The text goes through the clipboard and paste(), because setting it directly would not
        // exercise the route a user takes. Of 5,000 digits, 20 stay in the first field and 6 in
        // the second.
        QApplication::clipboard()->setText(QString(5000, QLatin1Char('5')));
        field->paste();
        EXPECT_EQ(field->text().size(), limit) << name.toStdString();
    }
}

}  // namespace
}  // namespace lorvane::test
