#include "lib/screens/teacher/teacher_grades_screen.h"

#include "lib/services/school_data_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_badge.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

using namespace teacher;
namespace f = records::field;

namespace {

constexpr int kMaxScoreLength = 8;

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

TeacherGradesScreen::FileServices &fileServices()
{
    static TeacherGradesScreen::FileServices services;
    return services;
}

QString academicYear() { return academicYearOn(lorvane::clock().today()); }

QLabel *plain(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QComboBox *dropdown(const QString &captionText, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setPlaceholderText(QStringLiteral("Select ") + captionText.toLower() + QStringLiteral("…"));
    box->setAccessibleName(captionText.left(1) + captionText.mid(1).toLower());
    box->setMinimumWidth(180);
    return box;
}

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

void TeacherGradesScreen::setFileServices(FileServices services) { fileServices() = std::move(services); }

TeacherGradesScreen::TeacherGradesScreen(QWidget *parent)
    : QWidget(parent),
      frame_(this, QStringLiteral("Submit Grades"), QStringLiteral("Enter and submit term grades for your students"))
{
    setObjectName(QStringLiteral("TeacherGradesScreen"));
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

GradeCluster TeacherGradesScreen::cluster() const { return detectCluster(class_.value_or(QString())); }

AssessmentWeights TeacherGradesScreen::weights() const { return clusterWeights(cluster()); }

void TeacherGradesScreen::rebuild()
{
    const SignedInTeacher who = signedInTeacher();
    if (frame_.drawnFor(who)) {
        teacher_ = who;
        return;
    }
    teacher_ = who;
    profileReg_ = {};
    gradesReg_ = {};
    studentsReg_ = {};
    classBox_ = subjectBox_ = termBox_ = nullptr;
    header_ = tableArea_ = submissionsArea_ = nullptr;
    cells_.clear();
    grid_ = nullptr;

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
    for (const QString &t : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
        termBox_->addItem(QStringLiteral("Term ") + t, t);
    pickers->addStretch(1);
    column->addLayout(pickers);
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
            submissions_ = docs;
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
    termBox_->setCurrentIndex(term_.toInt() - 1);
}

void TeacherGradesScreen::clearSubmitted()
{
    submitted_ = false;
    error_.clear();
}

void TeacherGradesScreen::selectClass(const QString &className)
{
    class_ = className;
    clearSubmitted();
    refreshPickers();
    refreshHeader();
    subscribeStudents();
}

void TeacherGradesScreen::selectSubject(const QString &subject)
{
    const bool tableShown = subject_.has_value() && grid_;
    subject_ = subject;
    clearSubmitted();
    refreshPickers();
    // The rows, their typed scores and inputs stay when only the subject changes.
    if (tableShown)
        refreshStatus();
    else
        refreshTable();
}

void TeacherGradesScreen::selectTerm(const QString &term)
{
    term_ = term.isEmpty() ? QStringLiteral("1") : term;
    clearSubmitted();
    refreshPickers();
    if (grid_)
        refreshStatus();
    else
        refreshTable();
}

void TeacherGradesScreen::refreshHeader()
{
    if (!header_)
        return;
    header_->setVisible(class_.has_value());
    if (!class_)
        return;
    const AssessmentWeights w = weights();
    badge_->setMessage(QStringLiteral("Grading: %1\nRecord raw scores out of 100. GES weights applied automatically: "
                                      "SBA %2% / Exam %3%.")
                           .arg(clusterLabel(cluster()))
                           .arg(w.sba)
                           .arg(w.exam));
}

void TeacherGradesScreen::subscribeStudents()
{
    students_.reset();
    studentsReg_ = {};
    if (class_) {
        studentsReg_ = SchoolDataService::students(
            teacher_.schoolId, this, [this](const QList<FirestoreDoc> &docs) { studentsArrived(docs); },
            [this](const Error &) { studentsArrived({}); }, *class_);
    }
    refreshTable();
}

void TeacherGradesScreen::studentsArrived(const QList<FirestoreDoc> &students)
{
    const bool wasShown = students_.has_value();
    students_ = students;
    if (students.isEmpty()) {
        refreshTable();
        return;
    }
    const QString key = QStringLiteral("%1|%2|%3").arg(*class_).arg(students.size()).arg(int(cluster()));
    if (rows_.isEmpty() || key != rowsKey_) {
        // Another class, size or cluster: the rows start afresh.
        rows_.clear();
        for (const FirestoreDoc &student : students)
            rows_.append({student.id(),
                          fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames)),
                          {}, {}, {}, std::nullopt});
        rowsKey_ = key;
        submitted_ = false;
        refreshTable();
        return;
    }
    updateRowsInPlace(students);
    // The table was waiting for this list (a class chosen again): draw it.
    if (!wasShown || !grid_)
        refreshTable();
}

void TeacherGradesScreen::updateRowsInPlace(const QList<FirestoreDoc> &students)
{
    // A change to one student of the class (a name corrected, a pupil
    // replaced by another) leaves every other row's inputs, typed text and
    // focus as they are.
    QHash<QString, ScoreRow> kept;
    for (const ScoreRow &row : std::as_const(rows_))
        kept.insert(row.studentId, row);
    QList<ScoreRow> rows;
    bool sameMembers = true;
    for (const FirestoreDoc &student : students) {
        const QString name =
            fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames));
        const auto it = kept.constFind(student.id());
        if (it == kept.cend()) {
            sameMembers = false;
            rows.append({student.id(), name, {}, {}, {}, std::nullopt});
            continue;
        }
        ScoreRow row = *it;
        row.studentName = name;
        rows.append(row);
    }
    QStringList before;
    for (const ScoreRow &row : std::as_const(rows_))
        before.append(row.studentId);
    rows_ = rows;
    if (!sameMembers) {
        computeRanks(rows_, weights());
        submitted_ = false;
    }
    if (!grid_)
        return;
    for (auto it = cells_.begin(); it != cells_.end();) {
        const bool listed = std::any_of(rows_.cbegin(), rows_.cend(),
                                        [&](const ScoreRow &row) { return row.studentId == it.key(); });
        if (listed) {
            ++it;
            continue;
        }
        for (QWidget *w : std::initializer_list<QWidget *>{it->number, it->name, it->sba, it->exam, it->total,
                                                           it->grade, it->rank}) {
            grid_->removeWidget(w);
            w->hide();
            w->deleteLater();
        }
        it = cells_.erase(it);
    }
    QStringList after;
    for (const ScoreRow &row : std::as_const(rows_)) {
        after.append(row.studentId);
        const auto cells = cells_.find(row.studentId);
        if (cells == cells_.end()) {
            addRowCells(row);
            continue;
        }
        if (cells->name->text() != row.studentName) {
            cells->name->setText(row.studentName);
            cells->sba->setAccessibleName(row.studentName + QStringLiteral(" class score"));
            cells->exam->setAccessibleName(row.studentName + QStringLiteral(" exam score"));
        }
    }
    if (after != before)
        placeRowCells();
    refreshRowCells();
    refreshStatus();
}

