#pragma once

#include "lib/models/firestore_doc.h"

#include <QFuture>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lorvane {
class MessageBanner;
}

namespace lorvane::superadmin {

// A school's name and contacts, its first administrator's password reset and
// access, and the school's suspension, as the documents were when it opened.
class EditSchoolSheet : public QWidget {
    Q_OBJECT
public:
    EditSchoolSheet(FirestoreDoc school, std::optional<FirestoreDoc> admin, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return name_; }
    QLineEdit *emailField() const { return email_; }
    QLineEdit *phoneField() const { return phone_; }
    QPlainTextEdit *addressField() const { return address_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *resetButton() const { return reset_; }
    QPushButton *adminToggle() const { return adminToggle_; }
    QPushButton *schoolToggle() const { return schoolToggle_; }
    QString errorText() const;

signals:
    // A save, reset or toggle succeeded; the sheet is to close.
    void done();

private:
    void save();
    void resetAdminPassword();
    void toggleAdmin();
    void toggleSchool();
    // Ends a toggle: on success the sheet reports done; either way it is
    // usable again.
    void followToggle(QFuture<void> work);
    void setError(const QString &text);
    void refresh();

    FirestoreDoc school_;
    std::optional<FirestoreDoc> admin_;
    MessageBanner *error_;
    QLineEdit *name_;
    QLineEdit *email_;
    QLineEdit *phone_;
    QPlainTextEdit *address_;
    QPushButton *save_;
    QPushButton *reset_ = nullptr;
    QPushButton *adminToggle_ = nullptr;
    QPushButton *schoolToggle_;
    bool saving_ = false;
    bool toggling_ = false;
    bool sending_ = false;
};

}  // namespace lorvane::superadmin
