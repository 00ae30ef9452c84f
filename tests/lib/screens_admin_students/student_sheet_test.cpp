// The student sheet through the directory: adding, editing, deactivating and
// re-enrolling a student, and the parents and guardian, with clicks and keys.
#include "students_fixture.h"

#include "lib/screens/admin/students/admin_students_screen.h"
#include "lib/screens/admin/students/student_detail_sheet.h"
#include "lib/screens/admin/students/student_parents_tab.h"
#include "lib/screens/admin/students/student_profile_tab.h"
#include "lib/screens/admin/students/student_table.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/toggle_switch.h"

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace lorvane::test {
namespace {

// The fixture owns the screen, so a test can still ask it about the directory after a sheet has
// closed. Sheets and tabs belong to that screen, and pointers to them end with it.
class StudentSheetTest : public StudentsFixture {
protected:
    void SetUp() override
    {
        // The base has to run first: signing in needs what it sets up.
        StudentsFixture::SetUp();
        signInAdmin();
    }

    // The directory with the sheet of the student `id` (a new student when empty) open.
    StudentDetailSheet *openSheet(const QString &id = {})
    {
        // Opening again replaces the former screen, so pointers to its sheet or tabs are no longer
        // valid. Students must be added before this call, because the lookup below runs once.
        screen_ = std::make_unique<AdminStudentsScreen>(container_->students());
        screen_->resize(1280, 720);
        screen_->show();
        EXPECT_TRUE(waitUntil([&] { return screen_->state() == AdminStudentsScreen::State::Directory; }));
        std::optional<FirestoreDoc> doc;
        // An empty id equals no document's id, so doc stays empty, and that is how the screen is
        // asked for a new student.
        for (const FirestoreDoc &d : screen_->listedStudents()) {
            if (d.id() == id)
                doc = d;
        }
        // Catches an id that the directory does not list. Without this check such a test would go
        // on with the blank form of a new student.
        EXPECT_EQ(doc.has_value(), !id.isEmpty());
        screen_->openStudentSheet(doc);
        EXPECT_NE(screen_->openSheet(), nullptr);
        // Null when no sheet opened or when its content is of another type, which is why callers
        // assert on the result before using it.
        return screen_->openSheet() ? qobject_cast<StudentDetailSheet *>(screen_->openSheet()->content()) : nullptr;
    }

    // A hidden label gives the same empty text as an absent one. isVisibleTo(root) asks whether
    // the label would show whenever root does, so the answer does not depend on root itself being
    // on screen.
    static QString labelText(const QWidget *root, const QString &name)
    {
        const auto *label = root->findChild<QLabel *>(name);
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }
    static QString combo(const QWidget *root, const QString &name) { return find<QComboBox>(root, name)->currentText(); }

    std::unique_ptr<AdminStudentsScreen> screen_;
};

TEST_F(StudentSheetTest, ANewStudentStartsAtRestAndIsAddedFromTheKeyboard)
{
    StudentDetailSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    StudentProfileTab *tab = sheet->profileTab();
    // The form opens with valid choices, so a new student can be saved with nothing but the two
    // names filled in.
    EXPECT_EQ(combo(tab, "Gender"), QStringLiteral("Male"));
    EXPECT_EQ(combo(tab, "Level"), QStringLiteral("Primary"));
    EXPECT_EQ(combo(tab, "Class"), QStringLiteral("Primary 1"));
    EXPECT_EQ(combo(tab, "Religion"), QStringLiteral("Not specified"));
    EXPECT_TRUE(find<QLineEdit>(tab, "Admission Number")->text().isEmpty());
    EXPECT_EQ(tab->saveButton()->text(), QStringLiteral("Add Student"));
    EXPECT_EQ(tab->statusBox(), nullptr);
    EXPECT_EQ(find<QLineEdit>(tab, "First Name *")->maxLength(), 100);

    // Names of spaces count as empty; nothing is written.
    type(find<QLineEdit>(tab, "First Name *"), QStringLiteral("   "));
    type(find<QLineEdit>(tab, "Last Name *"), QStringLiteral("Mensah"));
    click(tab->saveButton());
    // The first name holds three spaces. It is trimmed before the check, so it counts as empty
    // although the field has text.
    EXPECT_EQ(tab->errorText(), QStringLiteral("First and last name are required."));
    EXPECT_TRUE(tab->findChild<QWidget *>(QStringLiteral("errorBanner"))->isVisible());

    type(find<QLineEdit>(tab, "First Name *"), QStringLiteral("  Ama "));
    type(find<QLineEdit>(tab, "Other Names"), QStringLiteral("Serwaa"));
    // A day the calendar does not have is refused at its field.
    for (const char *impossible : {"32/13/2015", "31/02/2015", "15/08/2999"}) {
        QLineEdit *dob = find<QLineEdit>(tab, "Date of Birth (DD/MM/YYYY)");
        // The first has no such day or month, the second has no such day in February. The third
        // exists in the calendar but lies far in the future, and it is refused with the same
        // message.
        type(dob, QString::fromLatin1(impossible));
        click(tab->saveButton());
        EXPECT_EQ(tab->errorText(), QStringLiteral("Date of Birth \"") + QString::fromLatin1(impossible) +
                                        QStringLiteral("\" is not a real date; use DD/MM/YYYY, e.g. 15/08/2015."));
        EXPECT_EQ(QApplication::focusWidget(), dob) << impossible;
        // The message is also the field's description, so a screen reader speaks it on arriving
        // there.
        EXPECT_EQ(dob->accessibleDescription(), tab->errorText());
        EXPECT_NE(screen_->openSheet(), nullptr);
    }
    type(find<QLineEdit>(tab, "Date of Birth (DD/MM/YYYY)"), QStringLiteral("01/02/2014"));
    choose(find<QComboBox>(tab, "Level"), QStringLiteral("JHS"));
    // A new level brings its own classes and picks the first: Primary 1 gives way to JHS 1. The
    // class therefore has to be chosen after the level, as here.
    EXPECT_EQ(combo(tab, "Class"), QStringLiteral("JHS 1"));
    choose(find<QComboBox>(tab, "Class"), QStringLiteral("JHS 2"));
    choose(find<QComboBox>(tab, "Religion"), QStringLiteral("Traditional / African Religion"));
    QPlainTextEdit *medical = find<QPlainTextEdit>(tab, "Medical Notes");
    medical->setFocus();
    // Typed markup must be kept letter for letter: the stored value further down is compared with
    // the tags still in it.
    QTest::keyClicks(medical, QStringLiteral("Asthma <b>inhaler</b>"));
    click(tab->saveButton());
    // Adding closes the sheet by itself once the write has ended, whereas saving an existing
    // student leaves it open with a banner.
    ASSERT_TRUE(waitUntil([&] { return screen_->openSheet() == nullptr; }));

    // The sheet closing and the new student arriving in the list are separate events, so the list
    // is waited for on its own.
    ASSERT_TRUE(waitUntil([&] { return screen_->matchingCount() == 1; }));
    const FirestoreDoc added = screen_->listedStudents().at(0);
    const cloud::ValueMap stored = storedStudent(added.id());
    // What is stored differs from what is shown: "  Ama " is trimmed, "Male" becomes "male", "JHS"
    // becomes "jhs", and the long religion label is kept as "Traditional". Fields left blank read
    // back as empty text.
    const std::pair<const char *, QString> expected[] = {
        {"firstName", "Ama"}, {"lastName", "Mensah"}, {"otherNames", "Serwaa"}, {"gender", "male"},
        {"dateOfBirth", "01/02/2014"}, {"religion", "Traditional"}, {"admissionNumber", ""}, {"category", "jhs"},
        {"className", "JHS 2"}, {"address", ""}, {"medicalInfo", "Asthma <b>inhaler</b>"},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(stored.value(QString::fromLatin1(key)).toString(), value) << key;
    // A new record says "active" outright, although the directory would also count a record
    // without the field as active.
    EXPECT_TRUE(stored.value("active").toBool());
    EXPECT_EQ(stored.value("createdAt").type(), cloud::Value::Type::Timestamp);
    EXPECT_EQ(screen_->table()->studentModel()->index(0, 1).data().toString(), QStringLiteral("MENSAH, Ama Serwaa"));
}

// By keys alone, as a screen-reader user: the sheet takes the focus and keeps
// it, a refusal lands on the field at fault with its message, and the saved
// sheet returns the focus to the button that opened it, saying what was done.
TEST_F(StudentSheetTest, TheKeyboardStaysInTheSheetAndComesBackToldWhatWasSaved)
{
    screen_ = std::make_unique<AdminStudentsScreen>(container_->students());
    screen_->resize(1280, 720);
    screen_->show();
    // Keyboard focus exists only in the active window; without this, QApplication::focusWidget()
    // could stay null and the checks below would mean nothing.
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    ASSERT_TRUE(waitUntil([&] { return screen_->state() == AdminStudentsScreen::State::Directory; }));
    QToolButton *add = nullptr;
    // Looks for the button by its tooltip and takes a visible one. The pointer is kept because the
    // focus has to return to this very button at the end.
    for (QToolButton *button : screen_->findChildren<QToolButton *>()) {
        if (button->toolTip() == QStringLiteral("Add Student") && button->isVisible())
            add = button;
    }
    ASSERT_NE(add, nullptr);
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Space);
    ASSERT_NE(screen_->openSheet(), nullptr);
    BottomSheet *sheet = screen_->openSheet();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet)->text(QAccessible::Name), QStringLiteral("Add New Student"));
    // The focus may enter the sheet a few turns after it opens, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget()); }));

    // Round the sheet's controls and back: the page under it is never reached.
    const int stops = int(sheet->findChildren<QWidget *>().size());
    // Counts every child widget, which is at least as many as can take the focus. Going three
    // steps beyond that makes sure the focus passes the last control and wraps round at least
    // once.
    for (int i = 0; i < stops + 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget())) << i;
    }
    // The backward direction needs the same hold: Shift+Tab must not leave the sheet either.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));

    auto *tab = qobject_cast<StudentDetailSheet *>(sheet->content())->profileTab();
    // The names marked "*" say that they are required; the others say nothing.
    for (const char *name : {"First Name *", "Last Name *"})
        EXPECT_EQ(find<QLineEdit>(tab, name)->accessibleDescription(), QStringLiteral("Required")) << name;
    EXPECT_TRUE(find<QLineEdit>(tab, "Other Names")->accessibleDescription().isEmpty());
    tab->saveButton()->setFocus();
    QTest::keyClick(tab->saveButton(), Qt::Key_Space);
    // Both names are empty, and the focus goes to the first of them in the form.
    EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>(tab, "First Name *"));
    EXPECT_EQ(find<QLineEdit>(tab, "First Name *")->accessibleDescription(),
              QStringLiteral("First and last name are required."));
    // Typed into whatever has the focus, without looking the field up, so this also shows that the
    // user can go on typing right after the refusal.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Ama"));
    // Typing takes the refusal off the field, and its description returns to "Required". An old
    // error left there would be spoken again for a field already filled.
    EXPECT_EQ(find<QLineEdit>(tab, "First Name *")->accessibleDescription(), QStringLiteral("Required"));
    type(find<QLineEdit>(tab, "Last Name *"), QStringLiteral("Mensah"));
    tab->saveButton()->setFocus();
    QTest::keyClick(tab->saveButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return screen_->openSheet() == nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), add);
    // The sheet and its banner are gone by now, so the outcome is given as the description of the
    // button that gets the focus back.
    EXPECT_EQ(add->accessibleDescription(), QStringLiteral("Student added."));
}

