/*
 * Turns the lists of schools and users into one flat list of typed rows, a card of at least three
 * rows for each school that passes the filter. Users are grouped by school and role first, because
 * both the search and the cards read those groups; schools are then filtered and sorted, and rows
 * are built from the result. The first school list and each filter change reset the model, while
 * later data and toggles are applied as a difference so that a view can keep its place. Until
 * schools have arrived, users, filter and open cards are only remembered. Student counts live
 * outside the rows and are announced separately.
 */
#include "lib/screens/operator/operator_users_model.h"

#include "lib/screens/operator/operator_console_kit.h"
#include "lib/screens/operator/operator_texts.h"
#include "records/school_records.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace lorvane {

namespace f = records::field;

namespace {

using UsersKind = OperatorUsersModel::Kind;
using UsersAction = OperatorUsersModel::Action;

// One role section of a card: the role as stored on the user, and the heading shown for it. The
// table order is the order on the page, in the summary and in the open card alike.
struct UsersSection {
    const char *role;
    const char *title;
};
constexpr UsersSection kUsersSections[] = {{"teacher", "Teachers"}, {"accountant", "Accountants"}, {"parent", "Parents"}};

// Identifies a row across rebuilds, which is what applyRows matches on. The kind is part of it
// because the heading and the "+n more" row of one section share both school and role. The
// separator keeps the parts apart: "ab" with "c" and "a" with "bc" would otherwise give the same
// key.
QString usersRowKey(UsersKind kind, const QString &schoolId, const QString &key = QString())
{
    return QString::number(int(kind)) + QLatin1Char('\x1f') + schoolId + QLatin1Char('\x1f') + key;
}

// Initials of a person: "?" for none or empty; a name of blanks gives nothing.
QString usersInitialsOf(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return QStringLiteral("?");
    // One letter is taken from each word and the result is cut to two, so "jo ann lee" gives "JAL"
    // and then "JA".
    QString out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &part : name->trimmed().split(blanks, Qt::SkipEmptyParts))
        out += part.left(1);
    return out.left(2).toUpper();
}

// A school that stores no locked uid locks nobody; without the empty check, a user with an empty
// id would match it.
bool usersLockedAdmin(const FirestoreDoc &school, const FirestoreDoc &user)
{
    const QString locked = school.strOr(f::lockedAdminUid);
    return !locked.isEmpty() && locked == user.id();
}

// Only a stored boolean false counts as inactive. A missing field or a value of another type
// leaves the user active.
bool usersStoredInactive(const FirestoreDoc &user)
{
    const auto value = user.data().value(f::active);
    return value.isBool() && !value.toBool();
}

// The comparison is exact, so a missing status or any other value is shown as ACTIVE.
bool usersSuspended(const FirestoreDoc &school)
{
    return school.strOr(f::status) == QLatin1String("suspended");
}

// Stands in for a missing creation time when sorting by date. Such schools are treated as added at
// the start of 2000, local time, and therefore come before later ones in ascending order.
const QDateTime &usersDefaultCreated()
{
    static const QDateTime moment(QDate(2000, 1, 1), QTime(0, 0));
    return moment;
}

}  // namespace

// Decides whether a kept row must be reported as changed, so whatever a row displays from its
// Entry has to be compared here. The first and last flags count too: closing a card makes its
// summary the last row although its text is the same. Comparing has_value() first is what allows
// other.user to be dereferenced afterwards.
bool OperatorUsersModel::Entry::sameAs(const Entry &other) const
{
    return kind == other.kind && key == other.key && number == other.number && summary == other.summary &&
           expanded == other.expanded && first == other.first && last == other.last && section == other.section &&
           school.data() == other.school.data() && user.has_value() == other.user.has_value() &&
           (!user || (user->id() == other.user->id() && user->data() == other.user->data()));
}

OperatorUsersModel::OperatorUsersModel(QObject *parent) : QAbstractListModel(parent) {}

// The first list resets the model, since there are no rows to compare with; later ones go through
// applyRows. loaded_ also becomes true for an empty list, which is a valid answer with no rows.
void OperatorUsersModel::setSchools(const QList<FirestoreDoc> &schools)
{
    const bool wasLoaded = loaded_;
    schools_ = schools;
    loaded_ = true;
    refilter();
    if (wasLoaded)
        applyRows(buildRows());
    else
        resetRows();
}

