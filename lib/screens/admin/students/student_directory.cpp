/*
 * Turns student documents into entries that can be searched, filtered, sorted and counted, and
 * into the texts shown for them. makeEntry works out keys and dates once; filterAndSort gives the
 * positions of the entries that pass, and countersOf counts them. When a few records change,
 * refilterChanged and recount adjust the earlier results for those positions, with the same passes
 * and ShownOrder rules as a full pass. Results are positions in the entry list, so they hold only
 * while entries keep their places.
 */
#include "lib/screens/admin/students/student_directory.h"

#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "records/school_records.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace lorvane::student_directory {

namespace f = records::field;

// The keys are what an entry's category is compared with, and countShown spells them out again, so
// a new level needs a branch there too.
const QList<Level> &levels()
{
    static const QList<Level> table = {
        {QStringLiteral("pre_school"), QStringLiteral("Pre-School"),
         {QStringLiteral("Nursery"), QStringLiteral("KG 1"), QStringLiteral("KG 2")}},
        {QStringLiteral("primary"), QStringLiteral("Primary"),
         {QStringLiteral("Primary 1"), QStringLiteral("Primary 2"), QStringLiteral("Primary 3"),
          QStringLiteral("Primary 4"), QStringLiteral("Primary 5"), QStringLiteral("Primary 6")}},
        {QStringLiteral("jhs"), QStringLiteral("Junior High (JHS)"),
         {QStringLiteral("JHS 1"), QStringLiteral("JHS 2"), QStringLiteral("JHS 3")}},
    };
    return table;
}

// Classes come in table order: all twelve without a key, six for "primary", and an empty list for
// a key the table lacks.
QStringList classesFor(const std::optional<QString> &levelKey)
{
    QStringList classes;
    for (const Level &level : levels()) {
        if (!levelKey || *levelKey == level.key)
            classes += level.classes;
    }
    return classes;
}

// Gives no date for text that is empty, in another form, or names an impossible day: "5/3/2015" is
// 5 March 2015, while "31/02/2015" fits the pattern but fails isValid.
std::optional<QDate> parseBirthDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The import's day/month/year form; one-digit days and months as typed.
    static const QRegularExpression slashForm(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    if (const auto match = slashForm.match(trimmed); match.hasMatch()) {
        const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    // The profile form's year-month-day, alone or as the start of a date-time
    // (Qt alone would also take other separators).
    static const QRegularExpression isoStart(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}(?:$|[T ])"));
    if (!isoStart.match(trimmed).hasMatch())
        return std::nullopt;
    if (const QDate date = QDate::fromString(trimmed, Qt::ISODate); date.isValid())
        return date;
    // The day is kept as written, without a change to local time: "2015-03-05T23:30:00Z" stays 5
    // March.
    if (const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODate); moment.isValid())
        return moment.date();
    return std::nullopt;
}

// Completed years. Born 2015-09-10, a student is 2024 - 2015 - 1 = 8 on 2024-09-09 and 9 a day
// later. A birthday on 29 February counts from 1 March in a common year, and a birth date in a
// later year gives a negative age.
int ageOn(const QDate &birth, const QDate &today)
{
    int age = today.year() - birth.year();
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    return age;
}

// Falls back to the record's creation time, and is empty when neither field gives a time.
std::optional<QDateTime> admissionMoment(const FirestoreDoc &doc)
{
    if (auto admitted = doc.dateTime(f::admissionDate))
        return admitted;
    return doc.dateTime(f::createdAt);
}

// The keys are lower-cased here because passes compares them with a lower-cased search. An entry
// is a snapshot: when its document changes, it must be made again.
Entry makeEntry(const FirestoreDoc &doc)
{
    Entry e;
    e.doc = doc;
    e.firstName = doc.strOr(f::firstName);
    e.lastName = doc.strOr(f::lastName);
    e.nameKey = (e.firstName + QLatin1Char(' ') + e.lastName).toLower();
    // With both name orders kept, a search finds the student whichever name is typed first.
    e.surnameFirstKey = (e.lastName + QLatin1Char(' ') + e.firstName).toLower();
    e.admissionNumber = doc.strOr(f::admissionNumber);
    e.admissionKey = e.admissionNumber.toLower();
    e.category = doc.strOr(f::category);
    e.className = doc.strOr(f::className);
    e.gender = doc.strOr(f::gender);
    e.birthDate = parseBirthDate(doc.strOr(f::dateOfBirth));
    e.admitted = admissionMoment(doc);
    // Local time is slow to work out: once per record, not per filter pass.
    e.admittedYear = e.admitted ? e.admitted->toLocalTime().date().year() : 0;
    // Only a stored false makes a student inactive.
    e.active = doc.boolOr(f::active, true);
    return e;
}