void TeacherGradesScreen::refreshTable()
{
    if (!tableArea_)
        return;
    QLayout *area = tableArea_->layout();
    clearLayout(area);
    cells_.clear();
    grid_ = nullptr;
    warning_ = countLabel_ = titleLine_ = submittedLine_ = nullptr;
    progress_ = nullptr;
    errorBox_ = nullptr;
    submitButton_ = uploadButton_ = generateButton_ = nullptr;

    if (!class_ || !subject_) {
        area->addWidget(new EmptyStateWidget(ShellIcons::gradeStar(),
                                             class_ ? QStringLiteral("Select a subject to continue.")
                                                    : QStringLiteral("Select a class and subject to enter grades."),
                                             std::nullopt, tableArea_));
        return;
    }
    if (!students_) {
        area->addWidget(progressIndicator(tableArea_));
        return;
    }
    if (students_->isEmpty()) {
        area->addWidget(new EmptyStateWidget(ShellIcons::groups(),
                                             QStringLiteral("No active students found in %1.").arg(*class_),
                                             std::nullopt, tableArea_));
        return;
    }

    auto *box = new QWidget(tableArea_);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    warning_ = plain(QString(), box);
    warning_->setObjectName(QStringLiteral("earlierSubmissionWarning"));
    warning_->setWordWrap(true);
    paintText(warning_, QColor(0xB4, 0x53, 0x09));
    column->addWidget(warning_);

    auto *titleRow = new QHBoxLayout;
    titleLine_ = plain(QStringLiteral("%1 — %2 — Term %3 — %4").arg(*class_, *subject_, term_, academicYear()), box);
    titleLine_->setObjectName(QStringLiteral("gradeTableTitle"));
    QFont bold = titleLine_->font();
    bold.setBold(true);
    titleLine_->setFont(bold);
    titleRow->addWidget(titleLine_, 1);
    countLabel_ = plain(QString(), box);
    countLabel_->setObjectName(QStringLiteral("enteredCount"));
    titleRow->addWidget(countLabel_);
    column->addLayout(titleRow);

    auto *sheetButtons = new QHBoxLayout;
    auto *download = new QPushButton(QStringLiteral("Download Template"), box);
    download->setObjectName(QStringLiteral("downloadTemplate"));
    download->setProperty("lvVariant", QStringLiteral("outlined"));
    download->setEnabled(!students_->isEmpty());
    connect(download, &QPushButton::clicked, this, &TeacherGradesScreen::downloadTemplate);
    uploadButton_ = new QPushButton(QStringLiteral("Upload Scores"), box);
    uploadButton_->setObjectName(QStringLiteral("uploadScores"));
    uploadButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(uploadButton_, &QPushButton::clicked, this, &TeacherGradesScreen::uploadScores);
    sheetButtons->addWidget(download);
    sheetButtons->addWidget(uploadButton_);
    sheetButtons->addStretch(1);
    column->addLayout(sheetButtons);

    const AssessmentWeights w = weights();
    auto *scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("gradeTableScroll"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::StyledPanel);
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("gradeTable"));
    auto *grid = new QGridLayout(table);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const QStringList heads{QStringLiteral("S.\nNO"),
                            QStringLiteral("STUDENT NAME"),
                            QStringLiteral("CLASS\nSCORE\n(%1%)").arg(w.sba),
                            QStringLiteral("EXAM\nSCORE\n(%1%)").arg(w.exam),
                            QStringLiteral("TOTAL\n(%)"),
                            QStringLiteral("GRADE"),
                            QStringLiteral("RANK")};
    for (int c = 0; c < heads.size(); ++c) {
        QLabel *head = caption(heads[c], table);
        head->setAlignment(c == 1 ? Qt::AlignLeft | Qt::AlignBottom : Qt::AlignCenter | Qt::AlignBottom);
        grid->addWidget(head, 0, c);
    }
    table_ = table;
    grid_ = grid;
    for (const ScoreRow &row : std::as_const(rows_))
        addRowCells(row);
    placeRowCells();
    grid->setColumnStretch(1, 1);
    scroll->setWidget(table);
    scroll->setMinimumHeight(std::min(640, 80 + 44 * int(rows_.size())));
    column->addWidget(scroll);

    progress_ = new QProgressBar(box);
    progress_->setObjectName(QStringLiteral("enteredProgress"));
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);
    progress_->setAccessibleName(QStringLiteral("Scores entered"));
    column->addWidget(progress_);

    errorBox_ = new NoticeBox(NoticeBox::Kind::Error, QString(), box);
    errorBox_->setObjectName(QStringLiteral("gradesError"));
    column->addWidget(errorBox_);

    auto *submitRow = new QHBoxLayout;
    submitButton_ = new QPushButton(QStringLiteral("Submit for Approval"), box);
    submitButton_->setObjectName(QStringLiteral("submitGrades"));
    submitButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(submitButton_, &QPushButton::clicked, this, &TeacherGradesScreen::submit);
    submitRow->addWidget(submitButton_);
    submittedLine_ = plain(QString(), box);
    submittedLine_->setObjectName(QStringLiteral("submittedLine"));
    paintText(submittedLine_, QColor(0x15, 0x80, 0x3D));
    submitRow->addWidget(submittedLine_, 1);
    column->addLayout(submitRow);
    generateButton_ = new QPushButton(QStringLiteral("Generate Report Cards Now"), box);
    generateButton_->setObjectName(QStringLiteral("generateReportCards"));
    connect(generateButton_, &QPushButton::clicked, this, [this] { openReportCards({class_.value_or(QString())}); });
    column->addWidget(generateButton_, 0, Qt::AlignLeft);

    area->addWidget(box);
    // Shown now, so that the inputs are there for the next keystroke.
    box->show();
    refreshRowCells();
    refreshStatus();
}