void OperatorUsersModel::setUsers(const QList<FirestoreDoc> &users)
{
    users_ = users;
    // Done even before the schools are there, so that the first setSchools() already finds the
    // groups.
    regroup();
    if (!loaded_)
        return;
    // Needed although the schools are the same: the search also looks at the admin's email, so new
    // users can bring a school in or take it out.
    refilter();
    applyRows(buildRows());
}

// The query has to arrive in lower case, because refilter() lowers only the stored texts before
// looking for it. The status is "all" or one of the values op::statusOf() yields.
void OperatorUsersModel::setFilter(const QString &query, const QString &status, bool byName, bool ascending)
{
    query_ = query;
    status_ = status;
    byName_ = byName;
    ascending_ = ascending;
    if (!loaded_)
        return;
    refilter();
    resetRows();
}

void OperatorUsersModel::toggle(const QString &schoolId)
{
    if (expanded_.contains(schoolId))
        expanded_.remove(schoolId);
    else
        expanded_.insert(schoolId);
    // No refilter() is needed, as opening a card changes neither which schools are shown nor their
    // order.
    if (loaded_)
        applyRows(buildRows());
}

// An empty count is shown as "…". Counts are not part of Entry, so applyRows cannot notice a
// change in them and the signal has to be sent here. If the school is filtered out or not loaded,
// there is no admin row to update, but the count is kept for when one appears.
void OperatorUsersModel::setStudentCount(const QString &schoolId, std::optional<qint64> count)
{
    counts_.insert(schoolId, count);
    const QModelIndex admin = indexOf(Kind::Admin, schoolId);
    if (admin.isValid())
        emit dataChanged(admin, admin, {StudentsRole, Qt::AccessibleTextRole});
}

// With several admins the first in the order of the user list is taken; the card shows just that
// one and the search matches just that email.
std::optional<FirestoreDoc> OperatorUsersModel::firstAdmin(const QString &schoolId) const
{
    const auto admins = grouped_.value(schoolId).value(QStringLiteral("admin"));
    if (admins.isEmpty())
        return std::nullopt;
    return admins.first();
}

void OperatorUsersModel::regroup()
{
    grouped_.clear();
    for (const FirestoreDoc &user : users_) {
        const QString schoolId = user.strOr(f::schoolId);
        // A user without a school belongs to no card.
        if (schoolId.isEmpty())
            continue;
        grouped_[schoolId][user.strOr(f::role)].append(user);
    }
}

void OperatorUsersModel::refilter()
{
    shown_.clear();
    for (const FirestoreDoc &school : schools_) {
        const QString stored = op::statusOf(school.str(f::status));
        if (status_ != QLatin1String("all") && stored != status_)
            continue;
        if (!query_.isEmpty()) {
            const auto admin = firstAdmin(school.id());
            const QString adminEmail = admin ? admin->strOr(f::email) : QString();
            // Blanks in the query count, and either text is enough for a match. A school without
            // an admin can match by name only, because its email is empty here.
            if (!school.strOr(f::name).toLower().contains(query_) && !adminEmail.toLower().contains(query_))
                continue;
        }
        shown_.append(school);
    }
    const bool byName = byName_;
    const bool ascending = ascending_;
    // The comparison is strict in both directions, as the sort requires. Equal schools therefore
    // keep the order of schools_ whether ascending or descending; turning the direction round does
    // not reverse ties.
    std::stable_sort(shown_.begin(), shown_.end(), [byName, ascending](const FirestoreDoc &a, const FirestoreDoc &b) {
        int order = 0;
        if (byName) {
            order = a.strOr(f::name).toLower().compare(b.strOr(f::name).toLower());
        } else {
            const QDateTime x = a.dateTime(f::createdAt).value_or(usersDefaultCreated());
            const QDateTime y = b.dateTime(f::createdAt).value_or(usersDefaultCreated());
            order = x < y ? -1 : (y < x ? 1 : 0);
        }
        return ascending ? order < 0 : order > 0;
    });
}

QList<OperatorUsersModel::Entry> OperatorUsersModel::buildRows() const
{
    QList<Entry> rows;
    // A closed card is exactly three rows: head, admin and summary. Open cards grow beyond this.
    rows.reserve(shown_.size() * 3);
    for (const FirestoreDoc &school : shown_)
        appendCard(rows, school);
    return rows;
}

