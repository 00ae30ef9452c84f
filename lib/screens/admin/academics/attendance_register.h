#pragma once

// The paper-style class register behind the attendance overview: marks per
// student and day from the attendance documents, the school weeks (Monday to
// Friday) from the earliest recorded day to this week, and pages of four weeks
// counted from the oldest week.

#include "lib/models/firestore_doc.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

namespace lorvane::attendance_register {

// "/" present (or late, or any status but absent), "O" absent.
inline const QString kPresentMark = QStringLiteral("/");
inline const QString kAbsentMark = QStringLiteral("O");

// Day text ("yyyy-MM-dd", empty for a document without a date) -> student id -> mark.
using Marks = QMap<QString, QMap<QString, QString>>;
Marks marksOf(const QList<FirestoreDoc> &days);

// One school week: its five days, Monday to Friday.
using Week = QList<QDate>;
// Every week from the week of the earliest recorded day (this week when none
// parses) up to and including this week.
QList<Week> weeksOf(const Marks &marks, const QDate &today);

struct Page {
    QList<Week> weeks;
    QDate first;  // the Monday of the page's first week (today for an empty page)
    QDate last;   // the Friday of its last week (today for an empty page)
    bool hasOlder = false;
    bool hasNewer = false;
    int offset = 0;  // the offset the page was taken at, held to the pages there are
};
// Offset 0 is the newest page; it holds one to four weeks, older pages four.
Page pageOf(const QList<Week> &weeks, int offset, const QDate &today);

// "2 Jun – 27 Jun 2025".
QString rangeText(const Page &page);

struct Totals {
    int present = 0;  // "/" marks
    int absent = 0;   // "O" marks
};
// The marks of `students` on the page's days up to today.
Totals pageTotals(const Page &page, const Marks &marks, const QStringList &studentIds, const QDate &today);
// A student's "/" marks on a week's days up to today.
int weekTotal(const Week &week, const Marks &marks, const QString &studentId, const QDate &today);
// Over every recorded day up to today and up to `until`: the days (j) and the
// days the student was marked present (k).
struct Cumulative {
    int presentDays = 0;
    int days = 0;
};
Cumulative cumulative(const Marks &marks, const QString &studentId, const QDate &today, const QDate &until);

// Whole-number percentage, halves away from zero.
int percent(int part, int whole);

}  // namespace lorvane::attendance_register
