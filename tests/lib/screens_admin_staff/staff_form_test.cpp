// The stepped staff form: its steps for each role, the check of each step,
// moving between steps, what a save stores and the finance privileges.
#include "staff_fixture.h"

#include "lib/screens/admin/staff/staff_form_sheet.h"
#include "lib/screens/admin/staff/staff_kit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace lorvane::test {
namespace {

namespace f = records::field;

// Drives the form through its widgets as a user would, over the store the base fixture provides.
// Most tests open it as a bottom sheet over window_; those that need only its state construct a
// StaffFormSheet directly, with no sheet or window around it.
class StaffFormTest : public StaffFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first because signing in and opening the form rely on what it
        // prepares.
        StaffFixture::SetUp();
        signInAdmin();
        // The window has to be shown: a widget inside a hidden window cannot take the focus and
        // reports isVisible() as false whatever its own state.
        window_.resize(1280, 800);
        window_.show();
    }

    // Without a profile the form enrolls someone new; with one it edits that record. The sheet is
    // looked up among the open ones after the events have run, so the result is null if no staff
    // form is open, and a sheet that is already closing is not returned.
    StaffFormSheet *openForm(const std::optional<FirestoreDoc> &profile = std::nullopt)
    {
        StaffFormSheet::open(&window_, container_->people(), QStringLiteral("school-1"), profile);
        processEvents();
        return openSheet<StaffFormSheet>();
    }
    // Reads the store at the moment of the call, so the result keeps what was stored then even if
    // the document is changed or removed afterwards. The failed-save test depends on that.
    FirestoreDoc profileDoc(const QString &id) { return FirestoreDoc(id, storedProfile(id)); }

    static QLineEdit *field(StaffFormSheet *form, const QString &name) { return find<QLineEdit>(form, name); }
    // Labels of the steps on offer, in the order of the step bar's children. A step the role does
    // not use may still have a chip that is merely hidden, so hidden ones are skipped.
    // isVisibleTo(form) asks about the chip relative to the form and does not need the form itself
    // to be on screen.
    static QStringList chips(StaffFormSheet *form)
    {
        QStringList out;
        for (QPushButton *chip : form->stepBar()->findChildren<QPushButton *>(QStringLiteral("stepChip")))
            if (chip->isVisibleTo(form))
                out.append(chip->accessibleName());
        return out;
    }
    // Clicks the visible chip with this label. FAIL() returns from this helper only: the test is
    // marked as failed but its next lines still run.
    static void tapChip(StaffFormSheet *form, const QString &label)
    {
        for (QPushButton *chip : form->stepBar()->findChildren<QPushButton *>(QStringLiteral("stepChip")))
            if (chip->isVisibleTo(form) && chip->accessibleName() == label)
                return click(chip);
        FAIL() << "no chip " << label.toStdString();
    }
    // Fills just what the Personal step requires. The spaces around "Ama" are deliberate: the
    // enrolling test expects the stored name, and the display name built from it, without them.
    static void fillPersonal(StaffFormSheet *form)
    {
        type(field(form, "First Name *"), "  Ama ");
        type(field(form, "Last Name *"), "Owusu");
        type(field(form, "Phone *"), "0241234567");
    }
    // Takes the label shown in the box, not the stored key: "Administrator" here ends up as
    // "admin" in the store.
    static void chooseRole(StaffFormSheet *form, const QString &label)
    {
        choose(find<QComboBox>(form, "Role *"), label);
    }

    // The window the sheets open over. Google Test builds a new fixture object for each test, so
    // no sheet is carried from one test to the next.
    QWidget window_;
};