void TeacherGradesScreen::addRowCells(const ScoreRow &row)
{
    QWidget *table = table_;
    RowCells cells;
    cells.number = plain(QString(), table);
    cells.number->setAlignment(Qt::AlignCenter);
    cells.name = plain(row.studentName, table);
    cells.name->setWordWrap(true);
    cells.name->setMinimumWidth(160);
    cells.name->setMaximumHeight(cells.name->fontMetrics().lineSpacing() * 2 + 4);
    const auto input = [&](bool exam) {
        auto *edit = new QLineEdit(exam ? row.rawExam : row.rawSba, table);
        edit->setObjectName(row.studentId + (exam ? QStringLiteral("_exam") : QStringLiteral("_sba")));
        edit->setPlaceholderText(QStringLiteral("0–100"));
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaxLength(kMaxScoreLength);
        edit->setFixedWidth(92);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit->setAccessibleName(row.studentName + (exam ? QStringLiteral(" exam score") : QStringLiteral(" class score")));
        const QString id = row.studentId;
        connect(edit, &QLineEdit::textEdited, this, [this, edit, id, exam](const QString &typed) {
            // Only digits and the decimal point are taken, typed or pasted.
            QString kept;
            for (const QChar c : typed)
                if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
                    kept.append(c);
            if (kept != typed) {
                const int cursor = edit->cursorPosition() - int(typed.size() - kept.size());
                edit->setText(kept);
                edit->setCursorPosition(std::max(0, cursor));
            }
            editScore(id, exam, kept);
        });
        return edit;
    };
    cells.sba = input(false);
    cells.exam = input(true);
    cells.total = plain(QString(), table);
    cells.grade = plain(QString(), table);
    cells.rank = plain(QString(), table);
    for (QLabel *label : {cells.total, cells.grade, cells.rank}) {
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(48);
    }
    cells.total->setObjectName(row.studentId + QStringLiteral("_total"));
    cells.grade->setObjectName(row.studentId + QStringLiteral("_grade"));
    cells.rank->setObjectName(row.studentId + QStringLiteral("_rank"));
    cells_.insert(row.studentId, cells);
}

