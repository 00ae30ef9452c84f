/*
 * Shows a student's grades grouped by year and term, and puts a lock card in their place while
 * fees are owed. A change of student, of the class's grade documents or of the fee position leads
 * to a rebuild, which first points the grade listener at the right class and then picks a face.
 * Fees are looked up once the student is known to have grades, and the lock is decided before a
 * grade widget is made. The chosen term lives outside the widgets, so it survives each redraw and
 * sets which chip is checked.
 */
#include "lib/screens/shared/family/grades_view.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/shared/family/fee_position.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/child_switcher.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/error.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

using namespace family;

namespace {

// A stored score or raw mark as written; none when nothing is stored.
std::optional<QString> storedText(const cloud::Value &value)
{
    // Null, and kinds other than text or number, give no value, which the callers turn into a dash
    // or leave out. Text passes through as stored, so a score of "07" keeps its zero, and an empty
    // string counts as stored.
    if (value.isNull())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    if (value.isNumber())
        return formats::numberText(value);
    return std::nullopt;
}

QFrame *summaryCard(const QString &label, const QString &value, const QIcon &icon, QWidget *parent)
{
    QFrame *frame = card(parent, 16, 4);
    // The cast is unchecked: it relies on card() giving its frame a QVBoxLayout. A different
    // layout there would break this function and feeLockOverlay() alike.
    auto *column = static_cast<QVBoxLayout *>(frame->layout());
    auto *top = new QHBoxLayout;
    top->addWidget(screen_kit::iconLabel(icon, 20, [] { return AppTheme::color(ThemeRole::Primary); }, frame));
    top->addWidget(text(label, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), frame), 1);
    column->addLayout(top);
    column->addWidget(text(value, AppText::headlineLg().withRole(ThemeRole::Primary), frame));
    return frame;
}

// One line of a term's section: subject, score and grade. A missing score or grade becomes a dash,
// so the row keeps its shape.
QWidget *gradeRow(const StudentGradeEntry &entry, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(12);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(entry.subject, AppText::bodyMd().withWeight(600), row, true));
    const std::optional<QString> sba = storedText(entry.rawSba);
    const std::optional<QString> exam = storedText(entry.rawExam);
    // The marks appear as a pair or not at all: 25 and 60 give "SBA 25 · Exam 60", while 25 alone
    // adds no line. The two-argument arg() fills both places in one pass, so a "%2" inside a
    // stored mark is not taken for a placeholder.
    if (sba && exam)
        names->addWidget(text(QStringLiteral("SBA %1 · Exam %2").arg(*sba, *exam),
                              AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
    line->addLayout(names, 1);
    line->addWidget(text(storedText(entry.score).value_or(QStringLiteral("—")),
                         AppText::bodyMd().withWeight(700).withRole(ThemeRole::Primary), row));
    // A missing grade and an empty one are treated alike, which avoids a pill with no text in it.
    const QString grade = entry.grade.value_or(QString());
    if (grade.isEmpty())
        line->addWidget(text(QStringLiteral("—"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), row));
    else
        line->addWidget(new StatusPill(grade, gradeColor(grade), row));
    return row;
}

}  // namespace

// The base is initialised before the members, so config.texts is read while config is still whole;
// the move into config_ comes after.
GradesView::GradesView(FamilyRole role, Config config, bool asPage, QWidget *parent)
    : FamilyScreen(role, config.texts, asPage, parent), config_(std::move(config))
{
    fees_ = new FeePosition(this);
    connect(fees_, &FeePosition::changed, this, &GradesView::scheduleRebuild);
    showLoading();
    scheduleRebuild();
}

// Ignored while locked, so the choice made before the lock is still there when it lifts. The term
// is not checked: one that no entry carries leads to the empty card, not to an error.
void GradesView::selectTerm(const QString &term)
{
    if (face_ == Face::Locked)
        return;
    term_ = term;
    rebuild();
}

