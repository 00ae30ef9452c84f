// The academics console's tabs in a school of 2,000 students in twelve classes
// with a school year of attendance (190 days a class) and a term's grade
// submissions of every class and subject: the first full render of each tab
// (target: under 300 ms), with the longest the UI thread went without a turn
// of its event loop beside (target: under one frame, 16 ms); and a click on a
// grade card's View until its records are all shown, and on its Hide; and a
// click on a card's Approve & Publish until the list has settled (target:
// under 50 ms, no stall over a frame).
// Run: bench_admin_academics [--benchmark_filter=...]
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/attendance_tab.h"
#include "lib/screens/admin/academics/grades_tab.h"
#include "lib/screens/admin/academics/report_cards_tab.h"
#include "lib/screens/admin/academics/subject_analytics_tab.h"
#include "lib/services/academics_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/school_settings_service.h"
#include "lib/services/students_service.h"
#include "lib/theme/app_theme.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <memory>
#include <type_traits>

#include "support/bench_support.h"
#include "support/bench_main.h"
#include "lib/widgets/sliced_fill.h"
#include "support/stall_meter.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

const QString kSchool = QStringLiteral("school-1");
constexpr int kStudents = 2000;
constexpr int kClasses = 12;
const char *const kClassNames[kClasses] = {"Nursery",   "KG 1",      "KG 2",      "Primary 1", "Primary 2", "Primary 3",
                                           "Primary 4", "Primary 5", "Primary 6", "JHS 1",     "JHS 2",     "JHS 3"};
const char *const kSubjects[] = {"Mathematics", "English Language", "Science", "Social Studies", "Ghanaian Language",
                                 "Creative Arts", "Computing (ICT)", "French", "RME", "Career Technology"};

struct LargeSchool {
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedStore> store;
    ScopedClock clock{std::make_shared<ManualClock>(QDateTime(QDate(2026, 6, 24), QTime(10, 0)).toUTC())};

    LargeSchool()
    {
        // The indexes the console's queries are served by.
        EmbeddedStore::Options options{dir.filePath(QStringLiteral("cloud.db")), {}, nullptr};
        options.indexes = {
            {c::students, {{f::lastName}}},
            {c::students, {{f::active}}},
            {c::grades, {{f::createdAt, Direction::Descending}}},
            {c::grades, {{f::status}, {f::createdAt, Direction::Descending}}},
            {c::attendance, {{f::className}, {f::date, Direction::Descending}}},
        };
        store = EmbeddedStore::open(options);
        CloudApp::initialize({store->server(), std::make_shared<bench::NoIdentity>()});
        academics = std::make_unique<AcademicsService>(CloudApp::database());
        settings = std::make_unique<SchoolSettingsService>(CloudApp::database());
        students = std::make_unique<StudentsService>(CloudApp::database());
        seed();
    }
    ~LargeSchool()
    {
        academics.reset();
        settings.reset();
        students.reset();
        CloudApp::shutdown();
    }

    std::unique_ptr<AcademicsService> academics;
    std::unique_ptr<SchoolSettingsService> settings;
    std::unique_ptr<StudentsService> students;

