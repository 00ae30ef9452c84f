/*
 * Presents schools and their accounts as one flat list: a header row, a card of accounts matching
 * the search, then one card of several rows per school. New schools, accounts or filter settings
 * are stored first; regroup() sorts accounts by school and role, refilter() picks and orders the
 * schools, and buildRows() produces the rows that should be shown. Grouping has to come before
 * filtering, because the search reads each school's first administrator from the groups.
 * resetRows() then swaps all cards, while applyRows() finds the differences by row key and reports
 * just those. The key-to-row index must be rebuilt whenever rows move, since single-card updates
 * and lookups rely on it.
 */
#include "lib/screens/superadmin/superadmin_users_model.h"

#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "records/school_records.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace lorvane {

namespace f = records::field;

namespace {

using UsersKind = SuperAdminUsersModel::Kind;
using UsersAction = SuperAdminUsersModel::Action;

// One section of an opened card: the role as stored on the accounts, and the heading shown for it.
struct UsersSection {
    const char *role;
    const char *title;
};
// The order here is the order of the sections and also of the numbers in an entry's roleCounts.
// Those arrays and the loops over them have a fixed length of three, so another role means
// changing them as well.
constexpr UsersSection kUsersSections[] = {{"teacher", "Teachers"}, {"accountant", "Accountants"}, {"parent", "Parents"}};

// Builds the identity by which a row is recognised after a rebuild, so it must be unique in the
// list and must not depend on content that can change. The separator keeps the parts apart:
// without it, school "ab" with key "c" would equal school "a" with key "bc".
QString usersRowKey(UsersKind kind, const QString &schoolId, const QString &key = QString())
{
    QString out;
    // Three extra characters: one for the kind and two separators.
    out.reserve(schoolId.size() + key.size() + 3);
    out.append(QChar(u'0' + int(kind))).append(QChar(u'\x1f')).append(schoolId).append(QChar(u'\x1f')).append(key);
    return out;
}

// Gives one text per section, such as "Teachers (12)", in the order of the section table.
QStringList usersSummaryTexts(const std::array<int, 3> &counts)
{
    QStringList texts;
    for (int i = 0; i < 3; ++i)
        texts.append(QStringLiteral("%1 (%2)").arg(QLatin1String(kUsersSections[i].title)).arg(counts[i]));
    return texts;
}

// Initials of a person: "?" for none or empty; a name of blanks gives nothing.
QString usersInitialsOf(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return QStringLiteral("?");
    QString out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &part : name->trimmed().split(blanks, Qt::SkipEmptyParts))
        out += part.left(1);
    // Every word has added its first letter by now, and the cut to two comes last: "kofi a.
    // mensah" gives "kam" and then "KA".
    return out.left(2).toUpper();
}

// The empty check matters: a school that locks nobody has no stored id, and without the check it
// would match a document whose id is empty.
bool usersLockedAdmin(const FirestoreDoc &school, const FirestoreDoc &user)
{
    const QString locked = school.strOr(f::lockedAdminUid);
    return !locked.isEmpty() && locked == user.id();
}

// A missing flag, or one that is not a boolean, does not count as inactive.
bool usersStoredInactive(const FirestoreDoc &user)
{
    const auto value = user.data().value(f::active);
    return value.isBool() && !value.toBool();
}

bool usersSuspended(const FirestoreDoc &school)
{
    return school.strOr(f::status) == QLatin1String("suspended");
}

// What an account found by the search is, beside its address.
QString usersRoleName(const QString &role)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("admin"), QStringLiteral("School administrator")},
        {QStringLiteral("central_admin"), QStringLiteral("Central administrator")},
        {QStringLiteral("teacher"), QStringLiteral("Teacher")},
        {QStringLiteral("accountant"), QStringLiteral("Accountant")},
        {QStringLiteral("parent"), QStringLiteral("Parent")},
        {QStringLiteral("student"), QStringLiteral("Student")},
        {QStringLiteral("super_admin"), QStringLiteral("Platform operator")},
    };
    // A role that is not in the table is shown as it is stored.
    return names.value(role, role);
}

