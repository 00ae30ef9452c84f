/*
 * Draws a ranked roster of one class and passes the tapped student on to the evaluator sheet. Two
 * sources feed it: the class results, which follow school, class and term, and the report-card
 * notes, which depend on the year as well. Updates from either end in render(), which rebuilds the
 * roster from the members instead of patching single cards. The pickers change the class, term or
 * year and then renew whichever source depends on that value. The widgets have to exist before the
 * first subscribe(), because render() writes to the grading strip and the roster layout straight
 * away.
 */
#include "lib/screens/teacher/pages/teacher_student_evaluator_screen.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/teacher/pages/student_evaluator_sheet.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/services/academics_service.h"
#include "lib/services/teacher_pages_data.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/pressable.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace lorvane::teacher;

namespace {

// One line of the roster; a click anywhere opens the student's evaluation.
class StudentRosterCard : public PressableFrame {
public:
    // Everything shown is read from the entry once, here; the card has no way to update itself, so
    // a changed average or pill needs a new card from render().
    StudentRosterCard(const RankedStudent &entry, bool evaluated, std::function<void()> tap, QWidget *parent)
        : PressableFrame(std::move(tap), parent)
    {
        setProperty("lvCard", true);
        setObjectName(QStringLiteral("studentCard"));
        const FirestoreDoc &s = entry.student;
        const QString name = fmtName(s.strOr(f::firstName), s.strOr(f::lastName), s.strOr(f::otherNames));
        setAccessibleName(name);
        const QString gender = s.strOr(f::gender);
        // Only the first letter counts, in either case: "Female" and "f" give pink, while any
        // other text, including an empty gender, gives blue.
        const QColor tint = gender.toLower().startsWith(QLatin1Char('f')) ? QColor(0xFFEC4899u) : AppColors::blue();

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(12);
        auto *position = textLabel(QStringLiteral("#%1").arg(entry.position),
                                   AppText::bodyMd().withWeight(QFont::Bold).withRole(ThemeRole::OnSurfaceVariant), this);
        position->setObjectName(QStringLiteral("position"));
        position->setMinimumWidth(32);
        row->addWidget(position);
        auto *avatar = textLabel(name.left(1).toUpper(), AppText::bodyLg().withWeight(QFont::Bold), this);
        avatar->setFixedSize(36, 36);
        avatar->setAlignment(Qt::AlignCenter);
        finance::setAccentText(avatar, tint);
        avatar->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 40); border-radius: 18px;")
                                  .arg(tint.red())
                                  .arg(tint.green())
                                  .arg(tint.blue()));
        row->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *nameLabel = textLabel(name, AppText::bodyLg().withWeight(QFont::DemiBold), this);
        nameLabel->setObjectName(QStringLiteral("studentName"));
        // An explicit minimum takes the place of the label's own minimum size hint, so a long name
        // can be squeezed down to 40 pixels instead of forcing the whole row wider.
        nameLabel->setMinimumWidth(40);
        texts->addWidget(nameLabel);
        auto *pills = new QHBoxLayout;
        pills->setSpacing(6);
        pills->addWidget(pill(gender.isEmpty() ? QStringLiteral("—") : gender, tint, this));
        if (evaluated) {
            auto *done = pill(QStringLiteral("Evaluated"), AppColors::green(), this);
            done->setObjectName(QStringLiteral("evaluatedPill"));
            pills->addWidget(done);
        }
        pills->addStretch(1);
        texts->addLayout(pills);
        row->addLayout(texts, 1);
        auto *figures = new QVBoxLayout;
        figures->setSpacing(0);
        // A student without an average gets a dash, which keeps "no results yet" distinct from a
        // real average of 0.
        auto *avg = textLabel(entry.average ? formats::fixed(*entry.average, 1) + QStringLiteral("%")
                                            : QStringLiteral("—"),
                              AppText::bodyLg().withWeight(QFont::Bold), this);
        avg->setObjectName(QStringLiteral("average"));
        avg->setAlignment(Qt::AlignRight);
        figures->addWidget(avg);
        auto *word = textLabel(QStringLiteral("avg"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), this);
        word->setAlignment(Qt::AlignRight);
        figures->addWidget(word);
        row->addLayout(figures);
        row->addWidget(screen_kit::iconLabel(teacher_icons::chevronRight(), 18,
                                            [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); }, this));
    }

};

}  // namespace

