// The score entry table of the grades tab: a row of inputs per student, the
// totals, grades and positions that follow the typing, and the submit row.
#include "lib/screens/teacher/teacher_grades_screen.h"

#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/sliced_fill.h"
#include "records/school_records.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

using namespace teacher;
namespace f = records::field;

namespace {

constexpr int kMaxScoreLength = 8;

}  // namespace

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
    bool missing = false;
    for (const ScoreRow &row : std::as_const(rows_)) {
        after.append(row.studentId);
        const auto cells = cells_.find(row.studentId);
        if (cells == cells_.end()) {
            missing = true;
            continue;
        }
        if (cells->name->text() != row.studentName) {
            cells->name->setText(row.studentName);
            cells->sba->setAccessibleName(row.studentName + QStringLiteral(" class score"));
            cells->exam->setAccessibleName(row.studentName + QStringLiteral(" exam score"));
        }
    }
    if (missing || isFilling(table_))
        fillRowCells();
    else if (after != before)
        placeRowCells();
    refreshRowCells();
    refreshStatus();
}

void TeacherGradesScreen::refreshTable()
{
    if (!tableArea_)
        return;
    QLayout *area = tableArea_->layout();
    // The old table's cells go a slice at a time, and cells of it still to
    // come are not made.
    for (int i = 0; table_ && i < area->count(); ++i) {
        QWidget *shown = area->itemAt(i)->widget();
        if (shown && shown->isAncestorOf(table_)) {
            area->removeWidget(shown);
            retireInSlices(shown, table_);
            break;
        }
    }
    clearLayout(area);
    cells_.clear();
    table_ = nullptr;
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

    warning_ = plainLabel(QString(), box);
    warning_->setObjectName(QStringLiteral("earlierSubmissionWarning"));
    warning_->setWordWrap(true);
    paintText(warning_, QColor(0xB4, 0x53, 0x09));
    column->addWidget(warning_);

    auto *titleRow = new QHBoxLayout;
    titleLine_ = plainLabel(QStringLiteral("%1 — %2 — Term %3 — %4").arg(*class_, *subject_, term_, currentAcademicYear()), box);
    titleLine_->setObjectName(QStringLiteral("gradeTableTitle"));
    QFont bold = titleLine_->font();
    bold.setBold(true);
    titleLine_->setFont(bold);
    titleRow->addWidget(titleLine_, 1);
    countLabel_ = plainLabel(QString(), box);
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
    fillRowCells();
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
    submittedLine_ = plainLabel(QString(), box);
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
    cells.number = plainLabel(QString(), table);
    cells.number->setAlignment(Qt::AlignCenter);
    cells.name = new WrappedLabel(row.studentName, table);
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
    cells.total = plainLabel(QString(), table);
    cells.grade = plainLabel(QString(), table);
    cells.rank = plainLabel(QString(), table);
    for (QLabel *label : {cells.total, cells.grade, cells.rank}) {
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(48);
    }
    cells.total->setObjectName(row.studentId + QStringLiteral("_total"));
    cells.grade->setObjectName(row.studentId + QStringLiteral("_grade"));
    cells.rank->setObjectName(row.studentId + QStringLiteral("_rank"));
    cells_.insert(row.studentId, cells);
}

void TeacherGradesScreen::fillRowCells()
{
    // A large class's inputs come a slice at a time, so that the window
    // never stands still while they are made; cells already made are only
    // moved into place.
    fillInSlices(table_, int(rows_.size()), [this](int i) { placeRow(i); }, {}, kLongSlice);
}

void TeacherGradesScreen::placeRowCells()
{
    for (qsizetype i = 0; i < rows_.size(); ++i)
        placeRow(int(i));
}

void TeacherGradesScreen::placeRow(int i)
{
    if (!grid_ || i >= rows_.size())
        return;
    const ScoreRow &row = rows_.at(i);
    auto it = cells_.constFind(row.studentId);
    if (it == cells_.cend()) {
        addRowCells(row);
        it = cells_.constFind(row.studentId);
        refreshRowCell(row, *it, weights());
    }
    const int r = i + 1;
    const struct {
        QWidget *widget;
        int column;
        Qt::Alignment align;
    } places[] = {{it->number, 0, Qt::AlignCenter}, {it->name, 1, {}},  {it->sba, 2, Qt::AlignCenter},
                  {it->exam, 3, Qt::AlignCenter},   {it->total, 4, {}}, {it->grade, 5, {}},
                  {it->rank, 6, {}}};
    // Laid out once on the next turn rather than on each show: a shown cell
    // lays the whole grid out at once while its layout is on.
    grid_->setEnabled(false);
    for (const auto &place : places) {
        // Moved within the grid, never made anew: a focused input keeps its focus.
        grid_->removeWidget(place.widget);
        grid_->addWidget(place.widget, r, place.column, place.align);
        place.widget->show();
    }
    grid_->setEnabled(true);
    it->number->setText(QString::number(r));
    // Tab goes across a row and then down, in the list's order.
    if (i > 0) {
        const auto above = cells_.constFind(rows_.at(i - 1).studentId);
        if (above != cells_.cend())
            QWidget::setTabOrder(above->exam, it->sba);
    }
    QWidget::setTabOrder(it->sba, it->exam);
}

void TeacherGradesScreen::refreshRowCells()
{
    const AssessmentWeights w = weights();
    int complete = 0;
    for (const ScoreRow &row : rows_) {
        complete += row.isComplete() ? 1 : 0;
        const auto it = cells_.constFind(row.studentId);
        if (it != cells_.cend())
            refreshRowCell(row, *it, w);
    }
    if (countLabel_)
        countLabel_->setText(QStringLiteral("%1/%2 entered").arg(complete).arg(rows_.size()));
    if (progress_) {
        progress_->setRange(0, std::max<int>(1, int(rows_.size())));
        progress_->setValue(rows_.isEmpty() ? 0 : complete);
    }
}

void TeacherGradesScreen::refreshRowCell(const ScoreRow &row, const RowCells &cells, const AssessmentWeights &w)
{
    cells.total->setText(row.isComplete() ? formats::fixed(row.weightedTotal(w), 1) : QStringLiteral("—"));
    cells.grade->setText(row.grade.isEmpty() ? QStringLiteral("—") : row.grade);
    if (!row.grade.isEmpty())
        paintText(cells.grade, gradeColor(row.grade));
    cells.rank->setText(row.rank ? QStringLiteral("#%1").arg(*row.rank) : QStringLiteral("—"));
    if (row.rank == 1)
        paintText(cells.rank, AppTheme::color(ThemeRole::Primary));
    else if (!cells.rank->styleSheet().isEmpty())
        // Cleared only when set: clearing restyles the label, row after row.
        cells.rank->setStyleSheet(QString());
    cells.total->setAccessibleName(row.studentName + QStringLiteral(" total: ") + cells.total->text());
    cells.grade->setAccessibleName(row.studentName + QStringLiteral(" grade: ") + cells.grade->text());
    cells.rank->setAccessibleName(row.studentName + QStringLiteral(" rank: ") + cells.rank->text());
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

}  // namespace lorvane
