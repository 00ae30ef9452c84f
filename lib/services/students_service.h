#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/database.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace lorvane {

// A school's students: the directories, a student's record and parents, the
// Student ID counter and the all-or-nothing import. Built with the store it
// reads; the program's one lives in the provider container, a test builds its
// own on the test's store. Continuations run with this object as their
// context, so a chain still under way when it goes ends cancelled.
class StudentsService : public QObject {
    Q_OBJECT
public:
    using DocsCallback = std::function<void(const QList<FirestoreDoc> &)>;

    explicit StudentsService(cloud::Database &database, QObject *parent = nullptr);

    // ---- Directories -------------------------------------------------------
    // Active students (of one class when given), sorted by lastName by code
    // unit. Followed live until the handle is dropped; `context` as the
    // store's listen.
    cloud::ListenerRegistration students(const QString &schoolId, QObject *context, DocsCallback onData,
                                         cloud::ErrorCallback onError = {}, const QString &className = {});
    // Every student, the inactive ones too, by lastName.
    cloud::ListenerRegistration studentsAll(const QString &schoolId, QObject *context, DocsCallback onData,
                                            cloud::ErrorCallback onError = {});

    // ---- A student's record --------------------------------------------------
    QFuture<cloud::DocumentPath> addStudent(const QString &schoolId, cloud::ValueMap fields);
    QFuture<void> updateStudent(const QString &schoolId, const QString &studentId, cloud::ValueMap fields);
    // Saves a student's parents (the parent maps of `fields`) and links each
    // parent's e-mail to the school through the same path the spreadsheet
    // import takes, so that the server makes the parent's account (or ties
    // the child to an existing one) and queues its set-password mail. Says
    // which addresses the school links now: every one given, since the school
    // is never told whether another school links an address too.
    struct ParentLinks {
        QStringList linked;
    };
    QFuture<ParentLinks> saveStudentParents(const QString &schoolId, const QString &studentId,
                                            const cloud::ValueMap &fields);
    QFuture<void> deactivateStudent(const QString &schoolId, const QString &studentId, const QString &reason);
    QFuture<void> reactivateStudent(const QString &schoolId, const QString &studentId);

    // ---- Imports and identifiers -----------------------------------------------
    // The school document's data (the prefix of its Student IDs), or an empty
    // map when it does not exist.
    QFuture<cloud::ValueMap> schoolData(const QString &schoolId);
    // Reserve `count` consecutive numbers; returns the first.
    QFuture<qint64> reserveStudentIds(const QString &schoolId, int count);
    // All or nothing: returns the number of students written.
    QFuture<int> bulkImportStudents(const QString &schoolId, const QList<cloud::ValueMap> &rows);

private:
    cloud::Database &database_;
};

}  // namespace lorvane