// Keeps one listener on the class of the shown student. It is called on every rebuild, so an
// unchanged key must return early; otherwise each result would drop the data and subscribe again.
// Two children in the same class share a key and so share the documents.
void GradesView::followGrades()
{
    const FamilySubject &subject = source()->subject();
    // School "s1" with class "4A" gives "s1\n4A". The separator keeps pairs such as "ab" + "c" and
    // "a" + "bc" apart. In phases other than Ready the key is empty, which ends the following.
    const QString key = subject.phase == FamilySubject::Phase::Ready
                            ? subject.schoolId + QLatin1Char('\n') + subject.className
                            : QString();
    if (key == gradesKey_)
        return;
    gradesKey_ = key;
    gradesListener_ = {};
    // Back to "not arrived yet", which rebuild() shows as loading. Keeping the old list would draw
    // the new student's page from another class's documents.
    submissions_.reset();
    if (key.isEmpty())
        return;
    gradesListener_ = StudentDataService::classGrades(
        subject.schoolId, subject.className, this,
        [this](const QList<FirestoreDoc> &docs) {
            submissions_ = docs;
            scheduleRebuild();
        },
        [](const Error &) {});
}

// Picks the face in a fixed order: the subject's phase, the arrival of the grades, whether there
// are any, the arrival of the fees, then the lock. Each step that can't be settled yet shows
// loading and returns; a later result schedules another run.
void GradesView::rebuild()
{
    // The button belongs to the body about to be replaced, so the pointer is cleared first.
    // feeLockOverlay() sets it again if the page is still locked.
    goToFees_ = nullptr;
    // Runs before the phase is looked at, so that leaving Ready also lets go of the old class's
    // listener and documents.
    followGrades();
    const FamilySubject &subject = source()->subject();
    switch (subject.phase) {
    case FamilySubject::Phase::Waiting:
        face_ = Face::Loading;
        fees_->follow({}, {});
        showLoading();
        return;
    case FamilySubject::Phase::NoChild:
        face_ = Face::Empty;
        fees_->follow({}, {});
        clearBody();
        return;
    case FamilySubject::Phase::NotLinked:
        face_ = Face::NotLinked;
        fees_->follow({}, {});
        clearBody();
        addSwitcherIfMany();
        addToBody(notice(config_.notLinked));
        addStretch();
        return;
    case FamilySubject::Phase::Ready:
        break;
    }
    // An absent list means no result has come yet. A result with no documents in it passes this
    // test and ends at the empty card.
    if (!submissions_) {
        face_ = Face::Loading;
        showLoading();
        return;
    }
    // The documents cover the whole class; from here on just the shown student's entries are used.
    const QList<StudentGradeEntry> entries = StudentDataService::myGrades(*submissions_, subject.studentId());
    // Without grades there is nothing to lock.
    if (entries.isEmpty()) {
        fees_->follow({}, {});
        buildBody(entries);
        return;
    }
    fees_->follow(subject.schoolId, subject.studentId());
    // Until the fees are known neither the grades nor the lock is shown. Drawing the grades here
    // would let them appear briefly before the lock replaced them.
    if (!fees_->ready()) {
        face_ = Face::Loading;
        showLoading();
        return;
    }
    if (fees_->locksGrades())
        feeLockOverlay(fees_->due());
    else
        buildBody(entries);
}

QWidget *GradesView::termChips(QWidget *parent)
{
    auto *strip = new QScrollArea(parent);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const QList<std::pair<QString, QString>> chips{{QStringLiteral("All Terms"), QStringLiteral("all")},
                                                   {QStringLiteral("Term 1"), QStringLiteral("1")},
                                                   {QStringLiteral("Term 2"), QStringLiteral("2")},
                                                   {QStringLiteral("Term 3"), QStringLiteral("3")}};
    for (const auto &[label, value] : chips) {
        auto *chip = new Chip(label, Chip::Kind::Choice, row);
        chip->setObjectName(QStringLiteral("termChip"));
        chip->setCheckable(true);
        chip->setOneOfSet(true);
        // The chips are new on each rebuild, so the mark comes from term_ and not from an earlier
        // chip: with "2" stored, "Term 2" is checked.
        chip->setChecked(value == term_);
        // A plain copy, because a lambda can't capture a structured binding before C++20.
        const QString v = value;
        connect(chip, &Chip::clicked, this, [this, v] { selectTerm(v); });
        line->addWidget(chip);
    }
    line->addStretch(1);
    strip->setWidget(row);
    // Has to follow setWidget(), which turns the widget's background filling on. Set earlier, it
    // would be undone and the row would paint over the page.
    row->setAutoFillBackground(false);
    strip->viewport()->setAutoFillBackground(false);
    // Measured after the chips are added, since the hint comes from them: a row 32 high makes a
    // strip of 36.
    strip->setFixedHeight(row->sizeHint().height() + 4);
    return strip;
}

