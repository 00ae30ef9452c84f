// Teaching assignments: who the tab lists, the summary of each teacher, the
// assignment editor's rules and what the sheet stores.
#include "staff_fixture.h"

#include "lib/screens/admin/staff/assignments_tab.h"
#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/admin/staff/teacher_assignment_sheet.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lorvane::test {
namespace {

namespace f = records::field;
using Editor = staff_kit::TeachingAssignmentEditor;

// Builds a document in memory, so that the entry and summary tests need no database.
FirestoreDoc doc(const QString &id, const cloud::ValueMap &data)
{
    return FirestoreDoc(id, data);
}

TEST(TeacherEntries, AccountsFirstThenUnlinkedTeacherProfiles)
{
    // The names fall back step by step: u-ama has a display name, u-kofi only an email, and u-none
    // neither, which gives a dash. The accountant is left out by role.
    const QList<FirestoreDoc> accounts = {
        doc("u-ama", {{f::role, "teacher"}, {f::displayName, "Ama Owusu"}}),
        doc("u-bursar", {{f::role, "accountant"}, {f::displayName, "Bursar"}}),
        doc("u-kofi", {{f::role, "teacher"}, {f::email, "kofi@example.com"}}),
        doc("u-none", {{f::role, "teacher"}}),
    };
    // p-ama joins its account's entry through userId, while p-new has no link and gets an entry of
    // its own. p-odd holds a number where a text id belongs, so it counts as unlinked and is still
    // listed.
    const QList<FirestoreDoc> profiles = {
        doc("p-new", {{f::role, "teacher"}, {f::firstName, "Efua"}, {f::lastName, "Mensah"}}),
        doc("p-ama", {{f::role, "teacher"}, {f::userId, "u-ama"}, {f::assignedClasses, cloud::ValueList{"KG 1"}}}),
        // Linked to an account that is no teacher account: not listed.
        doc("p-bursar", {{f::role, "teacher"}, {f::userId, "u-bursar"}}),
        doc("p-admin", {{f::role, "admin"}, {f::firstName, "Yaw"}}),
        doc("p-odd", {{f::role, "teacher"}, {f::userId, 5}, {f::firstName, "Abena"}, {f::lastName, "Ofori"}}),
    };
    const QList<TeacherEntry> entries = TeacherEntry::build(accounts, profiles);
    QStringList seen;
    // Each entry is flattened to id=name, with +profile id when one is joined, so a single
    // comparison covers order, naming and linking.
    for (const TeacherEntry &e : entries)
        seen.append(e.id + "=" + e.name + (e.profile ? "+" + e.profile->id() : QString()));
    // Entries made from a profile alone take the profile's id and show the surname first in
    // capitals, while an account's display name is used as it stands.
    EXPECT_EQ(seen, (QStringList{"u-ama=Ama Owusu+p-ama", "u-kofi=kofi@example.com", "u-none=—",
                                 "p-new=MENSAH, Efua+p-new", "p-odd=OFORI, Abena+p-odd"}));
}

TEST(TeacherEntries, SummaryCountsClassesAndSubjects)
{
    // A missing profile, an empty one and an empty class list all read the same. Subjects without
    // classes are not mentioned: the third case has Maths and still says that no classes are
    // assigned.
    const struct {
        std::optional<FirestoreDoc> profile;
        const char *summary;
    } cases[] = {
        {std::nullopt, "No classes assigned"},
        {doc("p", {}), "No classes assigned"},
        {doc("p", {{f::assignedClasses, cloud::ValueList{}}, {f::teachingSubjects, cloud::ValueList{"Maths"}}}),
         "No classes assigned"},
        {doc("p", {{f::assignedClasses, cloud::ValueList{"KG 1", "KG 2"}}}), "2 class(es)"},
        {doc("p", {{f::assignedClasses, cloud::ValueList{"KG 1"}}, {f::teachingSubjects, cloud::ValueList{"A", "B", "C"}}}),
         "1 class(es) · 3 subject(s)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(staff_kit::assignmentSummary(c.profile), QString::fromUtf8(c.summary));
}

class AssignmentEditorTest : public StaffFixture {};

TEST_F(AssignmentEditorTest, SubjectsAreAddedTrimmedOnceAndCaseSensitively)
{
    Editor editor(Editor::fromProfile(std::nullopt));
    // The steps share one editor, so each row lists the subjects gathered so far. A duplicate adds
    // nothing but still clears the input, whereas blank input is left as typed.
    const struct {
        const char *typed;
        QStringList subjects;
        const char *left;
    } steps[] = {
        {"  Maths ", {"Maths"}, ""},
        {"Maths", {"Maths"}, ""},
        {"maths", {"Maths", "maths"}, ""},
        {"   ", {"Maths", "maths"}, "   "},
    };
    for (const auto &s : steps) {
        editor.subjectInput()->setText(s.typed);
        editor.addSubject();
        EXPECT_EQ(editor.values().teachingSubjects, s.subjects) << s.typed;
        EXPECT_EQ(editor.subjectInput()->text(), s.left) << s.typed;
    }
}

TEST_F(AssignmentEditorTest, ClassesKeepTheOrderOfSelectionAndStoredOddValues)
{
    const Editor::Values start = Editor::fromProfile(doc("p", {{f::assignedClasses, cloud::ValueList{"Form 4", "KG 1", 3}},
                                                                {f::tier, "secondary"}}));
    // The number 3 is not text and is dropped. "Form 4" is kept.
    EXPECT_EQ(start.assignedClasses, (QStringList{"Form 4", "KG 1"}));
    // The profile stores no teacher type, so this is the default.
    EXPECT_EQ(start.teacherType, "class-teacher");
    Editor editor(start);
    editor.show();
    processEvents();
    // A stored tier outside the choices shows none and stays until one is picked.
    EXPECT_EQ(editor.tierBox()->currentIndex(), -1);
    // The box shows nothing, but values() still returns the stored tier, so saving other changes
    // would not lose it.
    EXPECT_EQ(editor.values().tier, "secondary");
    click(button<Chip>(&editor, "JHS 1"));
    click(button<Chip>(&editor, "KG 1"));
    click(button<Chip>(&editor, "KG 1"));
    // The list starts as Form 4, KG 1. The first click adds JHS 1 at the end, the second removes
    // KG 1, and the third puts it back behind JHS 1.
    EXPECT_EQ(editor.values().assignedClasses, (QStringList{"Form 4", "JHS 1", "KG 1"}));
    choose(editor.tierBox(), "Both");
    choose(editor.teacherTypeBox(), "Class Teacher + Specialist");
    // The box shows labels, but values() gives the ids to be stored: "Both" becomes "both", and
    // "Class Teacher + Specialist" becomes "dual".
    EXPECT_EQ(editor.values().tier, "both");
    EXPECT_EQ(editor.values().teacherType, "dual");
}

class AssignmentsTabTest : public StaffFixture {
protected:
    void SetUp() override
    {
        StaffFixture::SetUp();
        signInAdmin();
        window_.resize(1280, 800);
        // The window is the tab's parent and deletes it, so tab_ must not be deleted separately.
        tab_ = new AssignmentsTab(container_->people(), QStringLiteral("school-1"), &window_);
        // The window has no layout, so the tab has to be given its size by hand.
        tab_->resize(window_.size());
        window_.show();
    }
    // Writes only the account, with no profile beside it. The tab exists already and learns of it
    // on its own, so callers have to wait for the entry to appear.
    QString addTeacherAccount(const QString &uid, const QString &name)
    {
        await(db_->set(cloud::DocumentPath({"users", uid}),
                       {{f::role, "teacher"}, {f::schoolId, "school-1"}, {f::displayName, name}, {f::email, uid + "@example.com"}}));
        return uid;
    }
    QWidget window_;
    AssignmentsTab *tab_ = nullptr;
};

TEST_F(AssignmentsTabTest, SavingAnAccountWithoutAProfileCreatesOneLinkedToIt)
{
    addTeacherAccount("u-kwame", "Kwame Nkansah Boadu");
    // isLoaded() alone is not enough: the tab may have finished loading an empty list before the
    // account reached it.
    ASSERT_TRUE(waitUntil([&] { return tab_->isLoaded() && tab_->entries().size() == 1; }));
    tab_->openSheet(tab_->entries().at(0));
    TeacherAssignmentSheet *sheet = openSheet<TeacherAssignmentSheet>();
    ASSERT_NE(sheet, nullptr);
    click(button<Chip>(sheet, "Primary 2"));
    sheet->editor()->subjectInput()->setText("English");
    sheet->editor()->addSubject();
    click(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return storedProfiles().size() == 1; }));
    // The sheet closes only after the save has gone through, a moment later than the profile
    // appears. The sheet pointer must not be used from here on.
    ASSERT_TRUE(waitUntil([&] { return openSheet<TeacherAssignmentSheet>() == nullptr; }));
    EXPECT_EQ(SnackBar::current(&window_)->text(), "Assignments saved.");

    const cloud::ValueMap stored = storedProfiles().at(0).data;
    // The display name is split at its first space, giving Kwame and Nkansah Boadu. Status,
    // employment type, invite status, tier and teacher type were not touched in the sheet, so
    // these are the defaults for a new profile.
    const QMap<QString, QString> expected{{f::userId, "u-kwame"},    {f::firstName, "Kwame"},
                                          {f::lastName, "Nkansah Boadu"}, {f::role, "teacher"},
                                          {f::status, "active"},     {f::employmentType, "full-time"},
                                          {f::inviteStatus, "active"}, {f::tier, "primary"},
                                          {f::teacherType, "class-teacher"}, {f::displayName, "Kwame Nkansah Boadu"}};
    // Compared field by field, so a failure names the field. Stored fields outside the map are not
    // checked here.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(stored.value(it.key()).toString(), it.value()) << it.key().toStdString();
    EXPECT_EQ(texts(stored.value(f::assignedClasses)), QStringList{"Primary 2"});
    EXPECT_EQ(texts(stored.value(f::teachingSubjects)), QStringList{"English"});

    // Listed once, now with its counts.
    ASSERT_TRUE(waitUntil([&] { return tab_->entries().size() == 1 && tab_->entries().at(0).profile.has_value(); }));
    EXPECT_EQ(staff_kit::assignmentSummary(tab_->entries().at(0).profile), "1 class(es) · 1 subject(s)");
}

TEST_F(AssignmentsTabTest, AProfileIsUpdatedInPlaceAndAnEmptySelectionStored)
{
    // The profile has no userId, so its entry stands on its own and the save must find the profile
    // by its own id.
    const QString id = addProfile({{f::role, "teacher"}, {f::firstName, "Efua"}, {f::lastName, "Mensah"},
                                   {f::assignedClasses, cloud::ValueList{"KG 1"}}, {f::teachingSubjects, cloud::ValueList{"Art"}}});
    ASSERT_TRUE(waitUntil([&] { return tab_->isLoaded() && tab_->entries().size() == 1; }));
    EXPECT_EQ(tab_->entries().at(0).name, "MENSAH, Efua");
    tab_->openSheet(tab_->entries().at(0));
    TeacherAssignmentSheet *sheet = openSheet<TeacherAssignmentSheet>();
    // KG 1 is already selected, so this click removes it and leaves no class at all.
    click(button<Chip>(sheet, "KG 1"));
    click(sheet->saveButton());
    // The list going from one class to none is the sign that the write has arrived, which is why
    // the profile starts with KG 1.
    ASSERT_TRUE(waitUntil([&] { return storedProfile(id).value(f::assignedClasses).toList().isEmpty(); }));
    // Still one profile: the save changed the existing one. The first name and the subjects below
    // must have survived it.
    EXPECT_EQ(storedProfiles().size(), 1);
    EXPECT_EQ(storedProfile(id).value(f::firstName).toString(), "Efua");
    EXPECT_EQ(texts(storedProfile(id).value(f::teachingSubjects)), QStringList{"Art"});
}

TEST_F(AssignmentsTabTest, AFailedSaveKeepsTheSheetOpenWithTheFailure)
{
    const QString id = addProfile({{f::role, "teacher"}, {f::firstName, "Efua"}, {f::lastName, "Mensah"}});
    ASSERT_TRUE(waitUntil([&] { return tab_->isLoaded() && tab_->entries().size() == 1; }));
    // Taken as a copy, because removing the profile below can empty the tab's own list.
    const TeacherEntry entry = tab_->entries().at(0);
    // With the profile gone, the sheet's save has nothing left to update, and that is what makes
    // it fail.
    await(db_->remove(profiles().doc(id)));
    TeacherAssignmentSheet::open(tab_, container_->people(), "school-1", entry);
    TeacherAssignmentSheet *sheet = openSheet<TeacherAssignmentSheet>();
    click(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet->isSaving(); }));
    // The very same sheet is still open, and its button is enabled again so that the user can
    // retry.
    EXPECT_EQ(openSheet<TeacherAssignmentSheet>(), sheet);
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(SnackBar::current(&window_)->kind(), SnackBar::Kind::Error);
}

