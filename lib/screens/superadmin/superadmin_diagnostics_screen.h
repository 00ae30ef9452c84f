#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace lorvane {

namespace superadmin {
class TenantScan;
class TenantScanTable;
}  // namespace superadmin

// The security operations centre: platform figures, the infrastructure, the
// accounts by role, system warnings and a health scan of every school that the
// operator starts.
class SuperAdminDiagnosticsScreen : public QWidget {
    Q_OBJECT
public:
    // `pushed`: opened as a page of its own, whose back arrow closes it.
    explicit SuperAdminDiagnosticsScreen(bool pushed = false, QWidget *parent = nullptr);
    ~SuperAdminDiagnosticsScreen() override;

    const superadmin::TenantScan &scan() const { return *scan_; }
    superadmin::TenantScanTable *table() const { return table_; }
    QPushButton *scanButton() const { return scanButton_; }
    void runScan();
    void toggleWarning(const QString &key);

private:
    void rebuild();

    superadmin::TenantScan *scan_;
    superadmin::TenantScanTable *table_;
    QPushButton *scanButton_;
    QVBoxLayout *column_;
    QList<FirestoreDoc> schools_;
    QList<FirestoreDoc> users_;
    QSet<QString> openWarnings_;
    cloud::ListenerRegistration schoolsListener_;
    cloud::ListenerRegistration usersListener_;
};

}  // namespace lorvane
