/*
 * Reads the parents out of a student's record, which holds up to three of them as maps under fixed
 * keys. One field names the primary parent; it decides the order of the lists and which key counts
 * as primary. The e-mail checks go through the ordered list, while the phone lookup takes a key
 * directly.
 */
#include "school_server/student_parents.h"

#include "records/school_records.h"

#include <algorithm>

namespace lorvane::server {

namespace f = records::field;
namespace v = records::value;

using cloud::Value;
using cloud::ValueMap;

namespace {

QString parentText(const ValueMap &map, const QString &field)
{
    const Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

}  // namespace

// The primary parent comes first and the others keep their order: a guardian gives parent3,
// parent1, parent2. An unset or unknown primary leaves 1, 2, 3. Keys without a map are skipped, so
// a position in the list doesn't tell which key it came from.
QList<ValueMap> parentMaps(const ValueMap &student)
{
    const QString primary = parentText(student, f::primaryParent);
    QStringList order = {f::parent1, f::parent2, f::parent3};
    if (primary == v::primaryParentMother)
        order = {f::parent2, f::parent1, f::parent3};
    else if (primary == v::primaryParentGuardian)
        order = {f::parent3, f::parent1, f::parent2};
    QList<ValueMap> maps;
    for (const QString &key : order) {
        const Value parent = student.value(key);
        if (parent.isMap())
            maps.append(parent.toMap());
    }
    return maps;
}

// Keeps the primary-first order, and an address shared by two parents appears twice.
QStringList parentEmails(const ValueMap &student)
{
    QStringList emails;
    for (const ValueMap &parent : parentMaps(student)) {
        const QString email = parentText(parent, f::email).trimmed();
        if (!email.isEmpty())
            emails.append(email);
    }
    return emails;
}

bool mayJoinAccount(const ValueMap &student, const QString &email, const QString &accountName)
{
    for (const ValueMap &parent : parentMaps(student)) {
        // Goes on to the next parent on a mismatch, as two may share an address: if the first
        // one's name differs from the account's, the second can still match.
        if (parentText(parent, f::email).trimmed().compare(email.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        const QString name = parentText(parent, f::name);
        // A missing name matches nothing: an account made without a name (or a
        // parent typed without one) would otherwise take every child of the address.
        if (parent.value(f::sharedEmailConfirmed) == Value(true)
            || (!name.trimmed().isEmpty() && !accountName.trimmed().isEmpty()
                && records::sameTypedName(name, accountName)))
            return true;
    }
    return false;
}

// Only the stored addresses are trimmed, so `email` must come without surrounding blanks; case
// doesn't matter.
bool namesParent(const ValueMap &student, const QString &email)
{
    const QStringList emails = parentEmails(student);
    return std::any_of(emails.cbegin(), emails.cend(),
                       [&](const QString &e) { return e.compare(email, Qt::CaseInsensitive) == 0; });
}

// Doesn't look whether that key holds a parent; `phoneOf` gives an empty string for one that
// doesn't.
QString primaryParentKey(const ValueMap &student)
{
    const QString primary = parentText(student, f::primaryParent);
    if (primary == v::primaryParentMother)
        return f::parent2;
    if (primary == v::primaryParentGuardian)
        return f::parent3;
    return f::parent1;
}

QString phoneOf(const ValueMap &student, const QString &parentKey)
{
    const Value parent = student.value(parentKey);
    return parent.isMap() ? parentText(parent.toMap(), f::phone).trimmed() : QString();
}

}  // namespace lorvane::server
