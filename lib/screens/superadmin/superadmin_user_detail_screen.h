#pragma once

#include "lib/models/firestore_doc.h"

#include <QWidget>

class QPushButton;

namespace lorvane {

// One school account as it was when opened: who, what role, which school, and
// the password reset and role change (refused for the school's locked admin).
class SuperAdminUserDetailScreen : public QWidget {
    Q_OBJECT
public:
    SuperAdminUserDetailScreen(FirestoreDoc user, QString schoolName, bool lockedAdmin, QWidget *parent = nullptr);

    QPushButton *resetButton() const { return reset_; }
    QPushButton *roleButton() const { return role_; }

private:
    void leave();

    FirestoreDoc user_;
    bool locked_;
    QPushButton *reset_;
    QPushButton *role_;
};

}  // namespace lorvane
