#pragma once

#include <QHash>
#include <QString>

namespace lorvane::server_host {

// The listeners the server's connections hold, counted per account (per
// address before sign-in) and per school, each against its cap. Every
// listener costs the store a snapshot at every change it covers and the
// server a push: a stranger's thousands of listeners on its own school's
// records held every other school up.
class ListenerQuota {
public:
    ListenerQuota(int perAccount, int perSchool) : perAccount_(perAccount), perSchool_(perSchool) {}

    // One listener's share, given back when it is destroyed.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot &&other) noexcept { *this = std::move(other); }
        Slot &operator=(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        ~Slot() { release(); }
        void release();

    private:
        friend class ListenerQuota;
        ListenerQuota *quota_ = nullptr;
        QString account_;
        QString school_;
    };

    // Takes one listener for `account` and, when it has one, `school`.
    // Throws resource-exhausted, naming which is full, past a cap.
    Slot take(const QString &account, const QString &school);
    int heldBy(const QString &account) const { return accounts_.value(account); }
    int heldIn(const QString &school) const { return schools_.value(school); }
    // Keys with listeners; back to nothing once every listener is gone.
    int trackedKeys() const { return int(accounts_.size() + schools_.size()); }

private:
    static void giveBack(QHash<QString, int> &counts, const QString &key);

    int perAccount_;
    int perSchool_;
    QHash<QString, int> accounts_;
    QHash<QString, int> schools_;
};

}  // namespace lorvane::server_host
