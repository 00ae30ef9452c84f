// The first-run set-up: what it writes, how its steps move, and what it does
// while saving and after a refused write.
#include "admin_fixture.h"

#include "lib/screens/admin/admin_layout.h"
#include "lib/screens/admin/grade_workflow_option.h"
#include "lib/screens/admin/setup_wizard.h"
#include "readable_text.h"

#include "platform/cloud/access_policy.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>

namespace lorvane::test {
namespace {

// Holds every update of a school record on the store's thread until the test
// opens the gate, then refuses it; everything else is allowed.
class RefusingGate : public cloud::AccessPolicy {
public:
    // The store asks this for each access; std::nullopt means allowed, and an Error refuses the
    // request with that code and message.
    std::optional<Error> check(const cloud::AccessRequest &request, const cloud::PrivilegedReader &) const override
    {
        // The parent path must be exactly "schools", so updates of documents deeper under a school
        // pass without waiting.
        if (request.action != cloud::AccessRequest::Action::Update
            || request.path.parent().toString() != QStringLiteral("schools"))
            return std::nullopt;
        // Each acquire uses up one permit, so the test must release once for every save it lets
        // through to the refusal. Until then the calling thread stays blocked here.
        gate.acquire();
        // The wizard is expected to show this message word for word.
        return Error(QString::fromLatin1(errc::PermissionDenied), QStringLiteral("Missing or insufficient permissions."));
    }
    // Starts with no permits, so the first update already waits. It is mutable because check() is
    // const while acquire() changes the count.
    mutable QSemaphore gate;
};

class SetupWizardTest : public AdminFixture {
protected:
    // The portal of a signed-in administrator whose school still needs setting up.
    std::unique_ptr<AdminLayout> openPortal()
    {
        signInAs(QStringLiteral("admin"));
        auto portal = std::make_unique<AdminLayout>();
        portal->resize(1280, 720);
        portal->show();
        // EXPECT does not stop the helper: if the wizard never appears, the test is marked failed
        // but still gets a portal whose wizard() is null.
        EXPECT_TRUE(waitUntil([&] { return portal->wizard() != nullptr; }));
        return portal;
    }
    // Finds an input by its whole accessible name, so a label must be given in full, including a
    // suffix such as "(optional)". When nothing matches, the test is marked failed and the result
    // is null, which callers must not dereference.
    static QLineEdit *input(QWidget *wizard, const QString &label)
    {
        for (QLineEdit *edit : wizard->findChildren<QLineEdit *>())
            if (edit->accessibleName() == label)
                return edit;
        ADD_FAILURE() << "no input " << label.toStdString();
        return nullptr;
    }
    // Types as a person does (the input's length limit applies).
    static void type(QWidget *wizard, const QString &label, const QString &text)
    {
        QLineEdit *edit = input(wizard, label);
        // A fatal assertion leaves only this helper, so the calling test goes on after a missing
        // input.
        ASSERT_NE(edit, nullptr);
        // Some inputs start filled from the school's record, and key presses add to the text that
        // is there.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Presses the finish button through click(). Callers then poll with waitUntil for the stored
    // record or for the step they expect, because the write is answered asynchronously.
    static void finishAndWait(SetupWizard *wizard)
    {
        click(button(wizard, QStringLiteral("Finish Setup")));
    }
};

// The set-up is modal for the keyboard too: it has the focus as it opens
// (its first control, inside the group a screen reader announces) and the Tab
// key goes round its controls, never to the portal behind its shade.
TEST_F(SetupWizardTest, TheKeyboardStartsInTheSetUpAndStaysThere)
{
    auto portal = openPortal();
    portal->activateWindow();
    // Key focus is only given within an active window, so the focus checks below would mean
    // nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(portal.get()));
    SetupWizard *wizard = portal->wizard();
    // The role and name are what a screen reader announces when the focus enters the wizard.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(wizard)->role(), QAccessible::Grouping);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(wizard)->text(QAccessible::Name), QStringLiteral("School set-up"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && wizard->isAncestorOf(QApplication::focusWidget()); }));
    // Presses 0 to 49 go forward with Tab and 50 to 59 go back with Backtab. Each key is sent to
    // whichever widget has the focus at that moment, so the walk follows the focus round, and the
    // first step outside the wizard ends the test.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), i >= 50 ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_TRUE(wizard->isAncestorOf(QApplication::focusWidget()))
            << i << " " << QApplication::focusWidget()->accessibleName().toStdString();
    }
}

TEST_F(SetupWizardTest, AnUntouchedFinishWritesOnlyTheDefaults)
{
    auto portal = openPortal();
    // Taken before any button is pressed, so the comparison at the end shows exactly what the
    // wizard added.
    const cloud::ValueMap before = schoolData();
    SetupWizard *wizard = portal->wizard();
    click(button(wizard, QStringLiteral("Get Started")));
    click(button(wizard, QStringLiteral("Continue")));
    ASSERT_EQ(wizard->step(), SetupWizard::Workflow);
    finishAndWait(wizard);
    // The setupComplete field is the sign that the write has landed; reading the record earlier
    // could still give the old data.
    ASSERT_TRUE(waitUntil([&] { return schoolData().contains(QStringLiteral("setupComplete")); }));

    cloud::ValueMap after = schoolData();
    // The time of the write cannot be known beforehand, so only its type is checked before the
    // field is removed from the comparison.
    EXPECT_TRUE(after.value(QStringLiteral("updatedAt")).isTimestamp());
    after.remove(QStringLiteral("updatedAt"));
    cloud::ValueMap expected = before;
    expected.insert(QStringLiteral("gradeWorkflow"), QStringLiteral("1step"));
    expected.insert(QStringLiteral("setupComplete"), true);
    // The region is written although nobody chose it, because the list already has this entry
    // selected.
    expected.insert(QStringLiteral("region"), QStringLiteral("Greater Accra"));
    // Comparing the whole map also catches surplus fields, such as blank answers stored as empty
    // strings.
    EXPECT_EQ(after, expected);

    // The record now says the set-up is complete, so the portal takes the wizard
    // away by itself; it was not skipped.
    EXPECT_TRUE(waitUntil([&] { return portal->wizard() == nullptr; }));
    EXPECT_FALSE(portal->wizardDismissed());
}

TEST_F(SetupWizardTest, TypedAnswersAreTrimmedBlanksLeftOutAndChoicesKept)
{
    auto portal = openPortal();
    SetupWizard *wizard = portal->wizard();
    click(button(wizard, QStringLiteral("Get Started")));
    type(wizard, QStringLiteral("School Name"), QStringLiteral("  Green Valley Basic  "));
    // Nothing remains of these spaces after trimming, so the record must end up without an email
    // field.
    type(wizard, QStringLiteral("Contact Email"), QStringLiteral("   "));
    type(wizard, QStringLiteral("Contact Phone"), QStringLiteral(" 0200 000 000"));
    type(wizard, QStringLiteral("Address"), QStringLiteral("Spintex Road "));
    type(wizard, QStringLiteral("District"), QStringLiteral(" Kumasi Metro "));
    type(wizard, QStringLiteral("School Motto (optional)"), QStringLiteral("\t"));
    // Takes the first combo box found, so the name check below confirms that it really is the
    // region list.
    auto *region = wizard->findChild<QComboBox *>();
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->accessibleName(), QStringLiteral("Region"));
    EXPECT_EQ(region->count(), 16);
    EXPECT_EQ(region->currentText(), QStringLiteral("Greater Accra"));
    region->setCurrentText(QStringLiteral("Ashanti"));