// Stands in for a missing creation date when sorting, so such schools are placed as if created at
// the start of 2000.
const QDateTime &usersDefaultCreated()
{
    static const QDateTime moment(QDate(2000, 1, 1), QTime(0, 0));
    return moment;
}

}  // namespace

// Tells whether a changed row can simply be redrawn. The row's kind, whether it has an account and
// whether it closes its card are what count; differences in text alone do not.
bool SuperAdminUsersModel::Entry::sameHeightAs(const Entry &other) const
{
    return kind == other.kind && user.has_value() == other.user.has_value() && last == other.last;
}

// Compares what the row holds, so that unchanged rows are not reported. Student counts are not
// part of an entry and are therefore reported separately by setStudentCount().
bool SuperAdminUsersModel::Entry::sameAs(const Entry &other) const
{
    return kind == other.kind && key == other.key && number == other.number && roleCounts == other.roleCounts &&
           expanded == other.expanded && first == other.first && last == other.last && section == other.section &&
           school.data() == other.school.data() && user.has_value() == other.user.has_value() &&
           (!user || (user->id() == other.user->id() && user->data() == other.user->data()));
}

SuperAdminUsersModel::SuperAdminUsersModel(QObject *parent) : QAbstractListModel(parent)
{
    // The header is there from the start and is never removed; resetRows() depends on it being row
    // 0.
    rows_.append(Entry{Kind::Header, usersRowKey(Kind::Header, QString()), FirestoreDoc()});
    rememberRows();
}

// The first delivery fills the list in one go. Later ones are compared with the rows on show, so a
// view can keep its place and selection. Schools may arrive before the accounts, in which case
// their cards are drawn without any.
void SuperAdminUsersModel::setSchools(const QList<FirestoreDoc> &schools)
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

namespace {
// Beyond this many changed cards, the whole list is compared in one pass.
constexpr qsizetype kCardsComparedOneByOne = 64;
}  // namespace

// Takes the full list of accounts and chooses the cheapest update: same accounts in the same
// places, first delivery, active search, or a comparison of the groups school by school. Until the
// schools have arrived the accounts are only stored and grouped.
void SuperAdminUsersModel::setUsers(const QList<FirestoreDoc> &users)
{
    // A change to some accounts that moves none of them in the list (the
    // usual case: a flag, an e-mail, a role) regroups only their schools.
    if (usersArrived_ && loaded_ && query_.isEmpty() && users.size() == users_.size()) {
        QSet<QString> touched;
        bool samePlaces = true;
        for (qsizetype i = 0; samePlaces && i < users.size(); ++i) {
            const FirestoreDoc &was = users_.at(i);
            const FirestoreDoc &now = users.at(i);
            // Ids are compared place by place, so a single added, removed or moved account ends
            // the loop and leads to the general path below.
            samePlaces = was.id() == now.id();
            // Both schools are noted, because an account that changes school alters the card it
            // leaves and the card it joins.
            if (samePlaces && was.data() != now.data())
                touched << was.strOr(f::schoolId) << now.strOr(f::schoolId);
        }
        if (samePlaces) {
            users_ = users;
            // Accounts without a school are on no card. The id has to go before regroup(), which
            // does not skip empty ids when given a set.
            touched.remove(QString());
            regroup(touched);
            if (touched.size() > kCardsComparedOneByOne) {
                applyRows(buildRows());
                return;
            }
            for (const QString &schoolId : touched)
                refreshCard(schoolId);
            return;
        }
    }
    users_ = users;
    // Read before the flag is set on the next line; afterwards the first delivery could no longer
    // be recognised.
    const bool firstAccounts = !usersArrived_;
    usersArrived_ = true;
    // The old groups are set aside for the comparison below, and regroup() clears and refills the
    // member.
    const auto before = std::move(grouped_);
    regroup();
    if (!loaded_)
        return;
    if (firstAccounts) {
        // The cards were drawn without accounts a moment ago; nothing on them is worth keeping.
        if (!query_.isEmpty())
            refilter();
        resetRows();
        return;
    }
    // Accounts decide which schools are listed only through the search, which
    // also matches the first administrator's e-mail.
    if (!query_.isEmpty()) {
        refilter();
        applyRows(buildRows());
        return;
    }
    // Otherwise only the cards of schools whose accounts changed are rebuilt.
    const auto sameUsers = [](const QList<FirestoreDoc> &a, const QList<FirestoreDoc> &b) {
        // Order counts as a difference, because it decides who is the first administrator and
        // which accounts fit within a section's row limit.
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a.at(i).id() != b.at(i).id() || a.at(i).data() != b.at(i).data())
                return false;
        return true;
    };
    const auto sameGroups = [&sameUsers](const QHash<QString, QList<FirestoreDoc>> &a,
                                         const QHash<QString, QList<FirestoreDoc>> &b) {
        // With equal sizes, finding each role of one side in the other is enough to show that both
        // have the same roles.
        if (a.size() != b.size())
            return false;
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            if (!b.contains(it.key()) || !sameUsers(it.value(), b.value(it.key())))
                return false;
        return true;
    };
    QSet<QString> touched;
    // A school that had no accounts before is compared with an empty group, and so counts as
    // touched.
    for (auto it = grouped_.cbegin(); it != grouped_.cend(); ++it)
        if (!sameGroups(it.value(), before.value(it.key())))
            touched.insert(it.key());
    // Schools that lost their last account are missing from the new groups and are found only from
    // the old side.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!grouped_.contains(it.key()))
            touched.insert(it.key());
    // Many cards at once (a restored connection, a bulk import) are cheaper to compare in one pass.
    if (touched.size() > kCardsComparedOneByOne) {
        applyRows(buildRows());
        return;
    }
    for (const QString &schoolId : touched)
        refreshCard(schoolId);
}

