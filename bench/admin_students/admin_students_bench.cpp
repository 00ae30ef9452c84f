// The administrator's student directory in a school of 2,000 students: the
// first full render (targets: under 300 ms) and one keystroke in the search
// field with the table redrawn (under 50 ms), also with every match listed.
// Run: bench_admin_students [--benchmark_filter=...]
#include "lib/providers/provider_container.h"
#include "lib/providers/user_profile_provider.h"
#include "lib/screens/admin/students/admin_students_screen.h"
#include "lib/screens/admin/students/student_table.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/students_service.h"
#include "lib/theme/app_theme.h"
#include "platform/auth/identity_service.h"
#include "platform/cloud/embedded/embedded_store.h"
#include "platform/prefs/preferences.h"
#include "records/school_records.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <benchmark/benchmark.h>

#include "support/bench_support.h"
#include "support/portal_school.h"
#include "support/screen_bench.h"

using namespace lorvane;
using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

using lorvane::bench::wait;

// Times the real directory screen against one seeded school, held in a function-local static that
// every benchmark here shares. Each benchmark calls school() before it builds a students service
// on the global database, then pumps events until the screen reaches its directory state. The
// order of registration matters: the last benchmark adds students to the shared school for good,
// and the first-render benchmark fails if it doesn't count exactly kStudents. Simple cases end the
// clock on a forced repaint, while the update case waits for the table to paint the changed row by
// itself.
constexpr int kStudents = 2000;

// One school of 2,000 students in the national class order with Ghanaian
// names, an administrator signed in, and the shared stores running.
struct LargeSchool : bench::PortalSchool {
    // Seeding comes before signing in because seed() creates the person whose address is used to
    // sign in. The index on last name is handed to the base before any student is written.
    LargeSchool() : PortalSchool({{c::students, {{f::lastName}}}})
    {
        seed();
        signIn(QStringLiteral("admin@school.example"));
    }

    void seed()
    {
        const auto db = store->server();
        const QString uid = addPerson({QStringLiteral("admin@school.example"), QStringLiteral("Ama Admin"),
                                       QStringLiteral("admin"), QStringLiteral("school-1")});
        wait(db->set(records::schoolDoc(QStringLiteral("school-1")), {{f::name, "Accra Basic"}}));
        static const char *const firsts[] = {"Kofi", "Ama", "Kwame", "Akosua", "Yaw", "Efua", "Kojo", "Abena",
                                             "Kwabena", "Adwoa", "Kwesi", "Afia", "Fiifi", "Esi", "Nana", "Yaa"};
        static const char *const lasts[] = {"Mensah", "Boateng", "Owusu", "Asante", "Appiah", "Osei", "Agyeman",
                                            "Ofori", "Danquah", "Amoah", "Darko", "Frimpong", "Addo", "Quaye",
                                            "Tetteh", "Nkrumah", "Acheampong", "Bonsu", "Sarpong", "Antwi"};
        static const struct {
            const char *className;
            const char *category;
        } classes[] = {{"Nursery", "pre_school"}, {"KG 1", "pre_school"}, {"KG 2", "pre_school"},
                       {"Primary 1", "primary"},  {"Primary 2", "primary"}, {"Primary 3", "primary"},
                       {"Primary 4", "primary"},  {"Primary 5", "primary"}, {"Primary 6", "primary"},
                       {"JHS 1", "jhs"},          {"JHS 2", "jhs"},         {"JHS 3", "jhs"}};
        WriteBatch batch;
        for (int i = 0; i < kStudents; ++i) {
            const auto &cls = classes[i % 12];
            // Birth years follow the class: Nursery gets 2020 and JHS 3, eleven steps on, gets
            // 2009. Odd numbers write the date year first and even ones day first, so student 13
            // is born "2019-02-14" and student 12 "13/01/2020".
            const int birthYear = 2022 - (i % 12) - 2;
            // The form's dates and the import's, half each.
            const QString born = i % 2 ? QStringLiteral("%1-%2-%3").arg(birthYear).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                       : QStringLiteral("%1/%2/%3").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(birthYear);
            // First names turn over every 16 students and last names every 320, so full names
            // repeat from student 320 on and only the id and admission number are unique. Student
            // 263 comes out as Abena Acheampong. Even numbers divisible by 7 carry "Male" with a
            // capital, which puts mixed spellings in the data.
            batch.set(records::schoolRecord(QStringLiteral("school-1"), c::students, QStringLiteral("stu%1").arg(i, 5, 10, QLatin1Char('0'))),
                      {{f::firstName, firsts[i % 16]},
                       {f::lastName, lasts[(i / 16) % 20]},
                       {f::otherNames, i % 3 ? QString() : QStringLiteral("Serwaa")},
                       {f::gender, i % 2 ? "female" : (i % 7 ? "male" : "Male")},
                       {f::className, cls.className},
                       {f::category, cls.category},
                       {f::admissionNumber, QStringLiteral("SACC%1").arg(i, 4, 10, QLatin1Char('0'))},
                       {f::dateOfBirth, born},
                       {f::active, i % 25 != 0},
                       {f::createdAt, QDateTime(QDate(2019 + i % 7, 1 + i % 12, 1 + i % 28), QTime(8, 0))}});
            // Each student adds exactly one write, so the size cannot step over the limit and an
            // equality test is enough. The commit after the loop sends what is left, and is
            // skipped if the last full batch ended on the final student.
            if (batch.size() == kMaxBatchOperations) {
                wait(db->commit(batch));
                batch = {};
            }
        }
        if (!batch.isEmpty())
            wait(db->commit(batch));
    }
};

