// One family across two campuses of a group: a father whose children sit at
// both, and a son who moves from the first campus to the second while his
// sister stays. Each child shows once, at the school that has them now, and
// the family keeps what the son left behind at the first campus.
#include "family_fixture.h"

#include "lib/screens/parent/parent_fees_screen.h"
#include "lib/screens/parent/parent_home_screen.h"
#include "lib/screens/parent/parent_layout.h"
#include "lib/screens/parent/parent_settings_screen.h"
#include "lib/screens/shared/family/address_confirm_card.h"
#include "lib/screens/shared/family/earlier_school_fees.h"
#include "lib/screens/shared/family/fee_position.h"
#include "lib/services/parent_data_service.h"
#include "lib/widgets/shell/child_switcher.h"
#include "platform/server/callables.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace lorvane::test {
namespace {

// The father has three children: Akua and Yaw at "A", Kwesi at "B". The central administrator
// starts a move and the administrator of "B" accepts it, while the father stays the user the
// screens see.
class FamilyGroupTest : public FamilyFixture {
protected:
    void SetUp() override
    {
        FamilyFixture::SetUp();
        // Holds the clock inside the 2026/2027 school year, the year that the grades and fees
        // below carry.
        setClock(std::make_shared<ManualClock>(QDateTime(QDate(2026, 10, 5), QTime(9, 0)).toUTC()));
        seed(DocumentPath({"organizations", "O"}), {{"name", "Golden Star"}, {"schoolIds", ValueList{"A", "B"}}});
        // Writes over the "Accra Basic" record that the base setup seeded at this path, so that
        // the first campus has the name the tests look for and belongs to the group.
        seed(DocumentPath({"schools", "A"}), {{"name", "Adenta Campus"}, {"status", "active"}, {"organizationId", "O"}});
        seed(DocumentPath({"schools", "B"}), {{"name", "Ho Hills Campus"}, {"status", "active"}, {"organizationId", "O"}});
        central_ = account("central@golden.gh", {{"role", "central_admin"}, {"organizationId", "O"},
                                                 {"schoolId", "A"}, {"displayName", "Kofi Boateng"}});
        adminB_ = account("admin@hohills.gh", {{"role", "admin"}, {"schoolId", "B"}, {"displayName", "Efua Ansah"}});
        // The father's account names the first campus, where his daughter stays.
        father_ = signIn(QStringLiteral("parent"), QStringLiteral("kwame@example.com"));
        // child() puts `father_` into each record, so the sign-in has to come before these three
        // lines.
        akua_ = addAt("A", "students", child("Akua", "Basic 4", "ADN-01"));
        // Kwesi sits at "B" although the father's account names "A": what ties a child to the
        // father is `parentUserId` on the student record, not the school of the account.
        kwesi_ = addAt("B", "students", child("Kwesi", "JHS 1", "HOH-07"));
        yaw_ = addAt("A", "students", child("Yaw", "Basic 6", "ADN-02"));
        // This notice exists at the second campus only, so finding it on the home shows that the
        // notices come from the selected child's school.
        seed(DocumentPath({"schools", "B", "announcements", "b1"}),
             {{"title", "Ho Hills open day"}, {"createdAt", Value::serverTimestamp()}});
    }

    QString account(const QString &email, const ValueMap &record)
    {
        // The display name is taken from the record, so the identity account and the users
        // document agree on it.
        const QString uid =
            await(runtime_->identity().createAccount(email, kPassword, record.value("displayName").toString()));
        seed(DocumentPath({"users", uid}), record);
        return uid;
    }
    // As add(), but for a school the test names, where add() writes to "A".
    QString addAt(const QString &school, const QString &collection, const ValueMap &data)
    {
        return await(runtime_->server()->add(cloud::CollectionPath({"schools", school, collection}), data));
    }
    ValueMap child(const QString &first, const QString &className, const QString &admission)
    {
        return {{"firstName", first}, {"lastName", "Boateng"}, {"className", className},
                {"admissionNumber", admission}, {"active", true}, {"parentUserId", father_}};
    }
    // Calls the server's callables as the given uid, past the application's invoker, so an
    // administrator can act without the father being signed out.
    ValueMap call(const QString &name, const ValueMap &data, const QString &uid)
    {
        return await(runtime_->callables().call(name, data, server::Principal{uid}));
    }
    // Moves Yaw from the first campus to the second; returns his record there.
    QString moveYaw()
    {
        // A move takes two calls: the central administrator opens the transfer, and its id is what
        // the receiving campus accepts.
        const QString transfer = call("initiateTransfer",
                                      {{"entityType", "student"}, {"entityId", yaw_}, {"fromSchoolId", "A"},
                                       {"toSchoolId", "B"}, {"reason", "Relocation"}, {"reasonNote", ""}},
                                      central_)
                                     .value("transferId")
                                     .toString();
        // The student record at "B" is read from the transfer document after this call, so the
        // acceptance has to be complete first. If no record was named there, the returned id would
        // be empty.
        call("acceptTransfer", {{"transferId", transfer}}, adminB_);
        return await(runtime_->server()->get(DocumentPath({"transfers", transfer})))
            .data.value("destinationEntityId")
            .toString();
    }

