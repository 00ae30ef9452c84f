#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "lib/models/firestore_doc.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

class BusyButton;
class SchoolSettingsService;

// The first-run set-up that the administrator's portal lays over its tabs
// until the school's record says `setupComplete`: four steps (welcome, school
// profile, grade workflow, done) on a card over the dimmed content area. Used
// only by AdminLayout; its own header so that tests can reach its state.
class SetupWizard : public QWidget {
    Q_OBJECT
public:
    enum Step { Welcome = 0, Profile = 1, Workflow = 2, Done = 3 };

    SetupWizard(SchoolSettingsService &settings, const QString &schoolId, std::function<void()> onDismiss,
                QWidget *parent = nullptr);

    // Fills the answers from the school's stored record (what was entered at
    // sign-up or in Settings), so that finishing keeps them; a stored region
    // or workflow is never replaced by the wizard's default.
    void startFrom(const FirestoreDoc &school);

    int step() const { return step_; }
    bool isSaving() const { return saving_; }
    QString errorText() const { return error_; }
    QString region() const { return region_; }
    QString gradeWorkflow() const { return workflow_; }
    // The progress bar's share, step ÷ 3.
    double progress() const { return step_ / 3.0; }
    QToolButton *closeButton() const { return close_; }

    // The regions offered, in order.
    static const QStringList &regions();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The Tab key goes round the set-up's controls: the portal behind it waits.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *welcomeStep();
    QWidget *profileStep();
    QWidget *workflowStep();
    QWidget *doneStep();
    QWidget *field(const QString &label, QWidget *input);
    QWidget *dropdownField(const QString &label, QComboBox *input);
    QWidget *workflowOptionTile(int index);

    void setStep(int step);
    void setSaving(bool saving);
    void setError(const QString &text);
    void chooseWorkflow(const QString &value);
    void finish();
    void placeCloseButton();

    SchoolSettingsService &settings_;
    QString schoolId_;
    std::function<void()> onDismiss_;
    int step_ = Welcome;
    bool saving_ = false;
    QString error_;
    QString region_ = QStringLiteral("Greater Accra");
    // The region stored before the wizard opened; kept unless the person picks another.
    QString storedRegion_;
    bool regionChosen_ = false;
    QString workflow_ = QStringLiteral("1step");

    QWidget *card_;
    QWidget *progressBar_;
    QList<QWidget *> steps_;
    QToolButton *close_;
    QLineEdit *schoolName_;
    QLineEdit *contactEmail_;
    QLineEdit *contactPhone_;
    QLineEdit *address_;
    QLineEdit *district_;
    QLineEdit *motto_;
    QComboBox *regionBox_;
    QList<QWidget *> workflowTiles_;
    QLabel *errorLabel_;
    QPushButton *workflowBack_;
    lorvane::BusyButton *finishButton_;
};

}  // namespace lorvane