void OperatorUsersModel::appendCard(QList<Entry> &rows, const FirestoreDoc &school) const
{
    const QString id = school.id();
    const auto roles = grouped_.value(id);
    const bool open = expanded_.contains(id);
    // Remembered because rows already holds the cards before this one; the first flag below must
    // go to this card's head and not to row 0 of the list.
    const qsizetype start = rows.size();

    Entry head{Kind::SchoolHead, usersRowKey(Kind::SchoolHead, id), school};
    rows.append(head);
    // The admin row is there even when the school has no admin; its user is then empty and
    // display() supplies the placeholder text.
    Entry admin{Kind::Admin, usersRowKey(Kind::Admin, id), school, firstAdmin(id)};
    rows.append(admin);
    Entry summary{Kind::Summary, usersRowKey(Kind::Summary, id), school};
    for (const UsersSection &s : kUsersSections)
        summary.summary.append(QStringLiteral("%1 (%2)").arg(QLatin1String(s.title)).arg(roles.value(QLatin1String(s.role)).size()));
    summary.expanded = open;
    rows.append(summary);
    if (open) {
        for (const UsersSection &s : kUsersSections) {
            const QString role = QLatin1String(s.role);
            const auto users = roles.value(role);
            Entry title{Kind::SectionHead, usersRowKey(Kind::SectionHead, id, role), school, std::nullopt, role};
            // The heading carries the full number of users, not the number of rows that follow.
            title.number = int(users.size());
            rows.append(title);
            if (users.isEmpty()) {
                rows.append(Entry{Kind::None, usersRowKey(Kind::None, id, role), school, std::nullopt, role});
                continue;
            }
            for (int i = 0; i < users.size() && i < kRowsPerSection; ++i)
                rows.append(Entry{Kind::User, usersRowKey(Kind::User, id, users.at(i).id()), school, users.at(i), role});
            if (users.size() > kRowsPerSection) {
                Entry more{Kind::More, usersRowKey(Kind::More, id, role), school, std::nullopt, role};
                // Holds what was left out: with a limit of 5, a section of 8 users gives five User
                // rows and a More row with number 3. At exactly 5 there is no More row.
                more.number = int(users.size()) - kRowsPerSection;
                rows.append(more);
            }
        }
    }
    rows[start].first = true;
    // On a closed card this is the summary. On an open one it is the end of the last section,
    // whether a user, a None or a More row.
    rows.last().last = true;
}

void OperatorUsersModel::resetRows()
{
    beginResetModel();
    rows_ = buildRows();
    // The lookup is refilled before endResetModel(), so that a slot reacting to the reset can
    // already call indexOf().
    rowOfKey_.clear();
    for (int i = 0; i < rows_.size(); ++i)
        rowOfKey_.insert(rows_.at(i).key, i);
    endResetModel();
}

