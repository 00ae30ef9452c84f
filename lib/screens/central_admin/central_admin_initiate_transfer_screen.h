#pragma once

#include "lib/models/org_model.h"
#include "platform/cloud/listener_registration.h"

#include <QDate>
#include <QList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lorvane {

// The form that starts moving a student, a staff member or a school
// administrator from one campus to another; the server makes the record.
class CentralAdminInitiateTransferScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxIdLength = 128;
    static constexpr int kMaxReasonLength = 200;
    static constexpr int kMaxNoteLength = 500;

    explicit CentralAdminInitiateTransferScreen(const QString &orgId, QWidget *parent = nullptr);

    QComboBox *entityTypeBox() const { return entityType_; }
    QLineEdit *entityIdField() const { return entityId_; }
    QLabel *entityIdLabel() const { return entityIdLabel_; }
    QComboBox *fromBox() const { return from_; }
    QComboBox *toBox() const { return to_; }
    QLineEdit *reasonField() const { return reason_; }
    QPlainTextEdit *noteField() const { return note_; }
    QPushButton *submitButton() const { return submit_; }
    QPushButton *dateButton() const { return dateButton_; }
    QString dateText() const;
    // What the field's check says under it, empty when it passed or did not run.
    QString fieldMessage(const QString &field) const;
    QString errorText() const;
    QString successText() const;

    // The date picker's answer (tests and the calendar button both come here).
    void chooseEffectiveDate(const QDate &date);
    // The first and last selectable effective dates for `today`.
    static std::pair<QDate, QDate> effectiveDateRange(const QDate &today);

private:
    void refreshSchools();
    void submit();
    void nameTransfer(const QString &transferId);
    void setMessage(const QString &field, const QString &text);
    void showStatus();
    void pickDate();

    QString orgId_;
    QList<SchoolSummary> schools_;
    std::optional<QString> fromId_;
    std::optional<QString> toId_;
    std::optional<QDate> effective_;
    bool submitting_ = false;
    std::optional<QString> error_;
    std::optional<QString> success_;

    QComboBox *entityType_;
    QLabel *entityIdLabel_;
    QLineEdit *entityId_;
    QComboBox *from_;
    QComboBox *to_;
    QLineEdit *reason_;
    QPlainTextEdit *note_;
    QLabel *date_;
    QPushButton *dateButton_;
    QLabel *errorLabel_;
    QLabel *successLabel_;
    QPushButton *submit_;
    cloud::ListenerRegistration listener_;
    // Reads the new transfer's record once, for the name in the message.
    cloud::ListenerRegistration namedListener_;
};

}  // namespace lorvane