    // Moving back and forth keeps what was typed.
    click(button(wizard, QStringLiteral("Back")));
    EXPECT_EQ(wizard->step(), SetupWizard::Welcome);
    click(button(wizard, QStringLiteral("Get Started")));
    // The spaces are still in the input after leaving the step, so trimming belongs to saving and
    // not to moving between steps.
    EXPECT_EQ(input(wizard, QStringLiteral("School Name"))->text(), QStringLiteral("  Green Valley Basic  "));
    click(button(wizard, QStringLiteral("Continue")));
    EXPECT_EQ(wizard->step(), SetupWizard::Workflow);
    click(button(wizard, QStringLiteral("2-Step Approval")));
    EXPECT_EQ(wizard->gradeWorkflow(), QStringLiteral("2step"));
    click(button(wizard, QStringLiteral("Back")));
    EXPECT_EQ(wizard->step(), SetupWizard::Profile);
    click(button(wizard, QStringLiteral("Continue")));
    // The choice survives leaving the step and coming back, and picking one option has unmarked
    // the default.
    EXPECT_TRUE(button(wizard, QStringLiteral("2-Step Approval"))->isChecked());
    EXPECT_FALSE(button(wizard, QStringLiteral("1-Step Approval"))->isChecked());

    finishAndWait(wizard);
    ASSERT_TRUE(waitUntil([&] { return schoolData().contains(QStringLiteral("setupComplete")); }));
    const cloud::ValueMap stored = schoolData();
    EXPECT_EQ(stored.value(QStringLiteral("name")), cloud::Value(QStringLiteral("Green Valley Basic")));
    // A blank answer leaves the field out altogether instead of storing an empty text.
    EXPECT_FALSE(stored.contains(QStringLiteral("email")));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), cloud::Value(QStringLiteral("0200 000 000")));
    EXPECT_EQ(stored.value(QStringLiteral("address")), cloud::Value(QStringLiteral("Spintex Road")));
    EXPECT_EQ(stored.value(QStringLiteral("region")), cloud::Value(QStringLiteral("Ashanti")));
    EXPECT_EQ(stored.value(QStringLiteral("district")), cloud::Value(QStringLiteral("Kumasi Metro")));
    EXPECT_FALSE(stored.contains(QStringLiteral("motto")));
    EXPECT_EQ(stored.value(QStringLiteral("gradeWorkflow")), cloud::Value(QStringLiteral("2step")));
}