    // `yaw_` stays the id of the record at "A" even after a move; the id at "B" is what moveYaw()
    // returns.
    QString central_, adminB_, father_, akua_, kwesi_, yaw_;
};

TEST_F(FamilyGroupTest, EveryChildShowsOnceAtTheSchoolThatHasThem)
{
    const QString yawAtB = moveYaw();
    ASSERT_FALSE(yawAtB.isEmpty());
    // Filed at "B" under the new id, so the 71% awaited below can come only from the record the
    // move made.
    addAt("B", "grades", {{"className", "Basic 6"}, {"subject", "Science"}, {"term", "1"},
                          {"academicYear", "2026/2027"}, {"status", "published"},
                          {"createdAt", Value::serverTimestamp()},
                          {"records", ValueList{ValueMap{{"studentId", yawAtB}, {"score", 71}, {"grade", "B2"}}}}});

    auto *layout = new ParentLayout;
    TestWindow window(layout);
    ASSERT_TRUE(waitUntil([&] { return layout->face() == ParentLayout::Face::Portal; }));
    auto *home = new ParentHomeScreen;
    window.navigator->push(home);
    // Looked up anew at each poll rather than once, as the home may not have made the switcher
    // yet. Three entries is the point: Yaw now has a record at each campus, and counting both
    // would give four.
    ChildSwitcher *switcher = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        switcher = home->findChild<ChildSwitcher *>();
        return home->face() == HomeView::Face::Content && switcher && switcher->entries().size() == 3;
    })) << home->shownTexts().join(" | ").toStdString();

    // Each child at the school that has them, named on the home.
    struct Case {
        QString id;
        QString name;
        QString school;
    };
    for (const Case &c : {Case{akua_, "BOATENG, Akua", "Adenta Campus"}, Case{kwesi_, "BOATENG, Kwesi", "Ho Hills Campus"},
                          Case{yawAtB, "BOATENG, Yaw", "Ho Hills Campus"}}) {
        // The home follows the selection with a delay, so name and school are awaited together;
        // one of them alone could still belong to the child shown before.
        FamilySubjectSource::selectChild(c.id);
        EXPECT_TRUE(waitUntil([&] {
            const QStringList texts = home->shownTexts();
            return home->face() == HomeView::Face::Content && texts.contains(c.name) && texts.contains(c.school);
        })) << c.name.toStdString() << ": " << home->shownTexts().join(" | ").toStdString();
    }
    // Yaw is enrolled at his new campus: its grades and notices, no read-only notice.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList texts = home->shownTexts();
        return texts.contains("71%") && texts.contains("Ho Hills open day");
    })) << home->shownTexts().join(" | ").toStdString();
    // Yaw's record at "A" is a left one, and the notice would show if the home read that record
    // instead of the one at "B".
    for (const QString &text : home->shownTexts())
        EXPECT_FALSE(text.contains("no longer enrolled")) << text.toStdString();
}

