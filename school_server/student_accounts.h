#pragma once

#include <QFuture>
#include <QString>

namespace lorvane::server {

class ServerRuntime;

// What linking a student's sign-in account did.
struct StudentAccountLink {
    QString uid;
    QString studentId;
    QString studentName;
    bool created = false;  // a new account, with a "set your password" mail queued
};

// Gives the student of `schoolId` with the admission number a sign-in account
// of the role "student": a new one for an unknown address (its password chosen
// by the student with the mailed code), or the address's existing student
// account of the same school; the student's record then names it in `userId`.
// Fails with "not-found" when the school or no student has that number,
// "failed-precondition" when several do or the account is linked to another
// student, "permission-denied" when the address belongs to an account of
// another role or school, or the identity service's error ("invalid-email").
// Only the command-line tool calls this. Continues on the runtime's thread.
QFuture<StudentAccountLink> linkStudentAccount(ServerRuntime &runtime, const QString &schoolId,
                                               const QString &admissionNumber, const QString &email);

}  // namespace lorvane::server
