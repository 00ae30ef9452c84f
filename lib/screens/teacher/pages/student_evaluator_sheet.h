#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/pages/class_results.h"

#include <QHash>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace lorvane {
class FormBanner;
}

namespace lorvane {
class AcademicsService;
}

namespace lorvane::teacher {

// One student's report-card notes for a class, term and year: the six
// competency ratings, conduct, attitude, interests and the two remarks, saved
// in one merging write. Closes itself after a successful save.
class StudentEvaluatorSheet : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString schoolId;
        FirestoreDoc student;
        QList<SubjectScore> scores;
        std::optional<FirestoreDoc> notes;
        std::optional<double> average;
        int classSize = 0;
        int position = 0;
        QString className;
        QString term;
        QString academicYear;
        QString updatedByName;
    };

    StudentEvaluatorSheet(AcademicsService &academics, Inputs inputs, QWidget *parent = nullptr);
    static StudentEvaluatorSheet *open(QWidget *anchor, AcademicsService &academics, Inputs inputs);

    // The fixed texts the "Auto-draft" buttons choose from.
    static const QStringList &conductDrafts();
    static const QStringList &attitudeDrafts();
    static const QStringList &interestDrafts();

    QString rating(const QString &competencyKey) const { return ratings_.value(competencyKey); }
    QPushButton *saveButton() const { return save_; }
    QString errorText() const;

private:
    struct RemarkField {
        QString field;
        QPlainTextEdit *edit = nullptr;
    };
    QWidget *sectionCard(const QString &title, const QString &subtitle, QWidget *content);
    QWidget *remarkField(const QString &caption, const QString &field, const QString &buttonLabel, int minLines,
                         std::function<QString()> draft);
    void setRating(const QString &key, const QString &rating);
    void save();
    void setSaving(bool saving);

    AcademicsService &academics_;
    Inputs in_;
    QHash<QString, QString> ratings_;
    QHash<QString, QList<QPushButton *>> tiles_;
    QList<RemarkField> remarks_;
    FormBanner *errorBox_;
    QPushButton *save_;
    bool saving_ = false;
};

}  // namespace lorvane::teacher