TEST_F(FamilyGroupTest, TheFirstCampussBalanceAndReceiptsStayInSight)
{
    // At the first campus: ₵200 of ₵350 paid, and a ₵120 levy owed.
    const auto fee = [&](const QString &school, const QString &student, const QString &name, double amount,
                         const QString &status) {
        addAt(school, "feeRecords", {{"studentId", student}, {"amount", amount}, {"name", name}, {"term", "1"},
                                     {"academicYear", "2026/2027"}, {"status", status},
                                     {"createdAt", Value::serverTimestamp()}});
    };
    // The fees at "A" add up to 350 + 120 + 15 = 485. The one payment of 215 covers the 15 for
    // sports and 200 of the school fees, which leaves the ₵270.00 awaited below: 150 of school
    // fees and the levy of 120.
    fee("A", yaw_, "School Fees", 350.0, "partial");
    fee("A", yaw_, "Building Levy", 120.0, "unpaid");
    fee("A", yaw_, "Sports Dues", 15.0, "paid");
    addAt("A", "payments", {{"studentId", yaw_}, {"amount", 215.0}, {"status", "verified"}, {"method", "cash"},
                            {"receiptNumber", "RCP-00101"}, {"createdAt", Value::serverTimestamp()}});
    // The move comes after the fees and the payment, so they stay filed at "A" under the old id,
    // while the exam fee goes to the new one.
    const QString yawAtB = moveYaw();
    fee("B", yawAtB, "Exam Fee", 40.0, "unpaid");
    // Selected before the page is made, by the id at "B"; the page has to find the earlier record
    // at "A" by itself.
    selectedChildIdProvider().set(yawAtB);

    auto *fees = new ParentFeesScreen;
    TestWindow window(fees);
    // Gives an empty text while the label does not exist, so the wait below goes on instead of
    // failing on a null pointer.
    const auto shown = [&](const char *name) {
        const QLabel *label = fees->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    };
    // The present school's figures are its own; the first campus's show what
    // is still owed there.
    ASSERT_TRUE(waitUntil([&] {
        // Both positions have to settle before the figures count. Were the two schools added
        // together, the balance would read ₵310.00 instead of 40 and 270 apart.
        return fees->face() == FeesView::Face::Fees && fees->position()->settled()
               && fees->earlierSchools().size() == 1 && fees->earlierSchools().first()->position()->settled()
               && fees->shownTexts().contains("Adenta Campus · previous school")
               && shown("outstandingBalance") == "₵40.00" && shown("earlierBalance") == "₵270.00";
    })) << fees->shownTexts().join(" | ").toStdString();
    EXPECT_EQ(fees->position()->schoolId(), "B");
    EXPECT_EQ(fees->earlierSchools().first()->record().schoolId, "A");
    // Its open fees and its receipt.
    const QStringList texts = fees->shownTexts();
    for (const char *shown : {"Outstanding at Adenta Campus", "School Fees", "Building Levy", "RCP-00101"})
        EXPECT_TRUE(texts.contains(shown)) << shown << ": " << texts.join(" | ").toStdString();
    // The list compares whole texts, so this asks for an entry that reads exactly so.
    EXPECT_FALSE(texts.contains("Sports Dues")) << "a settled fee is not open";
}

// The father proves his address with the code mailed to it, so that pupils
// of other schools whose records name it may join his account: a wrong code
// is told at the field, the right one confirms the address.
TEST_F(FamilyGroupTest, TheFatherProvesHisAddressWithTheMailedCode)
{
    auto *settings = new ParentSettingsScreen;
    TestWindow window(settings);
    auto *card = settings->findChild<AddressConfirmCard *>();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->sendButton(), Qt::LeftButton);
    // A banner without words would tell the father nothing, so success alone is not enough.
    ASSERT_TRUE(waitUntil([&] { return card->banner()->isSuccess() && !card->banner()->message().isEmpty(); }))
        << card->banner()->message().toStdString();
    QString code;
    // The code is taken from the mail in the server's outbox, as the father would take it from his
    // mailbox. The outbox is read again at each poll until a mail with six digits turns up.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &mail :
             await(runtime_->server()->get(cloud::Query::collection(cloud::CollectionPath({"mailOutbox"})))).documents) {
            const QRegularExpressionMatch found =
                QRegularExpression("Your code is ([0-9]{6})").match(mail.data.value("text").toString());
            if (found.hasMatch())
                code = found.captured(1);
        }
        return !code.isEmpty();
    }));

    // Differs from the mailed code in every case: if that happens to be 000000, 111111 is typed
    // instead.
    const QString wrong = code == "000000" ? "111111" : "000000";
    QTest::keyClicks(card->codeField(), wrong);
    QTest::mouseClick(card->confirmButton(), Qt::LeftButton);
    // The banner still shows the success of the sending when the button is pressed, so the wait is
    // for the change to a failure.
    ASSERT_TRUE(waitUntil([&] { return !card->banner()->isSuccess() && !card->banner()->message().isEmpty(); }));
    EXPECT_EQ(card->banner()->message(), "This code is not the one we sent.");
    // The field's description repeats the message, so a screen reader tells it where the code is
    // typed and not only in the banner.
    EXPECT_EQ(card->codeField()->accessibleDescription(), "This code is not the one we sent.");

    // Typing adds to what the field holds; without this the wrong six digits would stand before
    // the right ones.
    card->codeField()->clear();
    QTest::keyClicks(card->codeField(), code);
    QTest::mouseClick(card->confirmButton(), Qt::LeftButton);
    // The banner showed a failure until now, so a success here comes from the second code.
    ASSERT_TRUE(waitUntil([&] { return card->banner()->isSuccess(); })) << card->banner()->message().toStdString();
    EXPECT_TRUE(card->banner()->message().startsWith("Your e-mail address is confirmed."))
        << card->banner()->message().toStdString();
    // Read from the server's store, because the banner alone would not prove that the confirmation
    // was saved.
    EXPECT_EQ(await(runtime_->server()->get(DocumentPath({"users", father_}))).data.value("addressConfirmed"),
              Value(true));
}

