#pragma once

#include "lib/models/firestore_doc.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <array>
#include <optional>

namespace lorvane {

// The user management page as rows of a list: each listed school is a card of
// three rows (its header, its first administrator with the student count, and
// the role summary that opens it) followed, while open, by the rows of its user
// sections. Only rows on screen are ever painted, so a platform of thousands of
// schools costs no widget per card.
//
// Filters and sorting rebuild the rows at once. Live updates of schools and
// accounts are compared row by row: an unchanged row is left alone, a changed
// one is reported on its own, and rows that come or go are inserted or removed
// where they are, so the rest of the list, the current row and the scroll
// position stay as they were.
class SuperAdminUsersModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The first row is always an empty header row, which no reset removes;
    // the page shows its filter panel above the list.
    enum class Kind { SchoolHead, Admin, Summary, SectionHead, User, None, More, Header };
    enum class Action { Open, EditSchool, Toggle, ResetPassword, ChangeRole };

    enum Role {
        KindRole = Qt::UserRole + 1,
        SchoolIdRole,
        UserIdRole,       // the account a row shows (admin and user rows)
        SubtitleRole,     // the e-mail under a name
        InitialsRole,
        StatusRole,       // "ACTIVE" or "SUSPENDED" (school header)
        SuspendedRole,    // the card's border turns red
        InactiveRole,     // the account's `active` is a stored false
        LockedRole,       // the account is the school's locked admin
        StudentsRole,     // the student count line (admin row)
        SummaryRole,      // "Teachers (n)", "Accountants (n)", "Parents (n)"
        ExpandedRole,
        SectionRole,      // "teacher", "accountant" or "parent"
        FirstInCardRole,
        LastInCardRole,
    };

    static constexpr int kRowsPerSection = 20;

    explicit SuperAdminUsersModel(QObject *parent = nullptr);

    void setSchools(const QList<FirestoreDoc> &schools);
    void setUsers(const QList<FirestoreDoc> &users);
    // `query` is matched lower-cased and untrimmed; `status` is "all", "active" or "suspended".
    void setFilter(const QString &query, const QString &status, bool byName, bool ascending);
    void toggle(const QString &schoolId);
    bool isExpanded(const QString &schoolId) const { return expanded_.contains(schoolId); }
    // The school's active students; none while the count is on its way.
    void setStudentCount(const QString &schoolId, std::optional<qint64> count);
    bool hasStudentCount(const QString &schoolId) const { return counts_.contains(schoolId); }

    bool isLoaded() const { return loaded_; }
    // Whether the accounts have arrived at least once.
    bool hasUsers() const { return usersArrived_; }
    const QList<FirestoreDoc> &shownSchools() const { return shown_; }
    // Every account whose name or e-mail holds the search, whatever its role or
    // school, listed above the schools while there is a search. Its rows are
    // found by indexOf with an empty school id: the heading's key is
    // kMatchSection, a user row's the account's uid.
    const QList<FirestoreDoc> &matchedAccounts() const { return matches_; }
    static inline const QString kMatchSection = QStringLiteral("match");
    std::optional<FirestoreDoc> firstAdmin(const QString &schoolId) const;

    // The row of a kind for a school; `key` is the user id of a user row or the
    // role of a section's rows. An invalid index when it is not listed.
    QModelIndex indexOf(Kind kind, const QString &schoolId, const QString &key = QString()) const;
    Kind kindAt(int row) const;
    // What a row's height depends on, read without going through the roles.
    bool showsAccount(int row) const;
    bool closesCard(int row) const;
    FirestoreDoc schoolAt(int row) const;
    std::optional<FirestoreDoc> userAt(int row) const;
    // What a tap on the row itself does, if anything.
    std::optional<Action> primaryAction(int row) const;
    // The buttons of a row, in the order they are drawn and reached by keyboard.
    QList<Action> buttons(int row) const;
    bool isEnabled(int row, Action action) const;
    static QString actionName(Action action, bool locked = false);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Entry {
        Entry(Kind kind, QString key, FirestoreDoc school, std::optional<FirestoreDoc> user = std::nullopt,
              QString section = QString())
            : kind(kind), key(std::move(key)), school(std::move(school)), user(std::move(user)), section(std::move(section))
        {
        }

        Kind kind;
        QString key;
        FirestoreDoc school;
        std::optional<FirestoreDoc> user;
        QString section;
        int number = 0;  // the section's size, or the users beyond the 20th
        std::array<int, 3> roleCounts{};  // teachers, accountants, parents
        bool expanded = false;
        bool first = false;
        bool last = false;

        bool sameAs(const Entry &other) const;
        // Rows are as tall as their kind, whether they show an account and whether they close their card.
        bool sameHeightAs(const Entry &other) const;
    };

    void regroup();
    // Groups the accounts of these schools again, the others kept.
    void regroup(const QSet<QString> &schoolIds);
    void refilter();
    QList<Entry> buildRows() const;
    void appendCard(QList<Entry> &rows, const FirestoreDoc &school) const;
    void appendMatches(QList<Entry> &rows) const;
    void resetRows();
    void applyRows(QList<Entry> next, int from = 0, int length = -1);
    void rememberRows();
    void reportChanged(const QList<int> &rows, const QList<int> &roles);
    static const QList<int> &redrawRoles();
    // Rebuilds one listed school's card in place.
    void refreshCard(const QString &schoolId);

    QList<FirestoreDoc> schools_;
    QList<FirestoreDoc> users_;
    bool loaded_ = false;
    bool usersArrived_ = false;
    QString query_;
    QString status_ = QStringLiteral("all");
    bool byName_ = true;
    bool ascending_ = true;
    // school id -> role -> users, in the order of the users list
    QHash<QString, QHash<QString, QList<FirestoreDoc>>> grouped_;
    QList<FirestoreDoc> shown_;
    QList<FirestoreDoc> matches_;
    QSet<QString> expanded_;
    QHash<QString, std::optional<qint64>> counts_;
    QList<Entry> rows_;
    QHash<QString, int> rowOfKey_;
};

}  // namespace lorvane
