/*
 * Drives the substitutes tab as an administrator would: fill in the form, assign or re-assign a
 * teacher, revoke an entry, then compare the screen and the stored records. The fixture provides
 * three classes, two people who may stand in and an accountant who may not, all on a fixed
 * Wednesday. openTab waits until the list has loaded and openForm until the drop-downs are filled,
 * so a test that uses the form calls them in that order before choosing. Choosing a class starts a
 * check for an assignment that day, and saving takes time too, so the tests poll for the outcome.
 */
#include "console_fixture.h"

#include "lib/screens/admin/academics/substitutes_tab.h"

namespace lorvane::test {
namespace {

const QString kSubstitutes = records::collection::substitutes;

class SubstitutesTabTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        setToday(QDate(2026, 3, 4));  // a Wednesday
        signInAdmin();                // "Ama Mensah", an administrator
        // The classes are added out of order, which lets the form test see that they are sorted.
        // The class name doubles as the pupil's id.
        for (const QString &className : {QStringLiteral("Primary 6"), QStringLiteral("Primary 4"), QStringLiteral("Primary 5")})
            addStudent(className, QStringLiteral("Kwame"), QStringLiteral("Asante"), className);
        // Together with the signed-in administrator, Kofi Boateng makes two possible substitutes,
        // the number openForm waits for; Esi Quaye must stay out of the list.
        staffUser(QStringLiteral("t1"), QStringLiteral("Kofi Boateng"), QStringLiteral("teacher"));
        staffUser(QStringLiteral("a1"), QStringLiteral("Esi Quaye"), QStringLiteral("accountant"));
    }
    // Writes a user record straight into the users collection: the fixture's record for the role,
    // with the display name set to the given one.
    void staffUser(const QString &id, const QString &name, const QString &role)
    {
        cloud::ValueMap record = userRecord(role);
        record.insert(f::displayName, name);
        await(db_->set(cloud::DocumentPath({QStringLiteral("users"), id}), record));
    }
    // Stores an assignment directly, without the form. A null name leaves the name field out, and
    // the notice is then expected to say "Someone".
    void assignment(const QString &id, const QString &className, const QString &date, const QString &name,
                    const QString &status = QStringLiteral("pending"))
    {
        cloud::ValueMap data{{f::className, className}, {f::date, date}, {f::status, status},
                             {f::substituteId, QStringLiteral("t9")}};
        if (!name.isNull())
            data.insert(f::substituteName, name);
        put(kSubstitutes, id, data);
    }
    // Waits first for the controls and then for the list, which counts as loaded once it has a
    // line or shows the empty message. Without the second wait, a check that something is absent
    // could pass while the list is still loading.
    void openTab()
    {
        open(new SubstitutesTab(academics(), people(), kSchool));
        ASSERT_TRUE(waitUntil([&] { return dropDown(QStringLiteral("Class")) || button(QStringLiteral("Assign")); }));
        ASSERT_TRUE(waitUntil([&] { return !screen_->findChildren<QWidget *>(QStringLiteral("substituteLine")).isEmpty() ||
                                           shows(QStringLiteral("No substitute assignments in the last 7 days.")); }));
    }
    // The button is a toggle, so the form must be closed when this is called; on an open form the
    // click would close it.
    void openForm()
    {
        click(screen_->findChild<QAbstractButton *>(QStringLiteral("substituteFormToggle")));
        ASSERT_TRUE(waitUntil([&] {
            // The drop-downs exist once the form has been built, which a busy machine may delay.
            QComboBox *classes = dropDown(QStringLiteral("Class"));
            QComboBox *teachers = dropDown(QStringLiteral("Substitute Teacher"));
            // Three classes and two teachers are the fixture's full lists. Choosing before both
            // are complete could miss an entry.
            return classes && teachers && classes->count() == 3 && teachers->count() == 2;
        }));
    }
    // Found by object name, because its text changes between Assign and Confirm Re-assign, and the
    // header button also reads Assign while the form is closed.
    QAbstractButton *submit() { return screen_->findChild<QAbstractButton *>(QStringLiteral("substituteSubmit")); }
    // Gives an empty text both when the label does not exist yet and when it is hidden, so it can
    // be polled from the moment the form opens.
    QString notice()
    {
        auto *label = screen_->findChild<QLabel *>(QStringLiteral("substituteNoticeText"));
        return label && label->isVisibleTo(screen_.get()) ? label->text() : QString();
    }
    // An empty notice means a free class only once this is false; until then the answer is still
    // on its way.
    bool checking() { return shows(QStringLiteral("Checking for existing assignment…")); }
};

