// Makes a data folder for the accessibility-bridge walk: one school that has
// finished its set-up, an organisation it belongs to, one account of every role
// with a known password, and a few records so that lists have rows to read.
//   bridge_seed DATA_DIR PASSWORD
// Prints one line per account: "ROLE EMAIL".

#include "platform/auth/identity_service.h"
#include "platform/cloud/database.h"
#include "records/school_records.h"
#include "school_server/server_runtime.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEventLoop>
#include <QFuture>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace lorvane;
namespace f = records::field;
namespace v = records::value;
namespace c = records::collection;

namespace {

// Waits for a future while events keep running and hands back its result. An exception kept in the
// future is thrown again here, which is how a failed step reaches the catch block in main().
template <typename T>
T settle(QFuture<T> future)
{
    // A tool with nothing else to do may wait; the event loop keeps running so
    // that the runtime's continuations on this thread go on.
    while (!future.isFinished()) {
        // The timer ends the loop after about 5 ms, so that isFinished() is looked at again;
        // exec() would not return by itself.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A QFuture<void> has no value to hand back, yet waitForFinished() is still called, because it
    // throws a stored exception again.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

}  // namespace

// Fills the folder in a fixed order: open the runtime, make the accounts, gather the records in
// one batch, commit it, close the runtime, print the accounts. Exit codes are 0 for success, 1 for
// a lorvane::Error and 2 for a wrong number of arguments.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bridge_seed DATA_DIR PASSWORD\n");
        return 2;
    }
    const QString password = args.at(2);
    try {
        auto runtime = server::ServerRuntime::open(args.at(1));
        cloud::Database &db = *runtime->server();
        const QString school = QStringLiteral("bridge-school");
        const QString org = QStringLiteral("bridge-org");
        const QDateTime now = QDateTime::currentDateTime();
        const cloud::DocumentPath schoolPath({c::schools, school});

        struct Person {
            QString role, email, name;
            QString uid;
        };
        // Later steps pick people by position: 0 is the admin locked to the school, 1 the teacher
        // with the staff profile, 3 and 4 the pupil and the parent tied to the first student
        // record. Further people belong at the end.
        QList<Person> people{
            {v::roleAdmin, QStringLiteral("admin@bridge.test"), QStringLiteral("Ama Mensah"), {}},
            {v::roleTeacher, QStringLiteral("teacher@bridge.test"), QStringLiteral("Kofi Asante"), {}},
            {v::roleAccountant, QStringLiteral("accountant@bridge.test"), QStringLiteral("Efua Boateng"), {}},
            {v::roleStudent, QStringLiteral("student@bridge.test"), QStringLiteral("Yaw Owusu"), {}},
            {v::roleParent, QStringLiteral("parent@bridge.test"), QStringLiteral("Akosua Owusu"), {}},
            {v::roleCentralAdmin, QStringLiteral("central@bridge.test"), QStringLiteral("Kwame Darko"), {}},
            {v::roleSuperAdmin, QStringLiteral("operator@bridge.test"), QStringLiteral("Abena Sarpong"), {}},
        };
        // A uid is known only after createAccount has finished, so the accounts are settled before
        // the records that name them are built.
        for (Person &person : people)
            person.uid = settle(runtime->identity().createAccount(person.email, password, person.name));
        // createAccount signs the new account in; the records below are written with server rights.
        runtime->identity().signOut();

        cloud::WriteBatch batch;
        batch.set(schoolPath, {{f::name, QStringLiteral("Bridge Hill School")},
                               {f::region, QStringLiteral("Greater Accra")},
                               {f::district, QStringLiteral("Accra Metropolitan")},
                               {f::status, v::schoolActive},
                               {f::setupComplete, true},
                               {f::organizationId, org},
                               {f::lockedAdminUid, people.at(0).uid},
                               {f::createdAt, now},
                               {f::updatedAt, now}});
        // School and organisation name each other, through organizationId above and schoolIds
        // here; the fixed ids let both sides be written without reading one back.
        batch.set(cloud::DocumentPath({c::organizations, org}),
                  {{f::name, QStringLiteral("Bridge Schools Group")},
                   {f::schoolIds, cloud::ValueList{cloud::Value(school)}},
                   {f::createdAt, now}});
        for (const Person &person : people) {
            cloud::ValueMap user{{f::email, person.email},
                                 {f::displayName, person.name},
                                 {f::role, person.role},
                                 {f::active, true},
                                 {f::createdAt, now},
                                 {f::updatedAt, now}};
            // The role decides the tie: the central admin gets the organisation, the super admin
            // gets neither, and the other five get the school.
            if (person.role == v::roleCentralAdmin)
                user.insert(f::organizationId, org);
            else if (person.role != v::roleSuperAdmin)
                user.insert(f::schoolId, school);
            batch.set(records::topLevelDoc(c::users, person.uid), user);
        }
        const QStringList classes{QStringLiteral("Primary 4"), QStringLiteral("Primary 5")};
        // The teacher teaches both classes, so the roll and the score sheet have pupils.
        batch.set(records::schoolCollection(school, c::staffProfiles).doc(db.newId()),
                  {{f::firstName, QStringLiteral("Kofi")},
                   {f::lastName, QStringLiteral("Asante")},
                   {f::role, v::roleTeacher},
                   {f::userId, people.at(1).uid},
                   {f::assignedClasses, cloud::ValueList{cloud::Value(classes.at(0)), cloud::Value(classes.at(1))}},
                   {f::active, true},
                   {f::createdAt, now}});
        const QStringList first{QStringLiteral("Yaw"), QStringLiteral("Adwoa"), QStringLiteral("Kojo"),
                                QStringLiteral("Esi"), QStringLiteral("Kwabena"), QStringLiteral("Afia")};
        QString studentDoc;
        // Class and gender alternate: pupils 0, 2 and 4 are male and in Primary 4, while 1, 3 and
        // 5 are female and in Primary 5, so both classes get three pupils.
        for (int i = 0; i < first.size(); ++i) {
            const QString id = db.newId();
            if (i == 0)
                studentDoc = id;
            // The number is padded to four digits, so i = 0 gives BHS0001 and i = 5 gives BHS0006.
            cloud::ValueMap student{{f::firstName, first.at(i)},
                                    {f::lastName, i == 0 ? QStringLiteral("Owusu") : QStringLiteral("Mensah")},
                                    {f::gender, i % 2 ? QStringLiteral("Female") : QStringLiteral("Male")},
                                    {f::className, classes.at(i % 2)},
                                    {f::category, QStringLiteral("Primary")},
                                    {f::admissionNumber, QStringLiteral("BHS%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
                                    {f::studentId, QStringLiteral("BHS%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
                                    {f::active, true},
                                    {f::createdAt, now}};
            // Only the first pupil carries account uids, so the student account and the parent
            // account both lead to this one record.
            if (i == 0) {
                student.insert(f::userId, people.at(3).uid);
                student.insert(f::parentUserId, people.at(4).uid);
            }
            batch.set(records::schoolCollection(school, c::students).doc(id), student);
            // Here studentId holds the pupil's document id, while the pupil's own record keeps the
            // BHS number under that field. The due date is counted from today, so the fees of a
            // newly made folder fall due in 14 days.
            batch.set(records::schoolCollection(school, c::feeRecords).doc(db.newId()),
                      {{f::studentId, id},
                       {f::studentName, first.at(i) + QStringLiteral(" Mensah")},
                       {f::className, classes.at(i % 2)},
                       {f::feeName, QStringLiteral("School Fees (Per Term)")},
                       {f::amount, 450.0},
                       {f::paid, 0.0},
                       {f::status, v::feeUnpaid},
                       {f::dueDate, QDate::currentDate().addDays(14).toString(Qt::ISODate)},
                       {f::createdAt, now}});
        }
        // A failed commit throws out of settle(), so no account lines are printed for a folder
        // without its records.
        settle(db.commit(batch));
        // The runtime is let go before anything is printed; db was reached through it and must not
        // be used from here on.
        runtime.reset();

        QTextStream out(stdout);
        for (const Person &person : people)
            out << person.role << ' ' << person.email << '\n';
        return 0;
    } catch (const lorvane::Error &error) {
        std::fprintf(stderr, "bridge_seed: %s\n", qPrintable(error.message()));
        return 1;
    }
}