// Builds the page from top to bottom, connects the pickers and subscribes last. The class, term
// and year passed in become the first selection, and from then on the members, not the pickers,
// hold the current choice.
TeacherStudentEvaluatorScreen::TeacherStudentEvaluatorScreen(AcademicsService &academics, const QString &schoolId,
                                                             const QString &className,
                                                             const QString &term, const QString &academicYear,
                                                             const QStringList &classes, QWidget *parent)
    : QWidget(parent), academics_(academics), schoolId_(schoolId), class_(className), term_(term), year_(academicYear), classes_(classes)
{
    setObjectName(QStringLiteral("TeacherStudentEvaluatorScreen"));
    yearOptions_ = academicYearOptions(academicYear, lorvane::clock().today().year());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("GES/NaCCA competencies, conduct & term remarks");
    options.showBack = true;
    layout->addWidget(new TopBar(QStringLiteral("Student Evaluator"), options, this));

    // scrollingColumn() hands back the scroll area and sets column through the pointer; the
    // widgets below are parented to the area's inner widget so that they scroll with it.
    QVBoxLayout *column = nullptr;
    QScrollArea *area = scrollingColumn(this, &column);
    QWidget *content = area->widget();
    layout->addWidget(area, 1);

    // captionedPicker() sets the picker member through its pointer argument, so it has to run
    // before the picker is filled.
    column->addWidget(captionedPicker(QStringLiteral("CLASS"), &classPicker_, content));
    fillPlainPicker(classPicker_, classes_, class_);
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(captionedPicker(QStringLiteral("TERM"), &termPicker_, content), 1);
    fillTermPicker(termPicker_, term_);
    pair->addWidget(captionedPicker(QStringLiteral("YEAR"), &yearPicker_, content), 1);
    fillPlainPicker(yearPicker_, yearOptions_, year_);
    column->addLayout(pair);

    auto *strip = card(content);
    strip->setObjectName(QStringLiteral("gradingStrip"));
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(12, 10, 12, 10);
    stripRow->addWidget(screen_kit::iconLabel(teacher_icons::info(), 18,
                                             [] { return AppTheme::color(ThemeRole::Primary); }, strip));
    strip_ = textLabel(QString(), AppText::bodyMd(), strip, true);
    strip_->setObjectName(QStringLiteral("gradingText"));
    stripRow->addWidget(strip_, 1);
    column->addWidget(strip);

    column->addWidget(textLabel(QStringLiteral("Class Performance Matrix"), AppText::headlineMd(), content));
    column->addWidget(textLabel(QStringLiteral("Tap a student to fill in competency ratings, conduct and remarks. "
                                               "Subject scores are auto-filled from published grades."),
                                AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), content, true));
    // The cards get a box of their own so that clearLayout() in render() removes only them and
    // leaves the pickers, strip and headings alone.
    auto *rosterBox = new QWidget(content);
    roster_ = new QVBoxLayout(rosterBox);
    roster_->setContentsMargins(0, 0, 0, 0);
    roster_->setSpacing(8);
    column->addWidget(rosterBox);
    column->addStretch(1);

    // QComboBox emits activated only when the user picks an entry, so filling or preselecting a
    // picker in code starts no subscription.
    connect(classPicker_, &QComboBox::activated, this, [this](int i) {
        class_ = classPicker_->itemData(i).toString();
        subscribe();
    });
    connect(termPicker_, &QComboBox::activated, this, [this](int i) {
        term_ = termPicker_->itemData(i).toString();
        subscribe();
    });
    // The results are followed without a year and hold for any year, so only the notes are queried
    // again; render() picks the year's scores out of the submissions.
    connect(yearPicker_, &QComboBox::activated, this, [this](int i) {
        year_ = yearPicker_->itemData(i).toString();
        subscribeNotes();
        render();
    });
    subscribe();
}

// Needed when the class or term changes, since both sources depend on them. The closing render()
// refreshes the strip at once, without waiting for either source to answer.
void TeacherStudentEvaluatorScreen::subscribe()
{
    results_.follow(schoolId_, class_, term_, this, [this] { render(); });
    subscribeNotes();
    render();
}