// A save pressed from the keyboard keeps the focus on its button while it
// runs (a disabled button would hand it down the page, and a screen reader
// would announce that control as if the user had gone there), says that the
// work is under way and refuses a second press.
TEST_F(StudentSheetTest, ASaveUnderWayKeepsTheFocusOnItsButton)
{
    // Run on an existing student because its sheet stays open after the save, so the button can
    // still be examined afterwards.
    const QString id = addStudent({{"firstName", "Kofi"}, {"lastName", "Boateng"}});
    StudentDetailSheet *sheet = openSheet(id);
    ASSERT_NE(sheet, nullptr);
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    StudentProfileTab *tab = sheet->profileTab();
    QPushButton *save = tab->saveButton();
    type(find<QLineEdit>(tab, "Other Names"), QStringLiteral("Yaw"));
    save->setFocus();
    QTest::keyClick(save, Qt::Key_Space);
    // Checked directly after the key press. The save ends in a later turn of the event loop, so
    // the busy state can be observed here without a wait.
    ASSERT_TRUE(tab->isSaving());
    EXPECT_EQ(QApplication::focusWidget(), save);
    // The busy state is put in the accessible name while the visible text stays the same, so
    // sighted users see no change of label and the button keeps its size.
    EXPECT_EQ(save->accessibleName(), QStringLiteral("Save Profile, working…"));
    EXPECT_EQ(save->text(), QStringLiteral("Save Profile"));  // the label stays beside the turning arc
    // The button keeps the focus and still receives these keys, so the refusal has to come from
    // the code that handles the press.
    QTest::keyClick(save, Qt::Key_Space);
    QTest::keyClick(save, Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return tab->showsSuccess(); }));
    EXPECT_EQ(QApplication::focusWidget(), save);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->accessibleName(), QStringLiteral("Save Profile"));
    EXPECT_EQ(storedStudent(id).value("otherNames").toString(), QStringLiteral("Yaw"));
}