// Rebuilds the rows of a single school and applies them to that stretch of the list. A school that
// is not listed, for instance because the filter hides it, needs no work.
void SuperAdminUsersModel::refreshCard(const QString &schoolId)
{
    const int head = rowOfKey_.value(usersRowKey(Kind::SchoolHead, schoolId), -1);
    if (head < 0)
        return;
    // The card reaches up to the next school's head or the end of the list. A closed card has 3
    // rows; an opened one without accounts has 9, as each of the three sections adds a title and a
    // "None" row.
    int length = 1;
    while (head + length < rows_.size() && rows_.at(head + length).kind != Kind::SchoolHead)
        ++length;
    QList<Entry> card;
    // The school's document is taken from the existing head row, since changes to schools
    // themselves come in through setSchools().
    appendCard(card, rows_.at(head).school);
    applyRows(std::move(card), head, length);
}

// `query` must already be lower-case, because it is compared with lower-cased names and e-mails.
// All cards are replaced, so a view's hold on a card row does not survive a new filter. Before the
// schools arrive the settings are only remembered.
void SuperAdminUsersModel::setFilter(const QString &query, const QString &status, bool byName, bool ascending)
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

// Open cards are remembered by school id, so a card hidden by the filter is still open when it
// comes back.
void SuperAdminUsersModel::toggle(const QString &schoolId)
{
    if (expanded_.contains(schoolId))
        expanded_.remove(schoolId);
    else
        expanded_.insert(schoolId);
    if (loaded_)
        refreshCard(schoolId);
}

// An empty `count` is stored too and shows the same "…" as a count that was never set. The change
// is announced here because comparing entries would not notice it.
void SuperAdminUsersModel::setStudentCount(const QString &schoolId, std::optional<qint64> count)
{
    counts_.insert(schoolId, count);
    const QModelIndex admin = indexOf(Kind::Admin, schoolId);
    if (admin.isValid())
        emit dataChanged(admin, admin, {StudentsRole, Qt::AccessibleTextRole});
}

// The first in the order in which the accounts were delivered; nothing if the school has no
// administrator.
std::optional<FirestoreDoc> SuperAdminUsersModel::firstAdmin(const QString &schoolId) const
{
    const auto admins = grouped_.value(schoolId).value(QStringLiteral("admin"));
    if (admins.isEmpty())
        return std::nullopt;
    return admins.first();
}

void SuperAdminUsersModel::regroup()
{
    grouped_.clear();
    for (const FirestoreDoc &user : users_) {
        const QString schoolId = user.strOr(f::schoolId);
        // Such an account appears on no card and can be reached only through the search.
        if (schoolId.isEmpty())
            continue;
        grouped_[schoolId][user.strOr(f::role)].append(user);
    }
}