TEST_F(FamilyGroupTest, AMoveFoldsTheLeftRecordIntoTheNewOne)
{
    // Builds linked children in memory: the folding is checked on plain records, with no screen
    // and no transfer made through the server.
    const auto at = [](const QString &school, const QString &id, ValueMap data) {
        return LinkedChild(school, FirestoreDoc(id, data));
    };
    // Pairs with `made` by the shared transfer "t1" alone, as it carries no pointer to the new
    // record.
    const ValueMap left{{"firstName", "Yaw"}, {"active", false}, {"deactivationReason", "transferred"},
                        {"transferId", "t1"}};
    const ValueMap made{{"firstName", "Yaw"}, {"active", true}, {"transferId", "t1"}};
    // A withdrawn child has not moved, so this record is shown as it is, though it carries a
    // transfer id.
    const ValueMap withdrawn{{"firstName", "Esi"}, {"active", false}, {"deactivationReason", "withdrawn"},
                             {"transferId", "t9"}};
    // No other record carries "t2", so there is nothing to fold this one into.
    const ValueMap leftAlone{{"firstName", "Kojo"}, {"active", false}, {"deactivationReason", "transferred"},
                             {"transferId", "t2"}};
    // Moved twice: each record left behind names the one its move made.
    const auto movedOn = [](const QString &school, const QString &student, const QString &transfer) {
        // A record moved twice carries the id of its second move: "a2" has "t6", so nothing else
        // has the "t5" of "a1". That first step can be followed only by the school and student
        // that the left record names.
        return ValueMap{{"firstName", "Ama"}, {"active", false}, {"deactivationReason", "transferred"},
                        {"transferId", transfer}, {"movedToSchoolId", school}, {"movedToStudentId", student}};
    };
    // Seven records give four children. "a1" leads to "a2" and "a2" to "a3", although "a3" comes
    // before "a2" in this list, so the result must not depend on the records arriving in the order
    // of the moves.
    const QList<LinkedChild> shown = ParentDataService::currentChildren(
        {at("A", "y1", left), at("C", "k1", leftAlone), at("B", "y2", made), at("A", "e1", withdrawn),
         at("A", "a1", movedOn("B", "a2", "t5")), at("C", "a3", {{"firstName", "Ama"}, {"active", true}, {"transferId", "t6"}}),
         at("B", "a2", movedOn("C", "a3", "t6"))});
    QStringList got;
    for (const LinkedChild &c : shown) {
        QStringList earlier;
        for (const EarlierRecord &r : c.earlier())
            earlier << r.schoolId + "/" + r.studentId;
        // Reads as school/student <earlier records>, for example "B/y2 <A/y1>".
        got << c.schoolId() + "/" + c.studentId() + " <" + earlier.join(",") + ">";
    }
    // A child who left with no record made by the move stays as left.
    EXPECT_EQ(got, QStringList({"C/k1 <>", "B/y2 <A/y1>", "A/e1 <>", "C/a3 <B/a2,A/a1>"}));
}

}  // namespace
}  // namespace lorvane::test