// Takes the student's unfiltered entries and applies the term itself. The chips are added before
// the filter, so a term without grades can still be left for another one.
void GradesView::buildBody(const QList<StudentGradeEntry> &all)
{
    face_ = Face::Grades;
    clearBody();
    addSwitcherIfMany();
    addToBody(termChips(nullptr));

    QList<StudentGradeEntry> entries;
    for (const StudentGradeEntry &e : all) {
        // With entries of terms 1, 1 and 2, a choice of "2" keeps one and "all" keeps three. A
        // choice of "3" keeps none and gives "No published grades yet for Term 3".
        if (term_ == QLatin1String("all") || e.term == term_)
            entries.append(e);
    }
    if (entries.isEmpty()) {
        face_ = Face::Empty;
        const QString which = term_ == QLatin1String("all") ? QStringLiteral("any term") : QStringLiteral("Term ") + term_;
        addToBody(emptyCard(family_icons::gradeStarFilled(), QStringLiteral("No published grades yet for ") + which,
                            config_.emptyHint));
        addStretch();
        return;
    }

    // Worked out from the filtered entries, so it changes with the chosen term. No average is
    // shown as a dash, not as 0%.
    const std::optional<qint64> average = StudentDataService::computeTermAverage(entries);
    auto *cards = new QWidget;
    auto *cardsRow = new QHBoxLayout(cards);
    cardsRow->setContentsMargins(0, 0, 0, 0);
    cardsRow->setSpacing(12);
    cardsRow->addWidget(summaryCard(QStringLiteral("Average Score"),
                                    average ? formats::integerText(*average) + QLatin1Char('%') : QStringLiteral("—"),
                                    family_icons::gradeStarFilled(), cards));
    cardsRow->addWidget(summaryCard(QStringLiteral("Subjects"), formats::integerText(entries.size()),
                                    family_icons::checklistFilled(), cards));
    addToBody(cards);

    // Groups in the order of their first entry.
    QStringList titles;
    // A QHash has no dependable order, so titles records the order and the hash only gathers the
    // entries.
    QHash<QString, QList<StudentGradeEntry>> groups;
    const QString childPart =
        role() == FamilyRole::Parent ? QStringLiteral(" · ") + source()->subject().firstName() : QString();
    for (const StudentGradeEntry &e : entries) {
        // The title doubles as the group key. Year "2025/2026" and term "1" give "2025/2026 — Term
        // 1"; entries of one term that lack a year meet under a dash.
        const QString title = (e.academicYear.isEmpty() ? QStringLiteral("—") : e.academicYear)
                              + QStringLiteral(" — Term ") + e.term + childPart;
        if (!groups.contains(title))
            titles.append(title);
        groups[title].append(e);
    }
    for (const QString &title : titles) {
        QList<QWidget *> rows;
        for (const StudentGradeEntry &e : groups.value(title))
            rows.append(gradeRow(e, nullptr));
        addToBody(sectionCard(title, rows));
    }
    addStretch();
}