TEST_F(SetupWizardTest, WhatTheSchoolEnteredAtSignUpIsShownAndKept)
{
    // As the sign-up page stores a school: name, region and district.
    await(db_->update(schoolPath(), {{QStringLiteral("name"), QStringLiteral("Ho Hilltop Basic")},
                                     {QStringLiteral("region"), QStringLiteral("Volta")},
                                     {QStringLiteral("district"), QStringLiteral("Ho Municipal")},
                                     {QStringLiteral("gradeWorkflow"), QStringLiteral("direct")}}));
    // The portal is opened only after the awaited update, so the wizard finds these values in the
    // record when it fills its inputs.
    auto portal = openPortal();
    SetupWizard *wizard = portal->wizard();
    click(button(wizard, QStringLiteral("Get Started")));
    EXPECT_EQ(input(wizard, QStringLiteral("School Name"))->text(), QStringLiteral("Ho Hilltop Basic"));
    EXPECT_EQ(input(wizard, QStringLiteral("District"))->text(), QStringLiteral("Ho Municipal"));
    EXPECT_EQ(wizard->findChild<QComboBox *>()->currentText(), QStringLiteral("Volta"));
    type(wizard, QStringLiteral("Contact Phone"), QStringLiteral("0362 000 111"));
    click(button(wizard, QStringLiteral("Continue")));
    // The stored "direct" selects this option in place of the "1step" default.
    EXPECT_TRUE(button(wizard, QStringLiteral("Teacher Direct"))->isChecked());
    finishAndWait(wizard);
    ASSERT_TRUE(waitUntil([&] { return schoolData().contains(QStringLiteral("setupComplete")); }));

    const cloud::ValueMap stored = schoolData();
    // Fields the user did not touch are saved as they were shown, so finishing must not replace
    // them with defaults or drop them.
    EXPECT_EQ(stored.value(QStringLiteral("name")), cloud::Value(QStringLiteral("Ho Hilltop Basic")));
    EXPECT_EQ(stored.value(QStringLiteral("region")), cloud::Value(QStringLiteral("Volta")));
    EXPECT_EQ(stored.value(QStringLiteral("district")), cloud::Value(QStringLiteral("Ho Municipal")));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), cloud::Value(QStringLiteral("0362 000 111")));
    EXPECT_EQ(stored.value(QStringLiteral("gradeWorkflow")), cloud::Value(QStringLiteral("direct")));
}

TEST_F(SetupWizardTest, StepsProgressAndTheFixedTexts)
{
    auto portal = openPortal();
    SetupWizard *wizard = portal->wizard();
    EXPECT_EQ(wizard->step(), SetupWizard::Welcome);
    // Progress counts the steps left behind out of three: 0 at the welcome, 1/3 at the profile and
    // 2/3 at the workflow.
    EXPECT_DOUBLE_EQ(wizard->progress(), 0.0);
    EXPECT_EQ(wizard->closeButton()->toolTip(), QStringLiteral("Skip for now"));
    EXPECT_TRUE(wizard->closeButton()->isVisible());
    click(button(wizard, QStringLiteral("Get Started")));
    EXPECT_DOUBLE_EQ(wizard->progress(), 1.0 / 3.0);
    click(button(wizard, QStringLiteral("Continue")));
    EXPECT_DOUBLE_EQ(wizard->progress(), 2.0 / 3.0);

    const auto &options = GradeWorkflowOption::all();
    // Fatal, because the next lines index the first three options.
    ASSERT_EQ(options.size(), 3);
    const QStringList values = {options[0].value, options[1].value, options[2].value};
    // Both the stored values and their order are fixed here; the default, "1step", is the middle
    // one.
    EXPECT_EQ(values, (QStringList{"2step", "1step", "direct"}));
    EXPECT_EQ(options[1].description,
              QStringLiteral("Teacher submits \u2192 Admin approves, which immediately publishes. One click."));
    EXPECT_TRUE(button(wizard, QStringLiteral("1-Step Approval"))->isChecked()) << "the default is marked";

    // Every input is limited in length.
    for (QLineEdit *edit : wizard->findChildren<QLineEdit *>())
        EXPECT_LE(edit->maxLength(), 254) << edit->accessibleName().toStdString();

    finishAndWait(wizard);
    // Either outcome is right: the portal may take the wizard away as soon as the record is
    // complete, or the done step may be seen first. The null test has to come first, since
    // wizard() is null in the former case.
    ASSERT_TRUE(waitUntil([&] { return !portal->wizard() || portal->wizard()->step() == SetupWizard::Done; }));
}

