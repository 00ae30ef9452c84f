/*
 * Drives the subjects tab as an administrator would and compares the list on screen with the
 * documents in the store. A test usually stores its subjects first, calls open to build the tab,
 * waits for the rows and then clicks or types. The waits are needed because the tab catches up
 * with the store only after events have been processed, so a look straight after a write could
 * still see the old list. Widgets are found by their text, accessible name or object name, which
 * makes those names part of what the tests hold fixed.
 */
#include "academics_fixture.h"

#include "lib/screens/admin/academics/subjects_tab.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/toggle_switch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace lorvane::test {
namespace {

namespace f = records::field;
const QString kSubjects = records::collection::subjects;

class SubjectsTabTest : public AcademicsFixture {
protected:
    // May be called again within a test: the new tab is built first and the old one is destroyed
    // when tab_ takes it over.
    void open()
    {
        tab_ = std::make_unique<SubjectsTab>(*academics_, kSchool);
        tab_->resize(1280, 900);
        tab_->show();
    }
    // The rows' names, in the order shown.
    QStringList rows() { return visibleTexts(tab_.get(), QStringLiteral("subjectName")); }
    QWidget *form() { return tab_->findChild<QWidget *>(QStringLiteral("subjectForm")); }
    // Takes the first line edit found in the tab, so another one placed ahead of the name field
    // would break the tests that type into it.
    QLineEdit *nameField() { return tab_->findChild<QLineEdit *>(); }
    // Found by accessible name because the label's text is the number itself, which changes as the
    // test clicks.
    QLabel *periodsValue()
    {
        for (QLabel *label : tab_->findChildren<QLabel *>())
            if (label->accessibleName() == QStringLiteral("Weekly Periods"))
                return label;
        return nullptr;
    }
    // Stores a complete subject of the school's own. Entries in extra replace the defaults of the
    // same key: passing {f::order, 5} gives order 5 instead of 1000 and leaves the rest as it is.
    void customSubject(const QString &id, const QString &name, cloud::ValueMap extra = {})
    {
        cloud::ValueMap data{{f::name, name}, {f::tier, QStringLiteral("Primary")}, {f::periodsPerWeek, 3},
                             {f::isNaCCA, false}, {f::isActive, true},     {f::order, qint64(1000)},
                             {f::category, QStringLiteral("extra")}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            data.insert(it.key(), *it);
        put(kSubjects, id, data);
    }

    // Belongs to the derived class, so it is destroyed before academics_, the service it was built
    // with.
    std::unique_ptr<SubjectsTab> tab_;
};

TEST_F(SubjectsTabTest, SeedingFillsAnEmptyCatalogueWithTheStandardSubjects)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return shows(tab_.get(), QStringLiteral("No subjects configured")); }));
    EXPECT_EQ(find(tab_.get(), QStringLiteral("Re-seed NaCCA defaults (won't overwrite existing)")), nullptr);

    click(find(tab_.get(), QStringLiteral("Seed NaCCA Subjects")));
    ASSERT_TRUE(waitUntil([&] { return shows(tab_.get(), QStringLiteral("NACCA CORE CURRICULUM")); }));
    EXPECT_FALSE(shows(tab_.get(), QStringLiteral("No subjects configured")));
    EXPECT_FALSE(shows(tab_.get(), QStringLiteral("CUSTOM SUBJECTS")));
    QAbstractButton *reseed = find(tab_.get(), QStringLiteral("Re-seed NaCCA defaults (won't overwrite existing)"));
    ASSERT_NE(reseed, nullptr);
    // The click helper refuses a disabled button, so the test waits until seeding lets go of this
    // one.
    ASSERT_TRUE(waitUntil([&] { return reseed->isEnabled(); }));
    // The size of the standard set is taken from the store and not written down here, so adding a
    // standard subject does not break the test. Only more than ten are asked for.
    const int seeded = int(all(kSubjects).size());
    EXPECT_GT(seeded, 10);
    EXPECT_EQ(rows().size(), seeded);
    // Standard subjects can be switched but neither edited nor deleted.
    EXPECT_EQ(find(tab_.get(), QStringLiteral("Edit ") + rows().first()), nullptr);
    EXPECT_EQ(find(tab_.get(), QStringLiteral("Delete ") + rows().first()), nullptr);

    // Re-seeding leaves the school's own subjects and the count alone.
    customSubject(QStringLiteral("own"), QStringLiteral("Robotics"));
    click(reseed);
    // Both conditions are needed: the enabled button shows that the second seeding has ended, and
    // the Robotics row that the list has caught up.
    ASSERT_TRUE(waitUntil([&] { return reseed->isEnabled() && rows().contains(QStringLiteral("Robotics")); }));
    // Exactly one more than before, which is Robotics. Standard subjects stored a second time
    // under new ids would raise the count further.
    EXPECT_EQ(all(kSubjects).size(), seeded + 1);
}