TEST_F(StudentSheetTest, ImportedValuesStayUntilTheAdministratorPicksOthers)
{
    // Imported values that differ from the form's own: a capitalised gender, a class outside the
    // usual names, and the fields "house" and "parent1", which this form does not edit.
    const QString id = addStudent({{"firstName", "Efua"}, {"lastName", "Asante"}, {"gender", "Female"},
                                   {"category", "jhs"}, {"className", "JHS 1A"}, {"dateOfBirth", "12/03/2015"},
                                   {"admissionNumber", "SABC0007"}, {"house", "Red"},
                                   {"parent1", cloud::ValueMap{{"name", "Kwesi Asante"}}}});
    StudentDetailSheet *sheet = openSheet(id);
    ASSERT_NE(sheet, nullptr);
    StudentProfileTab *tab = sheet->profileTab();
    EXPECT_EQ(sheet->title(), QStringLiteral("ASANTE, Efua"));
    // What is stored shows as it is, never as an empty box or another class.
    EXPECT_EQ(combo(tab, "Gender"), QStringLiteral("Female"));
    EXPECT_EQ(combo(tab, "Class"), QStringLiteral("JHS 1A"));
    EXPECT_EQ(find<QLineEdit>(tab, "Date of Birth (DD/MM/YYYY)")->text(), QStringLiteral("12/03/2015"));
    EXPECT_EQ(tab->saveButton()->text(), QStringLiteral("Save Profile"));

    // Saved with nothing touched. Opening and saving a record must not rewrite imported values
    // into the form's own spelling.
    click(tab->saveButton());
    EXPECT_TRUE(tab->isSaving());
    // Busy: pressed by the mouse it took the focus, which it keeps.
    EXPECT_EQ(tab->saveButton()->accessibleName(), QStringLiteral("Save Profile, working…"));
    ASSERT_TRUE(waitUntil([&] { return tab->showsSuccess(); }));
    EXPECT_FALSE(tab->isSaving());
    EXPECT_TRUE(tab->findChild<QWidget *>(QStringLiteral("successBanner"))->isVisible());
    cloud::ValueMap stored = storedStudent(id);
    EXPECT_EQ(stored.value("gender").toString(), QStringLiteral("Female"));
    EXPECT_EQ(stored.value("className").toString(), QStringLiteral("JHS 1A"));
    EXPECT_EQ(stored.value("dateOfBirth").toString(), QStringLiteral("12/03/2015"));
    EXPECT_EQ(stored.value("updatedAt").type(), cloud::Value::Type::Timestamp);
    // Fields the form does not hold are left alone.
    EXPECT_EQ(stored.value("house").toString(), QStringLiteral("Red"));
    EXPECT_EQ(stored.value("parent1").toMap().value("name").toString(), QStringLiteral("Kwesi Asante"));

    // The box already reads "Female", yet picking that entry counts as a choice. From then on the
    // form's own value is written, so the stored "Female" turns into "female".
    choose(find<QComboBox>(tab, "Gender"), QStringLiteral("Female"));
    choose(find<QComboBox>(tab, "Class"), QStringLiteral("JHS 2"));
    type(find<QLineEdit>(tab, "Admission Number"), QString());
    click(tab->saveButton());
    // Waits for the stored value and not for the banner, because the banner of the first save may
    // still be showing.
    ASSERT_TRUE(waitUntil([&] { return storedStudent(id).value("className").toString() == QStringLiteral("JHS 2"); }));
    stored = storedStudent(id);
    EXPECT_EQ(stored.value("gender").toString(), QStringLiteral("female"));
    // An emptied field clears what was stored; it does not mean "leave as it was".
    EXPECT_EQ(stored.value("admissionNumber").toString(), QString());
    // The banner goes after a while.
    EXPECT_TRUE(waitUntil([&] { return !tab->showsSuccess(); }));
}

