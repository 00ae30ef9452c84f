#pragma once

#include "lib/models/firestore_doc.h"

#include <QWidget>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace lorvane {

class StudentsService;

class BusyButton;
namespace people_kit {
class Banner;
}  // namespace people_kit

// The student sheet's profile form: a student's names, personal details and
// placement, saved as a new student or over the stored one; for a stored
// student also the enrolment status with deactivation and re-enrolment.
class StudentProfileTab : public QWidget {
    Q_OBJECT
public:
    StudentProfileTab(StudentsService &students, const QString &schoolId, const std::optional<FirestoreDoc> &student,
                      QWidget *parent = nullptr);

    // What the next save writes for the four choices.
    QString gender() const { return gender_; }
    QString religion() const { return religion_; }
    QString category() const { return category_; }
    QString className() const { return className_; }
    QString errorText() const;
    bool isSaving() const { return saving_; }
    bool showsSuccess() const;
    bool isBusy() const { return busy_; }
    QPushButton *saveButton() const;
    // The enrolment box; none for a new student.
    QFrame *statusBox() const { return statusBox_; }

    // A stored level, or "primary" for anything else.
    static QString normalizeCategory(const std::optional<QString> &category);

signals:
    // A new student was stored; the sheet closes.
    void studentAdded();

private:
    QWidget *buildForm(QWidget *parent);
    QFrame *buildStatusBox(QWidget *parent);
    void fillClassChoices();
    void save();
    void deactivate();
    void reactivate();
    void setSaving(bool saving);
    void setBusy(bool busy);
    void showError(const QString &text);

    StudentsService &students_;
    QString schoolId_;
    std::optional<FirestoreDoc> student_;

    QLineEdit *firstName_ = nullptr;
    QLineEdit *lastName_ = nullptr;
    QLineEdit *otherNames_ = nullptr;
    QLineEdit *dateOfBirth_ = nullptr;
    QLineEdit *admission_ = nullptr;
    QLineEdit *address_ = nullptr;
    QPlainTextEdit *medical_ = nullptr;
    QComboBox *genderBox_ = nullptr;
    QComboBox *religionBox_ = nullptr;
    QComboBox *levelBox_ = nullptr;
    QComboBox *classBox_ = nullptr;
    people_kit::Banner *error_ = nullptr;
    people_kit::Banner *success_ = nullptr;
    BusyButton *save_ = nullptr;
    QTimer *successTimer_ = nullptr;

    QFrame *statusBox_ = nullptr;
    QWidget *confirmPanel_ = nullptr;
    QPushButton *deactivate_ = nullptr;
    QPushButton *confirm_ = nullptr;
    QPushButton *reenrol_ = nullptr;
    QComboBox *reasonBox_ = nullptr;

    QString gender_;
    QString religion_;
    QString category_;
    QString className_;
    QString reason_ = QStringLiteral("completed");
    bool saving_ = false;
    bool busy_ = false;
};

}  // namespace lorvane
