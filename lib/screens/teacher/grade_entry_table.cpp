// The score entry table of the grades tab: the painted rows of the class with
// the totals, grades and positions that follow the typing, the lines above
// them and the submit row below.
#include "lib/screens/teacher/grade_table_view.h"
#include "lib/theme/app_colors.h"
#include "lib/screens/teacher/teacher_grades_screen.h"

#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/loading_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

using namespace teacher;

// Picks what stands in the table area: a placeholder while a choice or the student list is
// wanting, otherwise the table box, which is built once, kept hidden behind later placeholders and
// shown again. Scores live in the model, which the view is built on, `editScore` writes to and
// `refreshCounts` reads from. The counts and status are refreshed only on the path that shows the
// table, after its widgets exist.
void TeacherGradesScreen::refreshTable()
{
    if (!tableArea_)
        return;
    QLayout *area = tableArea_->layout();
    if (placeholder_) {
        area->removeWidget(placeholder_);
        // Hidden at once because `deleteLater` only destroys it when the event loop runs again;
        // until then it could still show over the table.
        placeholder_->hide();
        placeholder_->deleteLater();
        // Cleared because the test further down takes a set pointer to mean that this pass made a
        // new placeholder.
        placeholder_ = nullptr;
    }
    // The order of these cases matters: the choices come first, then a list that has not arrived,
    // then one that arrived empty. With a class but no subject the text asks for the subject
    // alone; with neither, or only a subject, it asks for both.
    if (!class_ || !subject_) {
        placeholder_ = new EmptyStateWidget(ShellIcons::gradeStar(),
                                            class_ ? QStringLiteral("Select a subject to continue.")
                                                   : QStringLiteral("Select a class and subject to enter grades."),
                                            std::nullopt, tableArea_);
    } else if (!students_) {
        placeholder_ = loadingPage(tableArea_);
    } else if (students_->isEmpty()) {
        placeholder_ = new EmptyStateWidget(ShellIcons::groups(),
                                            QStringLiteral("No active students found in %1.").arg(*class_),
                                            std::nullopt, tableArea_);
    }
    if (placeholder_) {
        // The table stays made behind the placeholder; its rows are reset
        // when the next class's list arrives.
        if (tableBox_)
            tableBox_->hide();
        area->addWidget(placeholder_);
        return;
    }
    if (!tableBox_)
        buildTableBox();
    view_->setAccessibleName(QStringLiteral("Scores of %1").arg(*class_));
    tableBox_->show();
    refreshCounts();
    refreshStatus();
}

// Makes the box and its widgets, parented to the box so that they go with it. Texts that depend on
// the class start blank here, since the same box serves one class after another.
void TeacherGradesScreen::buildTableBox()
{
    auto *box = new QWidget(tableArea_);
    box->setObjectName(QStringLiteral("gradeTableBox"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    warning_ = plainLabel(QString(), box);
    warning_->setObjectName(QStringLiteral("earlierSubmissionWarning"));
    warning_->setWordWrap(true);
    paintText(warning_, AppColors::deepAmber());
    column->addWidget(warning_);

    auto *titleRow = new QHBoxLayout;
    titleLine_ = plainLabel(QString(), box);
    titleLine_->setObjectName(QStringLiteral("gradeTableTitle"));
    // A changed copy of the label's own font, so that its family and size stay as they were.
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
    connect(download, &QPushButton::clicked, this, &TeacherGradesScreen::downloadTemplate);
    uploadButton_ = new QPushButton(QStringLiteral("Upload Scores"), box);
    uploadButton_->setObjectName(QStringLiteral("uploadScores"));
    uploadButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(uploadButton_, &QPushButton::clicked, this, &TeacherGradesScreen::uploadScores);
    sheetButtons->addWidget(download);
    sheetButtons->addWidget(uploadButton_);
    // The stretch takes the spare width and keeps both buttons together on the left.
    sheetButtons->addStretch(1);
    column->addLayout(sheetButtons);

    view_ = new GradeTableView(model_, box);
    column->addWidget(view_);

    progress_ = new QProgressBar(box);
    progress_->setObjectName(QStringLiteral("enteredProgress"));
    // The bar shows no text of its own; the count label above gives the figures.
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
    // Maximum keeps the button no wider than its size hint, leaving the rest of the row to the
    // submitted line.
    submitButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(submitButton_, &QPushButton::clicked, this, &TeacherGradesScreen::submit);
    submitRow->addWidget(submitButton_);
    submittedLine_ = plainLabel(QString(), box);
    submittedLine_->setObjectName(QStringLiteral("submittedLine"));
    paintText(submittedLine_, AppColors::forest());
    submitRow->addWidget(submittedLine_, 1);
    column->addLayout(submitRow);
    generateButton_ = new QPushButton(QStringLiteral("Generate Report Cards Now"), box);
    generateButton_->setObjectName(QStringLiteral("generateReportCards"));
    // The class is read when the button is pressed, not when it is built, because the box outlives
    // a change of class.
    connect(generateButton_, &QPushButton::clicked, this, [this] { openReportCards({class_.value_or(QString())}); });
    column->addWidget(generateButton_, 0, Qt::AlignLeft);

    tableArea_->layout()->addWidget(box);
    tableBox_ = box;
}

void TeacherGradesScreen::refreshCounts()
{
    // The label and the progress bar are made together in `buildTableBox`, so this one check
    // covers both.
    if (!countLabel_)
        return;
    const int complete = model_->completeCount();
    const int all = model_->rowCount();
    countLabel_->setText(QStringLiteral("%1/%2 entered").arg(complete).arg(all));
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty model gets 0 to 1
    // with value 0. The range goes before the value because QProgressBar ignores a value outside
    // its range: going from 20 rows to 30 with 25 complete, a value set first would be dropped.
    progress_->setRange(0, std::max(1, all));
    progress_->setValue(all == 0 ? 0 : complete);
}

// Passes the typed text on as it is, addressed by student id rather than by row; it refreshes no
// counts itself.
void TeacherGradesScreen::editScore(const QString &studentId, bool exam, const QString &text)
{
    model_->setScore(studentId, exam, text);
}

}  // namespace lorvane