LargeSchool &school()
{
    static LargeSchool instance;
    return instance;
}

void BM_DirectoryFirstFullRender(benchmark::State &state)
{
    school();
    StudentsService students(CloudApp::database());
    bool everyStudent = true;
    bench::timeFirstRender(state, [&students] { return std::make_unique<AdminStudentsScreen>(students); },
                           [&everyStudent](const AdminStudentsScreen &screen) {
                               if (screen.state() != AdminStudentsScreen::State::Directory)
                                   return false;
                               // A short count is remembered rather than waited for: the screen
                               // still reports ready, so the run ends and the error is raised
                               // after timing instead of the wait going on.
                               everyStudent = everyStudent && screen.studentCount() == kStudents;
                               return true;
                           });
    if (!everyStudent)
        state.SkipWithError("the directory did not list every student");
}
BENCHMARK(BM_DirectoryFirstFullRender)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SearchKeystroke(benchmark::State &state)
{
    school();
    StudentsService students(CloudApp::database());
    AdminStudentsScreen screen(students);
    screen.resize(1280, 720);
    screen.show();
    while (screen.state() != AdminStudentsScreen::State::Directory)
        QCoreApplication::processEvents();
    QLineEdit *search = nullptr;
    for (QLineEdit *edit : screen.findChildren<QLineEdit *>()) {
        if (edit->accessibleName() == QLatin1String("Search Students"))
            search = edit;
    }
    // Arg 1: "Results per Page" at "All", so every match is a row of the table.
    if (state.range(0) == 1) {
        // Done before the timed loop, so the cost of switching to the long table is not part of a
        // keystroke.
        for (QComboBox *box : screen.findChildren<QComboBox *>()) {
            if (box->accessibleName() == QLatin1String("Results per Page"))
                box->setCurrentIndex(0);
        }
    }
    // Typing "ko" and taking it back again: each keystroke refilters 2,000 students.
    const Qt::Key keys[] = {Qt::Key_K, Qt::Key_O, Qt::Key_Backspace, Qt::Key_Backspace};
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The four keys leave "k", "ko", "k" and then an empty field, so every fourth keystroke
        // returns to the full list and the cycle can repeat for as many iterations as needed.
        QTest::keyClick(search, keys[n++ % 4]);
        // Unlike update(), repaint() draws before it returns, so the painting falls inside the
        // measured time.
        screen.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_SearchKeystroke)->ArgName("allRows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Notes when the table paints over its first row, where the changed student
// sorts, once the change has reached it.
struct RowPainted : QObject {
    RowPainted(StudentTable *table, std::function<bool()> changed) : table(table), changed(std::move(changed))
    {
        // The filter sits on the viewport because a scroll area's contents are painted there, not
        // on the table widget itself.
        table->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && changed()) {
            const QRect row(0, table->rowViewportPosition(0), table->viewport()->width(), table->rowHeight(0));
            // Only a paint touching the first row counts, and once noted it stays noted until the
            // benchmark clears it. The filter runs just before the table draws, but the waiting
            // loop reads the flag after event processing returns, when the drawing is done.
            painted = painted || static_cast<QPaintEvent *>(event)->region().intersects(row);
        }
        // Returning false passes the event on; returning true would swallow it and the table would
        // never paint.
        return false;
    }
    StudentTable *table;
    std::function<bool()> changed;
    bool painted = false;
};