// The main button says "Continue" while a later step remains and "Enroll Staff" on the last one.
// Which step is last depends on the role, so choosing a role on the Employment step has to change
// the chips and the button at once.
TEST_F(StaffFormTest, TheStepsAndTheMainButtonFollowTheRole)
{
    StaffFormSheet *form = openForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(chips(form), (QStringList{"Personal", "Employment", "Assignment"}));
    EXPECT_EQ(form->primaryButton()->text(), "Continue");
    EXPECT_FALSE(form->backButton()->isVisible());
    fillPersonal(form);
    click(form->primaryButton());
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Employment);
    EXPECT_EQ(form->primaryButton()->text(), "Continue");

    // Teacher comes last on purpose: the rows are applied to one form in turn, and the lines after
    // the loop need the Assignment step to exist again.
    const struct {
        const char *role;
        QStringList chips;
        const char *button;
        bool privileges;
    } cases[] = {
        {"Accountant", {"Personal", "Employment"}, "Enroll Staff", true},
        {"Administrator", {"Personal", "Employment"}, "Enroll Staff", false},
        {"Teacher", {"Personal", "Employment", "Assignment"}, "Continue", false},
    };
    for (const auto &c : cases) {
        chooseRole(form, c.role);
        EXPECT_EQ(chips(form), c.chips) << c.role;
        EXPECT_EQ(form->primaryButton()->text(), c.button) << c.role;
        EXPECT_EQ(form->privilegesSection()->isVisibleTo(form), c.privileges) << c.role;
    }
    // Employment cannot be left without a join date, so it is set before the main button is
    // clicked.
    form->setDate(f::joinDate, "2024-09-01");
    click(form->primaryButton());
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Assignment);
    EXPECT_EQ(form->primaryButton()->text(), "Enroll Staff");
    // Going back is not checked and lands on the step just before, here from Assignment to
    // Employment.
    click(form->backButton());
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Employment);
}

// validateStep() returns the message for one step, or an empty string if it passes, without moving
// the form or storing anything. It can therefore be asked about a step that is not the current
// one.
TEST_F(StaffFormTest, EachStepChecksOnlyItsOwnFields)
{
    // Spaces alone count as missing, for a name as for a phone. Where both the last name and the
    // phone are empty, as in the third row, the name message wins. "024" passes, so the phone is
    // checked for presence and not for length.
    const struct {
        QString first, last, phone, joinDate;
        const char *personal;
        const char *employment;
    } cases[] = {
        {"Ama", "Owusu", "024", "2024-09-01", "", ""},
        {"   ", "Owusu", "024", "", "First and last name are required.", "Join date is required."},
        {"Ama", "", "", "", "First and last name are required.", "Join date is required."},
        {"Ama", "Owusu", "   ", "2024-09-01", "Phone number is required.", ""},
    };
    for (const auto &c : cases) {
        // A new form for each row keeps the values of one row out of the next.
        StaffFormSheet form(container_->people(), QStringLiteral("school-1"), std::nullopt);
        field(&form, "First Name *")->setText(c.first);
        field(&form, "Last Name *")->setText(c.last);
        field(&form, "Phone *")->setText(c.phone);
        form.setDate(f::joinDate, c.joinDate);
        EXPECT_EQ(form.validateStep(StaffFormSheet::Personal), QString::fromUtf8(c.personal));
        EXPECT_EQ(form.validateStep(StaffFormSheet::Employment), QString::fromUtf8(c.employment));
        // Assignment requires nothing, so it passes in every row, including those where the other
        // steps fail.
        EXPECT_EQ(form.validateStep(StaffFormSheet::Assignment), QString());
    }
}

// Walks one form through refusal, correction and the next refusal, to show that the message
// belongs to the latest attempt.
TEST_F(StaffFormTest, AFailedCheckStaysOnItsStepWithTheMessage)
{
    StaffFormSheet *form = openForm();
    type(field(form, "First Name *"), "Ama");
    type(field(form, "Last Name *"), "Owusu");
    click(form->primaryButton());
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Personal);
    EXPECT_EQ(form->errorText(), "Phone number is required.");
    type(field(form, "Phone *"), "024");
    // With the phone filled in this click moves on to Employment and empties the message; the
    // click after it is the one refused for the join date.
    click(form->primaryButton());
    EXPECT_EQ(form->errorText(), "");
    click(form->primaryButton());
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Employment);
    EXPECT_EQ(form->errorText(), "Join date is required.");
    // Going back clears the message.
    click(form->backButton());
    EXPECT_EQ(form->errorText(), "");
    // Moving between steps writes nothing to the store.
    EXPECT_TRUE(storedProfiles().isEmpty());
}