TEST_F(StudentSheetTest, TheSheetShowsTheStoredGenderAndClassAsTheyAre)
{
    // "MALE" is recognised whatever its case and shown as "Male". "F" matches neither label, so it
    // appears as stored and is not turned into a guess. The classes are shown unchanged in each
    // case.
    const struct {
        const char *gender, *category, *className;
        const char *shownGender, *shownClass;
    } cases[] = {
        {"MALE", "primary", "Basic 3", "Male", "Basic 3"},
        {"F", "jhs", "JHS 2", "F", "JHS 2"},
        {"female", "pre_school", "Nursery 2", "Female", "Nursery 2"},
    };
    for (const auto &c : cases) {
        // The records of earlier rounds stay in the school, so openSheet picks the right one by id
        // and not by its place in the list.
        const QString id = addStudent({{"firstName", "Kofi"}, {"lastName", c.className}, {"gender", c.gender},
                                       {"category", c.category}, {"className", c.className}});
        StudentDetailSheet *sheet = openSheet(id);
        ASSERT_NE(sheet, nullptr) << c.className;
        EXPECT_EQ(combo(sheet->profileTab(), "Gender"), QString::fromLatin1(c.shownGender)) << c.gender;
        EXPECT_EQ(combo(sheet->profileTab(), "Class"), QString::fromLatin1(c.shownClass)) << c.className;
    }
}