TEST_F(SetupWizardTest, WhileSavingNothingReactsAndARefusalShowsItsReason)
{
    // Shared with the store's client, while the test keeps its own reference to open the gate
    // later.
    auto gate = std::make_shared<RefusingGate>();
    // Must come before openPortal(), so that the portal works through the gated client. The store
    // and identity stay the fixture's own.
    CloudApp::initialize({store_->client(gate), identity_});
    auto portal = openPortal();
    SetupWizard *wizard = portal->wizard();
    click(button(wizard, QStringLiteral("Get Started")));
    click(button(wizard, QStringLiteral("Continue")));

    QAbstractButton *finish = button(wizard, QStringLiteral("Finish Setup"));
    QAbstractButton *back = button(wizard, QStringLiteral("Back"));
    click(finish);
    // The write waits at the gate: the wizard is saving and ignores its buttons.
    EXPECT_TRUE(wizard->isSaving());
    // The pressed button keeps the focus, busy: it takes no press.
    EXPECT_TRUE(finish->property("busy").toBool());
    // The other ways out are disabled as well, so the wizard cannot be left or moved while the
    // answer is pending.
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(wizard->closeButton()->isEnabled());
    EXPECT_EQ(static_cast<QPushButton *>(finish)->text(), QString()) << "a spinner instead of the label";
    EXPECT_EQ(finish->accessibleName(), QStringLiteral("Finish Setup, working…"));
    // Calling click() on a disabled button does nothing in Qt; these two calls confirm that
    // neither dismissal nor a step back gets through.
    wizard->closeButton()->click();
    back->click();
    // Runs whatever the two clicks might have queued, so a delayed reaction would show in the
    // checks below.
    processEvents();
    EXPECT_EQ(portal->wizard(), wizard);
    EXPECT_FALSE(portal->wizardDismissed());
    EXPECT_EQ(wizard->step(), SetupWizard::Workflow);

    // One permit wakes the held update, which is then refused.
    gate->gate.release();
    ASSERT_TRUE(waitUntil([&] { return !wizard->isSaving(); }));
    // A refusal leaves the user on the step where the save was started, with the choices intact
    // for another attempt.
    EXPECT_EQ(wizard->step(), SetupWizard::Workflow);
    EXPECT_EQ(wizard->errorText(), QStringLiteral("Missing or insufficient permissions."));
    auto *error = wizard->findChild<QLabel *>(QStringLiteral("setupWizardError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), wizard->errorText());
    // The message comes from the store, so it must be shown literally and not be interpreted as
    // rich text.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_TRUE(finish->isEnabled());
    EXPECT_TRUE(back->isEnabled());
    EXPECT_TRUE(wizard->closeButton()->isEnabled());
    EXPECT_EQ(static_cast<QPushButton *>(finish)->text(), QStringLiteral("Finish Setup"));
    // The refused update must leave the record untouched, not partly written.
    EXPECT_FALSE(schoolData().contains(QStringLiteral("setupComplete"))) << "nothing written";
    expectReadableText(wizard, QStringLiteral("with the refusal"));

    // The next attempt clears the old message while it saves.
    click(finish);
    EXPECT_TRUE(wizard->errorText().isEmpty());
    EXPECT_FALSE(error->isVisible());
    // The second save waits for a permit of its own. Without this release it would stay in the
    // saving state and the store's thread would remain blocked.
    gate->gate.release();
    ASSERT_TRUE(waitUntil([&] { return !wizard->isSaving(); }));
    // A second refusal also keeps the same wizard open.
    EXPECT_EQ(portal->wizard(), wizard);
}

TEST_F(SetupWizardTest, AStandaloneWizardDismissesItselfAfterTheDoneStep)
{
    signInAs(QStringLiteral("admin"));
    int dismissed = 0;
    // No portal is involved here, so the callback is the only sign of dismissal. The counter is
    // declared before the wizard and therefore outlives it, which keeps the captured reference
    // valid.
    SetupWizard wizard(container_->schoolSettings(), kSchool, [&] { ++dismissed; });
    wizard.resize(900, 700);
    wizard.show();
    click(button(&wizard, QStringLiteral("Get Started")));
    click(button(&wizard, QStringLiteral("Continue")));
    click(button(&wizard, QStringLiteral("Finish Setup")));
    ASSERT_TRUE(waitUntil([&] { return wizard.step() == SetupWizard::Done; }));
    EXPECT_FALSE(wizard.closeButton()->isVisible()) << "the done step cannot be closed";
    EXPECT_FALSE(wizard.isSaving());
    // Reaching the done step does not call back at once; the user first gets to see it.
    EXPECT_EQ(dismissed, 0);
    // No button is pressed in between: the callback has to come by itself while waitUntil runs the
    // event loop.
    EXPECT_TRUE(waitUntil([&] { return dismissed == 1; }));
}

// Each step is announced as the focus enters it, by its title; the last
// step, which has no control, is said where the user is.
TEST_F(SetupWizardTest, EachStepIsAnnouncedByItsTitle)
{
    signInAs(QStringLiteral("admin"));
    SetupWizard wizard(container_->schoolSettings(), kSchool, [] {});
    wizard.resize(900, 700);
    wizard.show();
    wizard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    // Climbs from the focused widget towards the wizard and returns the name of the named ancestor
    // exactly two levels below it, which is the step's group. The result is empty if the focus is
    // outside the wizard or no such ancestor exists.
    const auto stepOfFocus = [&] {
        for (QWidget *w = QApplication::focusWidget(); w && w != &wizard; w = w->parentWidget()) {
            if (!w->accessibleName().isEmpty() && w->parentWidget() && w->parentWidget()->parentWidget() == &wizard)
                return w->accessibleName();
        }
        return QString();
    };
    QAbstractButton *start = button(&wizard, QStringLiteral("Get Started"));
    // The button needs the focus before the key press, so that the check shows the focus moving
    // from it into the next step.
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Space);
    // Read straight after the key press, without waiting, so the focus has to move as part of the
    // step change.
    EXPECT_EQ(stepOfFocus(), QStringLiteral("School Profile"));
    QAbstractButton *next = button(&wizard, QStringLiteral("Continue"));
    next->setFocus();
    QTest::keyClick(next, Qt::Key_Space);
    EXPECT_EQ(stepOfFocus(), QStringLiteral("Grade Approval Workflow"));
    click(button(&wizard, QStringLiteral("Finish Setup")));
    ASSERT_TRUE(waitUntil([&] { return wizard.step() == SetupWizard::Done; }));
    // The done step has no control to take the focus, so its text is looked for in this separate
    // widget.
    auto *notice = wizard.findChild<QWidget *>(QStringLiteral("lvAnnouncer"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->accessibleName(),
              QStringLiteral("You're all set! Your school profile has been configured. Welcome to Lorvane."));
}

TEST_F(SetupWizardTest, ClosingTheWizardBeforeTheAnswerDropsIt)
{
    signInAs(QStringLiteral("admin"));
    int dismissed = 0;
    // Held by a raw pointer because the test itself deletes the wizard in the middle of the save.
    auto *wizard = new SetupWizard(container_->schoolSettings(), kSchool, [&] { ++dismissed; });
    wizard->show();
    click(button(wizard, QStringLiteral("Get Started")));
    click(button(wizard, QStringLiteral("Continue")));
    // The button's click() runs its handlers before it returns, so the save has been started when
    // the next line deletes the wizard, with no turn of the event loop in between.
    button(wizard, QStringLiteral("Finish Setup"))->click();
    delete wizard;
    // The write still lands; nothing of the closed wizard runs afterwards.
    EXPECT_TRUE(waitUntil([&] { return schoolData().contains(QStringLiteral("setupComplete")); }));
    // Gives a late answer the chance to run before the counter is read; a callback that outlived
    // the wizard would raise it to 1.
    processEvents();
    EXPECT_EQ(dismissed, 0);
}

}  // namespace
}  // namespace lorvane::test
