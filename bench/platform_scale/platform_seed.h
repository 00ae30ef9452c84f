#pragma once

// A platform of many schools seeded in the server's store as the runtime opens
// it: each school with its administrator and its students, written in batches of
// the largest size a commit takes, with the school's duties (the student count
// and the rest the triggers keep) done before the platform is handed out.

#include "platform/cloud/database.h"

#include <QTemporaryDir>
#include <memory>

namespace lorvane::server {
class ServerRuntime;
}

namespace lorvane::bench {

enum class PlatformEngine { Embedded, Postgres };

const char *engineLabel(PlatformEngine engine);
// The embedded engine always; PostgreSQL when a server is given.
bool engineAvailable(PlatformEngine engine);

// Writes the schools with server rights: each school's record, its
// administrator's account record and its students, in full batches.
void seedSchools(cloud::Database &server, int schools, int studentsPerSchool);
// Returns once the server's duties for what seedSchools wrote are done.
void waitForSchoolDuties(cloud::Database &server, int schools, int studentsPerSchool);

class SeededPlatform {
public:
    SeededPlatform(PlatformEngine engine, int schools, int studentsPerSchool);
    ~SeededPlatform();

    static QString schoolId(int school);
    static QString adminUid(int school);
    static cloud::DocumentPath studentPath(int school, int student);

    server::ServerRuntime &runtime() const { return *runtime_; }
    // The application's database as the school's administrator: every request
    // judged by the access rules.
    std::shared_ptr<cloud::Database> adminDatabase(int school) const;

    int schools() const { return schools_; }
    int studentsPerSchool() const { return studentsPerSchool_; }

private:
    QTemporaryDir dir_;
    QString postgresSchema_;
    int schools_;
    int studentsPerSchool_;
    std::unique_ptr<server::ServerRuntime> runtime_;
};

}  // namespace lorvane::bench