    void seed()
    {
        const auto db = store->server();
        static const char *const firsts[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena"};
        static const char *const lasts[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman", "Ofori",
                                            "Danquah", "Amoah", "Darko", "Frimpong", "Addo", "Quaye", "Tetteh"};
        WriteBatch batch;
        const auto flush = [&](bool always) {
            if (batch.size() == kMaxBatchOperations || (always && !batch.isEmpty())) {
                wait(db->commit(batch));
                batch = {};
            }
        };
        QList<QStringList> classStudents(kClasses);
        for (int i = 0; i < kStudents; ++i) {
            const QString id = QStringLiteral("stu%1").arg(i, 5, 10, QLatin1Char('0'));
            classStudents[i % kClasses] << id;
            batch.set(records::schoolRecord(kSchool, c::students, id),
                      {{f::firstName, firsts[i % 8]}, {f::lastName, lasts[(i / 8) % 15]},
                       {f::className, kClassNames[i % kClasses]}, {f::active, true}});
            flush(false);
        }
        // A school year of weekdays from September.
        QList<QDate> days;
        for (QDate d(2025, 9, 8); days.size() < 190; d = d.addDays(1))
            if (d.dayOfWeek() <= 5)
                days << d;
        for (int k = 0; k < kClasses; ++k) {
            for (int d = 0; d < days.size(); ++d) {
                ValueList records;
                for (int s = 0; s < classStudents[k].size(); ++s)
                    records.append(ValueMap{{f::studentId, classStudents[k][s]},
                                            {f::status, (s + d) % 11 == 0 ? "absent" : (s + d) % 17 == 0 ? "late" : "present"}});
                const QString date = days[d].toString(Qt::ISODate);
                batch.set(records::schoolRecord(kSchool, c::attendance, QStringLiteral("%1_%2").arg(k).arg(date)),
                          {{f::className, kClassNames[k]}, {f::date, date}, {f::records, records}});
                flush(false);
            }
        }
        int n = 0;
        for (int k = 0; k < kClasses; ++k) {
            for (const char *subject : kSubjects) {
                for (const char *status : {"pending", "published"}) {
                    ValueList records;
                    for (int s = 0; s < classStudents[k].size(); ++s)
                        records.append(ValueMap{{f::studentId, classStudents[k][s]},
                                                {f::studentName, QStringLiteral("Student %1").arg(s)},
                                                {f::score, 40 + (s * 7 + n) % 60},
                                                {f::grade, "B"}});
                    batch.set(records::schoolRecord(kSchool, c::grades, QStringLiteral("g%1").arg(n)),
                              {{f::className, kClassNames[k]}, {f::subject, subject}, {f::term, "3"},
                               {f::academicYear, "2025/2026"}, {f::teacherName, "Kofi Boateng"}, {f::status, status},
                               {f::records, records}, {f::createdAt, QDateTime(QDate(2026, 6, 1), QTime(8, 0)).addSecs(n)}});
                    ++n;
                    flush(false);
                }
            }
        }
        flush(true);
    }
};

LargeSchool &school()
{
    static LargeSchool instance;
    return instance;
}

template <typename Tab>
std::unique_ptr<Tab> makeTab()
{
    if constexpr (std::is_same_v<Tab, GradesTab>)
        return std::make_unique<Tab>(*school().academics, *school().settings, kSchool);
    else if constexpr (std::is_same_v<Tab, AttendanceTab> || std::is_same_v<Tab, ReportCardsTab>)
        return std::make_unique<Tab>(*school().academics, *school().students, kSchool);
    else
        return std::make_unique<Tab>(*school().academics, kSchool);
}

// Shows a fresh tab until `ready` holds, then paints it once; the longest
// stall of the runs is reported beside.
template <typename Tab, typename Ready>
void firstRender(benchmark::State &state, Ready ready)
{
    school();
    QList<double> stalls;
    for (auto _ : state) {
        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<Tab> made = makeTab<Tab>();
        Tab &tab = *made;
        tab.resize(1280, 720);
        tab.show();
        while (!ready(tab))
            QCoreApplication::processEvents();
        tab.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());
    }
    bench::reportStalls(state, stalls);
}

int visible(QWidget &root, const QString &objectName)
{
    int count = 0;
    for (QWidget *w : root.findChildren<QWidget *>(objectName))
        count += w->isVisibleTo(&root) ? 1 : 0;
    return count;
}

