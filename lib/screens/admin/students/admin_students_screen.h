#pragma once

#include <QDate>

#include "lib/models/firestore_doc.h"
#include "lib/screens/admin/students/student_directory.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/cloud/listener_registration.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace lorvane {

class StudentTable;
class StudentsService;
class TopBar;

// The administrator's Students tab: every student of the school as one live
// directory with counters, a filter console and a table of the first page of
// matches. It finds the school from the signed-in user's profile; it opens the
// student sheet to add, view and edit a student.
class AdminStudentsScreen : public QWidget {
    Q_OBJECT
public:
    explicit AdminStudentsScreen(StudentsService &students, QWidget *parent = nullptr);
    ~AdminStudentsScreen() override;

    enum class State { NoSchool, Loading, Directory };
    State state() const;
    QString schoolId() const { return schoolId_; }
    const student_directory::Filters &filters() const { return filters_; }
    // Students that pass the filters (all pages), and the rows listed.
    int matchingCount() const { return int(shown_.size()); }
    int studentCount() const { return int(entries_->size()); }
    QList<FirestoreDoc> listedStudents() const;

    TopBar *topBar() const { return topBar_; }
    // None until the directory is made, at the latest when the students are shown.
    StudentTable *table() const { return table_; }
    QToolButton *addButton() const { return addButton_; }
    // The student sheet on show, if any.
    BottomSheet *openSheet() const { return sheet_; }

    // Opens the student sheet for `student`, or for a new student.
    void openStudentSheet(const std::optional<FirestoreDoc> &student);
    // Empties the text fields and puts every setting back to its start value.
    void resetFilters();

signals:
    // The "Import" button: the portal opens the bulk import sheet for the school.
    void importRequested(const QString &schoolId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildCounters(QWidget *parent);
    QWidget *buildConsole(QWidget *parent);
    QWidget *buildDirectoryCard(QWidget *parent);
    void follow();
    void takeStudents(const QList<FirestoreDoc> &docs);
    void showStudents(std::shared_ptr<QList<student_directory::Entry>> entries);
    // Students whose entries were replaced where they stand: their positions
    // and the entries they had before.
    struct Replaced {
        QList<qsizetype> positions;
        QList<student_directory::Entry> before;
    };
    // Filters, sorts and counts every student again, or, given the only
    // students that changed since the last pass, just those.
    void refresh(const std::optional<Replaced> &replaced = std::nullopt);
    void showDirection();
    void fillClassChoices();
    void fillYearChoices();
    void placeAddButton();
    // Makes the next part of the directory (counters, console, table), or,
    // once all are made, puts it in its scroll area.
    void buildNextPart();
    // Makes what is left of the directory now.
    void finishBody();
    static constexpr int kBodySteps = 4;

    TopBar *topBar_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *body_ = nullptr;
    int bodyStepsDone_ = 0;
    QLabel *counterValues_[5] = {};
    QLabel *counterSuffixes_[5] = {};
    QLineEdit *search_ = nullptr;
    QLineEdit *minAge_ = nullptr;
    QLineEdit *maxAge_ = nullptr;
    QComboBox *category_ = nullptr;
    QComboBox *class_ = nullptr;
    QComboBox *gender_ = nullptr;
    QComboBox *year_ = nullptr;
    QComboBox *status_ = nullptr;
    QComboBox *sortKey_ = nullptr;
    QToolButton *direction_ = nullptr;
    QComboBox *pageSize_ = nullptr;
    QLabel *showing_ = nullptr;
    QStackedWidget *listPages_ = nullptr;
    StudentTable *table_ = nullptr;
    QToolButton *addButton_ = nullptr;
    QPointer<BottomSheet> sheet_;

    QString schoolId_;
    bool following_ = false;
    bool loaded_ = false;
    // Lists whose entries are being prepared off the UI thread: only the
    // newest one is taken, and none is changed in place meanwhile.
    quint64 generation_ = 0;
    bool preparing_ = false;
    bool syncing_ = false;
    cloud::ListenerRegistration listener_;
    student_directory::Filters filters_;
    // Shared with the table's model, which reads it and never copies it.
    StudentsService &students_;
    std::shared_ptr<QList<student_directory::Entry>> entries_;
    QList<qsizetype> shown_;
    student_directory::Counters counters_;
    QDate shownOn_;  // the day shown_ was filtered for (ages change with it)
    QStringList years_;
};

}  // namespace lorvane