// A refusal is said where the user is taken: the first field at fault takes
// the focus and carries the message, as a screen reader reads it.
TEST_F(StaffFormTest, ARefusalTakesTheFocusToTheFieldAtFaultWithItsMessage)
{
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // checks below mean nothing until activation has happened.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    StaffFormSheet *form = openForm();
    const struct {
        const char *first, *last, *phone;
        const char *field;
        const char *message;
    } cases[] = {
        {"", "", "", "First Name *", "First and last name are required."},
        {"Ama", "", "", "Last Name *", "First and last name are required."},
        {"Ama", "Owusu", "", "Phone *", "Phone number is required."},
    };
    // Every row is refused, so the form stays on Personal and the same three fields can be typed
    // over for the next row.
    for (const auto &c : cases) {
        type(field(form, "First Name *"), c.first);
        type(field(form, "Last Name *"), c.last);
        type(field(form, "Phone *"), c.phone);
        // The focus is put on the button first, so that finding it on a field afterwards proves
        // the refusal moved it. Space then presses the button as a keyboard user would.
        form->primaryButton()->setFocus();
        QTest::keyClick(form->primaryButton(), Qt::Key_Space);
        QWidget *expected = field(form, c.field);
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.field;
        // The message is shared by both name fields, so the description has to appear on the one
        // that is actually empty: with "Ama" given, that is the last name.
        EXPECT_EQ(expected->accessibleDescription(), QString::fromUtf8(c.message)) << c.field;
    }
    // The names from the last row are still in place, so the phone is all that Personal lacks.
    type(field(form, "Phone *"), "024");
    form->primaryButton()->setFocus();
    QTest::keyClick(form->primaryButton(), Qt::Key_Space);
    ASSERT_EQ(form->currentStep(), StaffFormSheet::Employment);
    // The second press is refused on Employment, where no join date has been chosen.
    form->primaryButton()->setFocus();
    QTest::keyClick(form->primaryButton(), Qt::Key_Space);
    // The join date is chosen with a button that opens the picker.
    QWidget *date = QApplication::focusWidget();
    ASSERT_NE(date, nullptr);
    // The focus must have left the main button; the description below then identifies the widget
    // as the one for the join date.
    EXPECT_NE(date, form->primaryButton());
    EXPECT_EQ(date->accessibleDescription(), "Join date is required.");
}

// While enrolling, a chip leads back but not ahead, so a step cannot be skipped unchecked. While
// editing, any step can be opened directly, because the save checks them all.
TEST_F(StaffFormTest, EnrollingReachesOnlyEarlierStepsByTheirChipsEditingAnyStep)
{
    StaffFormSheet *form = openForm();
    // Assignment lies ahead of Personal, so this tap must leave the form where it is.
    tapChip(form, "Assignment");
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Personal);
    fillPersonal(form);
    click(form->primaryButton());
    // The form is on Employment by now, so Personal is an earlier step and its chip works.
    tapChip(form, "Personal");
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Personal);

    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::phone, "024"},
                                   {f::role, "teacher"}, {f::joinDate, "2024-09-01"}});
    StaffFormSheet editing(container_->people(), QStringLiteral("school-1"), profileDoc(id));
    // Steps count from zero, so 2 is Assignment. It is reached from the first step without passing
    // through Employment.
    editing.selectStep(2);
    EXPECT_EQ(editing.currentStep(), StaffFormSheet::Assignment);
    EXPECT_EQ(editing.primaryButton()->text(), "Save Changes");
}