// Registered last: it grows the school to 5,000 students first. From the
// commit of one student's change to the directory showing it, with every
// student loaded (target: under 5 ms on a busy machine).
void BM_DirectoryOf5000AfterOneUpdate(benchmark::State &state)
{
    LargeSchool &large = school();
    const auto db = large.store->server();
    constexpr int kGrown = 5000;
    // The new ids carry on from stu02000 to stu04999. They are fixed, so if the benchmark function
    // is called again the same documents are written once more and the total stays at 5,000.
    for (int start = kStudents; start < kGrown; start += kMaxBatchOperations) {
        WriteBatch batch;
        for (int i = start; i < std::min(kGrown, start + kMaxBatchOperations); ++i)
            batch.set(records::schoolRecord(QStringLiteral("school-1"), c::students, QStringLiteral("stu%1").arg(i, 5, 10, QLatin1Char('0'))),
                      {{f::firstName, "Kojo"}, {f::lastName, QStringLiteral("Owusu%1").arg(i % 50)},
                       {f::gender, i % 2 ? "female" : "male"}, {f::className, "Primary 4"}, {f::category, "primary"},
                       {f::admissionNumber, QStringLiteral("SACC%1").arg(i, 4, 10, QLatin1Char('0'))},
                       {f::dateOfBirth, "2016-03-04"}, {f::active, true},
                       {f::createdAt, QDateTime(QDate(2020 + i % 5, 9, 1), QTime(8, 0))}});
        wait(db->commit(batch));
    }
    // The changed student sorts first, so the first page shows each change.
    const DocumentPath changed = records::schoolRecord(QStringLiteral("school-1"), c::students, QStringLiteral("stu00263"));
    // Acheampong is the first of the seeded last names, and Aaron comes before every seeded first
    // name, so this student leads the list. The added students are all Kojo Owusu with a number
    // and sort later.
    wait(db->update(changed, {{f::firstName, "Aaron"}}));

    StudentsService students(CloudApp::database());
    AdminStudentsScreen screen(students);
    screen.resize(1280, 720);
    screen.show();
    // Without a name to compare, this checks only that all 5,000 are loaded and the renamed
    // student is first, which is what the loading wait needs. With one, the listed record must
    // also carry that other name.
    const auto shows = [&screen](const std::optional<QString> &otherNames) {
        const QList<FirestoreDoc> listed = screen.listedStudents();
        return screen.studentCount() == kGrown && !listed.isEmpty() && listed.first().id() == QLatin1String("stu00263") &&
               (!otherNames || listed.first().strOr(f::otherNames) == *otherNames);
    };
    QElapsedTimer loading;
    loading.start();
    while (screen.state() != AdminStudentsScreen::State::Directory || !shows(std::nullopt)) {
        QCoreApplication::processEvents();
        // Two minutes without a complete list gives up, logging the count and the first id to show
        // how far loading got, rather than hanging the whole run.
        if (loading.hasExpired(120000)) {
            const QList<FirestoreDoc> listed = screen.listedStudents();
            qWarning() << "directory" << screen.studentCount() << (listed.isEmpty() ? QString() : listed.first().id());
            state.SkipWithError("the directory did not show every student");
            return;
        }
    }
    // Shown means painted: the table repaints the changed row as the program
    // would, not a forced repaint of the whole window, which no change causes.
    auto *table = screen.findChild<StudentTable *>(QStringLiteral("studentTable"));
    if (!table) {
        state.SkipWithError("no student table");
        return;
    }
    QString otherNames;
    // The lambda reads otherNames by reference, so each iteration's new value is the one looked
    // for when a paint arrives.
    RowPainted rowPainted(table, [&] { return shows(otherNames); });
    int n = 0;
    for (auto _ : state) {
        otherNames = QStringLiteral("Kwesi%1").arg(n++);
        QElapsedTimer timer;
        timer.start();
        // Cleared before the update is sent, so a paint from the previous iteration cannot end
        // this one.
        rowPainted.painted = false;
        wait(db->update(changed, {{f::otherNames, otherNames}}));
        // The record reaching the list is not enough; its row must also have been painted while
        // the list already held the new name.
        while (!shows(otherNames) || !rowPainted.painted)
            QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["targetMs"] = 5;
}
// MinTime asks for two seconds of measured time, which at the 5 ms target is about 400 updates,
// enough to even out single slow ones.
BENCHMARK(BM_DirectoryOf5000AfterOneUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

}  // namespace

int main(int argc, char **argv)
{
    return lorvane::bench::runScreenBenchmarks(argc, argv);
}
