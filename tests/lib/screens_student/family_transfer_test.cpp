// A child moved to another campus of the group, from the school's import to
// the family's portal: the father's account, made by the import and given
// its password through the account page, follows the child to the new campus,
// and so does the child's own account.
#include "family_fixture.h"

#include "lib/screens/parent/parent_fees_screen.h"
#include "lib/screens/parent/parent_home_screen.h"
#include "lib/screens/parent/parent_layout.h"
#include "lib/screens/shared/family/fee_position.h"
#include "lib/services/auth_service.h"
#include "lib/screens/student/student_fees_screen.h"
#include "platform/server/callables.h"
#include "school_server/student_accounts.h"

namespace lorvane::test {
namespace {

class FamilyTransferTest : public FamilyFixture {
protected:
    QString account(const QString &email, const ValueMap &record)
    {
        const QString uid = await(runtime_->identity().createAccount(email, kPassword, record.value("displayName").toString()));
        seed(DocumentPath({"users", uid}), record);
        return uid;
    }
    ValueMap call(const QString &name, const ValueMap &data, const QString &uid)
    {
        return await(runtime_->callables().call(name, data, server::Principal{uid}));
    }
    ValueMap stored(const DocumentPath &path) { return await(runtime_->server()->get(path)).data; }
    void signInAs(const QString &email, const QString &role)
    {
        await(AuthService::instance().signInWithEmail(email, kPassword));
        ASSERT_TRUE(waitUntil([&] {
            const auto profile = userProfileProvider().profile();
            return profile && profile->role == role && profile->schoolId == QStringLiteral("B");
        }));
    }
    // The fee names and amounts a fees screen shows, once settled.
    static QList<std::pair<QString, double>> shownFees(FeesView *screen)
    {
        QList<std::pair<QString, double>> fees;
        for (const FirestoreDoc &fee : *screen->position()->feeRecords())
            fees.append({fee.strOr("name"), fee.numOr("amount").toDouble()});
        return fees;
    }
};

TEST_F(FamilyTransferTest, TheFamilyFollowsAChildToTheNewCampus)
{
    seed(DocumentPath({"organizations", "O"}), {{"name", "Golden Star"}, {"schoolIds", ValueList{"A", "B"}}});
    seed(DocumentPath({"schools", "A"}), {{"name", "Accra Basic"}, {"status", "active"}, {"organizationId", "O"}});
    seed(DocumentPath({"schools", "B"}), {{"name", "Kumasi Basic"}, {"status", "active"}, {"organizationId", "O"}});
    const QString central = account("central@golden.gh", {{"role", "central_admin"}, {"organizationId", "O"},
                                                          {"schoolId", "A"}, {"displayName", "Kofi Boateng"}});
    const QString adminB = account("admin@kumasi.gh", {{"role", "admin"}, {"schoolId", "B"}, {"displayName", "Efua Ansah"}});

    // The import at campus A: Yaw with his father's address, and the address's link.
    const QString father = QStringLiteral("kwabena@example.com");
    const QString yaw = addStudent("Yaw", {{"admissionNumber", "ACB0412"},
                                           {"parent1", ValueMap{{"name", "Kwabena Mensah"}, {"email", father}}}});
    seed(DocumentPath({"parentSchoolLinks", father}), {{"schoolId", "A"}});
    addFee(yaw, 50.0, {{"name", "PTA Dues"}});
    // The school links the child's own account too.
    const server::StudentAccountLink pupil =
        await(server::linkStudentAccount(*runtime_, "A", "ACB0412", QStringLiteral("yaw@example.com")));

    // The father's account is made for the import; he chooses his password on the account page.
    QString fatherUid;
    ASSERT_TRUE(waitUntil([&] {
        fatherUid = stored(DocumentPath({"schools", "A", "students", yaw})).value("parentUserId").toString();
        return !fatherUid.isEmpty();
    }));
    for (const QString &uid : {fatherUid, pupil.uid})
        await(runtime_->identity().confirmPasswordReset(runtime_->identity().issuePasswordResetToken(uid), kPassword));

    // The central administrator moves Yaw by his admission number; campus B accepts.
    const QString transfer = call("initiateTransfer", {{"entityType", "student"}, {"entityId", "ACB0412"},
                                                       {"fromSchoolId", "A"}, {"toSchoolId", "B"},
                                                       {"reason", "Relocation"}, {"reasonNote", ""}},
                                  central)
                                 .value("transferId")
                                 .toString();
    call("acceptTransfer", {{"transferId", transfer}}, adminB);
    const QString yawAtB = stored(DocumentPath({"transfers", transfer})).value("destinationEntityId").toString();
    ASSERT_FALSE(yawAtB.isEmpty());
    await(runtime_->server()->add(cloud::CollectionPath({"schools", "B", "feeRecords"}),
                                  {{"studentId", yawAtB}, {"amount", 120.0}, {"name", "Building Levy"}, {"term", "1"},
                                   {"academicYear", "2025/2026"}, {"status", "unpaid"},
                                   {"createdAt", Value::serverTimestamp()}}));
    const QList<std::pair<QString, double>> atB{{QStringLiteral("Building Levy"), 120.0}};
    seed(DocumentPath({"schools", "A", "announcements", "a1"}), {{"title", "Alpha sports day"}, {"createdAt", Value::serverTimestamp()}});
    seed(DocumentPath({"schools", "B", "announcements", "b1"}), {{"title", "Kumasi open day"}, {"createdAt", Value::serverTimestamp()}});

    // The father's portal shows Yaw enrolled at B, with B's fees.
    signInAs(father, QStringLiteral("parent"));
    {
        auto *layout = new ParentLayout;
        TestWindow window(layout);
        ASSERT_TRUE(waitUntil([&] { return layout->face() == ParentLayout::Face::Portal; }));
        auto *home = new ParentHomeScreen;
        window.navigator->push(home);
        ASSERT_TRUE(waitUntil([&] { return home->face() == HomeView::Face::Content; }));
        ASSERT_TRUE(waitUntil([&] { return home->shownTexts().contains("Kumasi open day"); }))
            << home->shownTexts().join(" | ").toStdString();
        for (const QString &text : home->shownTexts())
            EXPECT_FALSE(text.contains("no longer enrolled") || text.contains("Alpha")) << text.toStdString();
        auto *fees = new ParentFeesScreen;
        window.navigator->push(fees);
        ASSERT_TRUE(waitUntil([&] { return fees->face() == FeesView::Face::Fees && fees->position()->settled(); }));
        EXPECT_EQ(fees->position()->schoolId(), "B");
        EXPECT_EQ(shownFees(fees), atB);
        EXPECT_TRUE(fees->shownTexts().contains("₵120.00")) << fees->shownTexts().join(" | ").toStdString();
    }
    await(AuthService::instance().signOut());

    // Yaw's own account sees the same.
    signInAs(QStringLiteral("yaw@example.com"), QStringLiteral("student"));
    auto *fees = new StudentFeesScreen;
    TestWindow window(fees);
    ASSERT_TRUE(waitUntil([&] { return fees->face() == FeesView::Face::Fees && fees->position()->settled(); }));
    EXPECT_EQ(shownFees(fees), atB);
}

}  // namespace
}  // namespace lorvane::test
