/*
 * Lets a teacher enter term scores for one class, subject and term and sends them in as a grade
 * submission. The three selections decide which pupils are loaded, which stored submission may
 * fill the table and which draft belongs to it. Pupils arrive in studentsArrived(), which prepares
 * the rows in model_; then fillFromStored(), syncDraft() and refreshTable() run in that order, as
 * they do after a change of subject or term. Score changes come back through scoresChanged, which
 * refreshes counts and status and saves the draft. submit() checks the rows, sends a copy of them
 * in an asynchronous chain and drops the draft on success.
 */
#include "lib/screens/teacher/teacher_grades_screen.h"

#include "lib/services/school_settings_service.h"
#include "lib/services/students_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/names.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_badge.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

using namespace teacher;
namespace f = records::field;

namespace {

// Both page factories are function-local statics: created at first use, shared by all screens of
// the process and empty until their setter is called. With an empty factory the open functions
// only emit their signal.
std::function<QWidget *(const TeacherGradesScreen::EvaluatorRequest &)> &evaluatorFactory()
{
    static std::function<QWidget *(const TeacherGradesScreen::EvaluatorRequest &)> factory;
    return factory;
}

std::function<QWidget *(const TeacherGradesScreen::ReportCardsRequest &)> &reportCardsFactory()
{
    static std::function<QWidget *(const TeacherGradesScreen::ReportCardsRequest &)> factory;
    return factory;
}

// Derives both texts from the caption: "CLASS" gives the hint "Select class…" and the accessible
// name "Class".
QComboBox *dropdown(const QString &captionText, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setPlaceholderText(QStringLiteral("Select ") + captionText.toLower() + QStringLiteral("…"));
    box->setAccessibleName(captionText.left(1) + captionText.mid(1).toLower());
    box->setMinimumWidth(180);
    return box;
}

// Takes over the page: it is wrapped and handed to the navigator found from the given widget, or
// deleted later if there is none. A null page, which a factory may return, is ignored.
void push(QWidget *from, QWidget *page)
{
    if (!page)
        return;
    if (PageNavigator *navigator = PageNavigator::of(from))
        navigator->push(new NavShellPage(page));
    else
        page->deleteLater();
}

}  // namespace

void TeacherGradesScreen::setEvaluatorPage(std::function<QWidget *(const EvaluatorRequest &)> factory)
{
    evaluatorFactory() = std::move(factory);
}

void TeacherGradesScreen::setReportCardsPage(std::function<QWidget *(const ReportCardsRequest &)> factory)
{
    reportCardsFactory() = std::move(factory);
}