TEST_F(StudentSheetTest, TheParentsTabIsReachedFromTheKeyboard)
{
    const QString id = addStudent({{"firstName", "Kofi"}, {"lastName", "Boateng"}});
    StudentDetailSheet *sheet = openSheet(id);
    ASSERT_NE(sheet, nullptr);
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    QTabBar *tabs = sheet->tabBar();
    // Tab from the close button stops on the sections, and the arrows choose one.
    sheet->closeButton()->setFocus();
    QTest::keyClick(sheet->closeButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tabs);
    // Moves from the first section to the second without Enter: in this bar the arrow itself
    // selects.
    QTest::keyClick(tabs, Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Parents"));
    EXPECT_TRUE(sheet->parentsTab()->isVisible());

    // From a field of a section or the sheet's head, the keys of tabbed pages.
    const struct {
        QKeyCombination keys;
        int section;
    } steps[] = {
        {Qt::CTRL | Qt::Key_PageUp, 0},  {Qt::CTRL | Qt::Key_Tab, 1},      {Qt::CTRL | Qt::Key_Tab, 0},
        {Qt::CTRL | Qt::Key_PageDown, 1}, {Qt::CTRL | Qt::Key_PageDown, 0},
    };
    // Each step starts where the last one ended, beginning at section 1. The third and fifth steps
    // go forward from the last section and expect 0, so the keys wrap round.
    for (const auto &step : steps) {
        // A field of a hidden section cannot take the focus. The profile's field is used while
        // section 0 shows, and the close button in the head while section 1 does.
        QWidget *at = tabs->currentIndex() == 0 ? static_cast<QWidget *>(find<QLineEdit>(sheet->profileTab(), "Other Names"))
                                                : sheet->closeButton();
        ASSERT_NE(at, nullptr);
        at->setFocus();
        // Sent to the focused widget and not to the tab bar, since the shortcut has to work from
        // anywhere within the sheet.
        QTest::keyClick(QApplication::focusWidget(), step.keys.key(), step.keys.keyboardModifiers());
        EXPECT_EQ(tabs->currentIndex(), step.section) << QKeySequence(step.keys).toString().toStdString();
    }
}

TEST_F(StudentSheetTest, AFailedSaveShowsWhyAndKeepsWhatWasTyped)
{
    const QString id = addStudent({{"firstName", "Kofi"}, {"lastName", "Boateng"}});
    StudentDetailSheet *sheet = openSheet(id);
    ASSERT_NE(sheet, nullptr);
    StudentProfileTab *tab = sheet->profileTab();
    // Removed elsewhere while the sheet was open.
    await(db_->remove(students().doc(id)));
    type(find<QLineEdit>(tab, "Other Names"), QStringLiteral("Kwabena"));
    click(tab->saveButton());
    // Waits for the save to end, whatever its result. Waiting for success would only run out of
    // time, because the record no longer exists.
    ASSERT_TRUE(waitUntil([&] { return !tab->isSaving(); }));
    // Only the presence of a message is checked, so the test does not depend on the wording of the
    // failure.
    EXPECT_FALSE(tab->errorText().isEmpty());
    EXPECT_FALSE(tab->showsSuccess());
    EXPECT_TRUE(tab->saveButton()->isEnabled());
    // Neither the failure nor the student's removal may clear the form, or the administrator would
    // have to type everything again.
    EXPECT_EQ(find<QLineEdit>(tab, "Other Names")->text(), QStringLiteral("Kwabena"));
}

TEST_F(StudentSheetTest, DeactivationWithAReasonAndReEnrolment)
{
    const QString active = addStudent({{"firstName", "Yaw"}, {"lastName", "Owusu"}});
    StudentDetailSheet *sheet = openSheet(active);
    ASSERT_NE(sheet, nullptr);
    StudentProfileTab *tab = sheet->profileTab();
    EXPECT_EQ(labelText(tab->statusBox(), "statusTitle"), QStringLiteral("Enrolment Status: Active"));
    EXPECT_EQ(labelText(tab->statusBox(), "statusText"),
              QStringLiteral("Parent portal access remains active while the student is enrolled."));
    // The first press only opens the panel with the reasons. Nothing is written until "Confirm
    // Deactivation", so Cancel has nothing to undo.
    click(button(tab, QStringLiteral("Deactivate")));
    QWidget *panel = tab->findChild<QWidget *>(QStringLiteral("confirmDeactivation"));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(combo(tab, "Reason"), QStringLiteral("Completed Programme"));
    click(button(tab, QStringLiteral("Cancel")));
    EXPECT_FALSE(panel->isVisible());
    click(button(tab, QStringLiteral("Deactivate")));
    // The list shows a long label, but the record gets the short key "transferred", as checked
    // below.
    choose(find<QComboBox>(tab, "Reason"), QStringLiteral("Transferred to Another School"));
    click(button(tab, QStringLiteral("Confirm Deactivation")));
    EXPECT_TRUE(tab->isBusy());
    ASSERT_TRUE(waitUntil([&] { return !tab->isBusy(); }));
    EXPECT_FALSE(panel->isVisible());
    cloud::ValueMap stored = storedStudent(active);
    EXPECT_FALSE(stored.value("active").toBool());
    EXPECT_EQ(stored.value("deactivationReason").toString(), QStringLiteral("transferred"));
    EXPECT_EQ(stored.value("deactivatedAt").type(), cloud::Value::Type::Timestamp);
    // The sheet keeps showing the record it opened with; the directory follows.
    EXPECT_EQ(labelText(tab->statusBox(), "statusTitle"), QStringLiteral("Enrolment Status: Active"));
    ASSERT_TRUE(waitUntil([&] { return screen_->table()->studentModel()->index(0, 4).data() == QStringLiteral("Inactive"); }));
    click(sheet->closeButton());
    ASSERT_TRUE(waitUntil([&] { return screen_->openSheet() == nullptr; }));

    // The document is taken afresh from the directory, so this sheet opens with the inactive
    // record. The old tab pointer went with the closed sheet and has to be replaced.
    screen_->openStudentSheet(screen_->listedStudents().at(0));
    tab = qobject_cast<StudentDetailSheet *>(screen_->openSheet()->content())->profileTab();
    EXPECT_EQ(labelText(tab->statusBox(), "statusTitle"), QStringLiteral("Enrolment Status: Inactive"));
    // The stored key is turned back into a shorter label than the one picked: "Transferred" and
    // not "Transferred to Another School".
    EXPECT_EQ(labelText(tab->statusBox(), "statusReason"), QStringLiteral("Reason: Transferred"));
    EXPECT_EQ(labelText(tab->statusBox(), "statusText"),
              QStringLiteral("Parent portal access expires 3 months after the deactivation date."));
    QAbstractButton *reenrol = button(tab, QStringLiteral("Re-enrol"));
    click(reenrol);
    EXPECT_EQ(reenrol->text(), QStringLiteral("Reactivating\u2026"));
    // Unlike the save button, this one is disabled while its work runs, and its own text tells the
    // progress.
    EXPECT_FALSE(reenrol->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !tab->isBusy(); }));
    stored = storedStudent(active);
    EXPECT_TRUE(stored.value("active").toBool());
    // Wrapped in a FirestoreDoc to use str(), which has no value here: re-enrolling also clears
    // the reason, so a later deactivation does not start with an old one.
    EXPECT_FALSE(FirestoreDoc(active, stored).str("deactivationReason").has_value());
}

TEST_F(StudentSheetTest, AFailedDeactivationIsNotReportedAndThePanelStaysOpen)
{
    const QString id = addStudent({{"firstName", "Yaw"}, {"lastName", "Owusu"}});
    StudentDetailSheet *sheet = openSheet(id);
    ASSERT_NE(sheet, nullptr);
    StudentProfileTab *tab = sheet->profileTab();
    // The sheet stays open although its student is gone from the store, so the write that follows
    // has nothing to update and fails.
    await(db_->remove(students().doc(id)));
    click(button(tab, QStringLiteral("Deactivate")));
    click(button(tab, QStringLiteral("Confirm Deactivation")));
    ASSERT_TRUE(waitUntil([&] { return !tab->isBusy(); }));
    // The open panel is the sign that nothing was done. The profile's error text stays empty, so a
    // caller cannot learn of this failure from errorText().
    EXPECT_TRUE(tab->findChild<QWidget *>(QStringLiteral("confirmDeactivation"))->isVisible());
    EXPECT_TRUE(tab->errorText().isEmpty());
    QAbstractButton *confirm = button(tab, QStringLiteral("Confirm Deactivation"));
    ASSERT_NE(confirm, nullptr);
    // The button is usable again after the failure, so the administrator can retry without
    // reopening the panel.
    EXPECT_TRUE(confirm->isEnabled());
}