namespace {

// An entry must pass every filter that is set; an unset one lets it through. `search` must already
// be trimmed and lower-cased, as the callers here do.
bool passes(const Entry &e, const Filters &filters, const QString &search, const QDate &today)
{
    if (!search.isEmpty() && !e.nameKey.contains(search) && !e.surnameFirstKey.contains(search)
        && !e.admissionKey.contains(search))
        return false;
    if (filters.category && e.category != *filters.category)
        return false;
    if (filters.className && e.className != *filters.className)
        return false;
    if (filters.gender && e.gender.compare(*filters.gender, Qt::CaseInsensitive) != 0)
        return false;
    // Both bounds are inclusive: 6 to 8 keeps ages 6, 7 and 8. A student without a readable birth
    // date passes whatever the bounds.
    if ((filters.minAge || filters.maxAge) && e.birthDate) {
        const int age = ageOn(*e.birthDate, today);
        if ((filters.minAge && age < *filters.minAge) || (filters.maxAge && age > *filters.maxAge))
            return false;
    }
    // The moment is tested first, so the year 0 of an entry without one cannot match. Years are
    // compared as text, the form yearChoices offers.
    if (filters.yearAdmitted) {
        if (!e.admitted || QString::number(e.admittedYear) != *filters.yearAdmitted)
            return false;
    }
    // A status that is neither of these two values filters nothing.
    if (filters.status == status::active && !e.active)
        return false;
    if (filters.status == status::inactive && e.active)
        return false;
    return true;
}

}  // namespace

namespace {

// The directory's order as one comparison: the chosen key in the chosen
// direction, ties in the order of `entries` (what a stable sort gives).
class ShownOrder {
public:
    ShownOrder(const QList<Entry> &entries, const Filters &filters) : entries_(entries), ascending_(filters.ascending)
    {
        if (filters.sortKey == sort::admissionNumber)
            key_ = Key::Admission;
        else if (filters.sortKey == sort::admissionDate)
            key_ = Key::Date;
    }

    // Compares positions, not entries. The final a < b ignores the direction, so ties keep list
    // order when descending too. As no two different positions are equal, std::sort needs no
    // stable variant and lower_bound finds exactly one place.
    bool operator()(qsizetype a, qsizetype b) const
    {
        const int order = compareKeys(entries_.at(a), entries_.at(b));
        if (order != 0)
            return ascending_ ? order < 0 : order > 0;
        return a < b;
    }

private:
    enum class Key { Name, Admission, Date };

    static qint64 moment(const Entry &e)
    {
        // Students without an admission moment sort as if admitted on 1 January 2000.
        static const qint64 fallback = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
        return e.admitted ? e.admitted->toMSecsSinceEpoch() : fallback;
    }

    int compareKeys(const Entry &a, const Entry &b) const
    {
        switch (key_) {
        case Key::Admission:
            // Admission numbers compare as text, character by character, so "10" comes before "9".
            return QString::compare(a.admissionNumber, b.admissionNumber);
        case Key::Date: {
            const qint64 x = moment(a);
            const qint64 y = moment(b);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case Key::Name:
            break;
        }
        return QString::compare(a.nameKey, b.nameKey);
    }

    // A reference, so the list must outlive the comparison and stay unchanged while it is in use.
    const QList<Entry> &entries_;
    bool ascending_;
    Key key_ = Key::Name;
};

}  // namespace

QList<qsizetype> filterAndSort(const QList<Entry> &entries, const Filters &filters, const QDate &today)
{
    const QString search = filters.search.trimmed().toLower();
    QList<qsizetype> shown;
    shown.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (passes(entries.at(i), filters, search, today))
            shown.append(i);
    }
    std::sort(shown.begin(), shown.end(), ShownOrder(entries, filters));
    return shown;
}

// Expects `entries` to hold the new values already, and `shown` to come from the same filters and
// day. `changed` must list each altered position once: a missing one can leave the list out of
// order, and a repeated one would be inserted twice.
QList<qsizetype> refilterChanged(const QList<Entry> &entries, QList<qsizetype> shown, const QList<qsizetype> &changed,
                                 const Filters &filters, const QDate &today)
{
    if (changed.isEmpty())
        return shown;
    const QSet<qsizetype> gone(changed.cbegin(), changed.cend());
    // All changed positions go before any is put back, since the binary search below needs the
    // remaining ones sorted under their current values.
    shown.removeIf([&gone](qsizetype i) { return gone.contains(i); });
    const QString search = filters.search.trimmed().toLower();
    const ShownOrder order(entries, filters);
    for (const qsizetype i : changed) {
        if (passes(entries.at(i), filters, search, today))
            shown.insert(std::lower_bound(shown.begin(), shown.end(), i, order) - shown.begin(), i);
    }
    return shown;
}