void TeacherGradesScreen::placeRowCells()
{
    if (!grid_)
        return;
    QWidget *previous = nullptr;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const auto it = cells_.constFind(rows_[i].studentId);
        if (it == cells_.cend())
            continue;
        const int r = int(i) + 1;
        const struct {
            QWidget *widget;
            int column;
            Qt::Alignment align;
        } places[] = {{it->number, 0, Qt::AlignCenter}, {it->name, 1, {}},           {it->sba, 2, Qt::AlignCenter},
                      {it->exam, 3, Qt::AlignCenter},   {it->total, 4, {}},          {it->grade, 5, {}},
                      {it->rank, 6, {}}};
        for (const auto &place : places) {
            // Moved within the grid, never made anew: a focused input keeps its focus.
            grid_->removeWidget(place.widget);
            grid_->addWidget(place.widget, r, place.column, place.align);
            place.widget->show();
        }
        it->number->setText(QString::number(r));
        // Tab goes across a row and then down, in the list's order.
        if (previous)
            QWidget::setTabOrder(previous, it->sba);
        QWidget::setTabOrder(it->sba, it->exam);
        previous = it->exam;
    }
}

void TeacherGradesScreen::refreshRowCells()
{
    const AssessmentWeights w = weights();
    int complete = 0;
    for (const ScoreRow &row : rows_) {
        complete += row.isComplete() ? 1 : 0;
        const auto it = cells_.constFind(row.studentId);
        if (it == cells_.cend())
            continue;
        it->total->setText(row.isComplete() ? formats::fixed(row.weightedTotal(w), 1) : QStringLiteral("—"));
        it->grade->setText(row.grade.isEmpty() ? QStringLiteral("—") : row.grade);
        if (!row.grade.isEmpty())
            paintText(it->grade, gradeColor(row.grade));
        it->rank->setText(row.rank ? QStringLiteral("#%1").arg(*row.rank) : QStringLiteral("—"));
        if (row.rank == 1)
            paintText(it->rank, AppTheme::color(ThemeRole::Primary));
        else
            it->rank->setStyleSheet(QString());
        it->total->setAccessibleName(row.studentName + QStringLiteral(" total: ") + it->total->text());
        it->grade->setAccessibleName(row.studentName + QStringLiteral(" grade: ") + it->grade->text());
        it->rank->setAccessibleName(row.studentName + QStringLiteral(" rank: ") + it->rank->text());
    }
    if (countLabel_)
        countLabel_->setText(QStringLiteral("%1/%2 entered").arg(complete).arg(rows_.size()));
    if (progress_) {
        progress_->setRange(0, std::max<int>(1, int(rows_.size())));
        progress_->setValue(rows_.isEmpty() ? 0 : complete);
    }
}

