/*
 * Checks how UserProfile::fromMap() reads a user record and how firstName() shortens a display
 * name. Missing or wrongly typed fields fall back to a default or to none; they do not make the
 * read fail.
 */
#include "lib/models/user_profile.h"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

using cloud::Value;
using cloud::ValueMap;

TEST(UserProfile, ReadsEveryField)
{
    // active is false here because true is its fallback: a field that was never read would
    // otherwise pass unnoticed.
    const UserProfile p = UserProfile::fromMap("u1", ValueMap{
        {"email", "ama@school.gh"},
        {"displayName", "Ama Mensah"},
        {"role", "central_admin"},
        {"schoolId", "s1"},
        {"organizationId", "o1"},
        {"active", false},
        {"photoUrl", "https://example.test/a.png"},
        {"fcmTokens", cloud::ValueList{"t"}},
    });
    EXPECT_EQ(p.uid, "u1");
    EXPECT_EQ(p.email, QString("ama@school.gh"));
    EXPECT_EQ(p.displayName, QString("Ama Mensah"));
    EXPECT_EQ(p.role, "central_admin");
    EXPECT_EQ(p.schoolId, QString("s1"));
    EXPECT_EQ(p.organizationId, QString("o1"));
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.photoUrl, QString("https://example.test/a.png"));
    EXPECT_TRUE(p.isCentralAdmin());
}

TEST(UserProfile, WrongTypesFallBack)
{
    const UserProfile empty = UserProfile::fromMap("u1", {});
    EXPECT_EQ(empty.role, "student");
    EXPECT_TRUE(empty.active);
    EXPECT_FALSE(empty.email.has_value());
    EXPECT_FALSE(empty.isCentralAdmin());

    // No value is converted to the expected type: the text "false" is not a boolean, so active
    // keeps its default of true, and role 3 becomes "student".
    const UserProfile odd = UserProfile::fromMap("u1", ValueMap{
        {"email", nullptr},
        {"displayName", 42},
        {"role", 3},
        {"schoolId", 7},
        {"organizationId", true},
        {"active", "false"},
        {"photoUrl", ValueMap{}},
    });
    EXPECT_EQ(odd.role, "student");
    EXPECT_TRUE(odd.active);
    EXPECT_FALSE(odd.email.has_value());
    EXPECT_FALSE(odd.displayName.has_value());
    EXPECT_FALSE(odd.schoolId.has_value());
    EXPECT_FALSE(odd.organizationId.has_value());
    EXPECT_FALSE(odd.photoUrl.has_value());
}

TEST(UserProfile, FirstName)
{
    // The name is cut at the first space, so a leading space yields an empty first name. "User"
    // stands in for a missing name, not for an empty one.
    const struct {
        std::optional<QString> displayName;
        QString firstName;
    } cases[] = {
        {QString("Kwame Nkrumah Mensah"), "Kwame"},
        {QString("Ama"), "Ama"},
        {std::nullopt, "User"},
        {QString(""), ""},
        {QString(" Ama Mensah"), ""},
    };
    for (const auto &c : cases) {
        UserProfile p;
        p.displayName = c.displayName;
        EXPECT_EQ(p.firstName(), c.firstName) << c.displayName.value_or("<none>").toStdString();
    }
}

}  // namespace
}  // namespace lorvane
