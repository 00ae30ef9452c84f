#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace lorvane {

namespace superadmin {
class TenantScan;
class TenantScanTable;
}  // namespace superadmin

// The operator's control room: the platform's figures, one automatic health
// scan of every school, the infrastructure and the way to the other screens.
class SuperAdminDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit SuperAdminDashboardScreen(std::function<void(int)> onNavigate, QWidget *parent = nullptr);
    ~SuperAdminDashboardScreen() override;

    const superadmin::TenantScan &scan() const { return *scan_; }
    superadmin::TenantScanTable *table() const { return table_; }
    // Opens a quick action's screen: switches the console when wide, pushes a copy when narrow.
    void quickAction(int index);

private:
    void rebuild();

    std::function<void(int)> onNavigate_;
    superadmin::TenantScan *scan_;
    superadmin::TenantScanTable *table_ = nullptr;
    QVBoxLayout *column_;
    QList<FirestoreDoc> schools_;
    QList<FirestoreDoc> users_;
    bool loaded_ = false;
    cloud::ListenerRegistration schoolsListener_;
    cloud::ListenerRegistration usersListener_;
};

}  // namespace lorvane