void BM_AttendanceRegisterFirstRender(benchmark::State &state)
{
    // The first class's register: 167 students over the newest four weeks.
    firstRender<AttendanceTab>(state, [](AttendanceTab &tab) { return visible(tab, QStringLiteral("registerTable")) > 0; });
}
BENCHMARK(BM_AttendanceRegisterFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GradeListFirstRender(benchmark::State &state)
{
    // The newest 200 submissions hold 100 pending ones, each a card with its buttons.
    firstRender<GradesTab>(state, [](GradesTab &tab) { return visible(tab, QStringLiteral("gradeCard")) == 100; });
}
BENCHMARK(BM_GradeListFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

// The visible grade card whose teacher line counts the most students, and that count.
std::pair<QWidget *, int> largestCard(GradesTab &tab)
{
    static const QRegularExpression count(QStringLiteral("· (\\d+) student"));
    std::pair<QWidget *, int> largest{nullptr, -1};
    for (QWidget *card : tab.findChildren<QWidget *>(QStringLiteral("gradeCard"))) {
        const auto *who = card->findChild<QLabel *>(QStringLiteral("gradeTeacher"));
        const QRegularExpressionMatch match = who ? count.match(who->text()) : QRegularExpressionMatch();
        if (card->isVisibleTo(&tab) && match.hasMatch() && match.captured(1).toInt() > largest.second)
            largest = {card, match.captured(1).toInt()};
    }
    return largest;
}

QAbstractButton *cardButton(QWidget *card, const QString &text)
{
    for (QAbstractButton *button : card->findChildren<QAbstractButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

// Nothing still being made anywhere in the tab.
bool settled(GradesTab &tab)
{
    if (isFilling(&tab))
        return false;
    for (QObject *child : tab.findChildren<QObject *>())
        if (isFilling(child))
            return false;
    return true;
}

// The list of 100 pending cards shown and settled, the largest class's card
// scrolled to the top of the view and clicked on its View, until its 167
// records are shown and painted; or, `hide`, that card open and clicked on its
// Hide, until its records are gone (freed too) and the card painted. The other
// click, and the list settling, fall between runs.
// A turn of the program's event loop, which frees what was deleted later
// too: a bare processEvents(), outside any loop, would not.
void turn()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The tab shown with its 100 pending cards made and settled.
void showSettled(GradesTab &tab)
{
    tab.resize(1280, 720);
    tab.show();
    while (visible(tab, QStringLiteral("gradeCard")) < 100 || !settled(tab))
        turn();
}

void timeToggle(benchmark::State &state, bool hide)
{
    school();
    GradesTab tab(*school().academics, *school().settings, kSchool);
    showSettled(tab);
    auto *area = tab.findChild<QScrollArea *>();
    const auto click = [](QAbstractButton *button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    const auto openCard = [&tab] {
        for (QWidget *card : tab.findChildren<QWidget *>(QStringLiteral("gradeCard")))
            if (card->isVisibleTo(&tab) && cardButton(card, QStringLiteral("Hide")))
                return card;
        return static_cast<QWidget *>(nullptr);
    };
    QList<double> stalls;
    for (auto _ : state) {
        const auto [card, records] = largestCard(tab);
        QAbstractButton *view = card ? cardButton(card, QStringLiteral("View")) : nullptr;
        if (!view) {
            state.SkipWithError("no card to view");
            break;
        }
        // At the top of the view, where the lines fill the window as they come.
        area->verticalScrollBar()->setValue(card->mapTo(area->widget(), QPoint(0, 0)).y());
        turn();
        tab.repaint();
        const auto opened = [&tab, records = records] { return visible(tab, QStringLiteral("gradeRecord")) >= records; };
        if (hide) {
            click(view);
            while (!opened() || !settled(tab))
                turn();
            turn();
            tab.repaint();
        }
        QWidget *open = hide ? openCard() : nullptr;
        QAbstractButton *button = hide ? (open ? cardButton(open, QStringLiteral("Hide")) : nullptr) : view;
        if (!button) {
            state.SkipWithError("no Hide on the open card");
            break;
        }
        QPointer<QObject> shownRecords = hide ? open->findChild<QWidget *>(QStringLiteral("gradeRecords")) : nullptr;

        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        click(button);
        if (hide) {
            while (shownRecords || visible(tab, QStringLiteral("gradeRecord")) > 0)
                turn();
        } else {
            while (!opened())
                turn();
        }
        turn();
        tab.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());

        if (!hide) {
            QWidget *shown = openCard();
            if (!shown) {
                state.SkipWithError("no Hide after View");
                break;
            }
            click(cardButton(shown, QStringLiteral("Hide")));
        }
        while (visible(tab, QStringLiteral("gradeRecord")) > 0 || !settled(tab))
            turn();
        turn();
    }
    bench::reportStalls(state, stalls);
}

void BM_GradeListView(benchmark::State &state)
{
    timeToggle(state, false);
}
BENCHMARK(BM_GradeListView)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_GradeListHide(benchmark::State &state)
{
    timeToggle(state, true);
}
BENCHMARK(BM_GradeListHide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The list of 100 pending cards shown and settled, the card halfway down it
// scrolled to the top of the view and clicked on its Approve & Publish, until
// the list has settled: the card gone, the write finished and nothing still
// being made or freed, and the list painted. The submission is put back as it
// was between runs, and the list settles again.
void BM_GradeListApprove(benchmark::State &state)
{
    school();
    const auto db = school().store->server();
    GradesTab tab(*school().academics, *school().settings, kSchool);
    showSettled(tab);
    auto *area = tab.findChild<QScrollArea *>();
    const auto busy = [&tab] {
        for (academics::IconBusyButton *button : tab.findChildren<academics::IconBusyButton *>())
            if (button->isBusy())
                return true;
        return false;
    };
    QList<double> stalls;
    for (auto _ : state) {
        QList<QWidget *> shown;
        for (QWidget *card : tab.findChildren<QWidget *>(QStringLiteral("gradeCard")))
            if (card->isVisibleTo(&tab))
                shown << card;
        std::sort(shown.begin(), shown.end(), [&tab](QWidget *a, QWidget *b) {
            return a->mapTo(&tab, QPoint(0, 0)).y() < b->mapTo(&tab, QPoint(0, 0)).y();
        });
        QWidget *card = shown.isEmpty() ? nullptr : shown.at(shown.size() / 2);
        QAbstractButton *approve = card ? cardButton(card, QStringLiteral("Approve && Publish")) : nullptr;
        if (!approve) {
            state.SkipWithError("no card to approve");
            break;
        }
        const DocumentPath path = records::schoolRecord(kSchool, c::grades, card->property("submissionId").toString());
        const ValueMap original = wait(db->get(path)).data;
        area->verticalScrollBar()->setValue(card->mapTo(area->widget(), QPoint(0, 0)).y());
        turn();
        tab.repaint();
        const int before = int(shown.size());

        bench::StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(approve, Qt::LeftButton, {}, approve->rect().center());
        while (visible(tab, QStringLiteral("gradeCard")) != before - 1 || busy() || !settled(tab))
            turn();
        turn();
        tab.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stalls.append(meter.longestMs());

        wait(db->set(path, original));
        while (visible(tab, QStringLiteral("gradeCard")) != before || !settled(tab))
            turn();
        turn();
    }
    bench::reportStalls(state, stalls);
}
BENCHMARK(BM_GradeListApprove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ReportCardFiguresFirstRender(benchmark::State &state)
{
    firstRender<ReportCardsTab>(state, [](ReportCardsTab &tab) {
        for (QLabel *label : tab.findChildren<QLabel *>(QStringLiteral("kpiValue")))
            if (label->accessibleName().startsWith(QStringLiteral("Att. Records")) && label->text() == QStringLiteral("60"))
                return true;
        return false;
    });
}
BENCHMARK(BM_ReportCardFiguresFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SubjectRankingFirstRender(benchmark::State &state)
{
    firstRender<SubjectAnalyticsTab>(state, [](SubjectAnalyticsTab &tab) { return visible(tab, QStringLiteral("subjectBar")) > 0; });
}
BENCHMARK(BM_SubjectRankingFirstRender)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runBenchmarks<QApplication>(argc, argv, [](QApplication &app) { AppTheme::light().apply(app); });
}