TEST_F(StudentSheetTest, ASaveThatEndsAfterTheSheetClosedIsStoredAndChangesNothingOnScreen)
{
    const QString id = addStudent({{"firstName", "Kofi"}, {"lastName", "Boateng"}});
    StudentDetailSheet *sheet = openSheet(id);
    ASSERT_NE(sheet, nullptr);
    type(find<QLineEdit>(sheet->profileTab(), "Other Names"), QStringLiteral("Kwabena"));
    click(sheet->profileTab()->saveButton());
    // Closed with no wait after the save was pressed, so the write ends when the form that began
    // it is no longer open.
    click(sheet->closeButton());
    ASSERT_TRUE(waitUntil([&] { return screen_->openSheet() == nullptr; }));
    // The write must not depend on the sheet still existing: what the user saved is stored even
    // when the sheet closes first.
    ASSERT_TRUE(waitUntil([&] { return storedStudent(id).value("otherNames").toString() == QStringLiteral("Kwabena"); }));
    // Lets whatever the finished save left queued run while the sheet is gone. The directory then
    // shows the new name through its own live query.
    processEvents();
    ASSERT_TRUE(waitUntil([&] {
        return screen_->table()->studentModel()->index(0, 1).data().toString() == QStringLiteral("BOATENG, Kofi Kwabena");
    }));
}

TEST_F(StudentSheetTest, TheReasonLineShowsWhatIsStored)
{
    // Known keys get a label, such as "completed" becoming "Completed Programme". A text outside
    // the list is shown as stored, and without a reason the line has nothing to show.
    const struct {
        cloud::Value reason;
        const char *line;
    } cases[] = {{"withdrawn", "Reason: Withdrawn"}, {"expelled for cause", "Reason: expelled for cause"},
                 {nullptr, ""}, {"completed", "Reason: Completed Programme"}};
    for (const auto &c : cases) {
        cloud::ValueMap fields{{"firstName", "Abena"}, {"lastName", "Osei"}, {"active", false}};
        // The null case leaves the field out of the record entirely, as for a student deactivated
        // with no reason given.
        if (!c.reason.isNull())
            fields.insert("deactivationReason", c.reason);
        const QString id = addStudent(fields);
        StudentDetailSheet *sheet = openSheet(id);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(labelText(sheet->profileTab()->statusBox(), "statusReason"), QString::fromLatin1(c.line)) << c.line;
        // The screen goes before the record, so no open sheet or live list reacts to the removal
        // and the next round starts with an empty school.
        screen_.reset();
        await(db_->remove(students().doc(id)));
    }
    EXPECT_EQ(StudentProfileTab::normalizeCategory(QStringLiteral("Primary")), QStringLiteral("primary"));
    // A record without a category is treated as primary, so the form always has a level to show.
    // The case is also evened out: "Primary" gives "primary".
    EXPECT_EQ(StudentProfileTab::normalizeCategory(std::nullopt), QStringLiteral("primary"));
    EXPECT_EQ(StudentProfileTab::normalizeCategory(QStringLiteral("pre_school")), QStringLiteral("pre_school"));
}

// Adds the way to the second section and the reading of its contact chips; signing in and opening
// the sheet come from the class above.
class ParentsTabTest : public StudentSheetTest {
protected:
    StudentParentsTab *openParents(const QString &id)
    {
        StudentDetailSheet *sheet = openSheet(id);
        if (!sheet)
            return nullptr;
        // A QTabBar paints its tabs and has no widget for each, so the click is aimed at the
        // middle of the rectangle of the second tab.
        QTest::mouseClick(sheet->tabBar(), Qt::LeftButton, {}, sheet->tabBar()->tabRect(1).center());
        EXPECT_TRUE(sheet->parentsTab()->isVisible());
        return sheet->parentsTab();
    }
    // The title is looked up within the guardian's block, so a label of the same name elsewhere in
    // the tab is not picked up by mistake.
    static QString guardianTitle(const StudentParentsTab *tab)
    {
        return tab->findChild<QWidget *>(QStringLiteral("guardianBlock"))->findChild<QLabel *>(QStringLiteral("personTitle"))->text();
    }
    // Hidden chips are left out and a checked one gets a star, so one list tells both who can be
    // chosen and who is: "Father*", "Mother".
    static QStringList chips(const StudentParentsTab *tab)
    {
        QStringList shown;
        for (Chip *chip : tab->findChildren<Chip *>()) {
            if (chip->isVisibleTo(tab))
                shown << chip->text() + (chip->isChecked() ? QStringLiteral("*") : QString());
        }
        return shown;
    }
};