TeacherGradesScreen::TeacherGradesScreen(SchoolSettingsService &settings, StudentsService &students, QWidget *parent)
    : QWidget(parent), settings_(settings), studentsService_(students),
      frame_(this, QStringLiteral("Submit Grades"), QStringLiteral("Enter and submit term grades for your students"))
{
    setObjectName(QStringLiteral("TeacherGradesScreen"));
    // Made before rebuild() runs, because the callbacks started there read and write its rows.
    model_ = new GradeTableModel(this);
    // After a change the sheet on screen is no longer the one that was sent, so the submitted
    // state ends with it.
    connect(model_, &GradeTableModel::scoresChanged, this, [this] {
        // The error of an incomplete submission stays in view while the gaps are filled.
        submitted_ = false;
        refreshCounts();
        refreshStatus();
        saveDraft();
    });
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

TeacherGradesScreen::~TeacherGradesScreen()
{
    // Replies delivered while the listeners let go find the screen closing.
    closing_ = true;
    profileReg_ = {};
    gradesReg_ = {};
    studentsReg_ = {};
}

// Worked out from the class name at each call, so cluster and weights cannot fall out of step with
// class_. Without a class, an empty name goes to detectCluster().
GradeCluster TeacherGradesScreen::cluster() const { return detectCluster(class_.value_or(QString())); }

AssessmentWeights TeacherGradesScreen::weights() const { return clusterWeights(cluster()); }

void TeacherGradesScreen::rebuild()
{
    const SignedInTeacher who = signedInTeacher();
    // For the same teacher the page, the listeners and the typed scores stay as they are; only the
    // profile values used by the next submission are renewed.
    if (frame_.drawnFor(who)) {
        teacher_ = who;
        return;
    }
    teacher_ = who;
    profileReg_ = {};
    gradesReg_ = {};
    studentsReg_ = {};
    // These point into the page that redraw() replaces, and the refresh functions use some of them
    // to tell whether their part of the page exists. badge_ is not in the list because
    // refreshHeader() reaches it only after testing header_.
    classBox_ = subjectBox_ = termBox_ = nullptr;
    header_ = tableArea_ = submissionsArea_ = nullptr;
    tableBox_ = placeholder_ = nullptr;
    view_ = nullptr;
    warning_ = countLabel_ = titleLine_ = submittedLine_ = nullptr;
    progress_ = nullptr;
    errorBox_ = nullptr;
    submitButton_ = uploadButton_ = generateButton_ = nullptr;

    QVBoxLayout *column = frame_.redraw(teacher_, QStringLiteral("gradesScroll"));
    if (!column)
        return;
    QWidget *page = column->parentWidget();

    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    const auto addPicker = [&](const QString &captionText) {
        auto *box = new QWidget(page);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->addWidget(caption(captionText, box));
        QComboBox *combo = dropdown(captionText, box);
        boxColumn->addWidget(combo);
        pickers->addWidget(box);
        return combo;
    };
    classBox_ = addPicker(QStringLiteral("CLASS"));
    classBox_->setObjectName(QStringLiteral("classPicker"));
    subjectBox_ = addPicker(QStringLiteral("SUBJECT"));
    subjectBox_->setObjectName(QStringLiteral("subjectPicker"));
    termBox_ = addPicker(QStringLiteral("TERM"));
    termBox_->setObjectName(QStringLiteral("termPicker"));
    // Text and data differ: "Term 2" carries "2", the value that selectTerm() and the submission
    // use. The terms must stay in numeric order from 1, since refreshPickers() works out the row
    // from the number.
    for (const QString &t : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
        termBox_->addItem(QStringLiteral("Term ") + t, t);
    pickers->addStretch(1);
    column->addLayout(pickers);
    // activated comes only from the user, so refilling the boxes in refreshPickers() does not
    // select anything by itself.
    connect(classBox_, &QComboBox::activated, this, [this](int i) { selectClass(classBox_->itemText(i)); });
    connect(subjectBox_, &QComboBox::activated, this, [this](int i) { selectSubject(subjectBox_->itemText(i)); });
    connect(termBox_, &QComboBox::activated, this, [this](int i) { selectTerm(termBox_->itemData(i).toString()); });

    header_ = new QWidget(page);
    auto *headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    badge_ = new NoticeBox(NoticeBox::Kind::Info, QString(), header_);
    badge_->setObjectName(QStringLiteral("clusterBadge"));
    headerColumn->addWidget(badge_);
    auto *buttons = new QHBoxLayout;
    auto *evaluate = new QPushButton(QStringLiteral("Evaluate Students"), header_);
    evaluate->setObjectName(QStringLiteral("evaluateStudents"));
    evaluate->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(evaluate, &QPushButton::clicked, this, &TeacherGradesScreen::openEvaluator);
    auto *reports = new QPushButton(QStringLiteral("Class Report Cards"), header_);
    reports->setObjectName(QStringLiteral("classReportCards"));
    reports->setProperty("lvVariant", QStringLiteral("outlined"));
    // assigned_ is read at the click, so a profile that arrives after this connection is made
    // still counts.
    connect(reports, &QPushButton::clicked, this, [this] { openReportCards(assigned_); });
    buttons->addWidget(evaluate);
    buttons->addWidget(reports);
    buttons->addStretch(1);
    headerColumn->addLayout(buttons);
    column->addWidget(header_);

    tableArea_ = new QWidget(page);
    tableArea_->setObjectName(QStringLiteral("gradeTableArea"));
    new QVBoxLayout(tableArea_);
    tableArea_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tableArea_);

    submissionsArea_ = new QWidget(page);
    submissionsArea_->setObjectName(QStringLiteral("submissionsArea"));
    new QVBoxLayout(submissionsArea_);
    submissionsArea_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(submissionsArea_);
    column->addStretch(1);

    // A failed query counts as an empty result.
    profileReg_ = TeacherDataService::teacherProfile(
        teacher_.schoolId, teacher_.uid, this,
        [this](const std::optional<FirestoreDoc> &doc) {
            assigned_ = doc ? textItems(*doc, f::assignedClasses) : QStringList();
            subjects_ = doc ? textItems(*doc, f::teachingSubjects) : QStringList();
            QPointer<TeacherGradesScreen> self(this);
            // A single class or subject is chosen once the page has been drawn.
            QTimer::singleShot(0, this, [self] {
                if (!self)
                    return;
                // Tested when the timer runs and not when the profile arrives, so a choice made in
                // between is kept. The subject test looks at subjects_, not subjectOptions(), so a
                // subject from the default list is never chosen for the teacher.
                if (!self->class_ && self->assigned_.size() == 1)
                    self->selectClass(self->assigned_.first());
                if (!self->subject_ && self->subjects_.size() == 1)
                    self->selectSubject(self->subjects_.first());
            });
            refreshPickers();
        },
        [this](const Error &) {
            assigned_.clear();
            subjects_.clear();
            refreshPickers();
        });
    gradesReg_ = TeacherDataService::teacherGrades(
        teacher_.schoolId, teacher_.uid, this,
        [this](const QList<FirestoreDoc> &docs) {
            // Submissions may arrive before or after the pupils. fillFromStored() is called on
            // both paths and does nothing until class, subject, pupils and rows are all there, so
            // either order works.
            submissions_ = docs;
            fillFromStored();
            refreshSubmissions();
            refreshStatus();
        },
        [this](const Error &) {
            submissions_.clear();
            refreshSubmissions();
            refreshStatus();
        });
    refreshPickers();
    refreshHeader();
    refreshTable();
    refreshSubmissions();
}

QStringList TeacherGradesScreen::classOptions() const { return assigned_; }

// The defaults stand in only when the profile names no subjects. They depend on the cluster and so
// on the class, which is why selectClass() refreshes the pickers too.
QStringList TeacherGradesScreen::subjectOptions() const
{
    return subjects_.isEmpty() ? defaultSubjects(cluster()) : subjects_;
}

void TeacherGradesScreen::refreshPickers()
{
    if (!classBox_)
        return;
    const auto fill = [](QComboBox *box, const QStringList &items, const std::optional<QString> &selected) {
        box->clear();
        box->addItems(items);
        // A selection missing from the items shows the hint.
        box->setCurrentIndex(selected ? int(items.indexOf(*selected)) : -1);
    };
    fill(classBox_, classOptions(), class_);
    fill(subjectBox_, subjectOptions(), subject_);
    // term_ counts from 1 and the rows from 0, so "3" selects row 2. Text that is not a number
    // gives 0 - 1 = -1, which shows no choice.
    termBox_->setCurrentIndex(term_.toInt() - 1);
}

// A result or an error belongs to one combination of class, subject and term, so the three select
// functions clear both.
void TeacherGradesScreen::clearSubmitted()
{
    submitted_ = false;
    error_.clear();
}

void TeacherGradesScreen::selectClass(const QString &className)
{
    // Set first, because the cluster, the default subjects, the header and the pupils' query all
    // follow from it. Scores are not filled here: that waits for studentsArrived(), when the new
    // class's pupils are known.
    class_ = className;
    clearSubmitted();
    refreshPickers();
    refreshHeader();
    subscribeStudents();
}

void TeacherGradesScreen::selectSubject(const QString &subject)
{
    subject_ = subject;
    clearSubmitted();
    refreshPickers();
    // The rows and their typed scores stay when only the subject changes.
    fillFromStored();
    syncDraft();
    refreshTable();
}

void TeacherGradesScreen::selectTerm(const QString &term)
{
    // An empty term falls back to "1", since the picker and the matching of submissions both need
    // a term.
    term_ = term.isEmpty() ? QStringLiteral("1") : term;
    clearSubmitted();
    refreshPickers();
    fillFromStored();
    syncDraft();
    refreshTable();
}

void TeacherGradesScreen::refreshHeader()
{
    if (!header_)
        return;
    header_->setVisible(class_.has_value());
    if (!class_)
        return;
    // These are the same cluster weights that submit() sends, so the badge shows what will be
    // stored with the grades.
    const AssessmentWeights w = weights();
    badge_->setMessage(QStringLiteral("Grading: %1\nRecord raw scores out of 100. GES weights applied automatically: "
                                      "SBA %2% / Exam %3%.")
                           .arg(clusterLabel(cluster()))
                           .arg(w.sba)
                           .arg(w.exam));
}

void TeacherGradesScreen::subscribeStudents()
{
    // No value means that no answer has come yet, while an empty list is an answer without pupils.
    // Resetting it keeps fillFromStored() from working with the previous class's pupils during the
    // wait.
    students_.reset();
    // The old listener goes first, so a late answer for the previous class does not reach
    // studentsArrived().
    studentsReg_ = {};
    if (class_) {
        studentsReg_ = studentsService_.students(
            teacher_.schoolId, this, [this](const QList<FirestoreDoc> &docs) { studentsArrived(docs); },
            [this](const Error &) { studentsArrived({}); }, *class_);
    }
    refreshTable();
}

// A failed query comes here as an empty list, the same as a class without pupils.
void TeacherGradesScreen::studentsArrived(const QList<FirestoreDoc> &students)
{
    students_ = students;
    if (students.isEmpty()) {
        refreshTable();
        return;
    }
    // A class that grows from 30 to 31 pupils gets a new key, and its rows start afresh. If one
    // pupil leaves as another joins, the count stays 30, the key is the same and updateStudents()
    // adjusts the rows instead.
    const QString key = QStringLiteral("%1|%2|%3").arg(*class_).arg(students.size()).arg(int(cluster()));
    if (model_->rows().isEmpty() || key != rowsKey_) {
        // Another class, size or cluster: the rows start afresh.
        model_->resetStudents(students, cluster());
        rowsKey_ = key;
        submitted_ = false;
    } else if (model_->updateStudents(students)) {
        // A pupil left as another joined: the others keep their scores.
        submitted_ = false;
    }
    fillFromStored();
    syncDraft();
    refreshTable();
}

// Copies the scores of an earlier submission into rows that are still blank. It can be called at
// any time, because each condition that is not met makes it return without a change.
void TeacherGradesScreen::fillFromStored()
{
    if (!class_ || !subject_ || !students_ || model_->rows().isEmpty())
        return;
    const QString year = currentAcademicYear();
    // The newest submission comes first; a rejected one is not the class's sheet.
    const FirestoreDoc *stored = nullptr;
    for (const FirestoreDoc &doc : submissions_) {
        if (doc.strOr(f::className) == *class_ && doc.strOr(f::subject) == *subject_ && doc.strOr(f::term) == term_
            && doc.strOr(f::academicYear) == year && doc.strOr(f::status) != records::value::gradeRejected) {
            // Points into submissions_ and is used only until this function returns.
            stored = &doc;
            break;
        }
    }
    if (!stored)
        return;
    // The document's id is part of the key, so a newer submission for the same sheet may fill the
    // rows again, while a repeated delivery of the same one stops here. Scores that the teacher
    // has emptied on purpose are therefore not put back by the next update.
    const QString key = QStringList{*class_, *subject_, term_, stored->id()}.join(QLatin1Char('|'));
    if (key == filledKey_)
        return;
    // Scores typed since the rows started are the teacher's: they stay.
    for (const ScoreRow &row : model_->rows())
        if (!row.rawSba.isEmpty() || !row.rawExam.isEmpty())
            return;
    // Recorded only after the check for typed scores, so a fill given up because of them can still
    // happen on a later call.
    filledKey_ = key;
    QList<GradeTableModel::ScoreChange> changes;
    for (const cloud::ValueMap &entry : stored->listOfMaps(f::records)) {
        const QString id = entry.value(f::studentId).toString();
        // A pupil of the stored submission who has no row in the present class list is skipped.
        if (model_->rowOf(id) < 0)
            continue;
        // Stored scores may be text or numbers, while the rows hold text: the number 67.5 becomes
        // "67.5". A missing value or one of another kind gives nullopt, which keeps it apart from
        // a score of 0.
        const auto text = [&entry](const QString &field) -> std::optional<QString> {
            const cloud::Value value = entry.value(field);
            if (value.isString())
                return value.toString();
            if (value.isNumber())
                return QString::number(value.toDouble());
            return std::nullopt;
        };
        changes.append({id, text(f::rawSba), text(f::rawExam)});
    }
    model_->setScores(changes);
}

QString TeacherGradesScreen::warningText() const
{
    // After a submission the new entry itself can arrive through the grades listener and would
    // match below, so the warning is held back while submitted_ is set.
    if (submitted_ || !class_ || !subject_)
        return QString();
    const QString year = currentAcademicYear();
    for (const FirestoreDoc &doc : submissions_) {
        // Uses the same conditions as fillFromStored() and also stops at the first match, so the
        // warning speaks of the submission that the rows may be filled from.
        if (doc.strOr(f::className) != *class_ || doc.strOr(f::subject) != *subject_ || doc.strOr(f::term) != term_
            || doc.strOr(f::academicYear) != year || doc.strOr(f::status) == records::value::gradeRejected)
            continue;
        // The four texts go into one arg() call, so a "%1" inside a class or subject name is not
        // replaced by a later argument. The title line in refreshStatus() does the same.
        return QStringLiteral("Grades already submitted for %1 — %2 — Term %3. Status: %4. Submitting again will create "
                              "a new entry for admin review.")
            .arg(*class_, *subject_, term_, doc.strOr(f::status));
    }
    return QString();
}

void TeacherGradesScreen::refreshStatus()
{
    // One test covers the status widgets used below, since rebuild() clears them together.
    if (!submitButton_ || !class_ || !subject_)
        return;
    const QString warning = warningText();
    // The sign is only in the visible text; the accessible name leaves it out, so a screen reader
    // gets just the sentence.
    warning_->setText(warning.isEmpty() ? QString() : QStringLiteral("⚠ ") + warning);
    warning_->setAccessibleName(warning);
    warning_->setVisible(!warning.isEmpty());
    titleLine_->setText(QStringLiteral("%1 — %2 — Term %3 — %4").arg(*class_, *subject_, term_, currentAcademicYear()));
    errorBox_->setMessage(error_);
    errorBox_->setVisible(!error_.isEmpty());
    submitButton_->setText(submitting_ ? QStringLiteral("Submitting…") : QStringLiteral("Submit for Approval"));
    submitButton_->setAccessibleName(submitButton_->text());
    // Pressed from the keyboard, the button keeps the focus while it submits
    // (a second press is refused by submit()): disabled, it would send the
    // focus on to whatever follows it.
    submitButton_->setEnabled(!submitting_ || submitButton_->hasFocus());
    uploadButton_->setText(importing_ ? QStringLiteral("Importing…") : QStringLiteral("Upload Scores"));
    uploadButton_->setAccessibleName(uploadButton_->text());
    uploadButton_->setEnabled(!importing_);
    // This is the workflow read when the sheet was submitted, not the school's present setting, so
    // the line tells how this submission was handled.
    const bool direct = submittedWorkflow_ == records::value::gradeWorkflowDirect;
    submittedLine_->setText(!submitted_ ? QString()
                                        : (direct ? QStringLiteral("✓ Submitted — published to students & parents")
                                                  : QStringLiteral("✓ Submitted — awaiting admin approval")));
    submittedLine_->setVisible(submitted_);
    // Offered only under the direct workflow, where the grades count as published without waiting
    // for approval.
    generateButton_->setVisible(submitted_ && direct);
}

void TeacherGradesScreen::refreshSubmissions()
{
    if (!submissionsArea_)
        return;
    QLayout *area = submissionsArea_->layout();
    // Cleared before the test for an empty list, so old entries do not linger in the hidden area.
    clearLayout(area);
    submissionsArea_->setVisible(!submissions_.isEmpty());
    if (submissions_.isEmpty())
        return;
    QLabel *title = plainLabel(QStringLiteral("My Submissions"), submissionsArea_);
    QFont bold = scaledFont(title->font(), 1.1);
    bold.setBold(true);
    title->setFont(bold);
    area->addWidget(title);
    auto *card = new QFrame(submissionsArea_);
    card->setProperty("lvCard", true);
    auto *list = new QVBoxLayout(card);
    for (const FirestoreDoc &doc : submissions_) {
        auto *line = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        QLabel *className = plainLabel(doc.strOr(f::className), card);
        QFont b = className->font();
        b.setBold(true);
        className->setFont(b);
        texts->addWidget(className);
        // The number of pupils is counted from the records in the submission, so it does not
        // change when the class does.
        QLabel *detail = plainLabel(QStringLiteral("%1 · Term %2 · %3 students")
                                   .arg(doc.strOr(f::subject), doc.strOr(f::term))
                                   .arg(doc.listOfMaps(f::records).size()),
                               card);
        AppTheme::follow(detail, [detail] {
            detail->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::color(ThemeRole::OnSurfaceVariant).name()));
        });
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        // A document without a status is shown as pending.
        line->addWidget(new StatusBadge(doc.strOr(f::status, records::value::gradePending), card));
        list->addLayout(line);
    }
    area->addWidget(card);
}

