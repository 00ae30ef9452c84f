// The people and communication services on an unusable school id (one that
// makes no path): a live read says so through its error callback and holds no
// listener, a one-off call fails as its future, so that no screen meets an
// exception.

#include "cloud_fixture.h"

#include "lib/services/communication_service.h"
#include "lib/services/people_service.h"

#include <QObject>
#include <functional>

namespace lorvane::test {
namespace {

using Docs = QList<FirestoreDoc>;
using Follow = std::function<cloud::ListenerRegistration(QObject *, std::function<void(const Docs &)>,
                                                        cloud::ErrorCallback)>;

class PeopleCommunicationTest : public CloudFixture {
protected:
    // Turns a future's outcome into text: the error's code if waiting throws an Error, an empty
    // string if the call succeeds. A call that wrongly succeeds therefore shows up as a mismatch
    // with the expected code.
    template <typename T>
    static QString failureCode(QFuture<T> future)
    {
        try {
            // Only the wait is inside the try. A service method that threw directly would do so
            // while its argument to failureCode was being evaluated, outside this block, and would
            // fail the test.
            await(future);
        } catch (const Error &e) {
            return e.code();
        }
        return {};
    }
};

TEST_F(PeopleCommunicationTest, AnUnusableSchoolIdIsReportedNotThrown)
{
    PeopleService people(*db_, *identity_);
    CommunicationService communication(*db_);
    // Passed as the school id in each call below; the other arguments are ordinary values, so the
    // id is what the refusal is about.
    const QString none;
    const struct {
        const char *read;
        Follow follow;
    } reads[] = {
        {"staff profiles", [&](QObject *c, auto d, auto e) { return people.staffProfiles(none, c, d, e); }},
        {"announcements", [&](QObject *c, auto d, auto e) { return communication.announcements(none, c, d, e); }},
        {"sessions", [&](QObject *c, auto d, auto e) { return communication.loginSessions(none, c, d, e); }},
    };
    for (const auto &read : reads) {
        SCOPED_TRACE(read.read);
        QObject context;
        QString error;
        bool delivered = false;
        // The checks follow at once, with no event processing between, so the error has to be
        // reported before the read returns.
        const cloud::ListenerRegistration handle = read.follow(
            &context, [&](const Docs &) { delivered = true; }, [&](const Error &e) { error = e.code(); });
        EXPECT_FALSE(handle.isActive());
        EXPECT_EQ(error, "invalid-argument");
        // A refused read must not also deliver an empty list, which a screen would show as "no
        // records".
        EXPECT_FALSE(delivered);
    }

    const struct {
        const char *call;
        // The calls are stored as functions and run only in the loop below, so each one fails
        // under its own trace label.
        std::function<QString()> code;
    } calls[] = {
        {"add profile", [&] { return failureCode(people.addStaffProfile(none, {{"firstName", "Yaw"}})); }},
        {"update profile", [&] { return failureCode(people.updateStaffProfile(none, "p1", {{"phone", "024"}})); }},
        {"delete profile", [&] { return failureCode(people.deleteStaffProfile(none, "p1")); }},
        {"save tabs", [&] { return failureCode(people.saveUserPrivileges(none, "u1", {"home"}, "teacher", "a")); }},
        {"finance privileges",
         [&] { return failureCode(people.saveAccountantPrivileges(none, "u1", {"view_reports"})); }},
        {"privileges record", [&] { return failureCode(people.privilegesRecord(none, "u1")); }},
        {"load tabs", [&] { return failureCode(people.loadAllPrivileges(none)); }},
        {"reserve", [&] { return failureCode(people.reserveStaffIds(none, 2)); }},
        {"import", [&] { return failureCode(people.bulkImportStaff(none, {{{"firstName", "Yaw"}}})); }},
        {"account",
         [&] {
             // Here the school id is the fifth argument. The refusal has to come before the
             // account is made, which the lookup by this email address after the loop confirms.
             return failureCode(
                 people.createStaffSystemAccount("Yaw", "yaw@example.com", kPassword, "teacher", none, "p1"));
         }},
        {"post", [&] { return failureCode(communication.postAnnouncement(none, "n1", {{"title", "Exams"}})); }},
        {"delete notice", [&] { return failureCode(communication.deleteAnnouncement(none, "n1")); }},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.call);
        EXPECT_EQ(call.code(), "invalid-argument");
    }
    // Nothing was written, and no account was made for the refused one.
    EXPECT_FALSE(identity_->accountByEmail("yaw@example.com").has_value());
}

}  // namespace
}  // namespace lorvane::test