// Renews the query for the current class, term and year. The old notes go first, otherwise
// students could keep an evaluated pill from the previous selection until the new answer arrives.
void TeacherStudentEvaluatorScreen::subscribeNotes()
{
    notes_.clear();
    notesSub_ = academics_.reportCardMetaForClass(
        schoolId_, class_, term_, year_, this,
        [this](const QList<FirestoreDoc> &docs) {
            // Each answer is taken as the full set of notes: the map is emptied first so that
            // deleted notes disappear, and if two documents name the same student the later one
            // wins.
            notes_.clear();
            for (const FirestoreDoc &d : docs)
                notes_.insert(d.strOr(f::studentId), d);
            render();
        },
        [this](const Error &) {
            // Without notes the roster still works; the students just show no evaluated pill.
            notes_.clear();
            render();
        });
}

// The cluster derived from the class name decides both the weights on the strip and how the
// submissions are turned into scores, so it is worked out once and used for both.
void TeacherStudentEvaluatorScreen::render()
{
    const GradeCluster cluster = detectCluster(class_);
    const AssessmentWeights weights = clusterWeights(cluster);
    const int count = int(results_.students.size());
    // The plural ending is dropped only for a count of exactly one: "1 student", but "0 students"
    // and "12 students".
    strip_->setText(QStringLiteral("Grading: %1  ·  SBA %2% / Exam %3%  ·  %4 student%5")
                        .arg(clusterLabel(cluster))
                        .arg(weights.sba)
                        .arg(weights.exam)
                        .arg(count)
                        .arg(count == 1 ? QString() : QStringLiteral("s")));

    clearLayout(roster_);
    if (results_.students.isEmpty()) {
        auto *empty = new EmptyStateWidget(ShellIcons::groups(), QStringLiteral("No active students in ") + class_);
        empty->setObjectName(QStringLiteral("noStudents"));
        roster_->addWidget(empty);
        return;
    }
    const auto scores = subjectScoresByStudent(results_.submissions, year_, cluster);
    // A student without scores is looked up as an empty default value, so averageOf() is still
    // asked and the student is still passed to the ranking.
    const QList<RankedStudent> ranked = rankByAverage(
        results_.students, [&](const QString &id) { return averageOf(scores.value(id)); });
    for (const RankedStudent &entry : ranked) {
        const auto notes = notes_.constFind(entry.student.id());
        // A notes document alone does not count as an evaluation; its conduct or its form
        // teacher's remarks must hold some text.
        const bool evaluated = notes != notes_.constEnd()
                               && (!notes->strOr(f::conduct).isEmpty() || !notes->strOr(f::formTeacherRemarks).isEmpty());
        // The entry is captured by value because the ranked list is local and is gone by the time
        // a card is tapped. The list size travels along as the class size that the position refers
        // to.
        roster_->addWidget(new StudentRosterCard(
            entry, evaluated, [this, entry, size = int(ranked.size())] { openEvaluator(entry, size); },
            roster_->parentWidget()));
    }
}

// Scores and notes are looked up again at the moment of the tap, while average and position come
// from the card, so the sheet opens with the rank the teacher saw.
void TeacherStudentEvaluatorScreen::openEvaluator(const RankedStudent &entry, int classSize)
{
    const auto scores = subjectScoresByStudent(results_.submissions, year_, detectCluster(class_));
    StudentEvaluatorSheet::Inputs in;
    in.schoolId = schoolId_;
    in.student = entry.student;
    in.scores = scores.value(entry.student.id());
    // The notes input is set only when a document exists, so that a student without notes keeps
    // the default of Inputs instead of an empty document.
    if (notes_.contains(entry.student.id()))
        in.notes = notes_.value(entry.student.id());
    in.average = entry.average;
    in.classSize = classSize;
    in.position = entry.position;
    in.className = class_;
    in.term = term_;
    in.academicYear = year_;
    const auto profile = shell::currentProfile();
    // The name recorded with the notes falls back to "Teacher" both when there is no profile and
    // when the profile has no display name.
    in.updatedByName = profile && profile->displayName ? *profile->displayName : QStringLiteral("Teacher");
    StudentEvaluatorSheet::open(this, academics_, std::move(in));
}

}  // namespace lorvane
