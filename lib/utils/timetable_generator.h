#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace lorvane::timetable {

// One slot of the school day. Fixed slots (assembly, the breaks) never take a period.
struct DaySlot {
    bool isFixed = false;
    QString name;
    QString time;  // empty for every slot; shown only where non-empty
};

// The eleven slots of every school day, indexed 0 to 10; the index is a slot's
// identity everywhere ("Period 5" is index 6).
const QList<DaySlot> &dayPlan();
// The eight teaching slot indexes in plan order, and the four morning ones.
const QList<int> &teachingSlots();
const QList<int> &morningSlots();
// "Monday" … "Friday" (the stored keys) and "MON" … "FRI" (every grid's labels).
const QStringList &days();
const QStringList &shortDays();

// "JHS" for names holding "jhs", "basic 7-9" or "b7-9" in any case;
// "Pre-school" for creche, nursery and kindergarten classes; "Primary" for
// every other name.
QString detectClassTier(const QString &className);

// A class (the builder's "stream"): everything is keyed by id; the name only
// appears in warnings.
struct Stream {
    QString id;
    QString name;
    QString tier;
    friend bool operator==(const Stream &, const Stream &) = default;
};

// Whether one subject is switched on for one class, and by which teacher.
struct MappingEntry {
    bool active = false;
    QString teacherId;
    friend bool operator==(const MappingEntry &, const MappingEntry &) = default;
};
// class id → subject document id → entry.
using SubjectMapping = QMap<QString, QMap<QString, MappingEntry>>;

// Whether a subject of `subjectTier` may be taught in a class of `classTier`:
// "Both", empty or missing fit every class; a "Pre-school" class takes the
// "Primary" subjects.
bool subjectFitsTier(const std::optional<QString> &subjectTier, const QString &classTier);

// One placed period, stored with the keys "subjectId", "subject", "isHighCog",
// "requiresIct", "teacherId" and "teacherName".
struct PeriodCell {
    QString subjectId;
    QString subject;
    bool isHighCog = false;
    bool requiresIct = false;
    QString teacherId;
    QString teacherName;

    cloud::ValueMap toMap() const;
    friend bool operator==(const PeriodCell &, const PeriodCell &) = default;
};

struct GeneratedTimetable {
    // day → slot index (all eleven for every day) → class id → cell.
    QMap<QString, QMap<int, QMap<QString, PeriodCell>>> schedule;
    // At most one per class, in class order.
    QStringList warnings;

    // The schedule as it is stored: slot indexes become decimal text ("0" to "10").
    cloud::ValueMap storedSchedule() const;
};

// Draws a whole number from 0 to `inclusiveMax`, uniformly. Tests inject a
// seeded one; the builder uses a fresh unseeded one per run, so pressing
// "Generate" again gives another arrangement.
using RandomSource = std::function<int(int inclusiveMax)>;
RandomSource unseededRandom();
RandomSource seededRandom(quint32 seed);

// Places every weekly period of every class, in the classes' order, first fit
// in a random order: high-cognitive periods try the morning first; no class
// has two periods at once, no teacher two classes at once and, with
// `oneIctClassAtATime`, no two classes use the lab at once. Periods that find
// no slot are counted in one warning per class. Pure: reads only its arguments.
GeneratedTimetable generateTimetable(const QList<Stream> &classes, const QList<FirestoreDoc> &teachers,
                                     const SubjectMapping &mapping, const QList<FirestoreDoc> &subjects,
                                     bool oneIctClassAtATime, RandomSource random = {});

}  // namespace lorvane::timetable