// Brings the rows to `next` in three steps that a view can follow without
// starting over: rows that went are removed, the kept rows take their new order,
// and the new rows are inserted where they belong. Rows whose content changed
// are then reported one run at a time.
void OperatorUsersModel::applyRows(QList<Entry> next)
{
    // Maps each key to its row in the target. As an example, take rows A B C D and the target C A
    // E: D and B are removed, leaving A C, the sort turns that into C A, and E is inserted at row
    // 2.
    QHash<QString, int> nextRow;
    nextRow.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        nextRow.insert(next.at(i).key, i);

    // Goes from the end so that a removal does not shift the rows still to be examined.
    // Neighbouring rows that went are joined into one range, giving the view one removal per run.
    for (int end = int(rows_.size()) - 1; end >= 0;) {
        if (nextRow.contains(rows_.at(end).key)) {
            --end;
            continue;
        }
        int begin = end;
        while (begin > 0 && !nextRow.contains(rows_.at(begin - 1).key))
            --begin;
        beginRemoveRows({}, begin, end);
        rows_.remove(begin, end - begin + 1);
        endRemoveRows();
        end = begin - 1;
    }

    const auto remember = [this] {
        rowOfKey_.clear();
        for (int i = 0; i < rows_.size(); ++i)
            rowOfKey_.insert(rows_.at(i).key, i);
    };
    // After the removals every remaining key is in nextRow, so value() never falls back to its
    // default here. If the order already fits, no layout change is sent at all.
    const bool inOrder = std::is_sorted(rows_.cbegin(), rows_.cend(), [&nextRow](const Entry &a, const Entry &b) {
        return nextRow.value(a.key) < nextRow.value(b.key);
    });
    if (!inOrder) {
        emit layoutAboutToBeChanged();
        // Selections and the current row are persistent indexes. Their keys are noted before
        // sorting, because the row numbers mean something else afterwards.
        const QModelIndexList before = persistentIndexList();
        QStringList keys;
        for (const QModelIndex &index : before)
            keys.append(rows_.at(index.row()).key);
        std::stable_sort(rows_.begin(), rows_.end(), [&nextRow](const Entry &a, const Entry &b) {
            return nextRow.value(a.key) < nextRow.value(b.key);
        });
        // The lookup must describe the sorted rows before the keys are turned back into indexes
        // below.
        remember();
        QModelIndexList after;
        for (const QString &key : keys)
            after.append(index(rowOfKey_.value(key)));
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

    QSet<QString> kept;
    kept.reserve(rows_.size());
    for (const Entry &e : rows_)
        kept.insert(e.key);
    // Rows are noted at their final position. Later insertions all happen further down, so the
    // numbers stay valid until they are reported.
    QList<int> changed;
    for (int i = 0; i < next.size(); ++i) {
        if (kept.contains(next.at(i).key)) {
            // After the removals and the reordering a kept row is already in its place.
            if (!rows_.at(i).sameAs(next.at(i))) {
                rows_[i] = next.at(i);
                changed.append(i);
            }
            continue;
        }
        int end = i;
        while (end + 1 < next.size() && !kept.contains(next.at(end + 1).key))
            ++end;
        beginInsertRows({}, i, end);
        // Opens the gap with copies of the first new row, which the loop then overwrites one by
        // one. Inserting at i is right because everything above i already equals next.
        rows_.insert(i, end - i + 1, next.at(i));
        for (int k = i; k <= end; ++k)
            rows_[k] = next.at(k);
        endInsertRows();
        i = end;
    }
    // Comes before the change signals, so that their receivers find rows under the new numbers.
    remember();
    // Joins neighbouring rows: changes in 2, 3, 4 and 7 are sent as 2 to 4 and 7 to 7.
    for (int k = 0; k < changed.size();) {
        int last = k;
        while (last + 1 < changed.size() && changed.at(last + 1) == changed.at(last) + 1)
            ++last;
        emit dataChanged(index(changed.at(k)), index(changed.at(last)));
        k = last + 1;
    }
}

// Gives an invalid index for a row that is not in the list, such as a user in a closed card. For
// User rows the key is the user id, for section rows the role, and for the others it is empty.
QModelIndex OperatorUsersModel::indexOf(Kind kind, const QString &schoolId, const QString &key) const
{
    const int row = rowOfKey_.value(usersRowKey(kind, schoolId, key), -1);
    return row < 0 ? QModelIndex() : index(row);
}

// Like the other accessors by row, this expects a row from 0 to rowCount() - 1 and does not check
// it.
OperatorUsersModel::Kind OperatorUsersModel::kindAt(int row) const
{
    return rows_.at(row).kind;
}

FirestoreDoc OperatorUsersModel::schoolAt(int row) const
{
    return rows_.at(row).school;
}

std::optional<FirestoreDoc> OperatorUsersModel::userAt(int row) const
{
    return rows_.at(row).user;
}

// What activating the row itself does, apart from its buttons. An admin row without an admin has
// nothing to open.
std::optional<OperatorUsersModel::Action> OperatorUsersModel::primaryAction(int row) const
{
    const Entry &e = rows_.at(row);
    switch (e.kind) {
    case Kind::Admin:
        return e.user ? std::optional(Action::Open) : std::nullopt;
    case Kind::User:
        return Action::Open;
    case Kind::Summary:
        return Action::Toggle;
    default:
        return std::nullopt;
    }
}

QList<OperatorUsersModel::Action> OperatorUsersModel::buttons(int row) const
{
    switch (rows_.at(row).kind) {
    case Kind::SchoolHead:
        return {Action::EditSchool};
    case Kind::User:
        return {Action::ResetPassword, Action::ChangeRole};
    default:
        return {};
    }
}

// Only changing a role can be disabled: for a locked admin, and for a row that has no user.
bool OperatorUsersModel::isEnabled(int row, Action action) const
{
    const Entry &e = rows_.at(row);
    if (action == Action::ChangeRole)
        return e.user && !usersLockedAdmin(e.school, *e.user);
    return true;
}

QString OperatorUsersModel::actionName(Action action, bool locked)
{
    switch (action) {
    case Action::Open: return QStringLiteral("Open details");
    case Action::EditSchool: return QStringLiteral("Edit school info");
    case Action::Toggle: return QStringLiteral("Open");
    case Action::ResetPassword: return QStringLiteral("Reset Password");
    case Action::ChangeRole:
        return locked ? QStringLiteral("Locked admin — role cannot be changed") : QStringLiteral("Change Role");
    }
    return {};
}

int OperatorUsersModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent must report zero.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant OperatorUsersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Entry &e = rows_.at(index.row());
    const FirestoreDoc &school = e.school;
    const bool locked = e.user && usersLockedAdmin(school, *e.user);
    const bool inactive = e.user && usersStoredInactive(*e.user);
    // A count that was never set and one set to empty look the same here: both give "…".
    const auto students = [&] {
        const auto count = counts_.value(school.id());
        return count ? op::counted(*count, QStringLiteral("student")) : QStringLiteral("…");
    };
    const auto display = [&]() -> QString {
        switch (e.kind) {
        case Kind::SchoolHead: return school.strOr(f::name, QStringLiteral("—"));
        case Kind::Admin:
            return e.user ? e.user->strOr(f::displayName, QStringLiteral("—")) : QStringLiteral("No admin account yet");
        case Kind::Summary: return e.summary.join(QStringLiteral("  "));
        case Kind::SectionHead: {
            for (const UsersSection &s : kUsersSections)
                if (e.section == QLatin1String(s.role))
                    return QStringLiteral("%1 (%2)").arg(QLatin1String(s.title)).arg(e.number);
            return {};
        }
        case Kind::User: return e.user->strOr(f::displayName, QStringLiteral("—"));
        case Kind::None: return QStringLiteral("None");
        case Kind::More: return QStringLiteral("+%1 more").arg(e.number);
        }
        return {};
    };
    switch (role) {
    case Qt::DisplayRole:
        return display();
    case Qt::ToolTipRole:
        return {};
    case Qt::AccessibleTextRole: {
        QStringList parts{display()};
        if (e.kind == Kind::SchoolHead)
            parts.append(usersSuspended(school) ? QStringLiteral("SUSPENDED") : QStringLiteral("ACTIVE"));
        if (e.user) {
            parts.append(e.user->strOr(f::email, QStringLiteral("—")));
            // Only the admin row says this in its text. On a User row the lock is heard through
            // the name of the Change Role action in the description instead.
            if (locked && e.kind == Kind::Admin)
                parts.append(QStringLiteral("Locked admin — role cannot be changed"));
            if (inactive)
                parts.append(e.kind == Kind::Admin ? QStringLiteral("INACTIVE") : QStringLiteral("OFF"));
        }
        if (e.kind == Kind::Admin)
            parts.append(students());
        // Replaces the text from display(), whose double blanks separate the parts only for the
        // eye, and adds whether the card is open.
        if (e.kind == Kind::Summary)
            parts = QStringList{e.summary.join(QStringLiteral(", ")), e.expanded ? QStringLiteral("open") : QStringLiteral("closed")};
        return parts.join(QStringLiteral(", "));
    }
    case Qt::AccessibleDescriptionRole: {
        QStringList actions;
        // actionName() knows nothing about the row and calls the toggle "Open", so the word for an
        // expanded card is chosen here.
        if (const auto primary = primaryAction(index.row()))
            actions.append(*primary == Action::Toggle ? (e.expanded ? QStringLiteral("Close") : QStringLiteral("Open"))
                                                      : actionName(*primary));
        for (const Action action : buttons(index.row()))
            actions.append(actionName(action, locked));
        return actions.join(QStringLiteral(", "));
    }
    case KindRole: return int(e.kind);
    case SchoolIdRole: return school.id();
    case UserIdRole: return e.user ? e.user->id() : QString();
    case SubtitleRole: return e.user ? e.user->strOr(f::email, QStringLiteral("—")) : QString();
    case InitialsRole:
        if (e.kind == Kind::SchoolHead)
            return op::initials(school.strOr(f::name), QStringLiteral("?"));
        return e.user ? usersInitialsOf(e.user->str(f::displayName)) : QString();
    case StatusRole: return usersSuspended(school) ? QStringLiteral("SUSPENDED") : QStringLiteral("ACTIVE");
    case SuspendedRole: return usersSuspended(school);
    case InactiveRole: return inactive;
    case LockedRole: return locked;
    case StudentsRole: return e.kind == Kind::Admin ? QVariant(students()) : QVariant();
    case SummaryRole: return e.summary;
    case ExpandedRole: return e.expanded;
    case SectionRole: return e.section;
    case FirstInCardRole: return e.first;
    case LastInCardRole: return e.last;
    default: return {};
    }
}

}  // namespace lorvane
