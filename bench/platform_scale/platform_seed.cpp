#include "platform_seed.h"

#include "platform/core/error.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QThread>
#include <cstdio>
#include <libpq-fe.h>

#include "support/bench_support.h"

namespace lorvane::bench {

using namespace lorvane::cloud;
namespace f = records::field;
namespace c = records::collection;

namespace {

// The national class order, each class with its level.
struct SchoolClass {
    const char *name;
    const char *category;
};
constexpr SchoolClass kClasses[] = {
    {"Creche", "pre_school"}, {"Nursery 1", "pre_school"}, {"Nursery 2", "pre_school"}, {"KG 1", "pre_school"},
    {"KG 2", "pre_school"},   {"Basic 1", "primary"},      {"Basic 2", "primary"},      {"Basic 3", "primary"},
    {"Basic 4", "primary"},   {"Basic 5", "primary"},      {"Basic 6", "primary"},      {"Basic 7", "jhs"},
    {"Basic 8", "jhs"},       {"Basic 9", "jhs"},
};
constexpr const char *kGivenNames[] = {"Kwadwo", "Adjoa", "Kwaku", "Akua",  "Yaw",    "Yaa",    "Kofi",
                                       "Afua",   "Kwame", "Ama",   "Kwasi", "Akosua", "Kojo",   "Abla",
                                       "Selasi", "Edem",  "Dzifa", "Mawuli", "Naa",   "Nii",    "Fatima"};
constexpr const char *kFamilyNames[] = {"Agbeko", "Amponsah", "Annan",   "Badu",    "Dogbe",   "Fosu",
                                        "Gyamfi", "Kumi",     "Larbi",   "Mensah",  "Nyarko",  "Obeng",
                                        "Ocran",  "Okyere",   "Sackey",  "Tagoe",   "Wiredu",  "Yeboah",
                                        "Zakari", "Kpodo",    "Ansah",   "Asamoah", "Boakye"};

ValueMap studentRecord(int school, int student)
{
    const int n = school * 7919 + student;
    const SchoolClass &cls = kClasses[student % std::size(kClasses)];
    const QDate born(2010 + student % 14, 1 + n % 12, 1 + n % 28);
    return {{f::firstName, kGivenNames[n % std::size(kGivenNames)]},
            {f::lastName, kFamilyNames[(n / 3) % std::size(kFamilyNames)]},
            {f::otherNames, n % 4 ? QString() : QStringLiteral("Esinam")},
            {f::gender, n % 2 ? "female" : "male"},
            {f::className, cls.name},
            {f::category, cls.category},
            {f::admissionNumber, QStringLiteral("S%1-%2").arg(school).arg(student, 5, 10, QLatin1Char('0'))},
            {f::dateOfBirth, born.toString(Qt::ISODate)},
            // As the student form saves it; a record without one is given one
            // by the server's duties, a second write of every student.
            {f::admissionDate, QDateTime(QDate(2021 + n % 5, 9, 1 + n % 7), QTime(8, 0), Qt::UTC)},
            // A few have left; the directory lists them too.
            {f::active, n % 30 != 0},
            {f::createdAt, QDateTime(QDate(2020 + n % 6, 1 + n % 12, 1 + n % 28), QTime(7, 30), Qt::UTC)}};
}

}  // namespace

const char *engineLabel(PlatformEngine engine)
{
    return engine == PlatformEngine::Embedded ? "the embedded engine" : "PostgreSQL";
}

namespace {

// The PostgreSQL server given to the benchmarks, or "".
QString postgresServer()
{
    const QString bench = qEnvironmentVariable("LORVANE_BENCH_POSTGRES");
    return bench.isEmpty() ? qEnvironmentVariable("LORVANE_TEST_POSTGRES") : bench;
}

}  // namespace

bool engineAvailable(PlatformEngine engine)
{
    return engine == PlatformEngine::Embedded || !postgresServer().isEmpty();
}

SeededPlatform::SeededPlatform(PlatformEngine engine, int schools, int studentsPerSchool)
    : schools_(schools), studentsPerSchool_(studentsPerSchool)
{
    if (!engineAvailable(engine))
        throw Error(errc::Unavailable, QStringLiteral("%1 is not available.").arg(QString::fromLatin1(engineLabel(engine))));
    server::ServerOptions options;
    options.dataDir = dir_.filePath(QStringLiteral("data"));
    // Nothing is mailed here: every retry is left to the next commit.
    options.mailRetryIntervalMs = 0;
    if (engine == PlatformEngine::Postgres) {
        postgresSchema_ = QStringLiteral("bench_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        options.postgres = postgresServer();
        options.postgresSchema = postgresSchema_;
    }
    runtime_ = server::ServerRuntime::open(options);
    seedSchools(*runtime_->server(), schools_, studentsPerSchool_);
    waitForSchoolDuties(*runtime_->server(), schools_, studentsPerSchool_);
}

SeededPlatform::~SeededPlatform()
{
    runtime_.reset();
    if (postgresSchema_.isEmpty())
        return;
    // The platform's schema goes with it, however large it grew.
    PGconn *conn = PQconnectdb(postgresServer().toUtf8().constData());
    PGresult *result = PQexec(conn, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(postgresSchema_).toUtf8().constData());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        fprintf(stderr, "The schema %s was left on the server: %s", qPrintable(postgresSchema_), PQerrorMessage(conn));
    PQclear(result);
    PQfinish(conn);
}

QString SeededPlatform::schoolId(int school)
{
    return QStringLiteral("school-%1").arg(school, 4, 10, QLatin1Char('0'));
}

QString SeededPlatform::adminUid(int school)
{
    return QStringLiteral("admin-%1").arg(school, 4, 10, QLatin1Char('0'));
}

DocumentPath SeededPlatform::studentPath(int school, int student)
{
    return records::schoolRecord(schoolId(school), c::students, QStringLiteral("stu-%1").arg(student, 5, 10, QLatin1Char('0')));
}

std::shared_ptr<Database> SeededPlatform::adminDatabase(int school) const
{
    return runtime_->clientFor(adminUid(school));
}

void seedSchools(Database &server, int schools, int studentsPerSchool)
{
    WriteBatch batch;
    const auto add = [&](const DocumentPath &path, const ValueMap &data) {
        batch.set(path, data);
        if (batch.size() == kMaxBatchOperations) {
            wait(server.commit(batch));
            batch = {};
        }
    };
    for (int school = 0; school < schools; ++school) {
        add(records::schoolDoc(SeededPlatform::schoolId(school)),
            {{f::name, QStringLiteral("%1 Basic School").arg(kFamilyNames[school % std::size(kFamilyNames)])},
             {f::status, "active"}});
        add(records::topLevelDoc(c::users, SeededPlatform::adminUid(school)),
            {{f::role, "admin"}, {f::schoolId, SeededPlatform::schoolId(school)}, {f::displayName, "Abena Admin"}});
        for (int student = 0; student < studentsPerSchool; ++student)
            add(SeededPlatform::studentPath(school, student), studentRecord(school, student));
    }
    if (!batch.isEmpty())
        wait(server.commit(batch));
}

void waitForSchoolDuties(Database &server, int schools, int studentsPerSchool)
{
    // The duties follow the commits in their order: once the last school is
    // counted, every school is.
    const int last = schools - 1;
    qint64 active = 0;
    for (int student = 0; student < studentsPerSchool; ++student)
        active += studentRecord(last, student).value(f::active) == Value(true);
    const DocumentPath school = records::schoolDoc(SeededPlatform::schoolId(last));
    while (wait(server.get(school)).data.value(f::studentCount) != Value(active))
        QThread::msleep(5);
    // The duties' own writes come back to them too: a student of no school of
    // the platform, given its admission date by the duties, marks the moment
    // everything logged before it is handled (they follow the log in order)
    // and the store is as quiet as a server in use.
    static int markers = 0;
    const DocumentPath marker = records::schoolRecord(QStringLiteral("seeding-marker"), c::students,
                                                      QStringLiteral("marker-%1").arg(++markers));
    wait(server.set(marker, {{f::firstName, "Marker"}, {f::active, false}}));
    while (!wait(server.get(marker)).data.contains(f::admissionDate))
        QThread::msleep(5);
}

}  // namespace lorvane::bench
