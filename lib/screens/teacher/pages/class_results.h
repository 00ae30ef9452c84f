#pragma once

// The figures of a class's term that the teacher's pages show and print: the
// school calendar, subject totals, averages and positions, report-card rows and
// weights, attendance counts, leave checks and the timetable's subject colours.
// Plain functions of the records, so every rule can be checked on its own.

#include "lib/models/firestore_doc.h"
#include "lib/utils/grading.h"
#include "platform/cloud/value.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "lib/screens/teacher/score_rules.h"

namespace lorvane::teacher {

// ---- Calendar ----------------------------------------------------------------
// academicYearOn (score_rules.h) names the academic year of a day.
// "First Term" (September to December), "Second Term" (January to April),
// "Third Term" (May to August).
QString termLabelOn(const QDate &day);
// "1" -> "First Term"; any other text as given.
QString termName(const QString &term);
// The four academic years around the one given, from two before to one after;
// a year that does not start with a number centres on `fallbackYear`.
QStringList academicYearOptions(const QString &academicYear, int fallbackYear);
// The calendar days a term of an academic year covers, both included: the
// first term from 1 September, the second from 1 January, the third from 1 May
// to 31 August. None for a year or term that is not understood.
std::optional<std::pair<QDate, QDate>> termDays(const QString &academicYear, const QString &term);

// ---- Published results --------------------------------------------------------
// A stored number, or text that reads as one; none otherwise.
std::optional<double> numberIn(const cloud::Value &value);

// The submissions that count, newest first in, newest first out: a subject
// submitted again counts only with its newest submission.
QList<FirestoreDoc> newestPerSubject(const QList<FirestoreDoc> &newestFirst);

struct SubjectScore {
    QString subject;
    double sbaRaw = 0;
    double examRaw = 0;
    double total = 0;
    QString grade;
};

// Each student's subject results of the class's term in `academicYear`,
// worked out again from the raw scores with the class level's weights.
// Submissions without the year do not count.
QHash<QString, QList<SubjectScore>> subjectScoresByStudent(const QList<FirestoreDoc> &submissions,
                                                           const QString &academicYear, GradeCluster cluster);
std::optional<double> averageOf(const QList<SubjectScore> &scores);

struct RankedStudent {
    FirestoreDoc student;
    std::optional<double> average;
    int position = 0;  // from 1
};
// Highest average first; students without one after all others, every student
// keeps a position. Equal averages keep the given order.
QList<RankedStudent> rankByAverage(const QList<FirestoreDoc> &students,
                                   const std::function<std::optional<double>(const QString &studentId)> &average);

struct ReportCardRows {
    // Student id -> the stored rows of the submissions that count, each with
    // its submission's subject added.
    QHash<QString, QList<cloud::ValueMap>> byStudent;
    int sbaWeight = 50;
    int examWeight = 50;
};
// For the report card: a submission without an academic year counts for any
// year; the stored weights of the submissions that count win over the level's.
ReportCardRows reportCardRows(const QList<FirestoreDoc> &submissions, const QString &academicYear,
                              GradeCluster cluster);
// The mean of the rows' scores that read as numbers; none without any.
std::optional<double> reportAverage(const QList<cloud::ValueMap> &rows);

struct AttendanceCounts {
    int present = 0;
    int absent = 0;
    int late = 0;
    int total = 0;
    cloud::ValueMap toMap() const;
    friend bool operator==(const AttendanceCounts &, const AttendanceCounts &) = default;
};
// Per student over the class's day registers given: every mark counts in the
// total, "present", "absent" and "late" in their own count.
QHash<QString, AttendanceCounts> attendanceCounts(const QList<FirestoreDoc> &days);

// ---- Leave ----------------------------------------------------------------------
struct LeaveType {
    QString value;
    QString label;
};
const QList<LeaveType> &leaveTypes();
// The label of a stored type, or the stored value when it is not known.
QString leaveLabel(const QString &type);
// The form's message for the dates, none when they may be sent.
std::optional<QString> leaveDatesError(const QDate &start, const QDate &end);

// ---- Timetable -------------------------------------------------------------------
// 0..5: the subject's place in the timetable palette.
int subjectColorIndex(const QString &subject);
QColor subjectColor(const QString &subject);

}  // namespace lorvane::teacher
