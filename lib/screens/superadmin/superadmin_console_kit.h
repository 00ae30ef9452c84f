#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/services/tenant_diagnostics.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lorvane::superadmin {

// "<n> <word>" with an "s" unless n is 1.
QString counted(qint64 n, const QString &word);

// One health scan of the listed schools followed by the latency probe. Results
// that arrive after the owner is gone are dropped with it.
class TenantScan : public QObject {
    Q_OBJECT
public:
    explicit TenantScan(QObject *parent) : QObject(parent) {}
    // Does nothing for no school or while a scan runs.
    void run(const QList<FirestoreDoc> &schools);
    bool running() const { return running_; }
    bool finished() const { return finished_; }
    const QList<TenantDiagnostic> &diagnostics() const { return diagnostics_; }
    // Whole milliseconds of the probe; none when the probe failed.
    std::optional<qint64> latency() const { return latency_; }

signals:
    void changed();

private:
    void stopped();

    bool running_ = false;
    bool finished_ = false;
    QList<TenantDiagnostic> diagnostics_;
    std::optional<qint64> latency_;
};

// The services the platform runs on, with what was measured of each: the
// database (and the server side its reads pass through) by the probe, the
// identity service by the signed-in session.
QFrame *infrastructureCard(const TenantScan &scan, QWidget *parent);

// The table of one scan's diagnostics, a row per school that opens to its issues
// and their fixes when it has any.
class TenantScanTable : public QFrame {
    Q_OBJECT
public:
    struct Style {
        QString title;
        QString prompt;        // shown before any scan
        QString noIssues;      // "None" or "OK"
        bool statusIcons;      // icons per health instead of dots
        std::function<QString(const QString &)> fix;
    };
    TenantScanTable(Style style, QWidget *parent = nullptr);
    // Redraws from the scan; rows opened earlier stay open.
    void present(const TenantScan &scan, QWidget *trailing = nullptr);
    void toggle(const QString &schoolId);
    bool expanded(const QString &schoolId) const { return expanded_.contains(schoolId); }

private:
    Style style_;
    QVBoxLayout *body_;
    QSet<QString> expanded_;
    const TenantScan *scan_ = nullptr;
    QPointer<QWidget> trailing_;
};

// A padlock, and a padlock in a turning arrow (password reset), drawn black; views tint them.
QIcon lockIcon();
QIcon lockResetIcon();

// The pill colour of a stored role.
QColor roleColor(const QString &role);

// The "Change Role" dialog; `onSave` gets the chosen role only when "Save" is pressed.
void chooseRole(QWidget *parent, const FirestoreDoc &user, std::function<void(const QString &)> onSave);

// Writes a role through the service and reports it at the foot of `anchor`'s window.
void changeRole(QWidget *anchor, const FirestoreDoc &user, const QString &role, std::function<void(bool)> done = {});

// Sends the password-reset e-mail and reports it; nothing for an empty address.
// `done` gets whether it was sent, and is not called for an empty address.
void resetPassword(QWidget *anchor, const QString &email, std::function<void(bool)> done = {});

}  // namespace lorvane::superadmin
