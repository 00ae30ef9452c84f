// The grades tab's draft: the scores typed or uploaded for a class, subject
// and term are kept in the store as they are entered, for the teacher alone,
// and fill the table again when the same sheet is opened after a restart or
// on another computer. Submitting the sheet lets the draft go.
#include "lib/screens/teacher/teacher_grades_screen.h"

#include "lib/services/teacher_data_service.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QPointer>

namespace lorvane {

using namespace teacher;
namespace f = records::field;

std::optional<TeacherDataService::ScoreSheetKey> TeacherGradesScreen::draftSheet() const
{
    if (!teacher_.ready() || !class_ || !subject_)
        return std::nullopt;
    return TeacherDataService::ScoreSheetKey{*class_, *subject_, term_, currentAcademicYear()};
}

void TeacherGradesScreen::syncDraft()
{
    const auto sheet = draftSheet();
    if (!sheet || !students_ || model_->rows().isEmpty())
        return;
    const QString key = QStringList{teacher_.uid, sheet->className, sheet->subject, sheet->term, sheet->academicYear}
                            .join(QChar(0x1f));
    if (key == draftKey_)
        return;
    draftKey_ = key;
    draftLoaded_ = false;
    QPointer<TeacherGradesScreen> self(this);
    TeacherDataService::scoreDraft(teacher_.schoolId, teacher_.uid, *sheet)
        .then(this,
              [self, key](const cloud::ValueMap &scores) {
                  if (!self || self->closing_ || key != self->draftKey_)
                      return;
                  self->applyDraft(scores);
              })
        .onFailed(this, [self, key](const std::exception &) {
            // Without the kept scores the table is what was typed here; it is
            // kept from now on.
            if (self && !self->closing_ && key == self->draftKey_)
                self->applyDraft({});
        });
}

void TeacherGradesScreen::applyDraft(const cloud::ValueMap &scores)
{
    // A score typed while the draft was read is newer than the draft's.
    QList<GradeTableModel::ScoreChange> changes;
    for (const ScoreRow &row : model_->rows()) {
        const cloud::Value kept = scores.value(row.studentId);
        if (!kept.isMap())
            continue;
        const auto text = [&kept](const QString &field, const QString &typed) -> std::optional<QString> {
            const cloud::Value value = kept.toMap().value(field);
            if (!typed.isEmpty() || !value.isString() || value.toString().isEmpty())
                return std::nullopt;
            return value.toString();
        };
        GradeTableModel::ScoreChange change{row.studentId, text(f::rawSba, row.rawSba), text(f::rawExam, row.rawExam)};
        if (change.sba || change.exam)
            changes.append(change);
    }
    draftLoaded_ = true;
    draftRestoring_ = true;
    if (!changes.isEmpty())
        model_->setScores(changes);
    draftRestoring_ = false;
    if (draftStale_)
        saveDraft();
}

void TeacherGradesScreen::saveDraft()
{
    const auto sheet = draftSheet();
    if (!sheet || draftRestoring_)
        return;
    // Not before the kept scores were read: an empty table would overwrite them.
    if (!draftLoaded_ || draftSaving_) {
        draftStale_ = true;
        return;
    }
    draftStale_ = false;
    cloud::ValueMap scores;
    for (const ScoreRow &row : model_->rows())
        if (!row.rawSba.isEmpty() || !row.rawExam.isEmpty())
            scores.insert(row.studentId, cloud::ValueMap{{f::rawSba, row.rawSba}, {f::rawExam, row.rawExam}});
    // One write at a time, so that an older one never lands after a newer one.
    draftSaving_ = true;
    QPointer<TeacherGradesScreen> self(this);
    const auto done = [self] {
        if (!self)
            return;
        self->draftSaving_ = false;
        if (self->draftStale_ && !self->closing_)
            self->saveDraft();
    };
    TeacherDataService::saveScoreDraft(teacher_.schoolId, teacher_.uid, *sheet, scores)
        .then(this, done)
        .onFailed(this, [done](const std::exception &) { done(); });
}

void TeacherGradesScreen::dropDraft(const TeacherDataService::ScoreSheetKey &sheet)
{
    // The submission holds the scores now; a draft that cannot be removed
    // only fills an empty table again.
    TeacherDataService::deleteScoreDraft(teacher_.schoolId, teacher_.uid, sheet).onFailed([](const std::exception &) {});
}

}  // namespace lorvane