// Two steps are at fault at once, an emptied name on Personal and a blank join date on Employment,
// and the save is pressed on a third step that has no fault. The form must go to the earliest
// failing step.
TEST_F(StaffFormTest, SaveChangesChecksEveryStepAndShowsTheFirstThatFails)
{
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::phone, "024"},
                                   {f::role, "teacher"}, {f::joinDate, ""}});
    StaffFormSheet *form = openForm(profileDoc(id));
    type(field(form, "First Name *"), "");
    // The chip works although the first name is now empty: changing step while editing does not
    // check the step being left.
    tapChip(form, "Assignment");
    click(form->primaryButton());
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Personal);
    EXPECT_EQ(form->errorText(), "First and last name are required.");

    // With Personal corrected, the same save gets as far as Employment and is refused there.
    type(field(form, "First Name *"), "Ama");
    tapChip(form, "Assignment");
    click(form->primaryButton());
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Employment);
    EXPECT_EQ(form->errorText(), "Join date is required.");
    EXPECT_EQ(storedProfile(id).value(f::firstName).toString(), "Ama");
    // The typed name equals the stored one again, so the name alone would not reveal a write.
    // addProfile() stores no update time, which makes its absence the more telling check.
    EXPECT_FALSE(storedProfile(id).contains(f::updatedAt));
}

// Goes through all three steps and compares the stored document field by field, including those
// left untouched, whose defaults such as "male", "active" and "class-teacher" are part of what is
// saved.
TEST_F(StaffFormTest, ANewTeacherIsStoredWithEveryFieldAndTheAssignment)
{
    StaffFormSheet *form = openForm();
    fillPersonal(form);
    type(field(form, "Email"), " ama@example.com ");
    EXPECT_EQ(field(form, "Relation")->text(), "Spouse");
    click(form->primaryButton());
    form->setDate(f::joinDate, "2024-09-01");
    // The end date is entered under Contract and the type is then changed to Part-Time. The date
    // is still stored, as the expected values show, so changing the type does not discard it.
    choose(find<QComboBox>(form, "Employment Type"), "Contract");
    form->setDate(f::contractEndDate, "2025-08-31");
    choose(find<QComboBox>(form, "Employment Type"), "Part-Time");
    click(form->primaryButton());
    auto *editor = form->assignmentEditor();
    choose(editor->tierBox(), "JHS (B7–B9)");
    // The tier chosen is JHS, yet "Primary 1" can be picked as well and is stored: the tier does
    // not restrict the classes.
    click(button(editor, "JHS 2"));
    click(button(editor, "Primary 1"));
    type(editor->subjectInput(), "  Mathematics ");
    click(button(editor, "Add"));
    click(form->primaryButton());
    // The save finishes over later turns of the event loop, so both the new document and the
    // closing of the sheet are waited for. The size check also guards the at(0) below.
    ASSERT_TRUE(waitUntil([&] { return storedProfiles().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return openSheet<StaffFormSheet>() == nullptr; }));

    const cloud::ValueMap stored = storedProfiles().at(0).data;
    // Boxes show labels but keys are stored: "Part-Time" becomes "part-time" and the JHS tier
    // becomes "jhs". The display name joins the trimmed first and last names.
    const QMap<QString, QString> expected{
        {f::firstName, "Ama"},         {f::lastName, "Owusu"},          {f::otherNames, ""},
        {f::gender, "male"},           {f::dateOfBirth, ""},            {f::nationalId, ""},
        {f::phone, "0241234567"},      {f::email, "ama@example.com"},   {f::address, ""},
        {f::emergencyContactName, ""}, {f::emergencyContactPhone, ""},  {f::emergencyContactRelation, "Spouse"},
        {f::employeeId, ""},           {f::role, "teacher"},            {f::position, ""},
        {f::department, ""},           {f::employmentType, "part-time"}, {f::joinDate, "2024-09-01"},
        {f::contractEndDate, "2025-08-31"}, {f::salaryGrade, ""},       {f::status, "active"},
        {f::qualification, ""},        {f::qualificationInstitution, ""}, {f::qualificationYear, ""},
        {f::certificationNumber, ""},  {f::tier, "jhs"},                {f::teacherType, "class-teacher"},
        {f::displayName, "Ama Owusu"}, {f::inviteStatus, "none"},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(stored.value(it.key()).toString(), it.value()) << it.key().toStdString();
    EXPECT_EQ(texts(stored.value(f::assignedClasses)), (QStringList{"JHS 2", "Primary 1"}));
    EXPECT_EQ(texts(stored.value(f::teachingSubjects)), QStringList{"Mathematics"});
    // A null read could also come from a key that was not written, so the next check asks for the
    // key itself: a profile without an account stores an explicit null.
    EXPECT_TRUE(stored.value(f::userId).isNull());
    EXPECT_TRUE(stored.contains(f::userId));
}

// An administrator has no Assignment step, but saving as one must not erase the tier and classes
// already stored. Values the form would not write itself, such as the class "Form 4" or a join
// date with slashes, must also survive a save that does not touch them.
TEST_F(StaffFormTest, ATeacherMadeAdministratorKeepsTheTeachingFieldsAndOddStoredValues)
{
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::phone, "024"},
                                   {f::role, "teacher"}, {f::gender, "Female"}, {f::joinDate, "01/09/2022"},
                                   {f::tier, "both"}, {f::assignedClasses, cloud::ValueList{"JHS 1", "Form 4"}},
                                   {f::userId, "uid-1"}, {f::inviteStatus, "active"}});
    StaffFormSheet *form = openForm(profileDoc(id));
    // An imported "Female" shows as the form's Female and is saved back as it was.
    EXPECT_EQ(find<QComboBox>(form, "Gender *")->currentText(), "Female");
    tapChip(form, "Employment");
    chooseRole(form, "Administrator");
    EXPECT_EQ(form->primaryButton()->text(), "Save Changes");
    // "01/09/2022" does not block the save, since the Employment check refuses a missing join date
    // and not an unusual format.
    click(form->primaryButton());
    // Waiting for the new role ensures the fields below are read after the save and not from the
    // original document.
    ASSERT_TRUE(waitUntil([&] { return storedProfile(id).value(f::role).toString() == "admin"; }));
    const cloud::ValueMap stored = storedProfile(id);
    EXPECT_EQ(stored.value(f::gender).toString(), "Female");
    EXPECT_EQ(stored.value(f::joinDate).toString(), "01/09/2022");
    EXPECT_EQ(stored.value(f::tier).toString(), "both");
    EXPECT_EQ(texts(stored.value(f::assignedClasses)), (QStringList{"JHS 1", "Form 4"}));
    EXPECT_EQ(stored.value(f::userId).toString(), "uid-1");
    EXPECT_EQ(stored.value(f::inviteStatus).toString(), "active");
}

