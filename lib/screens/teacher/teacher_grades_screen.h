#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/screens/teacher/grade_table_model.h"
#include "lib/screens/teacher/score_rules.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "lib/services/teacher_data_service.h"
#include "platform/cloud/listener_registration.h"
#include "platform/cloud/value.h"

#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lorvane {

class SchoolSettingsService;
class StudentsService;

namespace teacher {
class GradeTableView;
}

// The teacher portal's grades tab: raw class (SBA) and exam scores per
// student of one class, subject and term, with weighted totals, grades and
// class positions as they are typed; the class is submitted as one grade
// submission. Scores can also travel through a score sheet (XLSX).
// The score entry table is drawn in grade_entry_table.cpp (its rows are a
// model painted by a table view), the score sheet handled in
// score_sheet_exchange.cpp.
class TeacherGradesScreen : public QWidget {
    Q_OBJECT
public:
    // What the evaluator and the report cards are opened with.
    struct EvaluatorRequest {
        QString schoolId;
        QString className;
        QString term;
        QString academicYear;
        QStringList assignedClasses;
    };
    struct ReportCardsRequest {
        QString schoolId;
        QStringList classes;
        QString className;
        QString term;
        QString academicYear;
    };
    // The pages pushed over the portal; until one is set its button only
    // announces the request through the signal.
    static void setEvaluatorPage(std::function<QWidget *(const EvaluatorRequest &)> factory);
    static void setReportCardsPage(std::function<QWidget *(const ReportCardsRequest &)> factory);

    // The file dialog and the sharing of the score sheet.
    struct FileServices {
        // The chosen file's path; empty when the dialog was cancelled.
        std::function<QFuture<QString>()> pickSpreadsheet;
        std::function<QFuture<void>(const QString &path, const QString &subject)> shareFile;
    };
    static void setFileServices(FileServices services);

    TeacherGradesScreen(SchoolSettingsService &settings, StudentsService &students, QWidget *parent = nullptr);
    ~TeacherGradesScreen() override;

    std::optional<QString> selectedClass() const { return class_; }
    std::optional<QString> selectedSubject() const { return subject_; }
    QString selectedTerm() const { return term_; }
    void selectClass(const QString &className);
    void selectSubject(const QString &subject);
    void selectTerm(const QString &term);
    QStringList classOptions() const;
    QStringList subjectOptions() const;

    const QList<teacher::ScoreRow> &rows() const { return model_->rows(); }
    // The rows the table paints.
    teacher::GradeTableModel *gradeModel() const { return model_; }
    // What typing into a row's input does.
    void editScore(const QString &studentId, bool exam, const QString &text);
    QString errorText() const { return error_; }
    bool isSubmitting() const { return submitting_; }
    bool isSubmitted() const { return submitted_; }
    bool isImporting() const { return importing_; }
    // The text of the earlier-submission warning; empty when none shows.
    QString warningText() const;

    void submit();
    void downloadTemplate();
    void uploadScores();

signals:
    void evaluatorRequested(const lorvane::TeacherGradesScreen::EvaluatorRequest &request);
    void reportCardsRequested(const lorvane::TeacherGradesScreen::ReportCardsRequest &request);

private:
    void rebuild();
    void subscribeStudents();
    void studentsArrived(const QList<FirestoreDoc> &students);
    // An empty table of a class, subject and term already submitted this year
    // shows the scores last submitted, so that a sheet sent before the
    // program was closed does not read as never typed.
    void fillFromStored();
    void applyUpload(const QString &path);
    GradeCluster cluster() const;
    AssessmentWeights weights() const;
    void refreshPickers();
    void refreshHeader();
    void refreshTable();
    // Makes the table and what stands around it, once per drawn page; a
    // class switch only resets its rows.
    void buildTableBox();
    void refreshCounts();
    void refreshStatus();
    void refreshSubmissions();
    void openEvaluator();
    void openReportCards(const QStringList &classes);
    void clearSubmitted();
    // The sheet's draft (score_drafts.cpp).
    std::optional<TeacherDataService::ScoreSheetKey> draftSheet() const;
    void syncDraft();
    void applyDraft(const cloud::ValueMap &scores);
    void saveDraft();
    void dropDraft(const TeacherDataService::ScoreSheetKey &sheet);

    teacher::SignedInTeacher teacher_;
    bool closing_ = false;
    std::optional<QString> class_;
    std::optional<QString> subject_;
    QString term_ = QStringLiteral("1");
    bool submitting_ = false;
    bool submitted_ = false;
    QString submittedWorkflow_;
    QString error_;
    bool importing_ = false;
    teacher::GradeTableModel *model_ = nullptr;
    QString rowsKey_;
    // The submission the table was last filled from, with its class, subject and term.
    QString filledKey_;
    // The sheet whose draft was last read, whether it arrived, and the writes.
    QString draftKey_;
    bool draftLoaded_ = false;
    bool draftRestoring_ = false;
    bool draftSaving_ = false;
    bool draftStale_ = false;
    std::optional<QList<FirestoreDoc>> students_;
    QStringList assigned_;
    QStringList subjects_;
    QList<FirestoreDoc> submissions_;
    cloud::ListenerRegistration profileReg_;
    cloud::ListenerRegistration gradesReg_;
    cloud::ListenerRegistration studentsReg_;

    SchoolSettingsService &settings_;
    StudentsService &studentsService_;
    teacher::TabFrame frame_;
    QComboBox *classBox_ = nullptr;
    QComboBox *subjectBox_ = nullptr;
    QComboBox *termBox_ = nullptr;
    QWidget *header_ = nullptr;        // the badge and the report buttons
    teacher::NoticeBox *badge_ = nullptr;
    QWidget *tableArea_ = nullptr;     // rebuilt with the rows
    QWidget *submissionsArea_ = nullptr;
    QWidget *tableBox_ = nullptr;      // the table with its lines and buttons
    QWidget *placeholder_ = nullptr;   // a hint or a spinner in the table's place
    teacher::GradeTableView *view_ = nullptr;
    QLabel *warning_ = nullptr;
    QLabel *countLabel_ = nullptr;
    QLabel *titleLine_ = nullptr;
    QProgressBar *progress_ = nullptr;
    teacher::NoticeBox *errorBox_ = nullptr;
    QPushButton *submitButton_ = nullptr;
    QPushButton *uploadButton_ = nullptr;
    QLabel *submittedLine_ = nullptr;
    QPushButton *generateButton_ = nullptr;
};

}  // namespace lorvane