TEST_F(ParentsTabTest, RequiredNamesAndTheGuardianWhenBothParentsHaveDied)
{
    const QString id = addStudent({{"firstName", "Kojo"}, {"lastName", "Appiah"}});
    StudentParentsTab *tab = openParents(id);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(guardianTitle(tab), QStringLiteral("Guardian (Parent 3) \u2014 Optional"));
    // No star: without a stored primary contact, none is chosen on the user's behalf.
    EXPECT_EQ(chips(tab), (QStringList{"Father", "Mother", "Guardian"}));
    EXPECT_TRUE(find<QLineEdit>(tab, "Father Full Name")->text().isEmpty());

    click(button(tab, QStringLiteral("Save Parent Information")));
    // Both faults are reported at once, one to a line. The guardian is not among them, being
    // optional while a parent is alive.
    EXPECT_EQ(tab->errorText(), QStringLiteral("Father name is required.\nMother name is required."));

    type(find<QLineEdit>(tab, "Father Full Name"), QStringLiteral(" Kwesi Appiah "));
    type(find<QLineEdit>(tab, "Father Phone"), QStringLiteral("024 123 4567"));
    type(find<QLineEdit>(tab, "Mother Full Name"), QStringLiteral("Adwoa Appiah"));
    choose(find<QComboBox>(tab, "Father Religion"), QStringLiteral("Muslim"));
    click(find<ToggleSwitch>(tab, "Father deceased"));
    click(find<ToggleSwitch>(tab, "Mother deceased"));
    // The title follows the two switches at once, before any save. With both parents marked
    // deceased, the guardian's name becomes required.
    EXPECT_EQ(guardianTitle(tab), QStringLiteral("Guardian (Parent 3) \u2014 Required"));
    // No choice is left to make, so the chips give way to the sentence checked next.
    EXPECT_TRUE(chips(tab).isEmpty());
    EXPECT_EQ(tab->findChild<QLabel *>(QStringLiteral("contactInfo"))->text(),
              QStringLiteral("Both parents are deceased \u2014 Guardian is automatically the primary contact."));
    click(button(tab, QStringLiteral("Save Parent Information")));
    EXPECT_EQ(tab->errorText(), QStringLiteral("Guardian name is required when both parents are deceased or child does "
                                               "not live with parents."));

    type(find<QLineEdit>(tab, "Guardian Full Name"), QStringLiteral("Esi Mensah"));
    choose(find<QComboBox>(tab, "Relationship to Child"), QStringLiteral("Aunt"));
    click(button(tab, QStringLiteral("Save Parent Information")));
    ASSERT_TRUE(waitUntil([&] { return tab->showsSuccess(); }));
    EXPECT_TRUE(tab->errorText().isEmpty());
    const cloud::ValueMap stored = storedStudent(id);
    // Nobody picked the guardian: the contact follows from both parents being marked deceased.
    EXPECT_EQ(stored.value("primaryParent").toString(), QStringLiteral("guardian"));
    EXPECT_FALSE(stored.value("childNotLivingWithParents").toBool());
    const cloud::ValueMap father = stored.value("parent1").toMap();
    EXPECT_EQ(father.value("name").toString(), QStringLiteral("Kwesi Appiah"));
    // The phone number keeps its spaces as typed, while the name beside it has lost the blanks
    // around it.
    EXPECT_EQ(father.value("phone").toString(), QStringLiteral("024 123 4567"));
    EXPECT_EQ(father.value("religion").toString(), QStringLiteral("Muslim"));
    EXPECT_EQ(father.value("type").toString(), QStringLiteral("father"));
    EXPECT_TRUE(father.value("isDeceased").toBool());
    EXPECT_EQ(stored.value("parent2").toMap().value("type").toString(), QStringLiteral("mother"));
    const cloud::ValueMap guardian = stored.value("parent3").toMap();
    EXPECT_EQ(guardian.value("relationship").toString(), QStringLiteral("Aunt"));
    EXPECT_EQ(guardian.value("type").toString(), QStringLiteral("guardian"));
    // The guardian's map has no such key at all, so code reading the three people must not expect
    // it in parent3.
    EXPECT_FALSE(guardian.contains("isDeceased"));
}

// Refused, the tab takes the focus to the first name missing with every
// message as its description; saved, it says so where the user is.
TEST_F(ParentsTabTest, ARefusalIsSaidAtTheFirstNameMissingAndTheSaveIsSpoken)
{
    const QString id = addStudent({{"firstName", "Kojo"}, {"lastName", "Appiah"}});
    StudentParentsTab *tab = openParents(id);
    ASSERT_NE(tab, nullptr);
    tab->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab->window()));
    QAbstractButton *save = button(tab, QStringLiteral("Save Parent Information"));
    // A refusal moves the focus to a name field, so each press first has to bring it back to the
    // button.
    const auto press = [&] {
        save->setFocus();
        QTest::keyClick(save, Qt::Key_Space);
    };
    press();
    QLineEdit *father = find<QLineEdit>(tab, "Father Full Name");
    EXPECT_EQ(QApplication::focusWidget(), father);
    // The same messages as in the error text, but joined by a space where errorText() has a line
    // break, because a description is read out as one sentence after another.
    EXPECT_EQ(father->accessibleDescription(), QStringLiteral("Father name is required. Mother name is required."));

    type(father, QStringLiteral("Kwesi Appiah"));
    press();
    QLineEdit *mother = find<QLineEdit>(tab, "Mother Full Name");
    // With the father filled in, the mother's name is now the first one empty, and only her
    // message is left.
    EXPECT_EQ(QApplication::focusWidget(), mother);
    EXPECT_EQ(mother->accessibleDescription(), QStringLiteral("Mother name is required."));

    type(mother, QStringLiteral("Adwoa Appiah"));
    press();
    ASSERT_TRUE(waitUntil([&] { return tab->showsSuccess(); }));
    // Searched from the window and not from the tab, because the announcer is not part of the
    // form.
    auto *notice = tab->window()->findChild<QWidget *>(QStringLiteral("lvAnnouncer"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->accessibleName(), QStringLiteral("Parent information saved."));
}

