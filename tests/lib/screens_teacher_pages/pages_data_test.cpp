// A class's published results of a term reach the pages however busy the rest
// of the school is.

#include "lib/services/teacher_pages_data.h"
#include "teacher_fixture.h"

#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// Seeds one teacher's school with a few submissions for the wanted class and 230 newer ones for
// another, then subscribes through TeacherPagesData and checks which ids come back and in what
// order. The callback may run more than once, so the test waits for a delivery and compares the
// last list kept.
class PagesDataTest : public TeacherFixture {};

TEST_F(PagesDataTest, ClassResultsOfATermAreNotCrowdedOutByTheSchool)
{
    signInTeacher();
    const QDateTime old(QDate(2025, 9, 20), QTime(8, 0));
    const QString ours = publish("Basic 4", "Maths", "1", {}, old);
    const QString newer = publish("Basic 4", "English", "1", {}, old.addDays(1));
    // The nullopt leaves the academic year out, and the update below removes createdAt, so this
    // submission has neither field.
    const QString legacy = publish("Basic 4", "Science", "1", {}, old, std::nullopt);
    await(db_->update(cloud::DocumentPath({"schools", kSchool, "grades", legacy}),
                      {{"createdAt", cloud::Value::deleteField()}}));
    // Far more newer submissions elsewhere than any school-wide window holds.
    cloud::WriteBatch batch;
    // These are dated ten days after the class's own results, so a newest-first window over the
    // whole school would fill with them first.
    for (int i = 0; i < 230; ++i)
        batch.set(cloud::DocumentPath({"schools", kSchool, "grades", QStringLiteral("other-%1").arg(i)}),
                  {{"className", "JHS 3"}, {"term", "1"}, {"status", "published"},
                   {"createdAt", cloud::Timestamp::fromDateTime(old.addDays(10).addSecs(i))}});
    await(db_->commit(batch));
    // This one differs from the wanted results in its term, the next in its pending status;
    // neither id may be delivered.
    publish("Basic 4", "French", "2", {}, old);
    publish("Basic 4", "RME", "1", {}, old, QStringLiteral("2025/2026"), "pending");

    QObject context;
    QStringList ids;
    // A flag of its own tells an empty delivery from none at all.
    bool delivered = false;
    auto sub = TeacherPagesData::classPublishedGrades(kSchool, "Basic 4", "1", &context,
                                                      [&](const QList<FirestoreDoc> &docs) {
                                                          ids.clear();
                                                          for (const FirestoreDoc &d : docs)
                                                              ids << d.id();
                                                          delivered = true;
                                                      });
    ASSERT_TRUE(waitUntil([&] { return delivered; }));
    // Newest first; one without a creation time last.
    EXPECT_EQ(ids, (QStringList{newer, ours, legacy}));
}

}  // namespace
}  // namespace lorvane::test