// A large school's teachers come a few at a time under the headings; once all
// are in, each is listed once, in the order of the entries.
TEST_F(AssignmentsTabTest, ALargeListComesInSlicesUnderTheHeadings)
{
    constexpr int kMany = 120;
    addManyProfiles(kMany);
    // Searches again on each call, because cards are still being added while the list fills.
    const auto cards = [this] { return tab_->findChildren<QWidget *>(QStringLiteral("teacherCard")); };
    ASSERT_TRUE(waitUntil([&] { return tab_->isLoaded() && tab_->entries().size() == kMany; }));
    // The entries are all there before their cards are: isLoaded() speaks of the data,
    // isFillingCards() of the widgets. The test must catch the tab between the two.
    EXPECT_TRUE(tab_->isFillingCards());
    EXPECT_LT(cards().size(), kMany);
    ASSERT_TRUE(waitUntil([&] { return !tab_->isFillingCards(); }));
    // Lets the last cards be laid out, since their positions are read next.
    processEvents();

    QStringList expected;
    for (const TeacherEntry &entry : tab_->entries())
        expected.append(entry.name);
    // The names are read by position on screen and not by creation, so a slice put in the wrong
    // place would show.
    EXPECT_EQ(namesTopDown(cards(), tab_), expected);
    QLabel *heading = nullptr;
    for (QLabel *label : tab_->findChildren<QLabel *>())
        heading = label->text() == "TEACHERS" ? label : heading;
    ASSERT_NE(heading, nullptr);
    // Both points are mapped to the tab, because heading and cards may have different parents and
    // their own coordinates could not be compared. The smaller y is the higher one.
    EXPECT_LT(heading->mapTo(tab_, QPoint()).y(), cards().constFirst()->mapTo(tab_, QPoint()).y());
}

TEST_F(AssignmentsTabTest, NoTeachersShowsTheEmptyState)
{
    // No teacher was added, so the wait is for loading alone; before that, an empty list would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&] { return tab_->isLoaded(); }));
    bool empty = false;
    for (QLabel *label : tab_->findChildren<QLabel *>())
        empty = empty || label->text() == "No teachers enrolled yet. Go to the Staff tab to enroll teachers.";
    EXPECT_TRUE(empty);
}

}  // namespace
}  // namespace lorvane::test