TEST_F(SubjectsTabTest, TierFilterMatchesTheStoredTierExactly)
{
    // Drumming and Debate share the default order 1000 and Chess has 2000, so Chess comes last.
    // The expected list puts Drumming before Debate, so equal orders are not sorted by name.
    customSubject(QStringLiteral("a"), QStringLiteral("Drumming"), {{f::tier, QStringLiteral("Primary")}});
    customSubject(QStringLiteral("b"), QStringLiteral("Debate"), {{f::tier, QStringLiteral("JHS")}});
    customSubject(QStringLiteral("c"), QStringLiteral("Chess"), {{f::tier, QStringLiteral("Both")}, {f::order, qint64(2000)}});
    open();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 3; }));
    // "Both" is a tier of its own here: its chip shows only Chess, and the Primary and JHS chips
    // leave Chess out.
    const struct {
        const char *chip;
        QStringList shown;
    } cases[] = {
        {"Both", {QStringLiteral("Chess")}},
        {"Primary", {QStringLiteral("Drumming")}},
        {"JHS", {QStringLiteral("Debate")}},
        {"All", {QStringLiteral("Drumming"), QStringLiteral("Debate"), QStringLiteral("Chess")}},
    };
    for (const auto &c : cases) {
        click(find<Chip>(tab_.get(), QString::fromLatin1(c.chip)));
        EXPECT_EQ(rows(), c.shown) << c.chip;
        EXPECT_TRUE(find<Chip>(tab_.get(), QString::fromLatin1(c.chip))->isChecked()) << c.chip;
    }
    // Nothing standard: a filter that matches nothing shows neither list, but re-seeding stays.
    await(db_->remove(collection(kSubjects).doc(QStringLiteral("c"))));
    click(find<Chip>(tab_.get(), QStringLiteral("Both")));
    // Drumming and Debate are still stored and only hidden by the filter. The catalogue is
    // therefore not empty, which is why the re-seed button is expected to remain.
    ASSERT_TRUE(waitUntil([&] { return rows().isEmpty(); }));
    EXPECT_FALSE(shows(tab_.get(), QStringLiteral("CUSTOM SUBJECTS")));
    EXPECT_FALSE(shows(tab_.get(), QStringLiteral("NACCA CORE CURRICULUM")));
    EXPECT_NE(find(tab_.get(), QStringLiteral("Re-seed NaCCA defaults (won't overwrite existing)")), nullptr);
}

