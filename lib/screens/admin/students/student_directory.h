#pragma once

#include "lib/models/firestore_doc.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of the student directory that need no widgets: the fixed levels and
// classes, the filters, the sort, the counters and the texts of a row. The
// screen keeps one Entry per student, made once per snapshot, so that a
// keystroke in the search field only compares prepared keys.
namespace lorvane::student_directory {

struct Level {
    QString key;    // stored `category`
    QString label;  // shown in the category filter
    QStringList classes;
};

// Pre-School, Primary and Junior High with their classes, in order.
const QList<Level> &levels();
// The classes of one level, or of all three in order when none is given.
QStringList classesFor(const std::optional<QString> &levelKey);

namespace sort {
inline const QString name = QStringLiteral("name");
inline const QString admissionNumber = QStringLiteral("admissionNumber");
inline const QString admissionDate = QStringLiteral("admissionDate");
}  // namespace sort

namespace status {
inline const QString all = QStringLiteral("all");
inline const QString active = QStringLiteral("active");
inline const QString inactive = QStringLiteral("inactive");
}  // namespace status

// The filter console's settings; a default-made one is the console at rest.
struct Filters {
    QString search;
    std::optional<QString> category;
    std::optional<QString> className;
    std::optional<QString> gender;  // "male" or "female"
    std::optional<int> minAge;
    std::optional<int> maxAge;
    std::optional<QString> yearAdmitted;
    QString status = status::all;
    QString sortKey = sort::name;
    bool ascending = true;
    std::optional<int> pageSize = 25;  // none: every row

    friend bool operator==(const Filters &, const Filters &) = default;
};

// One student as the directory compares and shows it.
struct Entry {
    FirestoreDoc doc;
    QString firstName;
    QString lastName;
    QString nameKey;           // lower-case "first last"
    QString surnameFirstKey;   // lower-case "last first", as registers write a name
    QString admissionNumber;
    QString admissionKey;      // lower-case admission number
    QString category;
    QString className;
    QString gender;
    std::optional<QDate> birthDate;
    std::optional<QDateTime> admitted;
    int admittedYear = 0;      // local year of `admitted`; 0 without one
    bool active = true;
};

Entry makeEntry(const FirestoreDoc &doc);

// A date of birth as stored: "YYYY-MM-DD" (or an ISO date-time) from the profile
// form, "DD/MM/YYYY" from the import; none for anything else.
std::optional<QDate> parseBirthDate(const QString &text);
// Whole years from `birth` to `today`.
int ageOn(const QDate &birth, const QDate &today);
// admissionDate when it holds a timestamp, else createdAt, else none.
std::optional<QDateTime> admissionMoment(const FirestoreDoc &doc);

// The positions in `entries` of the students that pass every filter, in the
// chosen order (ties keep the order of `entries`).
QList<qsizetype> filterAndSort(const QList<Entry> &entries, const Filters &filters, const QDate &today);
// filterAndSort's answer after the entries at the positions `changed` were
// replaced (the others kept their place), from its answer before: only the
// changed students are filtered and placed again.
QList<qsizetype> refilterChanged(const QList<Entry> &entries, QList<qsizetype> shown, const QList<qsizetype> &changed,
                                 const Filters &filters, const QDate &today);

struct Counters {
    int total = 0;
    int preSchool = 0;
    int primary = 0;
    int jhs = 0;
    int active = 0;

    friend bool operator==(const Counters &, const Counters &) = default;
};
Counters countersOf(const QList<Entry> &entries, const QList<qsizetype> &shown);
// countersOf's answer after the entries at the positions `changed` were
// replaced, from its answer before: `replaced` holds the entries they replaced,
// in the order of `changed`, and the filters are those the counters were made with.
Counters recount(Counters counters, const QList<Entry> &replaced, const QList<Entry> &entries,
                 const QList<qsizetype> &changed, const Filters &filters, const QDate &today);
// A level's share of the total as a whole percentage ("0%" for an empty total).
QString shareText(int count, int total);

// The distinct years of the students' admission moments, newest first.
QStringList yearChoices(const QList<Entry> &entries);

// Cell texts of the table.
QString idText(const Entry &entry);
QString nameText(const Entry &entry);
QString genderText(const Entry &entry);
QString classText(const Entry &entry);
QString admittedText(const Entry &entry);
QString initials(const QString &firstName, const QString &lastName);

}  // namespace lorvane::student_directory
