#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/pages/class_results.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "platform/cloud/listener_registration.h"
#include "platform/cloud/value.h"

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class AcademicsService;
class SchoolSettingsService;

// The terminal report cards of a class for a term and year, ranked by the
// students' averages, each ready to preview, print and share as soon as the
// student has published results, one by one or the whole class as one PDF.
// The page writes nothing.
class TeacherReportCardsScreen : public QWidget {
    Q_OBJECT
public:
    TeacherReportCardsScreen(AcademicsService &academics, SchoolSettingsService &settings, const QString &schoolId,
                             const QStringList &classes, const QString &className, const QString &term,
                             const QString &academicYear, QWidget *parent = nullptr);

    // The class shown: the chosen one when it is offered, else the first.
    QString effectiveClass() const;
    QString selectedTerm() const { return term_; }
    QString selectedAcademicYear() const { return year_; }

private:
    void subscribe();
    void render();
    void openReportCard(int index);
    void printWholeClass();
    struct ClassPrint;
    void prepareCard(const std::shared_ptr<ClassPrint> &job, qsizetype index);
    void setPreparing(bool preparing);

    struct Entry {
        std::optional<teacher::AttendanceCounts> att;
        std::optional<double> avg;
        QList<cloud::ValueMap> grades;
        FirestoreDoc student;
    };

    AcademicsService &academics_;
    SchoolSettingsService &settings_;
    QString schoolId_;
    QStringList classes_;
    QString class_;
    QString term_;
    QString year_;
    QComboBox *classPicker_;
    QComboBox *termPicker_;
    QComboBox *yearPicker_;
    QVBoxLayout *list_;
    QPushButton *wholeClass_;
    QLabel *progress_;
    bool preparing_ = false;
    std::optional<FirestoreDoc> school_;
    teacher::ClassResultsFeed results_;
    QList<FirestoreDoc> days_;
    QList<Entry> entries_;
    int sbaWeight_ = 50;
    int examWeight_ = 50;
    cloud::ListenerRegistration schoolSub_;
    cloud::ListenerRegistration attendanceSub_;
};

}  // namespace lorvane