// "Spouse" is offered for a contact, never for a profile that names none.
TEST_F(StaffFormTest, TheRelationIsSuggestedOnlyBesideAContact)
{
    // A stored relation is shown as it is, even when empty. If none is stored, "Spouse" appears
    // when the contact has a name or a phone that is not blank; a name of two spaces counts as no
    // contact.
    const struct {
        const char *what;
        cloud::ValueMap contact;
        const char *relation;
    } cases[] = {
        {"no contact at all (imported)", {}, ""},
        {"a contact's name", {{f::emergencyContactName, "Kwesi Owusu"}}, "Spouse"},
        {"a contact's phone", {{f::emergencyContactPhone, "0244000111"}}, "Spouse"},
        {"a blank name", {{f::emergencyContactName, "  "}}, ""},
        {"a stored relation", {{f::emergencyContactRelation, "Brother"}}, "Brother"},
        {"a stored empty relation", {{f::emergencyContactName, "Kwesi Owusu"}, {f::emergencyContactRelation, ""}}, ""},
    };
    for (const auto &c : cases) {
        // The base fields carry no contact, so the row's own entries alone decide the relation.
        cloud::ValueMap fields{{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::phone, "024"}, {f::role, "teacher"}};
        for (auto it = c.contact.cbegin(); it != c.contact.cend(); ++it)
            fields.insert(it.key(), it.value());
        StaffFormSheet form(container_->people(), QStringLiteral("school-1"), profileDoc(addProfile(fields)));
        EXPECT_EQ(field(&form, "Relation")->text(), QString::fromUtf8(c.relation)) << c.what;
    }
    StaffFormSheet fresh(container_->people(), QStringLiteral("school-1"), std::nullopt);
    EXPECT_EQ(field(&fresh, "Relation")->text(), "Spouse");  // a new form suggests it
}