// Takes one form from empty to saved: nothing chosen, a teacher alone, then both. Nothing may be
// stored until both are there.
TEST_F(SubstitutesTabTest, FormNeedsAClassAndATeacherAndOffersOnlyTeachersAndAdministrators)
{
    openTab();
    EXPECT_TRUE(shows(QStringLiteral("No substitute assignments in the last 7 days.")));
    openForm();
    EXPECT_TRUE(shows(QStringLiteral("Date: 2026-03-04 (today only)")));
    QComboBox *classes = dropDown(QStringLiteral("Class"));
    // No class is chosen in advance, so submitting at once must fail for the class as well as for
    // the teacher.
    EXPECT_EQ(classes->currentIndex(), -1);
    EXPECT_EQ(classes->itemText(0) + QLatin1Char(',') + classes->itemText(1) + QLatin1Char(',') + classes->itemText(2),
              QStringLiteral("Primary 4,Primary 5,Primary 6"));
    QComboBox *teachers = dropDown(QStringLiteral("Substitute Teacher"));
    EXPECT_EQ(teachers->findText(QStringLiteral("Esi Quaye")), -1) << "accountants do not stand in";
    EXPECT_GE(teachers->findText(QStringLiteral("Ama Mensah")), 0);
    EXPECT_GE(teachers->findText(QStringLiteral("Kofi Boateng")), 0);

    click(submit());
    EXPECT_TRUE(shows(QStringLiteral("All fields required.")));
    choose(QStringLiteral("Substitute Teacher"), QStringLiteral("Kofi Boateng"));
    click(submit());
    EXPECT_TRUE(shows(QStringLiteral("All fields required.")));
    EXPECT_TRUE(all(kSubstitutes).isEmpty());

    // The header's Cancel closes the form and keeps the choices.
    click(button(QStringLiteral("Cancel")));
    EXPECT_FALSE(screen_->findChild<QWidget *>(QStringLiteral("substituteForm"))->isVisibleTo(screen_.get()));
    click(button(QStringLiteral("Assign")));
    EXPECT_EQ(dropDown(QStringLiteral("Substitute Teacher"))->currentText(), QStringLiteral("Kofi Boateng"));

    choose(QStringLiteral("Class"), QStringLiteral("Primary 5"));
    // Choosing the class starts the check for an existing assignment, so the click has to wait
    // until that is over and the button is enabled.
    ASSERT_TRUE(waitUntil([&] { return !checking() && submit()->isEnabled(); }));
    click(submit());
    ASSERT_TRUE(waitUntil([&] { return all(kSubstitutes).size() == 1; }));
    const cloud::ValueMap saved = all(kSubstitutes).first().data;
    EXPECT_EQ(saved.value(f::className).toString(), QStringLiteral("Primary 5"));
    EXPECT_EQ(saved.value(f::date).toString(), QStringLiteral("2026-03-04"));
    // The record keeps the id of the chosen user record besides the name, so both have to match
    // the same person.
    EXPECT_EQ(saved.value(f::substituteId).toString(), QStringLiteral("t1"));
    EXPECT_EQ(saved.value(f::substituteName).toString(), QStringLiteral("Kofi Boateng"));
    EXPECT_EQ(saved.value(f::assignedByRole).toString(), QStringLiteral("admin"));
    EXPECT_EQ(saved.value(f::status).toString(), QStringLiteral("pending"));
    // Unlike the date, which is stored as text, the time of assignment must be a real timestamp.
    EXPECT_TRUE(saved.value(QStringLiteral("assignedAt")).isTimestamp());
    ASSERT_TRUE(waitUntil([&] { return texts(QStringLiteral("substituteText")) == QStringList{"2026-03-04  → Kofi Boateng"}; }));
    // The form closes once the save has finished, which may come after the list showed it.
    EXPECT_TRUE(waitUntil(
        [&] { return !screen_->findChild<QWidget *>(QStringLiteral("substituteForm"))->isVisibleTo(screen_.get()); }));
}

