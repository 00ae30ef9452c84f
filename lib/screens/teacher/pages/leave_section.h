#pragma once

#include "lib/models/firestore_doc.h"
#include "platform/cloud/listener_registration.h"

#include <QDate>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace lorvane {
class FormBanner;
}

namespace lorvane::teacher {

// "My Leave": a toggle that opens the request form, the form, a notice after
// a request went through, and the teacher's own requests with their status
// and the administrator's note. The dashboard and the settings screen each
// hold one, with their own state.
class LeaveSection : public QWidget {
    Q_OBJECT
public:
    enum class Host { Dashboard, Settings };

    LeaveSection(Host host, const QString &schoolId, const QString &uid, const QString &teacherName,
                 QWidget *parent = nullptr);

    void setTeacherName(const QString &name) { teacherName_ = name; }

    // What the date tiles' picker hands back: a start after the end moves the
    // end along; an end is taken as it is and checked on submission.
    void pickStartDate(const QDate &day);
    void pickEndDate(const QDate &day);

    QPushButton *toggleButton() const { return toggle_; }
    QPushButton *submitButton() const { return submit_; }
    QComboBox *typePicker() const { return type_; }
    QPlainTextEdit *reasonField() const { return reason_; }
    QDate startDate() const { return start_.date(); }
    QDate endDate() const { return end_.date(); }
    bool isFormOpen() const { return formOpen_; }
    QString errorText() const;
    bool noticeShown() const;

private:
    QWidget *buildLeaveForm();
    // Scrolls the page so that the open form and its buttons are in view.
    void revealForm();
    void setFormOpen(bool open);
    void setError(const QString &text);
    void refreshDates();
    void openPicker(bool start);
    void submitLeave();
    void setSubmitting(bool submitting);
    void showRequests(const QList<FirestoreDoc> &requests);

    Host host_;
    QString schoolId_;
    QString uid_;
    QString teacherName_;
    bool formOpen_ = false;
    bool submitting_ = false;
    bool submitted_ = false;
    QDateTime start_;
    QDateTime end_;
    QPushButton *toggle_;
    QWidget *form_;
    QComboBox *type_;
    QPushButton *startTile_;
    QPushButton *endTile_;
    QPlainTextEdit *reason_;
    FormBanner *errorBox_;
    QPushButton *submit_;
    QWidget *notice_;
    QVBoxLayout *list_;
    cloud::ListenerRegistration requestsSub_;
};

}  // namespace lorvane::teacher