QString TeacherGradesScreen::warningText() const
{
    if (submitted_ || !class_ || !subject_)
        return QString();
    const QString year = academicYear();
    for (const FirestoreDoc &doc : submissions_) {
        if (doc.strOr(f::className) != *class_ || doc.strOr(f::subject) != *subject_ || doc.strOr(f::term) != term_
            || doc.strOr(f::academicYear) != year || doc.strOr(f::status) == records::value::gradeRejected)
            continue;
        return QStringLiteral("Grades already submitted for %1 — %2 — Term %3. Status: %4. Submitting again will create "
                              "a new entry for admin review.")
            .arg(*class_, *subject_, term_, doc.strOr(f::status));
    }
    return QString();
}

void TeacherGradesScreen::refreshStatus()
{
    if (!submitButton_)
        return;
    const QString warning = warningText();
    warning_->setText(warning.isEmpty() ? QString() : QStringLiteral("⚠ ") + warning);
    warning_->setAccessibleName(warning);
    warning_->setVisible(!warning.isEmpty());
    titleLine_->setText(QStringLiteral("%1 — %2 — Term %3 — %4").arg(*class_, *subject_, term_, academicYear()));
    errorBox_->setMessage(error_);
    errorBox_->setVisible(!error_.isEmpty());
    submitButton_->setText(submitting_ ? QStringLiteral("Submitting…") : QStringLiteral("Submit for Approval"));
    submitButton_->setAccessibleName(submitButton_->text());
    submitButton_->setEnabled(!submitting_);
    uploadButton_->setText(importing_ ? QStringLiteral("Importing…") : QStringLiteral("Upload Scores"));
    uploadButton_->setAccessibleName(uploadButton_->text());
    uploadButton_->setEnabled(!importing_);
    const bool direct = submittedWorkflow_ == records::value::gradeWorkflowDirect;
    submittedLine_->setText(!submitted_ ? QString()
                                        : (direct ? QStringLiteral("✓ Submitted — published to students & parents")
                                                  : QStringLiteral("✓ Submitted — awaiting admin approval")));
    submittedLine_->setVisible(submitted_);
    generateButton_->setVisible(submitted_ && direct);
}

