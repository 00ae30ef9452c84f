/*
 * Tests the ranking of subjects by average score, first as a plain calculation and then as bars on
 * the screen. Submissions are built in memory; aggregate takes them directly, while the screen
 * tests mostly pass them through the fixture's put, which adds a status and a creation time and
 * stores them for the tab to read. The bars are read back as text lines, so order, counts,
 * averages and bar lengths are compared together. The last test blocks the shared work pool to
 * decide when rankings may start.
 */
#include "console_fixture.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/subject_analytics_tab.h"
#include "lib/widgets/loading_ring.h"
#include "platform/core/futures.h"

#include <QSemaphore>

namespace lorvane::test {
namespace {

const QString kAnalyticsGrades = records::collection::grades;

// The document id is a fixed text: the fixture's put takes just the data and stores it under the
// id it is given.
FirestoreDoc submission(const QString &subject, const QString &className, const cloud::ValueList &scores)
{
    cloud::ValueList records;
    for (const cloud::Value &score : scores)
        records.append(cloud::ValueMap{{f::score, score}});
    cloud::ValueMap data{{f::className, className}, {f::records, records}};
    // A null subject leaves the field out, while an empty one is stored as empty text. Testing
    // isEmpty here would merge the two cases, which are checked separately.
    if (!subject.isNull())
        data.insert(f::subject, subject);
    return FirestoreDoc(QStringLiteral("id"), data);
}

// Science at level 2 gathers 72.5 twice and the 90 of Form Blue: 235 / 3, about 78.3. Level 1 has
// 60 + 70 + 80 = 210, so 70, and level 0 has 40. The text "absent" and the empty score add neither
// to the sum nor to the count. The two submissions of 100 have a missing or an empty subject and
// must drop out, or they would lead the list.
TEST(SubjectAnalyticsTest, ScoresGatherBySubjectAndLevelBestAverageFirst)
{
    const auto aggs = SubjectAnalyticsTab::aggregate({
        submission(QStringLiteral("Science"), QStringLiteral("Primary 2"), {60, QStringLiteral("70")}),
        submission(QStringLiteral("Science"), QStringLiteral("Primary 5"), {QStringLiteral("72.5"), 72.5, QStringLiteral("absent"), QString()}),
        submission(QStringLiteral("Science"), QStringLiteral("Primary 3"), {80}),
        submission(QStringLiteral("Science"), QStringLiteral("Nursery 1"), {40}),
        submission(QStringLiteral("Science"), QStringLiteral("Form Blue"), {90}),  // no level: upper primary
        submission(QStringLiteral("Mathematics"), QStringLiteral("JHS 2"), {}),
        submission(QString(), QStringLiteral("JHS 1"), {100}),
        submission(QStringLiteral(""), QStringLiteral("JHS 1"), {100}),
    });
    QStringList lines;
    for (const auto &agg : aggs)
        lines << QStringLiteral("%1 %2 %3/%4").arg(agg.subject).arg(int(agg.cluster)).arg(agg.sum).arg(agg.count);
    EXPECT_EQ(lines, (QStringList{"Science 2 235/3", "Science 1 210/3", "Science 0 40/1", "Mathematics 3 0/0"}));
    // Mathematics has no scores; its average must be 0 rather than the result of a division by
    // zero.
    EXPECT_EQ(aggs.last().average(), 0.0);
}

class SubjectAnalyticsTabTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        signInAdmin();
    }
    // Hides the base class's put with a form for grade documents. The data is copied before the
    // status and time are added, so the document passed in stays as it was.
    void put(const QString &id, const FirestoreDoc &doc, const QString &status = QStringLiteral("published"))
    {
        cloud::ValueMap data = doc.data();
        data.insert(f::status, status);
        data.insert(f::createdAt, QDateTime(QDate(2026, 2, 1), QTime(8, 0)));
        ConsoleFixture::put(kAnalyticsGrades, id, data);
    }
    // One line per bar: rank, subject, count text, average text and the bar's colour.
    QStringList bars()
    {
        QStringList lines;
        // The lines keep the order in which findChildren meets the bars, and the tests rely on it
        // to check the ranking.
        for (QWidget *bar : screen_->findChildren<QWidget *>(QStringLiteral("subjectBar"))) {
            if (!bar->isVisibleTo(screen_.get()))
                continue;
            lines << QStringList{bar->findChild<QLabel *>(QStringLiteral("subjectRank"))->text(),
                                 bar->findChild<QLabel *>(QStringLiteral("subjectName"))->text(),
                                 bar->findChild<QLabel *>(QStringLiteral("subjectCount"))->text(),
                                 bar->findChild<QLabel *>(QStringLiteral("subjectAverage"))->text(),
                                 QString::number(bar->findChild<QWidget *>(QStringLiteral("subjectScoreBar"))
                                                     ->property("fraction").toDouble())}
                         .join(QLatin1Char('|'));
        }
        return lines;
    }
};