TEST_F(SubjectsTabTest, AddingASubjectChecksTheNameAndStoresTheForm)
{
    open();
    ASSERT_TRUE(waitUntil([&] { return shows(tab_.get(), QStringLiteral("No subjects configured")); }));
    click(find(tab_.get(), QStringLiteral("Add Custom")));
    ASSERT_TRUE(form()->isVisible());
    EXPECT_TRUE(shows(tab_.get(), QStringLiteral("Add Custom Subject")));
    EXPECT_EQ(nameField()->maxLength(), SubjectsTab::kMaxSubjectNameLength);
    EXPECT_EQ(periodsValue()->text(), QStringLiteral("2"));

    // Spaces alone count as no name: the error appears and nothing is written.
    QTest::keyClicks(nameField(), QStringLiteral("   "));
    click(find(tab_.get(), QStringLiteral("Save Subject")));
    EXPECT_TRUE(shows(tab_.get(), QStringLiteral("Subject name is required.")));
    EXPECT_TRUE(all(kSubjects).isEmpty());

    nameField()->clear();
    QTest::keyClicks(nameField(), QStringLiteral("  Robotics Club "));
    // The selectors are told apart by position alone, tier first and category second, so their
    // order in the form matters here.
    auto *tier = tab_->findChildren<QComboBox *>().at(0);
    auto *category = tab_->findChildren<QComboBox *>().at(1);
    // Chosen by the stored value and not by the label. The category stored as "extra", for
    // example, appears on the row as "Extra-Curricular".
    tier->setCurrentIndex(tier->findData(QStringLiteral("JHS")));
    category->setCurrentIndex(category->findData(QStringLiteral("extra")));
    QAbstractButton *plus = find(tab_.get(), QStringLiteral("+"));
    // This is the minus sign U+2212, not the hyphen on the keyboard; with a hyphen the button
    // would not be found.
    QAbstractButton *minus = find(tab_.get(), QStringLiteral("−"));
    // From 2 it takes eight clicks to reach 10. The button is then disabled and the last four
    // rounds do nothing, since click would fail on it.
    for (int i = 0; i < 12; ++i)
        if (plus->isEnabled())
            click(plus);
    EXPECT_EQ(periodsValue()->text(), QStringLiteral("10"));
    EXPECT_FALSE(plus->isEnabled());
    // Nine clicks lead from 10 down to 1, and the last three rounds are skipped. The two clicks on
    // plus that follow give the 3 expected in the store.
    for (int i = 0; i < 12; ++i)
        if (minus->isEnabled())
            click(minus);
    EXPECT_EQ(periodsValue()->text(), QStringLiteral("1"));
    EXPECT_FALSE(minus->isEnabled());
    click(plus);
    click(plus);
    find<QCheckBox>(tab_.get(), QStringLiteral("Requires Computer Lab"))->setChecked(true);
    click(find(tab_.get(), QStringLiteral("Save Subject")));

    // The document arriving and the form closing are separate events, so the test waits for both
    // before it reads either.
    ASSERT_TRUE(waitUntil([&] { return all(kSubjects).size() == 1 && !form()->isVisible(); }));
    const cloud::ValueMap data = all(kSubjects).first().data;
    // The name was typed with spaces around it and is stored without them.
    EXPECT_EQ(data.value(f::name).toString(), QStringLiteral("Robotics Club"));
    EXPECT_EQ(data.value(f::tier).toString(), QStringLiteral("JHS"));
    EXPECT_EQ(data.value(f::category).toString(), QStringLiteral("extra"));
    EXPECT_EQ(data.value(f::periodsPerWeek).toInteger(), 3);
    EXPECT_FALSE(data.value(f::isHighCognitive).toBool());
    EXPECT_TRUE(data.value(f::requiresIctLab).toBool());
    EXPECT_FALSE(data.value(f::isNaCCA).toBool());
    EXPECT_TRUE(data.value(f::isActive).toBool());
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{QStringLiteral("Robotics Club")}; }));
    EXPECT_TRUE(shows(tab_.get(), QStringLiteral("CUSTOM SUBJECTS")));
    for (const char *tag : {"JHS", "Extra-Curricular", "ICT Lab"})
        EXPECT_TRUE(shows(tab_.get(), QString::fromLatin1(tag))) << tag;
    // The tag for demanding subjects must be absent, because only the computer lab box was ticked.
    EXPECT_FALSE(shows(tab_.get(), QStringLiteral("Morning")));
}

TEST_F(SubjectsTabTest, EditingKeepsPlaceAndStateAndCancelLeavesAnEmptyAddForm)
{
    customSubject(QStringLiteral("own"), QStringLiteral("Drumming"),
                  {{f::periodsPerWeek, 12}, {f::isActive, false}, {f::order, qint64(5)}, {f::isHighCognitive, true}});
    open();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 1; }));
    click(find(tab_.get(), QStringLiteral("Edit Drumming")));
    EXPECT_TRUE(shows(tab_.get(), QStringLiteral("Edit Subject")));
    EXPECT_EQ(nameField()->text(), QStringLiteral("Drumming"));
    // Twelve is above the 10 that the plus button can reach. The form shows it unchanged, allows
    // only lowering it, and saving without touching it keeps 12.
    EXPECT_EQ(periodsValue()->text(), QStringLiteral("12"));
    EXPECT_TRUE(find(tab_.get(), QStringLiteral("−"))->isEnabled());
    EXPECT_FALSE(find(tab_.get(), QStringLiteral("+"))->isEnabled());
    EXPECT_TRUE(find<QCheckBox>(tab_.get(), QStringLiteral("High Cognitive (schedule in mornings)"))->isChecked());

    // With the old name selected, the typed text replaces it instead of being added to it.
    nameField()->selectAll();
    QTest::keyClicks(nameField(), QStringLiteral("Drumming & Dance"));
    click(find(tab_.get(), QStringLiteral("Save Subject")));
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{QStringLiteral("Drumming & Dance")}; }));
    const cloud::ValueMap data = stored(kSubjects, QStringLiteral("own"));
    // The test never touches place or active state in the form. Order 5 and the switched-off state
    // must therefore survive the save instead of falling back to a new subject's values.
    EXPECT_EQ(data.value(f::order).toInteger(), 5);
    EXPECT_FALSE(data.value(f::isActive).toBool());
    EXPECT_EQ(data.value(f::periodsPerWeek).toInteger(), 12);
    EXPECT_TRUE(data.value(f::updatedAt).isTimestamp());

    click(find(tab_.get(), QStringLiteral("Edit Drumming & Dance")));
    click(find(tab_.get(), QStringLiteral("Cancel")));
    EXPECT_FALSE(form()->isVisible());
    // The cancelled edit held a name, 12 periods and a ticked box, so anything left over from it
    // would show in this form.
    click(find(tab_.get(), QStringLiteral("Add Custom")));
    EXPECT_TRUE(shows(tab_.get(), QStringLiteral("Add Custom Subject")));
    EXPECT_TRUE(nameField()->text().isEmpty());
    EXPECT_EQ(periodsValue()->text(), QStringLiteral("2"));
    EXPECT_FALSE(find<QCheckBox>(tab_.get(), QStringLiteral("High Cognitive (schedule in mornings)"))->isChecked());
}

