// The grades tab's score sheet: the template written for the class and shared,
// and the filled sheet read back into the rows.
#include "lib/screens/teacher/teacher_grades_screen.h"

#include "lib/utils/names.h"
#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "lib/widgets/snack_bar.h"
#include "records/school_records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QStandardPaths>

namespace lorvane {

using namespace teacher;
namespace f = records::field;

namespace {

// One set of services shared by all grades screens, created on first use. A service may be unset,
// so it is tested before each call.
TeacherGradesScreen::FileServices &fileServices()
{
    static TeacherGradesScreen::FileServices services;
    return services;
}

}  // namespace

void TeacherGradesScreen::setFileServices(FileServices services) { fileServices() = std::move(services); }

void TeacherGradesScreen::downloadTemplate()
{
    // The sheet needs a class and at least one student; a missing subject is allowed and goes in
    // as empty text.
    if (!class_ || !students_ || students_->isEmpty())
        return;
    const QString subject = subject_.value_or(QString());
    QStringList names;
    // Names follow the order of students_, the same order applyUpload uses to match the filled
    // rows to students.
    for (const FirestoreDoc &student : *students_)
        names.append(fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames)));
    const QByteArray bytes = scoreSheetWorkbook(subject, *class_, term_, currentAcademicYear(), weights(), names);
    if (bytes.isEmpty())
        return;
    const QString fileName = scoreSheetFileName(*class_, subject, term_);
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(fileName);
    // QSaveFile puts the finished file in place only on commit, so a failed or short write leaves
    // an earlier template at this path untouched and nothing half-written is shared.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    // Writing and sharing the template report nothing, as the score sheet asks.
    if (fileServices().shareFile)
        fileServices().shareFile(path, fileName).onFailed(CloudApp::serviceScope(), [](const std::exception &) {});
}

void TeacherGradesScreen::uploadScores()
{
    // One import at a time: the flag is raised before the picker opens and lowered by stop, on
    // success, on failure, or when there is no picker.
    if (importing_)
        return;
    importing_ = true;
    refreshStatus();
    // The callbacks run in the service scope rather than this screen's, so the screen may be gone
    // or closing when the picker answers. They check for that before touching it.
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
                  // Applied before stop, so importing_ still holds off a second upload while the
                  // rows change.
                  if (self && !self->closing_)
                      self->applyUpload(path);
                  stop();
              })
        .onFailed(CloudApp::serviceScope(), [stop](const std::exception &) { stop(); });
}

void TeacherGradesScreen::applyUpload(const QString &path)
{
    // The class list is checked again here because it may have changed while the picker was open.
    if (path.isEmpty() || !students_)
        return;
    QByteArray bytes;
    {
        QFile file(path);
        const spreadsheet::Limits limits;
        // The size is checked before reading, so an oversized file is never loaded into memory.
        if (QFileInfo(path).size() > limits.maxFileBytes) {
            SnackBar::showMessage(this, QStringLiteral("Failed to parse file: The file is too large."),
                                  {SnackBar::Kind::Error, 4000, {}, {}});
            return;
        }
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // A file that cannot be opened ends here like an empty one, with no message and the rows
    // unchanged.
    if (bytes.isEmpty())
        return;
    QList<SheetScores> scores;
    try {
        // Reading finishes before any row is touched, so a sheet that fails to parse changes no
        // score. The result has one entry per student, which keeps the index into students_ below
        // in range.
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
        // Rows are found by student id, so rows_ need not be in the order of students_.
        for (ScoreRow &row : rows_) {
            if (row.studentId != id)
                continue;
            // A blank or unreadable cell leaves the score already in the row, so a partly filled
            // sheet adds to what was typed.
            if (scores[i].sba) {
                row.rawSba = *scores[i].sba;
                ++imported;
            }
            if (scores[i].exam)
                row.rawExam = *scores[i].exam;
            // An import never empties a score, so a complete row stays complete and no grade has
            // to be cleared here.
            if (row.isComplete())
                row.grade = rowGrade(row, c);
            const auto cells = cells_.constFind(id);
            if (cells != cells_.cend()) {
                cells->sba->setText(row.rawSba);
                cells->exam->setText(row.rawExam);
            }
        }
    }
    // Ranks depend on the whole class, so they are worked out once after the last row has its
    // scores, and before the cells are refreshed.
    computeRanks(rows_, weights());
    submitted_ = false;
    refreshRowCells();
    refreshStatus();
    SnackBar::showMessage(this, QStringLiteral("Imported scores for %1").arg(countOf(imported, QStringLiteral("student"))),
                          {SnackBar::Kind::Success, 4000, {}, {}});
}

}  // namespace lorvane