TEST_F(SubjectAnalyticsTabTest, RanksJuniorHighFirstThenTheOtherLevels)
{
    // The tab opens on an empty database, so the bars have to appear from later writes without it
    // being opened again.
    open(new SubjectAnalyticsTab(academics(), kSchool));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("No published grades yet.")); }));
    EXPECT_TRUE(shows(QStringLiteral("Approve grade submissions to see subject performance analytics.")));

    put(QStringLiteral("a"), submission(QStringLiteral("English"), QStringLiteral("Primary 4"), {75}));
    put(QStringLiteral("b"), submission(QStringLiteral("French"), QStringLiteral("Primary 5"), {50, 50}));
    put(QStringLiteral("c"), submission(QStringLiteral("History"), QStringLiteral("Primary 6"), {49.9, 50.02}));
    put(QStringLiteral("d"), submission(QStringLiteral("Mathematics"), QStringLiteral("JHS 3"), {104}));
    put(QStringLiteral("e"), submission(QStringLiteral("Science"), QStringLiteral("JHS 1"), {QStringLiteral("none")}));
    put(QStringLiteral("f"), submission(QStringLiteral("Drawing"), QStringLiteral("KG 1"), {90}), QStringLiteral("pending"));
    // Six submissions are stored, but Drawing is pending, so five bars are expected and no heading
    // for its level.
    ASSERT_TRUE(waitUntil([&] { return bars().size() == 5; }));
    QStringList headings = texts(QStringLiteral("analyticsHeading"));
    EXPECT_EQ(headings, (QStringList{"JHS Subject Performance", "Primary Subject Performance"}));
    // Ranks restart under each heading. An average of 104 keeps its text but the bar stops at 1.
    // History averages (49.9 + 50.02) / 2 = 49.96, which reads 50.0% like French yet ranks below
    // it.
    EXPECT_EQ(bars(), (QStringList{
                          "#1|Mathematics|1 score record|104.0%|1",
                          "#2|Science|0 score records|0.0%|0",
                          "#1|English|1 score record|75.0%|0.75",
                          "#2|French|2 score records|50.0%|0.5",
                          "#3|History|2 score records|50.0%|0.4996",
                      }));
    // The colour follows the unrounded average: 75 green, 50 amber, 49.96 red.
    const auto averageColour = [&](int index) {
        // The index counts over both sections: 0 and 1 are the JHS subjects, 2 is English, 3
        // French and 4 History.
        return screen_->findChildren<QLabel *>(QStringLiteral("subjectAverage")).at(index)->palette().color(QPalette::WindowText);
    };
    // Colour channels are compared with one another instead of with fixed values, so a slightly
    // different shade need not break the test.
    EXPECT_GT(averageColour(2).green(), averageColour(2).red());
    EXPECT_GT(averageColour(3).red(), averageColour(3).blue());
    EXPECT_GT(averageColour(3).green(), averageColour(4).green());
    expectReadableInBothThemes(QStringLiteral("analytics tab"));
}

TEST_F(SubjectAnalyticsTabTest, SubmissionsWithoutASubjectLeaveThePageEmpty)
{
    put(QStringLiteral("a"), submission(QString(), QStringLiteral("Primary 4"), {75}));
    open(new SubjectAnalyticsTab(academics(), kSchool));
    // A page that is still loading has no headings either, so the checks wait until no loading
    // ring is visible.
    ASSERT_TRUE(waitUntil([&] {
        const auto spinners = screen_->findChildren<LoadingRing *>();
        return std::none_of(spinners.begin(), spinners.end(), [&](QWidget *s) { return s->isVisibleTo(screen_.get()); });
    }));
    EXPECT_TRUE(texts(QStringLiteral("analyticsHeading")).isEmpty());
    // A published submission does exist, so the message for a school without any must stay away.
    EXPECT_FALSE(shows(QStringLiteral("No published grades yet.")));
}

TEST_F(SubjectAnalyticsTabTest, ARankingOfAnOlderSnapshotFinishingLastIsNotShown)
{
    // A long term of scores, slow to rank, then withdrawn for one short
    // submission ranked in a moment. The work pool is held busy until both
    // snapshots are in, so that the two rankings run side by side and the
    // long one finishes last.
    cloud::ValueList many;
    // The scores run from 40 to 89 and repeat. With 40 submissions of 400 scores the older ranking
    // has 16000 scores to go through, the newer one a single score.
    for (int i = 0; i < 400; ++i)
        many.append(40 + i % 50);
    for (int i = 0; i < 40; ++i)
        put(QStringLiteral("s%1").arg(i), submission(QStringLiteral("Science"), QStringLiteral("JHS 1"), many));
    QSemaphore release;
    // One blocked task per pool thread fills the whole pool; with fewer, a ranking could start
    // before the release.
    const int workers = workPool().maxThreadCount();
    for (int i = 0; i < workers; ++i)
        startInPool([&release] { release.acquire(); });
    open(new SubjectAnalyticsTab(academics(), kSchool));
    // The condition is never true, so this is a plain wait of 300 ms for the first snapshot to
    // reach the tab.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // One batch commits the 40 withdrawals and the new submission together, so the tab goes from
    // the old state to the new one with no states between.
    cloud::WriteBatch batch;
    for (int i = 0; i < 40; ++i)
        batch.update(collection(kAnalyticsGrades).doc(QStringLiteral("s%1").arg(i)), {{f::status, QStringLiteral("pending")}});
    batch.set(collection(kAnalyticsGrades).doc(QStringLiteral("m")),
              {{f::subject, QStringLiteral("Mathematics")}, {f::className, QStringLiteral("JHS 2")},
               {f::records, cloud::ValueList{cloud::ValueMap{{f::score, 80}}}}, {f::status, QStringLiteral("published")},
               {f::createdAt, QDateTime(QDate(2026, 2, 1), QTime(9, 0))}});
    await(db_->commit(batch));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    // One permit for each blocked task lets them all finish, and queued rankings can then start.
    release.release(workers);

    const QStringList newest{"#1|Mathematics|1 score record|80.0%|0.8"};
    ASSERT_TRUE(waitUntil([&] { return bars() == newest; }));
    // The bars may be right merely because the older ranking has not finished. Waiting for the
    // pool to empty and then handling events gives a late result its chance to reach the screen
    // before the second look.
    workPool().waitForDone();
    processEvents();
    EXPECT_EQ(bars(), newest);
}

}  // namespace
}  // namespace lorvane::test
