#pragma once

#include "lib/models/firestore_doc.h"

#include <QWidget>

class QPushButton;

namespace lorvane {

class GroupService;
class ToggleSwitch;

// One school as the registry last received it: its information, how it came
// to the platform, its locked administrator, whether it is confirmed for
// texts, and the ways to suspend, reactivate or delete it for good.
class SuperAdminSchoolDetailScreen : public QWidget {
    Q_OBJECT
public:
    SuperAdminSchoolDetailScreen(GroupService &groups, const FirestoreDoc &school, QWidget *parent = nullptr);

    QPushButton *statusButton() const { return status_; }
    QPushButton *deleteButton() const { return delete_; }
    ToggleSwitch *smsSwitch() const { return sms_; }
    // The value of the row `label`, empty when there is no such row.
    QString rowValue(const QString &label) const;
    bool hasPaymentHistory() const;
    // Whether the whole decision is "suspended" (the only status that activates).
    bool isSuspended() const;

private:
    void toggleStatus();
    void setSmsConfirmed(bool confirmed);
    void deleteSchool();
    void refreshButtons();
    void close();

    FirestoreDoc school_;
    QPushButton *status_;
    QPushButton *delete_;
    ToggleSwitch *sms_;
    bool changing_ = false;
    bool deleting_ = false;
};

}  // namespace lorvane