void TeacherGradesScreen::refreshSubmissions()
{
    if (!submissionsArea_)
        return;
    QLayout *area = submissionsArea_->layout();
    clearLayout(area);
    submissionsArea_->setVisible(!submissions_.isEmpty());
    if (submissions_.isEmpty())
        return;
    QLabel *title = plain(QStringLiteral("My Submissions"), submissionsArea_);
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
        QLabel *className = plain(doc.strOr(f::className), card);
        QFont b = className->font();
        b.setBold(true);
        className->setFont(b);
        texts->addWidget(className);
        QLabel *detail = plain(QStringLiteral("%1 · Term %2 · %3 students")
                                   .arg(doc.strOr(f::subject), doc.strOr(f::term))
                                   .arg(doc.listOfMaps(f::records).size()),
                               card);
        AppTheme::follow(detail, [detail] {
            detail->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::color(ThemeRole::OnSurfaceVariant).name()));
        });
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        line->addWidget(new StatusBadge(doc.strOr(f::status, records::value::gradePending), card));
        list->addLayout(line);
    }
    area->addWidget(card);
}

void TeacherGradesScreen::editScore(const QString &studentId, bool exam, const QString &text)
{
    const GradeCluster c = cluster();
    for (ScoreRow &row : rows_) {
        if (row.studentId != studentId)
            continue;
        (exam ? row.rawExam : row.rawSba) = text;
        row.grade = rowGrade(row, c);
        const auto it = cells_.constFind(studentId);
        QLineEdit *edit = it == cells_.cend() ? nullptr : (exam ? it->exam : it->sba);
        if (edit && edit->text() != text)
            edit->setText(text);
    }
    computeRanks(rows_, weights());
    // The error of an incomplete submission stays in view while the gaps are filled.
    submitted_ = false;
    refreshRowCells();
    refreshStatus();
}

void TeacherGradesScreen::submit()
{
    if (submitting_ || !class_ || !subject_)
        return;
    int incomplete = 0;
    for (const ScoreRow &row : rows_)
        incomplete += row.isComplete() ? 0 : 1;
    if (incomplete > 0) {
        error_ = QStringLiteral("%1 still need a score. Fill all scores or set 0 for absent students.")
                     .arg(countOf(incomplete, QStringLiteral("student")));
        refreshStatus();
        return;
    }
    error_.clear();
    submitting_ = true;
    refreshStatus();

    const GradeCluster c = cluster();
    const AssessmentWeights w = clusterWeights(c);
    const cloud::ValueList records = submissionRecords(rows_, c);
    const QString schoolId = teacher_.schoolId;
    const QString className = *class_;
    const QString subject = *subject_;
    const QString term = term_;
    const QString uid = teacher_.uid;
    const QString name = teacher_.name;
    const QPointer<TeacherGradesScreen> self(this);
    QObject *scope = CloudApp::serviceScope();
    using School = std::optional<FirestoreDoc>;
    firstResult<School>([schoolId](QObject *context, std::function<void(const School &)> onData,
                                   cloud::ErrorCallback onError) {
        return SchoolDataService::school(schoolId, context, std::move(onData), std::move(onError));
    })
        .then(scope,
              [=](const School &school) {
                  const auto it = school ? school->data().constFind(f::gradeWorkflow) : cloud::ValueMap::const_iterator();
                  const QString workflow = school && it != school->data().cend() && it->isString()
                                               ? it->toString()
                                               : QStringLiteral("1step");
                  return TeacherDataService::submitGrades(schoolId, academicYear(), className, w.exam, workflow,
                                                          records, w.sba, subject, uid, name, term)
                      .then([workflow](const QString &) { return workflow; });
              })
        .unwrap()
        .then(scope,
              [self](const QString &workflow) {
                  if (!self || self->closing_)
                      return;
                  self->submitted_ = true;
                  self->submittedWorkflow_ = workflow;
                  self->submitting_ = false;
                  self->refreshStatus();
              })
        .onFailed(scope, [self](const std::exception &e) {
            if (!self || self->closing_)
                return;
            self->error_ = failureText(e);
            self->submitting_ = false;
            self->refreshStatus();
        });
}

