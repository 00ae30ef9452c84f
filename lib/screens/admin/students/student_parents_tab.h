#pragma once

#include "lib/models/firestore_doc.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace lorvane {

class StudentsService;

class Chip;
class ToggleSwitch;

class BusyButton;
namespace people_kit {
class Banner;
}  // namespace people_kit

// The student sheet's parents form: the father, the mother and a guardian,
// whether each parent is deceased, whether the child lives with the parents,
// and which of the three is the primary contact.
class StudentParentsTab : public QWidget {
    Q_OBJECT
public:
    StudentParentsTab(StudentsService &students, const QString &schoolId, const FirestoreDoc &student,
                      QWidget *parent = nullptr);

    // "father", "mother", "guardian" or "" (none chosen).
    QString primaryContact() const { return primary_; }
    // Both parents deceased, or the child does not live with them.
    bool guardianRequired() const;
    QString errorText() const;
    bool showsSuccess() const;
    bool isSaving() const { return saving_; }

private:
    struct Person {
        QString key;   // parent1, parent2, parent3
        QString type;  // father, mother, guardian
        QLineEdit *name = nullptr;
        QLineEdit *phone = nullptr;
        QLineEdit *email = nullptr;
        QLineEdit *occupation = nullptr;
        QLineEdit *address = nullptr;
        QLineEdit *digitalAddress = nullptr;
        QComboBox *religion = nullptr;
        QComboBox *relationship = nullptr;
        ToggleSwitch *deceased = nullptr;
        QLabel *title = nullptr;
    };

    QWidget *buildForm(QWidget *parent);
    QWidget *personBlock(Person &person, const QString &title, QWidget *parent);
    void setDeceased(Person &person, bool deceased);
    void updateContacts();
    void save();
    void setSaving(bool saving);
    void showError(const QString &text);

    StudentsService &students_;
    QString schoolId_;
    FirestoreDoc student_;
    Person father_;
    Person mother_;
    Person guardian_;
    ToggleSwitch *notLiving_ = nullptr;
    QWidget *childBox_ = nullptr;
    QLabel *contactInfo_ = nullptr;
    QWidget *chips_ = nullptr;
    Chip *fatherChip_ = nullptr;
    Chip *motherChip_ = nullptr;
    Chip *guardianChip_ = nullptr;
    people_kit::Banner *error_ = nullptr;
    people_kit::Banner *success_ = nullptr;
    BusyButton *save_ = nullptr;
    QTimer *successTimer_;

    QString primary_;
    bool saving_ = false;
};

}  // namespace lorvane