// A parent's address typed here is linked as the import links it, which has
// the server make the parent's account, and the tab says so.
TEST_F(ParentsTabTest, AParentsAddressTypedHereIsLinkedAsTheImportLinksIt)
{
    const QString id = addStudent({{"firstName", "Kojo"}, {"lastName", "Appiah"}});
    StudentParentsTab *tab = openParents(id);
    ASSERT_NE(tab, nullptr);
    type(find<QLineEdit>(tab, "Father Full Name"), QStringLiteral("Kwesi Appiah"));
    type(find<QLineEdit>(tab, "Mother Full Name"), QStringLiteral("Adwoa Appiah"));
    type(find<QLineEdit>(tab, "Father Email"), QStringLiteral("papa@example.com"));
    QTest::mouseClick(button(tab, QStringLiteral("Save Parent Information")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tab->showsSuccess(); }));
    auto *notice = tab->window()->findChild<QWidget *>(QStringLiteral("lvAnnouncer"));
    ASSERT_NE(notice, nullptr);
    // Only the beginning is compared. The part about the e-mail is added to the usual message when
    // an address was linked.
    EXPECT_TRUE(notice->accessibleName().startsWith(QStringLiteral("Parent information saved. Each parent e-mail")))
        << notice->accessibleName().toStdString();
    // The link is a document of its own under the school, with the parent's address as its id, so
    // a second save of the same address meets the same document.
    const cloud::DocumentSnapshot link = await(db_->get(cloud::DocumentPath(
        {QStringLiteral("schools"), QStringLiteral("school-1"), QStringLiteral("parentLinks"), QStringLiteral("papa@example.com")})));
    EXPECT_TRUE(link.exists);
}

TEST_F(ParentsTabTest, ThePrimaryContactMovesOffAParentWhoDied)
{
    // Values the form does not offer: a religion and a relationship outside its lists, and "yes"
    // as text where a boolean belongs.
    const QString id = addStudent(
        {{"firstName", "Kojo"}, {"lastName", "Appiah"}, {"primaryParent", "father"},
         {"parent1", cloud::ValueMap{{"name", "Kwesi"}, {"religion", "Buddhist"}}},
         {"parent2", cloud::ValueMap{{"name", "Adwoa"}, {"isDeceased", "yes"}}},
         {"parent3", cloud::ValueMap{{"name", "Esi"}, {"relationship", "Grandparent"}, {"phone", "0201112222"}}}});
    StudentParentsTab *tab = openParents(id);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(chips(tab), (QStringList{"Father*", "Mother", "Guardian"}));
    // Unlike the class and gender in the profile, a value outside this list is not shown as
    // stored; the box falls back to its neutral entry.
    EXPECT_EQ(combo(tab, "Father Religion"), QStringLiteral("\u2014 Select \u2014"));
    EXPECT_EQ(combo(tab, "Relationship to Child"), QStringLiteral("\u2014 Select \u2014"));
    // Only a real boolean true marks a parent as deceased; the text "yes" does not.
    EXPECT_FALSE(find<ToggleSwitch>(tab, "Mother deceased")->isChecked());

    // The father was the contact and can no longer be, so the choice passes to the mother and his
    // chip disappears.
    click(find<ToggleSwitch>(tab, "Father deceased"));
    EXPECT_EQ(tab->primaryContact(), QStringLiteral("mother"));
    EXPECT_EQ(chips(tab), (QStringList{"Mother*", "Guardian"}));
    click(find<ToggleSwitch>(tab, "Father deceased"));
    // Switching back does not undo the move. The father may be chosen again, but the mother stays
    // until someone picks him.
    EXPECT_EQ(tab->primaryContact(), QStringLiteral("mother"));

    click(find<ToggleSwitch>(tab, "Child does not live with parents"));
    // A child living elsewhere moves the contact to the guardian even though the mother is alive,
    // and the choice again stays when the switch is turned off.
    EXPECT_EQ(tab->primaryContact(), QStringLiteral("guardian"));
    click(find<ToggleSwitch>(tab, "Child does not live with parents"));
    EXPECT_EQ(tab->primaryContact(), QStringLiteral("guardian"));
    // The first chip is the father's, as in the lists above. Clicking it sets the contact by hand.
    click(tab->findChildren<Chip *>().at(0));
    EXPECT_EQ(chips(tab), (QStringList{"Father*", "Mother", "Guardian"}));

    // Without a guardian's name the stored guardian stays as it was.
    type(find<QLineEdit>(tab, "Guardian Full Name"), QString());
    click(button(tab, QStringLiteral("Save Parent Information")));
    ASSERT_TRUE(waitUntil([&] { return tab->showsSuccess(); }));
    const cloud::ValueMap stored = storedStudent(id);
    EXPECT_EQ(stored.value("primaryParent").toString(), QStringLiteral("father"));
    // The neutral entry is saved as empty text, so the religion that the box could not show is
    // gone from the record after this save.
    EXPECT_EQ(stored.value("parent1").toMap().value("religion").toString(), QString());
    // The stored text "yes" gives way to what the switch showed, which is false.
    EXPECT_FALSE(stored.value("parent2").toMap().value("isDeceased").toBool());
    const cloud::ValueMap guardian = stored.value("parent3").toMap();
    EXPECT_EQ(guardian.value("name").toString(), QStringLiteral("Esi"));
    // A guardian without a name is not written at all, so even the relationship, which the box
    // showed as unselected, keeps its stored value.
    EXPECT_EQ(guardian.value("relationship").toString(), QStringLiteral("Grandparent"));
}

}  // namespace
}  // namespace lorvane::test