// Refills the groups of the given schools only. They are emptied first, so a school whose accounts
// have all gone stays without a group. The set must not contain an empty id.
void SuperAdminUsersModel::regroup(const QSet<QString> &schoolIds)
{
    for (const QString &schoolId : schoolIds)
        grouped_.remove(schoolId);
    for (const FirestoreDoc &user : users_) {
        const QString schoolId = user.strOr(f::schoolId);
        if (schoolIds.contains(schoolId))
            grouped_[schoolId][user.strOr(f::role)].append(user);
    }
}

// Works out the matching accounts and the ordered list of schools from the stored data. It changes
// no rows; the caller has to follow with resetRows() or applyRows().
void SuperAdminUsersModel::refilter()
{
    matches_.clear();
    if (!query_.isEmpty()) {
        // The search covers all accounts, whatever the status filter says about their schools.
        for (const FirestoreDoc &user : users_)
            if (user.strOr(f::displayName).toLower().contains(query_) || user.strOr(f::email).toLower().contains(query_))
                matches_.append(user);
    }
    shown_.clear();
    for (const FirestoreDoc &school : schools_) {
        // A school without a stored status is treated as active, so it passes the "active" filter.
        const QString stored = superadmin::statusOf(school.str(f::status));
        if (status_ != QLatin1String("all") && stored != status_)
            continue;
        if (!query_.isEmpty()) {
            // Only the first administrator's e-mail can bring a school into the list; other
            // accounts that match appear in the card of found accounts.
            const auto admin = firstAdmin(school.id());
            const QString adminEmail = admin ? admin->strOr(f::email) : QString();
            if (!school.strOr(f::name).toLower().contains(query_) && !adminEmail.toLower().contains(query_))
                continue;
        }
        shown_.append(school);
    }
    // Each school's sort key is worked out once, not in every comparison.
    struct Keyed {
        // Only the key of the chosen sort is filled in; `at` leads back to the school's place in
        // the unsorted list.
        QString name;
        QDateTime created;
        qsizetype at;
    };
    QList<Keyed> keyed;
    keyed.reserve(shown_.size());
    for (qsizetype i = 0; i < shown_.size(); ++i) {
        const FirestoreDoc &school = shown_.at(i);
        if (byName_)
            keyed.append({school.strOr(f::name).toLower(), {}, i});
        else
            keyed.append({{}, school.dateTime(f::createdAt).value_or(usersDefaultCreated()), i});
    }
    const bool byName = byName_;
    const bool ascending = ascending_;
    // Schools with equal keys keep their delivered order in both directions. Descending tests for
    // greater instead of negating the ascending test, since a comparison that holds for equal
    // elements is not allowed in a sort.
    std::stable_sort(keyed.begin(), keyed.end(), [byName, ascending](const Keyed &a, const Keyed &b) {
        int order = 0;
        if (byName)
            order = a.name.compare(b.name);
        else
            order = a.created < b.created ? -1 : (b.created < a.created ? 1 : 0);
        return ascending ? order < 0 : order > 0;
    });
    QList<FirestoreDoc> sorted;
    sorted.reserve(keyed.size());
    for (const Keyed &k : keyed)
        sorted.append(shown_.at(k.at));
    shown_ = std::move(sorted);
}

// Produces the complete wanted list without touching the current one, so that the two can be
// compared.
QList<SuperAdminUsersModel::Entry> SuperAdminUsersModel::buildRows() const
{
    QList<Entry> rows;
    rows.reserve(1 + shown_.size() * 3);
    rows.append(Entry{Kind::Header, usersRowKey(Kind::Header, QString()), FirestoreDoc()});
    appendMatches(rows);
    for (const FirestoreDoc &school : shown_)
        appendCard(rows, school);
    return rows;
}