// Runs in two parts: the checks happen at once, then the school's workflow is read and the grades
// are sent asynchronously. submitting_ refuses a second call until the success or the failure step
// resets it.
void TeacherGradesScreen::submit()
{
    if (submitting_ || !class_ || !subject_)
        return;
    int incomplete = 0;
    for (const ScoreRow &row : model_->rows())
        incomplete += row.isComplete() ? 0 : 1;
    // A single gap stops the whole sheet: with 2 incomplete rows among 30, nothing is sent and the
    // message names 2 students.
    if (incomplete > 0) {
        error_ = QStringLiteral("%1 still need a score. Fill all scores or set 0 for absent students.")
                     .arg(countOf(incomplete, QStringLiteral("student")));
        refreshStatus();
        // Shown above the table, where a screen reader does not go: said at
        // the button pressed.
        announceAtField(submitButton_, error_);
        return;
    }
    error_.clear();
    submitting_ = true;
    refreshStatus();

    // What will be sent is copied before the asynchronous part starts. A class, term or score
    // changed during the wait does not alter the submission, and the chain needs no member of a
    // screen that may be gone by then.
    const GradeCluster c = cluster();
    const AssessmentWeights w = clusterWeights(c);
    const cloud::ValueList records = submissionRecords(model_->rows(), c);
    const QString schoolId = teacher_.schoolId;
    const QString className = *class_;
    const QString subject = *subject_;
    const QString term = term_;
    const QString uid = teacher_.uid;
    const QString name = teacher_.name;
    const QPointer<TeacherGradesScreen> self(this);
    // The chain is tied to the service scope and not to this widget, so leaving the page does not
    // stop a submission. Only the steps that touch the screen have to check that it still exists.
    QObject *scope = CloudApp::serviceScope();
    using School = std::optional<FirestoreDoc>;
    SchoolSettingsService &settings = settings_;
    firstResult<School>([&settings, schoolId](QObject *context, std::function<void(const School &)> onData,
                                              cloud::ErrorCallback onError) {
        return settings.school(schoolId, context, std::move(onData), std::move(onError));
    })
        .then(scope,
              [=](const School &school) {
                  // Without a school the iterator is a default one that must not be compared; the
                  // test of school in the next statement comes first and prevents that.
                  const auto it = school ? school->data().constFind(f::gradeWorkflow) : cloud::ValueMap::const_iterator();
                  // Falls back to "1step" when the school document is missing, has no such field
                  // or holds something other than text in it.
                  const QString workflow = school && it != school->data().cend() && it->isString()
                                               ? it->toString()
                                               : QStringLiteral("1step");
                  // The inner step replaces the result of the call with the workflow, which the
                  // success step needs to choose its message. It makes this a future inside a
                  // future, which unwrap() flattens.
                  return TeacherDataService::submitGrades(schoolId, currentAcademicYear(), className, w.exam, workflow,
                                                          records, w.sba, subject, uid, name, term)
                      .then([workflow](const QString &) { return workflow; });
              })
        .unwrap()
        .then(scope,
              [self, sheet = draftSheet()](const QString &workflow) {
                  // Both tests are needed: self is null once the screen is destroyed, while
                  // closing_ covers a reply that comes during the destructor, when self still
                  // points to it.
                  if (!self || self->closing_)
                      return;
                  // The sheet was noted when submit() ran, so the draft dropped is the one for the
                  // submitted scores even if the teacher has moved on to another sheet.
                  if (sheet)
                      self->dropDraft(*sheet);
                  self->submitted_ = true;
                  self->submittedWorkflow_ = workflow;
                  self->submitting_ = false;
                  self->refreshStatus();
                  // Reads the text from the label that refreshStatus() has just set, so the spoken
                  // and the shown message agree apart from the check mark. After a redraw the
                  // label may be null.
                  if (self->submittedLine_)
                      announce(self, self->submittedLine_->text().remove(QStringLiteral("✓ ")));
              })
        .onFailed(scope, [self](const std::exception &e) {
            // Stands at the end of the chain, so a failure to read the school and a failure to
            // send both come here. The draft is not dropped on this path and the rows stay as
            // typed, so the teacher can submit again.
            if (!self || self->closing_)
                return;
            self->error_ = failureText(e);
            self->submitting_ = false;
            self->refreshStatus();
            if (self->submitButton_)
                announceAtField(self->submitButton_, self->error_);
        });
}

void TeacherGradesScreen::openEvaluator()
{
    if (!class_)
        return;
    // Filled by position, so the order must match the members of EvaluatorRequest; two swapped
    // texts would still compile. ReportCardsRequest has another order, with the class list second
    // instead of last.
    const EvaluatorRequest request{teacher_.schoolId, *class_, term_, currentAcademicYear(), assigned_};
    // The signal goes out whether or not a factory is set, so a receiver can act on the request
    // without one.
    emit evaluatorRequested(request);
    if (evaluatorFactory())
        push(this, evaluatorFactory()(request));
}

// The caller decides which classes are passed on, but a class must still be selected, because the
// request also names the current one.
void TeacherGradesScreen::openReportCards(const QStringList &classes)
{
    if (!class_)
        return;
    const ReportCardsRequest request{teacher_.schoolId, classes, *class_, term_, currentAcademicYear()};
    emit reportCardsRequested(request);
    if (reportCardsFactory())
        push(this, reportCardsFactory()(request));
}

}  // namespace lorvane
