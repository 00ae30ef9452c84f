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
    // Reset Password without mail: a new set-password link copied, or printed in a letter.
    QPushButton *copyResetLinkButton() const { return copyLink_; }
    QPushButton *printResetLetterButton() const { return printLetter_; }

private:
    void leave();
    void handOverResetLink(const QString &use);

    FirestoreDoc user_;
    bool locked_;
    QPushButton *reset_;
    QPushButton *role_;
    QPushButton *copyLink_;
    QPushButton *printLetter_;
    QString schoolName_;
};

}  // namespace lorvane