// One card of the accounts the search found, each with its school, so that an
// account on no school's card (a central administrator, a student) can be
// reached and reset too.
void SuperAdminUsersModel::appendMatches(QList<Entry> &rows) const
{
    if (matches_.isEmpty())
        return;
    QHash<QString, FirestoreDoc> schools;
    // All schools are used here, not just those listed, so a found account is shown with its
    // school even when the filter hides that school.
    for (const FirestoreDoc &school : schools_)
        schools.insert(school.id(), school);
    const qsizetype start = rows.size();
    // Rows of this card have an empty school id in their key. That keeps a found account distinct
    // from the same account's row on its school's card.
    Entry title{Kind::SectionHead, usersRowKey(Kind::SectionHead, QString(), kMatchSection), FirestoreDoc(), std::nullopt,
                kMatchSection};
    title.number = int(matches_.size());
    rows.append(title);
    for (int i = 0; i < matches_.size() && i < kRowsPerSection; ++i) {
        const FirestoreDoc &user = matches_.at(i);
        // For an account without a known school an empty document is stored, and the subtitle then
        // leaves the school out.
        rows.append(Entry{Kind::User, usersRowKey(Kind::User, QString(), user.id()),
                          schools.value(user.strOr(f::schoolId)), user, kMatchSection});
    }
    if (matches_.size() > kRowsPerSection) {
        Entry more{Kind::More, usersRowKey(Kind::More, QString(), kMatchSection), FirestoreDoc(), std::nullopt,
                   kMatchSection};
        // The title gives the full total and this row the remainder: with kRowsPerSection + 7
        // matches it reads "+7 more".
        more.number = int(matches_.size()) - kRowsPerSection;
        rows.append(more);
    }
    // The position was kept instead of a reference, because appending may move the list in memory.
    rows[start].first = true;
    rows.last().last = true;
}

// Adds head, administrator and summary, and for an open card the three sections. A school's
// further administrators and accounts with roles outside the section table get no row here.
void SuperAdminUsersModel::appendCard(QList<Entry> &rows, const FirestoreDoc &school) const
{
    const QString id = school.id();
    const auto roles = grouped_.value(id);
    const bool open = expanded_.contains(id);
    const qsizetype start = rows.size();

    Entry head{Kind::SchoolHead, usersRowKey(Kind::SchoolHead, id), school};
    rows.append(head);
    Entry admin{Kind::Admin, usersRowKey(Kind::Admin, id), school, firstAdmin(id)};
    rows.append(admin);
    Entry summary{Kind::Summary, usersRowKey(Kind::Summary, id), school};
    // The counts cover all accounts of a role, including those cut off by the row limit, and are
    // shown on closed cards as well.
    for (int i = 0; i < 3; ++i)
        summary.roleCounts[i] = int(roles.value(QLatin1String(kUsersSections[i].role)).size());
    summary.expanded = open;
    rows.append(summary);
    if (open) {
        for (const UsersSection &s : kUsersSections) {
            const QString role = QLatin1String(s.role);
            const auto users = roles.value(role);
            Entry title{Kind::SectionHead, usersRowKey(Kind::SectionHead, id, role), school, std::nullopt, role};
            title.number = int(users.size());
            rows.append(title);
            if (users.isEmpty()) {
                // An empty section still gets a row, so its title never stands alone.
                rows.append(Entry{Kind::None, usersRowKey(Kind::None, id, role), school, std::nullopt, role});
                continue;
            }
            for (int i = 0; i < users.size() && i < kRowsPerSection; ++i)
                rows.append(Entry{Kind::User, usersRowKey(Kind::User, id, users.at(i).id()), school, users.at(i), role});
            if (users.size() > kRowsPerSection) {
                Entry more{Kind::More, usersRowKey(Kind::More, id, role), school, std::nullopt, role};
                more.number = int(users.size()) - kRowsPerSection;
                rows.append(more);
            }
        }
    }
    rows[start].first = true;
    // Set at the very end, because which row closes the card depends on whether it is open and on
    // what its last section holds.
    rows.last().last = true;
}

// Replaces every card at once. The header row stays, so that the view's
// settings of the first row hold.
void SuperAdminUsersModel::resetRows()
{
    QList<Entry> next = buildRows();
    // Guards against announcing an empty range: with the header alone there is nothing to remove.
    if (rows_.size() > 1) {
        beginRemoveRows({}, 1, int(rows_.size()) - 1);
        rows_.remove(1, rows_.size() - 1);
        endRemoveRows();
    }
    if (next.size() > 1) {
        beginInsertRows({}, 1, int(next.size()) - 1);
        // The new list brings its own header, equal to the one on show, so only the rows after it
        // are announced as inserted.
        rows_ = std::move(next);
        endInsertRows();
    }
    rememberRows();
}

