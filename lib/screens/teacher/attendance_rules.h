#pragma once

// The rules of the teacher's attendance screens that need no widget: which
// days a register window shows, how stored and tapped marks combine, the totals,
// the rows a save writes and who is texted after it.

#include "lib/models/firestore_doc.h"
#include "platform/cloud/value.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace lorvane::teacher {

inline const QString kStatusPresent = QStringLiteral("present");
inline const QString kStatusAbsent = QStringLiteral("absent");
inline const QString kStatusLate = QStringLiteral("late");

inline const QString kMarkPresent = QStringLiteral("/");
inline const QString kMarkAbsent = QStringLiteral("O");

// "yyyy-MM-dd", the form every stored day takes.
QString dayText(const QDate &date);
QDate dayFromText(const QString &day);

// Student id to mark ("/", "O", or empty for a cleared tap).
using DayMarks = QHash<QString, QString>;
// Day to that day's marks; ordered by day.
using ClassMarks = QMap<QString, DayMarks>;

// The Monday three weeks before this week's Monday.
QString registerInitialWindowStart(const QDate &today);
// Four weeks of Monday to Friday: week w, day d at index 5*w + d.
QStringList registerWindowDays(const QString &windowStart);
// The fourth Friday.
QString registerWindowEnd(const QString &windowStart);

// The stored days: "O" for an absent entry, "/" for any other.
ClassMarks storedMarks(const QList<FirestoreDoc> &days);
// Tapped marks over stored ones; an empty tapped mark hides the stored one.
ClassMarks mergedMarks(ClassMarks stored, const ClassMarks &pending);
// "—" -> "/" -> "O" -> "—".
QString nextMark(const QString &current);

// Days of `weekDays` up to today on which the student is present.
int weekTotal(const ClassMarks &marks, const QStringList &weekDays, const QString &studentId, const QString &today);
struct CumulativeTotal {
    int present = 0;
    int days = 0;
};
// Over every day in `marks` up to today, whether or not the student has a mark.
CumulativeTotal cumulativeTotal(const ClassMarks &marks, const QString &studentId, const QString &today);

// The running totals of every student at once: the days up to today and, by
// student id, those of them on which the student is present.
struct MarkTally {
    QHash<QString, int> present;
    int days = 0;
};
MarkTally tallyMarks(const ClassMarks &marks, const QString &today);
// The tally of `stored` (as tallyMarks gives it) with `pending` laid over it
// as mergedMarks lays it: only the pending days are looked at.
MarkTally mergedTally(MarkTally tally, const ClassMarks &stored, const ClassMarks &pending, const QString &today);

// The rows a register save writes for one day: the listed students with a
// non-empty tapped mark or a stored entry, present unless marked absent, notes
// emptied.
cloud::ValueList registerDayRecords(const QList<FirestoreDoc> &students, const std::optional<FirestoreDoc> &stored,
                                    const DayMarks &pending);

// "Ama Owusu": first and last name, trimmed.
QString recordName(const FirestoreDoc &student);
// The parent's number for an absence message: guardianPhone when it is text,
// else parentPhone when it is text, else none.
std::optional<QString> absencePhone(const FirestoreDoc &student);

struct AbsenceMessage {
    QString studentName;
    std::optional<QString> phone;
};
// The written rows that are absent now and were not absent in the day as stored
// before the save, so a second save of the same day texts nobody twice.
QList<AbsenceMessage> newAbsences(const cloud::ValueList &written, const std::optional<FirestoreDoc> &before,
                                  const QList<FirestoreDoc> &students);

}  // namespace lorvane::teacher