void TeacherGradesScreen::openEvaluator()
{
    if (!class_)
        return;
    const EvaluatorRequest request{teacher_.schoolId, *class_, term_, academicYear(), assigned_};
    emit evaluatorRequested(request);
    if (evaluatorFactory())
        push(this, evaluatorFactory()(request));
}

void TeacherGradesScreen::openReportCards(const QStringList &classes)
{
    if (!class_)
        return;
    const ReportCardsRequest request{teacher_.schoolId, classes, *class_, term_, academicYear()};
    emit reportCardsRequested(request);
    if (reportCardsFactory())
        push(this, reportCardsFactory()(request));
}

void TeacherGradesScreen::downloadTemplate()
{
    if (!class_ || !students_ || students_->isEmpty())
        return;
    const QString subject = subject_.value_or(QString());
    QStringList names;
    for (const FirestoreDoc &student : *students_)
        names.append(fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames)));
    const QByteArray bytes = scoreSheetWorkbook(subject, *class_, term_, academicYear(), weights(), names);
    if (bytes.isEmpty())
        return;
    const QString fileName = scoreSheetFileName(*class_, subject, term_);
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    // Writing and sharing the template report nothing, as the score sheet asks.
    if (fileServices().shareFile)
        fileServices().shareFile(path, fileName).onFailed(CloudApp::serviceScope(), [](const std::exception &) {});
}

void TeacherGradesScreen::uploadScores()
{
    if (importing_)
        return;
    importing_ = true;
    refreshStatus();
    const QPointer<TeacherGradesScreen> self(this);
    const auto stop = [self] {
        if (!self || self->closing_)
            return;
        self->importing_ = false;
        self->refreshStatus();
    };
    if (!fileServices().pickSpreadsheet)
        return stop();
    fileServices()
        .pickSpreadsheet()
        .then(CloudApp::serviceScope(),
              [self, stop](const QString &path) {
                  if (self && !self->closing_)
                      self->applyUpload(path);
                  stop();
              })
        .onFailed(CloudApp::serviceScope(), [stop](const std::exception &) { stop(); });
}

void TeacherGradesScreen::applyUpload(const QString &path)
{
    if (path.isEmpty() || !students_)
        return;
    QByteArray bytes;
    {
        QFile file(path);
        const spreadsheet::Limits limits;
        if (QFileInfo(path).size() > limits.maxFileBytes) {
            SnackBar::showMessage(this, QStringLiteral("Failed to parse file: The file is too large."),
                                  {SnackBar::Kind::Error, 4000, {}, {}});
            return;
        }
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty())
        return;
    QList<SheetScores> scores;
    try {
        scores = readScoreSheet(spreadsheet::readXlsx(bytes), int(students_->size()));
    } catch (const Error &e) {
        SnackBar::showMessage(this, QStringLiteral("Failed to parse file: ") + e.message(),
                              {SnackBar::Kind::Error, 4000, {}, {}});
        return;
    }
    const GradeCluster c = cluster();
    int imported = 0;
    for (qsizetype i = 0; i < scores.size(); ++i) {
        const QString id = students_->at(i).id();
        for (ScoreRow &row : rows_) {
            if (row.studentId != id)
                continue;
            if (scores[i].sba) {
                row.rawSba = *scores[i].sba;
                ++imported;
            }
            if (scores[i].exam)
                row.rawExam = *scores[i].exam;
            if (row.isComplete())
                row.grade = rowGrade(row, c);
            const auto cells = cells_.constFind(id);
            if (cells != cells_.cend()) {
                cells->sba->setText(row.rawSba);
                cells->exam->setText(row.rawExam);
            }
        }
    }
    computeRanks(rows_, weights());
    submitted_ = false;
    refreshRowCells();
    refreshStatus();
    SnackBar::showMessage(this, QStringLiteral("Imported scores for %1").arg(countOf(imported, QStringLiteral("student"))),
                          {SnackBar::Kind::Success, 4000, {}, {}});
}

}  // namespace lorvane