// Rebuilds the index from row key to row number. Lookups are wrong after rows have moved until
// this has run.
void SuperAdminUsersModel::rememberRows()
{
    rowOfKey_.clear();
    rowOfKey_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i)
        rowOfKey_.insert(rows_.at(i).key, i);
}

// Brings the rows from `from` on, `length` of them (all to the end when
// negative), to `next` in three steps a view can follow without starting over:
// rows that went are removed, the kept rows take their new order, and the new
// rows are inserted where they belong. Rows whose content changed are then
// reported one run at a time.
void SuperAdminUsersModel::applyRows(QList<Entry> next, int from, int length)
{
    int end = length < 0 ? int(rows_.size()) : from + length;  // one past the slice
    QHash<QString, int> nextRow;
    nextRow.reserve(next.size());
    // Gives each key its place within the new slice; a key that is absent belongs to a row that
    // has to go.
    for (int i = 0; i < next.size(); ++i)
        nextRow.insert(next.at(i).key, i);
    bool moved = false;

    // Runs from the back, so a removal does not shift the rows still to be checked. Neighbours go
    // together: if A B C D E becomes A E, then B to D are removed in one step.
    for (int last = end - 1; last >= from;) {
        if (nextRow.contains(rows_.at(last).key)) {
            --last;
            continue;
        }
        int first = last;
        while (first > from && !nextRow.contains(rows_.at(first - 1).key))
            --first;
        beginRemoveRows({}, first, last);
        rows_.remove(first, last - first + 1);
        // The slice shrinks with each removal, and the steps below rely on its end being exact.
        end -= last - first + 1;
        endRemoveRows();
        moved = true;
        last = first - 1;
    }

    const auto byNext = [&nextRow](const Entry &a, const Entry &b) { return nextRow.value(a.key) < nextRow.value(b.key); };
    // Only kept rows are left in the slice, so each has a place to compare. The layout signals are
    // skipped when the order is already right.
    if (!std::is_sorted(rows_.cbegin() + from, rows_.cbegin() + end, byNext)) {
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        // Persistent indexes hold row numbers, which the sort makes stale. Their keys are noted
        // beforehand and looked up again afterwards, so a selection follows its row.
        QStringList keys;
        for (const QModelIndex &index : before)
            keys.append(rows_.at(index.row()).key);
        std::stable_sort(rows_.begin() + from, rows_.begin() + end, byNext);
        // Must come before the lookups below, which need the row numbers after the sort.
        rememberRows();
        QModelIndexList after;
        for (const QString &key : keys)
            after.append(index(rowOfKey_.value(key)));
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

    // Collected after the removals, so it holds exactly the rows that both lists share.
    QSet<QString> kept;
    kept.reserve(end - from);
    for (int i = from; i < end; ++i)
        kept.insert(rows_.at(i).key);
    QList<int> changed, resized;
    for (int i = 0; i < next.size(); ++i) {
        const int at = from + i;
        if (kept.contains(next.at(i).key)) {
            // After the removals and the reordering a kept row is already in its place.
            if (!rows_.at(at).sameAs(next.at(i))) {
                (rows_.at(at).sameHeightAs(next.at(i)) ? changed : resized).append(at);
                // The old entry is overwritten only after it was compared, as the choice between
                // the two lists needs both versions.
                rows_[at] = next.at(i);
            }
            continue;
        }
        // New rows that follow one another are inserted together. If A D becomes A B C D, then B
        // and C go in as one range at place 1, and D is already in place when the loop reaches it.
        int last = i;
        while (last + 1 < next.size() && !kept.contains(next.at(last + 1).key))
            ++last;
        beginInsertRows({}, at, from + last);
        // Opens the gap with copies of the first new row, which the loop below replaces with the
        // proper entries.
        rows_.insert(at, last - i + 1, next.at(i));
        for (int k = i; k <= last; ++k)
            rows_[from + k] = next.at(k);
        endInsertRows();
        moved = true;
        i = last;
    }
    if (moved)
        rememberRows();
    // Reported last, when the row numbers are final. Numbers noted earlier still hold, because
    // later insertions happen further down the list.
    reportChanged(changed, redrawRoles());
    reportChanged(resized, {Qt::SizeHintRole});
}

// Everything a row shows except its height: a view need not lay the list out again.
const QList<int> &SuperAdminUsersModel::redrawRoles()
{
    // LastInCardRole is left out on purpose: closing a card affects a row's height, so that change
    // is reported through the size hint instead.
    static const QList<int> roles = {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole,
                                     KindRole, SchoolIdRole, UserIdRole, SubtitleRole, InitialsRole, StatusRole,
                                     SuspendedRole, InactiveRole, LockedRole, StudentsRole, SummaryRole, ExpandedRole,
                                     SectionRole, FirstInCardRole};
    return roles;
}

// Joins neighbouring rows into one signal: rows 3, 4, 5 and 9 give two signals, 3 to 5 and 9
// alone. The sorted copy makes neighbours adjacent.
void SuperAdminUsersModel::reportChanged(const QList<int> &rows, const QList<int> &roles)
{
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < sorted.size();) {
        int last = k;
        while (last + 1 < sorted.size() && sorted.at(last + 1) == sorted.at(last) + 1)
            ++last;
        emit dataChanged(index(sorted.at(k)), index(sorted.at(last)), roles);
        k = last + 1;
    }
}

