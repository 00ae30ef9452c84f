#pragma once

#include "lib/screens/admin/grade_workflow_option.h"
#include "lib/screens/shared/settings_kit.h"

#include <QAbstractButton>

class QLabel;

namespace lorvane {

class SchoolSettingsService;

// One selectable option of the grade workflow: its icon in a round badge, its
// title over its description and, when chosen, a tick at its end.
class WorkflowTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit WorkflowTile(const GradeWorkflowOption &option, QWidget *parent = nullptr);
    QString value() const { return value_; }
    void setChosen(bool chosen);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();
    QString value_;
    QIcon icon_;
    QLabel *badge_;
    QLabel *title_;
    QLabel *tick_;
};

// The Academics — Grade Workflow card: how teachers' grade submissions are
// reviewed before students see them.
class WorkflowCard : public settings::SectionCard {
    Q_OBJECT
public:
    WorkflowCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                  QWidget *parent = nullptr);

    QString workflow() const { return workflow_; }
    void saveWorkflow();

private:
    void choose(const QString &value);

    SchoolSettingsService &settings_;
    QString schoolId_;
    QString workflow_;
    QList<WorkflowTile *> tiles_;
    settings::Banner *banner_;
    settings::SaveButton *save_;
};

}  // namespace lorvane
