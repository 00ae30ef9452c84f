#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/pages/class_results.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "platform/cloud/listener_registration.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;

// A class's students for one term and year, ordered by the average of their
// published results, each opening the evaluator sheet for the report-card
// notes. The page itself writes nothing.
class TeacherStudentEvaluatorScreen : public QWidget {
    Q_OBJECT
public:
    TeacherStudentEvaluatorScreen(AcademicsService &academics, const QString &schoolId, const QString &className, const QString &term,
                                  const QString &academicYear, const QStringList &classes, QWidget *parent = nullptr);

    QString selectedClass() const { return class_; }
    QString selectedTerm() const { return term_; }
    QString selectedAcademicYear() const { return year_; }

private:
    void subscribe();
    void subscribeNotes();
    void render();
    void openEvaluator(const teacher::RankedStudent &entry, int classSize);

    AcademicsService &academics_;
    QString schoolId_;
    QString class_;
    QString term_;
    QString year_;
    QStringList classes_;
    QStringList yearOptions_;
    QComboBox *classPicker_;
    QComboBox *termPicker_;
    QComboBox *yearPicker_;
    QLabel *strip_;
    QVBoxLayout *roster_;
    teacher::ClassResultsFeed results_;
    QHash<QString, FirestoreDoc> notes_;
    cloud::ListenerRegistration notesSub_;
};

}  // namespace lorvane
