#pragma once

#include "lib/models/firestore_doc.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace lorvane {

class BottomSheet;
class BusyButton;
class PeopleService;
namespace people_kit {
class Banner;
}
namespace staff_kit {
class TeachingAssignmentEditor;
}

// The staff form: enrols a new staff member or edits a profile in two or three
// steps ("Personal", "Employment" and, for a teacher, "Assignment"), with the
// finance privileges of an accountant, and saves them.
class StaffFormSheet : public QWidget {
    Q_OBJECT
public:
    enum Step { Personal = 0, Employment = 1, Assignment = 2 };

    // The six finance privileges, in their order on the screen.
    static const QStringList &privilegeKeys();

    // Opens the form over the window of `anchor`; it closes itself after a save.
    static StaffFormSheet *open(QWidget *anchor, PeopleService &people, const QString &schoolId,
                                const std::optional<FirestoreDoc> &profile);

    StaffFormSheet(PeopleService &people, const QString &schoolId, const std::optional<FirestoreDoc> &profile,
                   QWidget *parent = nullptr);

    bool isEditing() const { return profile_.has_value(); }
    // The steps the form has for its role, and the one shown.
    QList<Step> steps() const;
    Step currentStep() const { return steps().value(step_, Personal); }
    QString errorText() const { return error_; }
    bool isSaving() const { return saving_; }
    const QStringList &privileges() const { return privileges_; }
    QString value(const QString &key) const;

    // The failing message of a step's check, or empty.
    QString validateStep(Step step) const;
    // The chip of a step was tapped.
    void selectStep(int position);
    // "Continue", "Enroll Staff" or "Save Changes".
    void handleNext();
    void back();
    // A date field's value ("yyyy-MM-dd"), as the picker sets it.
    void setDate(const QString &key, const QString &isoDate);
    void applyPreset(const QStringList &keys);

    QPushButton *primaryButton() const;
    QPushButton *backButton() const { return back_; }
    QPushButton *cancelButton() const { return cancel_; }
    QWidget *stepBar() const { return stepBar_; }
    QWidget *privilegesSection() const { return privilegesBox_; }
    staff_kit::TeachingAssignmentEditor *assignmentEditor() const { return editor_; }

signals:
    void saved();

private:
    QWidget *buildPersonalStep();
    QWidget *buildEmploymentStep();
    QWidget *buildAssignmentStep();
    QWidget *buildPrivileges(QWidget *parent);
    QLineEdit *textField(const QString &key, const QString &label, bool required, int maxLength, QWidget *parent);
    QWidget *choiceField(const QString &key, const QString &label, bool required,
                         const QList<std::pair<QString, QString>> &options, QWidget *parent);
    QWidget *dateField(const QString &key, const QString &label, bool required, QWidget *parent);
    void openPicker(const QString &key);
    void choiceChanged(const QString &key);
    void loadStoredPrivileges();
    void setPrivilege(const QString &key, bool on);
    void showStep(int position);
    // Shows `text` and says it at `field` (the first one at fault), else at
    // the button the user pressed.
    void setError(const QString &text, QWidget *field = nullptr);
    // The first field whose value the check of `step` refuses.
    QWidget *faultField(Step step) const;
    void refresh();
    void save();
    void close();

    PeopleService &people_;
    QString schoolId_;
    std::optional<FirestoreDoc> profile_;
    QPointer<BottomSheet> sheet_;
    int step_ = 0;
    bool saving_ = false;
    QString error_;
    QHash<QString, QLineEdit *> texts_;
    // Choices and dates as held: a stored value outside the options stays.
    QHash<QString, QString> held_;
    QHash<QString, QComboBox *> combos_;
    QHash<QString, QPushButton *> dateButtons_;
    QStringList privileges_;
    QHash<QString, QCheckBox *> privilegeBoxes_;

    QWidget *stepBar_ = nullptr;
    QHBoxLayout *stepBarLayout_ = nullptr;
    people_kit::Banner *banner_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QWidget *contractEnd_ = nullptr;
    QWidget *privilegesBox_ = nullptr;
    staff_kit::TeachingAssignmentEditor *editor_ = nullptr;
    QPushButton *back_ = nullptr;
    QPushButton *cancel_ = nullptr;
    BusyButton *primary_ = nullptr;
};

}  // namespace lorvane
