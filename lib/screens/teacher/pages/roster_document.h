#pragma once

#include "lib/models/firestore_doc.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace lorvane::teacher {

// "Male" from "male"; "—" for an empty or missing gender.
QString genderText(const FirestoreDoc &student);

// The class roster: an A4 student list headed "<class> — Student List" with
// the day it was printed and the number of students, then one table row per
// student in the order given. Built at once on the calling thread, as the
// print dialog asks for the bytes when it needs them.
QByteArray rosterPdf(const QString &className, const QList<FirestoreDoc> &students, const QDate &printedOn);

}  // namespace lorvane::teacher