TEST_F(SubjectsTabTest, SwitchingAndDeletingWriteAtOnce)
{
    customSubject(QStringLiteral("own"), QStringLiteral("Drumming"));
    // Written with put because customSubject would fill in isActive, and the missing flag is the
    // point of this subject.
    cloud::ValueMap noFlag{{f::name, QStringLiteral("Chess")}, {f::tier, QStringLiteral("Both")}, {f::order, qint64(2000)}};
    put(kSubjects, QStringLiteral("chess"), noFlag);
    open();
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));

    auto *chess = find<ToggleSwitch>(tab_.get(), QStringLiteral("Chess active"));
    ASSERT_NE(chess, nullptr);
    EXPECT_TRUE(chess->isChecked());  // a missing flag counts as on
    click(chess);
    // The stored document had no such field at first, so its mere presence proves that the click
    // was written.
    ASSERT_TRUE(waitUntil([&] { return stored(kSubjects, QStringLiteral("chess")).contains(f::isActive); }));
    EXPECT_FALSE(stored(kSubjects, QStringLiteral("chess")).value(f::isActive).toBool());
    ASSERT_TRUE(waitUntil([&] {
        // The switch is looked up anew in each poll, since the list may have been rebuilt after
        // the write and the earlier pointer may no longer be valid.
        auto *now = find<ToggleSwitch>(tab_.get(), QStringLiteral("Chess active"));
        return now && !now->isChecked();
    }));

    click(find(tab_.get(), QStringLiteral("Delete Drumming")));
    ASSERT_TRUE(waitUntil([&] { return rows() == QStringList{QStringLiteral("Chess")}; }));
    EXPECT_TRUE(stored(kSubjects, QStringLiteral("own")).isEmpty());
}

TEST_F(SubjectsTabTest, EveryTextIsReadableInBothThemes)
{
    customSubject(QStringLiteral("own"), QStringLiteral("Drumming"), {{f::isHighCognitive, true}, {f::requiresIctLab, true}});
    customSubject(QStringLiteral("off"), QStringLiteral("Chess"), {{f::tier, QStringLiteral("Both")}, {f::isActive, false}});
    // One standard subject beside two of the school's own makes both lists appear, so that both
    // headings are read as well.
    put(kSubjects, QStringLiteral("JHS_maths"),
        {{f::name, QStringLiteral("Mathematics")}, {f::tier, QStringLiteral("JHS")}, {f::isNaCCA, true},
         {f::order, qint64(0)}, {f::periodsPerWeek, 5}});
    // When this variable names a folder, a picture of each pass is saved there, for example
    // subjects-800-dark.png. Without it only the contrast is checked.
    const QString out = qEnvironmentVariable("LORVANE_LOOKS_DIR");
    for (const bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const int width : {1280, 800}) {
            open();
            tab_->resize(width, 720);
            ASSERT_TRUE(waitUntil([&] { return rows().size() == 3; }));
            click(find(tab_.get(), QStringLiteral("Add Custom")));
            click(find(tab_.get(), QStringLiteral("Save Subject")));  // shows the form's error
            const QString name = QStringLiteral("subjects-%1-%2").arg(width).arg(dark ? "dark" : "light");
            expectReadableText(tab_.get(), name);
            if (!out.isEmpty())
                tab_->grab().save(QStringLiteral("%1/%2.png").arg(out, name));
        }
    }
    // The theme belongs to the whole application and the last pass leaves it dark, so light is put
    // back for whatever runs next.
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane::test