TEST_F(SubstitutesTabTest, AClassAlreadyCoveredTodayIsReassignedOnlyAfterConfirmation)
{
    // Primary 4 is covered today with a name, Primary 5 today without one, and Primary 6 just
    // yesterday, so Primary 6 must count as free.
    assignment(QStringLiteral("old4"), QStringLiteral("Primary 4"), QStringLiteral("2026-03-04"), QStringLiteral("Yaw Mensah"));
    assignment(QStringLiteral("old5"), QStringLiteral("Primary 5"), QStringLiteral("2026-03-04"), QString());
    assignment(QStringLiteral("yesterday6"), QStringLiteral("Primary 6"), QStringLiteral("2026-03-03"), QStringLiteral("Abena"));
    openTab();
    openForm();
    choose(QStringLiteral("Class"), QStringLiteral("Primary 4"));
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    EXPECT_EQ(notice(), QStringLiteral("Yaw Mensah is already assigned to Primary 4 on 2026-03-04."));
    // While the notice is up, saving is blocked until Re-assign is pressed. That enables the
    // button again and changes its text, even though no teacher has been chosen yet.
    EXPECT_FALSE(submit()->isEnabled());
    click(button(QStringLiteral("Re-assign")));
    EXPECT_TRUE(shows(QStringLiteral("Revoke existing assignment and assign the selected teacher instead?")));
    EXPECT_EQ(submit()->text(), QStringLiteral("Confirm Re-assign"));
    EXPECT_TRUE(submit()->isEnabled());

    // The confirmation holds for another covered class and goes with a free one.
    choose(QStringLiteral("Class"), QStringLiteral("Primary 5"));
    ASSERT_TRUE(waitUntil([&] { return notice().startsWith(QStringLiteral("Someone is already assigned to Primary 5")); }));
    EXPECT_EQ(submit()->text(), QStringLiteral("Confirm Re-assign"));
    choose(QStringLiteral("Class"), QStringLiteral("Primary 6"));
    // The notice could be empty merely because the check is still running, so both conditions are
    // awaited.
    ASSERT_TRUE(waitUntil([&] { return !checking() && notice().isEmpty(); }));
    EXPECT_EQ(submit()->text(), QStringLiteral("Assign"));

    choose(QStringLiteral("Class"), QStringLiteral("Primary 4"));
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    // The earlier confirmation was lost on Primary 6, so it has to be given again for Primary 4.
    click(button(QStringLiteral("Re-assign")));
    choose(QStringLiteral("Substitute Teacher"), QStringLiteral("Kofi Boateng"));
    click(submit());
    // Waits for the old record to go. The records are then read with no further wait, so the new
    // one has to be there already. Exactly one may cover Primary 4: a missing assignment fails the
    // comparison, and so does a doubled one.
    ASSERT_TRUE(waitUntil([&] { return !stored(kSubstitutes, QStringLiteral("old4")).has_value(); }));
    QStringList covering;
    for (const auto &doc : all(kSubstitutes))
        if (doc.data.value(f::className).toString() == QStringLiteral("Primary 4"))
            covering << doc.data.value(f::substituteName).toString();
    EXPECT_EQ(covering, QStringList{"Kofi Boateng"});
    // The form closes when the save's answer reaches the screen, which can come after the record is stored.
    EXPECT_TRUE(waitUntil([&] {
        return !screen_->findChild<QWidget *>(QStringLiteral("substituteForm"))->isVisibleTo(screen_.get());
    }));

    // The notice's Cancel clears the choices and closes the form.
    openForm();
    choose(QStringLiteral("Class"), QStringLiteral("Primary 5"));
    ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty(); }));
    // While the form is open the header button also reads Cancel, so the search is limited to the
    // notice.
    QAbstractButton *noticeCancel = nullptr;
    for (QAbstractButton *b : screen_->findChild<QWidget *>(QStringLiteral("substituteNotice"))->findChildren<QAbstractButton *>())
        if (b->text() == QStringLiteral("Cancel"))
            noticeCancel = b;
    click(noticeCancel);
    EXPECT_FALSE(screen_->findChild<QWidget *>(QStringLiteral("substituteForm"))->isVisibleTo(screen_.get()));
    // The header's Cancel keeps the choices, so the form is opened again here to see that this one
    // has really cleared the class and with it the notice.
    click(button(QStringLiteral("Assign")));
    EXPECT_EQ(dropDown(QStringLiteral("Class"))->currentIndex(), -1);
    EXPECT_TRUE(notice().isEmpty());
}

// Today is 2026-03-04, so 2026-02-25 lies exactly 7 days back and is still listed, while
// 2026-02-24 is 8 days back and left out. The status plays no part: the confirmed entry is listed
// beside the pending one.
TEST_F(SubstitutesTabTest, ListsTheLastSevenDaysAndRevokesWithoutAsking)
{
    assignment(QStringLiteral("a7"), QStringLiteral("Primary 4"), QStringLiteral("2026-02-25"), QStringLiteral("Kofi Boateng"),
               QStringLiteral("confirmed"));
    assignment(QStringLiteral("a8"), QStringLiteral("Primary 5"), QStringLiteral("2026-02-24"), QStringLiteral("Yaw Mensah"));
    assignment(QStringLiteral("a0"), QStringLiteral("Primary 6"), QStringLiteral("2026-03-04"), QStringLiteral("Abena Ofori"));
    openTab();
    ASSERT_TRUE(waitUntil([&] { return texts(QStringLiteral("substituteClass")).size() == 2; }));
    // The newest date comes first, although the older entry was stored before it.
    EXPECT_EQ(texts(QStringLiteral("substituteClass")), (QStringList{"Primary 6", "Primary 4"}));
    EXPECT_EQ(texts(QStringLiteral("substituteText")),
              (QStringList{"2026-03-04  → Abena Ofori", "2026-02-25  → Kofi Boateng"}));
    expectReadableInBothThemes(QStringLiteral("substitutes tab"));

    // The button's name carries the class and the date, so it picks one entry out of several. No
    // question is answered after the click: the line has to leave the list and the record has to
    // be gone from the database.
    click(button(QStringLiteral("Revoke Primary 4 on 2026-02-25")));
    ASSERT_TRUE(waitUntil([&] { return texts(QStringLiteral("substituteClass")) == QStringList{"Primary 6"}; }));
    EXPECT_FALSE(stored(kSubstitutes, QStringLiteral("a7")).has_value());
}

}  // namespace
}  // namespace lorvane::test