namespace {

// Adds one shown student to the counters (`sign` 1) or takes it away (-1).
void countShown(Counters &c, const Entry &e, int sign)
{
    c.total += sign;
    // A category outside these three counts in the total alone, so the three need not add up to
    // it.
    if (e.category == QLatin1String("pre_school"))
        c.preSchool += sign;
    else if (e.category == QLatin1String("primary"))
        c.primary += sign;
    else if (e.category == QLatin1String("jhs"))
        c.jhs += sign;
    if (e.active)
        c.active += sign;
}

}  // namespace

Counters countersOf(const QList<Entry> &entries, const QList<qsizetype> &shown)
{
    Counters c;
    for (const qsizetype i : shown)
        countShown(c, entries.at(i), 1);
    return c;
}

// `replaced` holds the former entries, its item k belonging to position changed[k]. Each former
// entry that passed is taken away and each new one that passes is added: a shown student moving
// from primary to jhs leaves total as it was, with primary down one and jhs up one. Filters and
// day must be those the counters were made with.
Counters recount(Counters counters, const QList<Entry> &replaced, const QList<Entry> &entries,
                 const QList<qsizetype> &changed, const Filters &filters, const QDate &today)
{
    const QString search = filters.search.trimmed().toLower();
    for (qsizetype k = 0; k < changed.size() && k < replaced.size(); ++k) {
        if (passes(replaced.at(k), filters, search, today))
            countShown(counters, replaced.at(k), -1);
        if (passes(entries.at(changed.at(k)), filters, search, today))
            countShown(counters, entries.at(changed.at(k)), 1);
    }
    return counters;
}

QString shareText(int count, int total)
{
    if (total <= 0)
        return QStringLiteral("0%");
    // The 100.0 makes this a floating-point division; 1 of 4 gives "25%".
    return formats::integerText(formats::roundToInteger(count * 100.0 / total)) + QLatin1Char('%');
}

// The set drops repeated years but has no order, hence the sort, newest first. Entries without an
// admission moment are skipped, which keeps their 0 out of the choices.
QStringList yearChoices(const QList<Entry> &entries)
{
    QSet<int> years;
    for (const Entry &e : entries) {
        if (e.admitted)
            years.insert(e.admittedYear);
    }
    QList<int> sorted(years.begin(), years.end());
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    QStringList texts;
    for (const int year : sorted)
        texts.append(QString::number(year));
    return texts;
}

QString idText(const Entry &entry)
{
    if (!entry.admissionNumber.isEmpty())
        return entry.admissionNumber;
    // Without an admission number, the first six characters of the document's id stand in; these
    // need not be unique.
    return QStringLiteral("ID:") + entry.doc.id().left(6);
}

QString nameText(const Entry &entry)
{
    // The other names are read from the document, as the entry does not keep them; the search does
    // not cover them either.
    return fmtName(entry.firstName, entry.lastName, entry.doc.strOr(f::otherNames));
}

QString genderText(const Entry &entry)
{
    if (entry.gender.isEmpty())
        return QString();
    return entry.gender.left(1).toUpper() + entry.gender.mid(1);
}

QString classText(const Entry &entry)
{
    // Asks the document rather than entry.className, because the optional tells a missing class,
    // shown as a dash, from a stored one.
    return entry.doc.str(f::className).value_or(QStringLiteral("\u2014"));
}

QString admittedText(const Entry &entry)
{
    if (!entry.admitted)
        return QStringLiteral("\u2014");
    // Uses the local day, as admittedYear does, so the year shown agrees with the year filter.
    return entry.admitted->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString initials(const QString &firstName, const QString &lastName)
{
    if (firstName.isEmpty() && lastName.isEmpty())
        return QStringLiteral("??");
    // If stripping the title leaves nothing, the first name is used as it stands. With one name
    // empty, the result is a single letter.
    QString first = stripTitle(firstName);
    if (first.isEmpty())
        first = firstName;
    return (first.left(1) + lastName.left(1)).toUpper();
}

}  // namespace lorvane::student_directory