// Gives an invalid index for a row that is not in the list, such as an account on a closed card.
QModelIndex SuperAdminUsersModel::indexOf(Kind kind, const QString &schoolId, const QString &key) const
{
    const int row = rowOfKey_.value(usersRowKey(kind, schoolId, key), -1);
    return row < 0 ? QModelIndex() : index(row);
}

// Like the other accessors taking a row, this expects a number from 0 to rowCount() - 1 and does
// not check it.
SuperAdminUsersModel::Kind SuperAdminUsersModel::kindAt(int row) const
{
    return rows_.at(row).kind;
}

bool SuperAdminUsersModel::showsAccount(int row) const
{
    return rows_.at(row).user.has_value();
}

bool SuperAdminUsersModel::closesCard(int row) const
{
    return rows_.at(row).last;
}

FirestoreDoc SuperAdminUsersModel::schoolAt(int row) const
{
    return rows_.at(row).school;
}

std::optional<FirestoreDoc> SuperAdminUsersModel::userAt(int row) const
{
    return rows_.at(row).user;
}

// The action of the row itself, as opposed to its buttons. An administrator row without an account
// has nothing to open.
std::optional<SuperAdminUsersModel::Action> SuperAdminUsersModel::primaryAction(int row) const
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

// The order here is also the order in which the accessible description names the actions.
QList<SuperAdminUsersModel::Action> SuperAdminUsersModel::buttons(int row) const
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

bool SuperAdminUsersModel::isEnabled(int row, Action action) const
{
    const Entry &e = rows_.at(row);
    // Needs an account that is not its school's locked administrator. Rows of found accounts carry
    // their school too, so the lock applies there as well.
    if (action == Action::ChangeRole)
        return e.user && !usersLockedAdmin(e.school, *e.user);
    return true;
}

// Toggle has one fixed name here; data() chooses between "Open" and "Close" itself, as only the
// row knows its state.
QString SuperAdminUsersModel::actionName(Action action, bool locked)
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

int SuperAdminUsersModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so any valid parent has a count of zero.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SuperAdminUsersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Entry &e = rows_.at(index.row());
    const FirestoreDoc &school = e.school;
    // These helpers run only for the roles that need them, so a request for a simple role does no
    // extra work.
    const auto locked = [&] { return e.user && usersLockedAdmin(school, *e.user); };
    const auto inactive = [&] { return e.user && usersStoredInactive(*e.user); };
    const auto students = [&] {
        const auto count = counts_.value(school.id());
        return count ? superadmin::counted(*count, QStringLiteral("student")) : QStringLiteral("…");
    };
    // A found account says what it is and where, as no card around it does.
    const auto subtitle = [&]() -> QString {
        if (!e.user)
            return {};
        QStringList parts{e.user->strOr(f::email, QStringLiteral("—"))};
        // On a school's card the e-mail is enough. A found account reads as e-mail, role name and
        // school name, joined by dots.
        if (e.section == kMatchSection) {
            parts.append(usersRoleName(e.user->strOr(f::role)));
            if (!school.id().isEmpty())
                parts.append(school.strOr(f::name, QStringLiteral("—")));
        }
        return parts.join(QStringLiteral(" · "));
    };
    const auto display = [&]() -> QString {
        switch (e.kind) {
        case Kind::SchoolHead: return school.strOr(f::name, QStringLiteral("—"));
        case Kind::Admin:
            return e.user ? e.user->strOr(f::displayName, QStringLiteral("—")) : QStringLiteral("No admin account yet");
        case Kind::Summary: return usersSummaryTexts(e.roleCounts).join(QStringLiteral("  "));
        case Kind::SectionHead: {
            if (e.section == kMatchSection)
                return QStringLiteral("Matching accounts (%1)").arg(e.number);
            for (const UsersSection &s : kUsersSections)
                if (e.section == QLatin1String(s.role))
                    return QStringLiteral("%1 (%2)").arg(QLatin1String(s.title)).arg(e.number);
            return {};
        }
        // No check is needed: both places that create a User row give it an account.
        case Kind::User: return e.user->strOr(f::displayName, QStringLiteral("—"));
        case Kind::None: return QStringLiteral("None");
        case Kind::Header: return {};
        case Kind::More: return QStringLiteral("+%1 more").arg(e.number);
        }
        return {};
    };
    switch (role) {
    case Qt::DisplayRole:
        return display();
    case Qt::AccessibleTextRole: {
        QStringList parts{display()};
        if (e.kind == Kind::SchoolHead)
            parts.append(usersSuspended(school) ? QStringLiteral("SUSPENDED") : QStringLiteral("ACTIVE"));
        if (e.user) {
            parts.append(subtitle());
            // The lock is spoken on the administrator row only; elsewhere it is heard in the name
            // of the role-change action.
            if (e.kind == Kind::Admin && locked())
                parts.append(QStringLiteral("Locked admin — role cannot be changed"));
            if (inactive())
                parts.append(e.kind == Kind::Admin ? QStringLiteral("INACTIVE") : QStringLiteral("OFF"));
        }
        if (e.kind == Kind::Admin)
            parts.append(students());
        // Replaces the parts gathered so far, giving for example "Teachers (3), Accountants (1),
        // Parents (20), closed".
        if (e.kind == Kind::Summary)
            parts = QStringList{usersSummaryTexts(e.roleCounts).join(QStringLiteral(", ")), e.expanded ? QStringLiteral("open") : QStringLiteral("closed")};
        return parts.join(QStringLiteral(", "));
    }
    case Qt::AccessibleDescriptionRole: {
        QStringList actions;
        if (const auto primary = primaryAction(index.row()))
            actions.append(*primary == Action::Toggle ? (e.expanded ? QStringLiteral("Close") : QStringLiteral("Open"))
                                                      : actionName(*primary));
        for (const Action action : buttons(index.row()))
            actions.append(actionName(action, locked()));
        return actions.join(QStringLiteral(", "));
    }
    case KindRole: return int(e.kind);
    case SchoolIdRole: return school.id();
    case UserIdRole: return e.user ? e.user->id() : QString();
    case SubtitleRole: return subtitle();
    case InitialsRole:
        if (e.kind == Kind::SchoolHead)
            return superadmin::initials(school.strOr(f::name), QStringLiteral("?"));
        return e.user ? usersInitialsOf(e.user->str(f::displayName)) : QString();
    // Any status other than "suspended" reads as active here, including an unknown one.
    case StatusRole: return usersSuspended(school) ? QStringLiteral("SUSPENDED") : QStringLiteral("ACTIVE");
    case SuspendedRole: return usersSuspended(school);
    case InactiveRole: return inactive();
    case LockedRole: return locked();
    case StudentsRole: return e.kind == Kind::Admin ? QVariant(students()) : QVariant();
    case SummaryRole: return usersSummaryTexts(e.roleCounts);
    case ExpandedRole: return e.expanded;
    case SectionRole: return e.section;
    case FirstInCardRole: return e.first;
    case LastInCardRole: return e.last;
    default: return {};
    }
}

}  // namespace lorvane