// Draws the locked page in two parts: a faint copy of the page's controls, then the card with the
// balance and the way to the fees.
void GradesView::feeLockOverlay(double outstanding)
{
    face_ = Face::Locked;
    clearBody();
    // What would be under the card, dimmed and inert; the grades themselves
    // are not drawn at all, so no text of them can be read or reached.
    auto *behind = new QWidget;
    behind->setObjectName(QStringLiteral("lockedBehind"));
    auto *behindColumn = new QVBoxLayout(behind);
    behindColumn->setContentsMargins(0, 0, 0, 0);
    const FamilySubject &subject = source()->subject();
    // The child is tested because its id is read below. The switcher here gets a callback that
    // does nothing.
    if (role() == FamilyRole::Parent && subject.children.size() >= 2 && subject.child) {
        QList<FirestoreDoc> docs;
        for (const LinkedChild &child : subject.children)
            docs.append(child.doc());
        behindColumn->addWidget(new ChildSwitcher(docs, subject.child->studentId(), [](const QString &) {}, behind));
    }
    behindColumn->addWidget(termChips(behind));
    auto *opacity = new QGraphicsOpacityEffect(behind);
    opacity->setOpacity(0.15);
    behind->setGraphicsEffect(opacity);
    // Disabling the parent disables the chips and the switcher inside it, for the keyboard as well
    // as the mouse; the opacity effect alone would change just the look.
    behind->setEnabled(false);
    addToBody(behind);

    QFrame *lockCard = card(nullptr, 24, 8);
    lockCard->setObjectName(QStringLiteral("lockCard"));
    lockCard->setMaximumWidth(420);
    auto *column = static_cast<QVBoxLayout *>(lockCard->layout());
    column->addWidget(screen_kit::iconLabel(family_icons::lock(), 40, [] { return onCard(AppColors::chartRed()); },
                                           lockCard),
                      0, Qt::AlignHCenter);
    const auto centred = [&](QLabel *label) {
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    };
    centred(text(QStringLiteral("Grades Locked"), AppText::headlineMd(), lockCard));
    if (role() == FamilyRole::Parent)
        centred(text(subject.firstName(), AppText::bodyMd().withWeight(600), lockCard));
    centred(text(QStringLiteral("Outstanding Balance:"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant),
                 lockCard));
    auto *amount = accentText(StudentDataService::fmtGHS(outstanding), AppText::headlineLg(), AppColors::chartRed(),
                              lockCard);
    amount->setObjectName(QStringLiteral("lockedBalance"));
    amount->setAccessibleName(QStringLiteral("Outstanding Balance"));
    presentAs(amount, kFigure);
    centred(amount);
    const QString why = QStringLiteral("Complete payment to view your grades.");
    QLabel *reason = text(why, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), lockCard, true);
    reason->setObjectName(QStringLiteral("lockedReason"));
    presentAs(reason, kFigure);
    centred(reason);
    // The card is met as a group named by what happened, and the button the
    // page opens on says why.
    lockCard->setAccessibleName(QStringLiteral("Grades Locked"));
    goToFees_ = new QPushButton(QStringLiteral("Go to Fees"), lockCard);
    goToFees_->setMinimumHeight(44);
    goToFees_->setIcon(QIcon(tintedPixmap(family_icons::arrowForward(), 18, AppTheme::color(ThemeRole::OnPrimary),
                                          goToFees_->devicePixelRatioF())));
    // A push button puts its icon before the text; the reversed direction moves the arrow behind
    // "Go to Fees".
    goToFees_->setLayoutDirection(Qt::RightToLeft);
    // Reuses the label's own text, so the spoken balance can't differ from the one on the card.
    goToFees_->setAccessibleDescription(QStringLiteral("Outstanding Balance: ") + amount->text() +
                                        QStringLiteral(". ") + why);
    QPointer<GradesView> self(this);
    connect(goToFees_, &QPushButton::clicked, this, [self] {
        // Calling an empty std::function would throw, so without a fees page the click does
        // nothing. The page is made once a navigator is found, so none is left without an owner.
        if (!self || !self->config_.feesScreen)
            return;
        if (PageNavigator *navigator = PageNavigator::of(self))
            navigator->push(new NavShellPage(self->config_.feesScreen()));
    });
    column->addWidget(goToFees_);
    // The row lets the card grow with the page up to its maximum of 420 and keeps the rest of the
    // width free.
    auto *holder = new QWidget;
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    holderRow->addWidget(lockCard);
    addToBody(holder);
    addStretch();
}

}  // namespace lorvane