// An imported role without a portal shows as stored, so the administrator
// sees what to change, and is kept until another is picked.
TEST_F(StaffFormTest, AnImportedRoleOutsideTheChoicesIsShownAndKept)
{
    const QString id = addProfile({{f::firstName, "Yaw"}, {f::lastName, "Darko"}, {f::phone, "024"},
                                   {f::gender, "male"}, {f::joinDate, "2022-09-01"}, {f::role, "non-teaching"}});
    StaffFormSheet *form = openForm(profileDoc(id));
    tapChip(form, "Employment");
    auto *role = find<QComboBox>(form, "Role *");
    EXPECT_EQ(role->currentText(), "Non-teaching");
    // Four entries: the three roles that the other tests choose, and the stored one added for this
    // profile.
    EXPECT_EQ(role->count(), 4);
    // The role is expected to stay the same, so waiting on it would succeed before the save had
    // run. A changed position gives the test something to wait for.
    QLineEdit *position = field(form, "Position / Title");
    position->setFocus();
    QTest::keyClicks(position, "Security");
    click(form->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return storedProfile(id).value(f::position).toString() == "Security"; }));
    EXPECT_EQ(storedProfile(id).value(f::role).toString(), "non-teaching");
}

// The picker can start only from a stored date it can read. "1985-06-15" opens on that day, while
// "01/09/2022" is not in ISO form and opens on today. Whatever is then picked is written as year,
// month and day with leading zeros.
TEST_F(StaffFormTest, TheDatePickerStartsAtTheStoredDateOrTodayAndWritesIsoDates)
{
    const QString id = addProfile({{f::firstName, "Ama"}, {f::lastName, "Owusu"}, {f::role, "admin"},
                                   {f::dateOfBirth, "1985-06-15"}, {f::joinDate, "01/09/2022"}});
    StaffFormSheet *form = openForm(profileDoc(id));
    const struct {
        const char *field;
        const char *key;
        // Today comes from the application's clock, the same source the form must use, and not
        // straight from the system date.
        QDate start;
    } cases[] = {
        {"Date of Birth", "dateOfBirth", QDate(1985, 6, 15)},
        {"Join Date *", "joinDate", lorvane::clock().today()},
    };
    for (const auto &c : cases) {
        // The chip is tapped first because the two date fields sit on different steps.
        tapChip(form, QString::fromUtf8(c.key) == "dateOfBirth" ? "Personal" : "Employment");
        QPushButton *field = find<QPushButton>(form, c.field);
        ASSERT_NE(field, nullptr) << c.field;
        click(field);
        // The click returns while the dialog is still open, so the test can operate it from here;
        // the picker is found as a child of the form.
        auto *picker = form->findChild<QDialog *>("datePicker");
        ASSERT_NE(picker, nullptr);
        auto *calendar = picker->findChild<QCalendarWidget *>();
        EXPECT_EQ(calendar->selectedDate(), c.start) << c.field;
        EXPECT_EQ(calendar->minimumDate(), QDate(1950, 1, 1));
        EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
        calendar->setSelectedDate(QDate(2001, 2, 3));
        click(picker->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        EXPECT_EQ(form->value(QString::fromUtf8(c.key)), "2001-02-03");
        EXPECT_EQ(field->text(), "2001-02-03");
        // A closed picker may still be waiting for its deferred deletion, and findChild() could
        // then return it in place of the next one. Sending those events now removes it before
        // another picker opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Closing the picker without a date leaves the value.
    click(find<QPushButton>(form, "Join Date *"));
    click(form->findChild<QDialog *>("datePicker")->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel));
    // The value left by the last row of the loop must still be there after Cancel.
    EXPECT_EQ(form->value(f::joinDate), "2001-02-03");
}

// A date chosen by keys alone: the arrows move the day, Return takes it, and
// the field says the date as the focus comes back to it.
TEST_F(StaffFormTest, ADateIsChosenWithTheArrowsAndReturnAndSaidAtItsField)
{
    // Key handling and focus need an active window, as in the test of refusals above.
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    StaffFormSheet *form = openForm();
    fillPersonal(form);
    click(form->primaryButton());
    ASSERT_EQ(form->currentStep(), StaffFormSheet::Employment);
    QPushButton *field = find<QPushButton>(form, "Join Date *");
    ASSERT_NE(field, nullptr);
    click(field);
    auto *picker = form->findChild<QDialog *>("datePicker");
    ASSERT_NE(picker, nullptr);
    auto *calendar = picker->findChild<QCalendarWidget *>();
    // Starting from the second of the month, one press of Left gives the first, 2024-09-01,
    // whatever day the picker opened on.
    calendar->setSelectedDate(QDate(2024, 9, 2));
    // This is the object name Qt gives the calendar's inner day view, which has no public
    // accessor. The assertion stops the test if the name no longer matches.
    QWidget *days = calendar->findChild<QWidget *>("qt_calendar_calendarview");
    ASSERT_NE(days, nullptr);
    days->setFocus();
    QTest::keyClick(days, Qt::Key_Left);
    // Return both takes the day and finishes the choice; the OK button is not pressed.
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(form->value(f::joinDate), "2024-09-01");
    EXPECT_EQ(field->accessibleDescription(), "2024-09-01");
}

// Finance privileges are kept outside the staff profile, in a record of their own named after the
// user account. They can be stored only for a profile whose userId is set, so these tests differ
// mainly in whether that id and that record exist.
class FinancePrivilegesTest : public StaffFormTest {
protected:
    // Expects the account id, the profile's userId, and not the id of the profile document.
    cloud::DocumentPath privilegesDoc(const QString &uid)
    {
        return records::schoolRecord("school-1", records::collection::userPrivileges, uid);
    }
    // Gives the labels of the ticked boxes in widget order, whereas form->privileges() gives the
    // stored keys in the order of selection.
    static QStringList ticked(StaffFormSheet *form)
    {
        QStringList out;
        for (QCheckBox *box : form->privilegesSection()->findChildren<QCheckBox *>())
            if (box->isChecked())
                out.append(box->accessibleName());
        return out;
    }
};

// A new accountant begins with every privilege ticked, but the profile has no account yet, so
// there is no id to file the selection under and no privileges record is made.
TEST_F(FinancePrivilegesTest, ANewAccountantStartsWithAllSixAndStoresNoneWithoutAnAccount)
{
    StaffFormSheet *form = openForm();
    fillPersonal(form);
    click(form->primaryButton());
    chooseRole(form, "Accountant");
    EXPECT_EQ(ticked(form).size(), 6);
    EXPECT_EQ(form->privileges(), StaffFormSheet::privilegeKeys());
    form->setDate(f::joinDate, "2024-09-01");
    click(form->primaryButton());
    // The privileges are looked up only once the profile is stored, because an empty result before
    // that would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return storedProfiles().size() == 1; }));
    EXPECT_TRUE(await(db_->get(cloud::Query::collection(
                          records::schoolCollection("school-1", records::collection::userPrivileges))))
                    .documents.isEmpty());
}

// Qt can treat "&" in a label as the mark of a shortcut and leave it out of the drawn text, so the
// width is measured as well as the text.
TEST_F(FinancePrivilegesTest, PrivilegeNamesShowTheirAmpersand)
{
    StaffFormSheet *form = openForm();
    fillPersonal(form);
    click(form->primaryButton());
    chooseRole(form, "Accountant");
    int checked = 0;
    for (QLabel *label : form->privilegesSection()->findChildren<QLabel *>()) {
        if (!label->text().contains(u'&'))
            continue;
        ++checked;
        // A label that took "&" for a shortcut mark would draw the text without it, narrower.
        EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    // Counting the labels keeps the loop from passing without having tested any.
    EXPECT_EQ(checked, 2);
}

// The order of the stored list is the order in which privileges were selected, and it is compared
// exactly.
TEST_F(FinancePrivilegesTest, AnAccountantsStoredSelectionIsShownEditedAndStoredInOrder)
{
    await(db_->set(privilegesDoc("uid-7"), {{f::accountantPrivileges, cloud::ValueList{"receive_payments"}},
                                            {f::allowedTabs, cloud::ValueList{"finance"}}}));
    const QString id = addProfile({{f::firstName, "Kofi"}, {f::lastName, "Boateng"}, {f::phone, "024"},
                                   {f::role, "accountant"}, {f::joinDate, "2024-09-01"}, {f::userId, "uid-7"}});
    StaffFormSheet *form = openForm(profileDoc(id));
    // The record is loaded after the form opens. The test waits for the stored selection, so that
    // its late arrival cannot overwrite the clicks below.
    ASSERT_TRUE(waitUntil([&] { return form->privileges() == QStringList{"receive_payments"}; }));
    EXPECT_EQ(ticked(form), QStringList{"Receive & Record Payments"});

    tapChip(form, "Employment");
    // Cashier leaves payments and daily collections selected, and the next click adds reports.
    // Unticking payments and ticking it again moves it to the end, which gives daily collections,
    // reports, payments.
    click(button(form, "Cashier"));
    click(find<QCheckBox>(form, "Finance Reports"));
    click(find<QCheckBox>(form, "Receive & Record Payments"));
    click(find<QCheckBox>(form, "Receive & Record Payments"));
    click(form->primaryButton());
    const QStringList expected{"view_daily_collections", "view_reports", "receive_payments"};
    ASSERT_TRUE(waitUntil([&] { return texts(document(privilegesDoc("uid-7")).data.value(f::accountantPrivileges)) == expected; }));
    // The tab restrictions stay as they were.
    EXPECT_EQ(texts(document(privilegesDoc("uid-7")).data.value(f::allowedTabs)), QStringList{"finance"});
}

// No privileges record exists for "uid-8" beforehand, so the save has to create it. The full
// preset stores the keys in the order of privilegeKeys().
TEST_F(FinancePrivilegesTest, ATeacherWithAnAccountMadeAccountantStoresTheSelection)
{
    const QString id = addProfile({{f::firstName, "Kofi"}, {f::lastName, "Boateng"}, {f::phone, "024"},
                                   {f::role, "teacher"}, {f::joinDate, "2024-09-01"}, {f::userId, "uid-8"}});
    StaffFormSheet *form = openForm(profileDoc(id));
    tapChip(form, "Employment");
    chooseRole(form, "Accountant");
    click(button(form, "Full Accountant"));
    click(form->primaryButton());
    ASSERT_TRUE(waitUntil([&] {
        return texts(document(privilegesDoc("uid-8")).data.value(f::accountantPrivileges)) == StaffFormSheet::privilegeKeys();
    }));
}

TEST_F(FinancePrivilegesTest, AFailedSaveKeepsTheSheetOpenWithTheFailure)
{
    const QString id = addProfile({{f::firstName, "Kofi"}, {f::lastName, "Boateng"}, {f::phone, "024"},
                                   {f::role, "admin"}, {f::joinDate, "2024-09-01"}});
    // The profile is read before its document is removed, so the form opens on a record that the
    // store no longer has and the save fails.
    const FirestoreDoc profile = profileDoc(id);
    await(db_->remove(profiles().doc(id)));
    StaffFormSheet *form = openForm(profile);
    tapChip(form, "Employment");
    click(form->primaryButton());
    // Both conditions are needed: isSaving() is also false before a save begins, so the message is
    // what shows that the attempt has ended.
    ASSERT_TRUE(waitUntil([&] { return !form->isSaving() && !form->errorText().isEmpty(); }));
    // The same form must still be open on its step, with the button enabled and its usual text
    // back, so that the entries are kept and the save can be tried again.
    EXPECT_EQ(openSheet<StaffFormSheet>(), form);
    EXPECT_EQ(form->currentStep(), StaffFormSheet::Employment);
    EXPECT_TRUE(form->primaryButton()->isEnabled());
    EXPECT_EQ(form->primaryButton()->text(), "Save Changes");
}

}  // namespace
}  // namespace lorvane::test
