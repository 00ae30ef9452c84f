/*
 * Shows a class's students ranked by term average and turns published results into report card
 * PDFs, for one student or for the whole class in one document. The pickers set class_, term_ or
 * year_ and call subscribe(), which renews the listeners; their answers end in render(), which
 * rebuilds entries_ and the visible list from scratch. List positions, single cards and the
 * whole-class job all take their numbers from the order of entries_, so they agree with each
 * other. Both printing paths copy what they need before their first asynchronous step, because a
 * listener's answer may rebuild entries_ while they wait.
 */
#include "lib/screens/teacher/pages/teacher_report_cards_screen.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/school_icons.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/services/academics_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/services/teacher_pages_data.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/utils/file_names.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

namespace f = records::field;
using namespace lorvane::teacher;

// Builds the widgets first, then connects the pickers, then starts the listeners. The order
// matters: subscribe() ends in render(), which writes into list_, so list_ has to exist by then.
TeacherReportCardsScreen::TeacherReportCardsScreen(AcademicsService &academics, SchoolSettingsService &settings,
                                                   const QString &schoolId, const QStringList &classes,
                                                   const QString &className, const QString &term,
                                                   const QString &academicYear, QWidget *parent)
    : QWidget(parent), academics_(academics), settings_(settings), schoolId_(schoolId), classes_(classes), class_(className), term_(term), year_(academicYear)
{
    setObjectName(QStringLiteral("TeacherReportCardsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Review and generate report cards for your class");
    options.showBack = true;
    layout->addWidget(new TopBar(QStringLiteral("Class Report Cards"), options, this));

    QVBoxLayout *column = nullptr;
    QScrollArea *area = scrollingColumn(this, &column);
    QWidget *content = area->widget();
    layout->addWidget(area, 1);

    auto *strip = card(content);
    strip->setObjectName(QStringLiteral("infoStrip"));
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(12, 10, 12, 10);
    stripRow->addWidget(screen_kit::iconLabel(school_icons::bolt(), 18, [] { return AppColors::amber(); }, strip));
    stripRow->addWidget(textLabel(QStringLiteral("Generate the terminal report card for any student as soon as "
                                                 "their grades are published — no need to wait for admin review."),
                                  AppText::bodyMd(), strip, true),
                        1);
    column->addWidget(strip);

    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    pickers->addWidget(captionedPicker(QStringLiteral("Class"), &classPicker_, content), 1);
    // Selects effectiveClass() rather than class_, so the picker shows the class the list is
    // really drawn for when the requested one is not offered.
    fillPlainPicker(classPicker_, classes_, effectiveClass());
    pickers->addWidget(captionedPicker(QStringLiteral("Term"), &termPicker_, content), 1);
    fillTermPicker(termPicker_, term_);
    column->addLayout(pickers);
    auto *yearBox = captionedPicker(QStringLiteral("Academic Year"), &yearPicker_, content);
    // Wide enough for "2025/2026" beside the drop-down arrow.
    yearBox->setFixedWidth(176);
    fillPlainPicker(yearPicker_, academicYearOptions(academicYear, lorvane::clock().today().year()), year_);
    auto *yearRow = new QHBoxLayout;
    yearRow->setSpacing(12);
    yearRow->addWidget(yearBox);
    yearRow->addStretch(1);
    progress_ = textLabel(QString(), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), content);
    progress_->setObjectName(QStringLiteral("wholeClassProgress"));
    presentAs(progress_, kNotice);
    // Hidden until setPreparing(true); the label only has something to say while a whole-class job
    // runs.
    progress_->hide();
    yearRow->addWidget(progress_, 0, Qt::AlignBottom);
    wholeClass_ = new QPushButton(QStringLiteral("Whole Class (PDF)"), content);
    wholeClass_->setObjectName(QStringLiteral("wholeClassPdf"));
    wholeClass_->setAccessibleName(QStringLiteral("Whole Class (PDF)"));
    finance::icons::setTintedIcon(wholeClass_, teacher_icons::print(), 18);
    connect(wholeClass_, &QPushButton::clicked, this, &TeacherReportCardsScreen::printWholeClass);
    yearRow->addWidget(wholeClass_, 0, Qt::AlignBottom);
    column->addLayout(yearRow);

    // The list has a widget of its own so that render() can empty and refill it without touching
    // the pickers above or the stretch below.
    auto *listBox = new QWidget(content);
    list_ = new QVBoxLayout(listBox);
    list_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(listBox);
    column->addStretch(1);

    // activated comes only from a choice made by the user, not from filling or selecting in code.
    // Picking the entry already shown sends it too, and then simply renews the listeners.
    connect(classPicker_, &QComboBox::activated, this, [this](int i) {
        class_ = classPicker_->itemData(i).toString();
        subscribe();
    });
    connect(termPicker_, &QComboBox::activated, this, [this](int i) {
        term_ = termPicker_->itemData(i).toString();
        subscribe();
    });
    connect(yearPicker_, &QComboBox::activated, this, [this](int i) {
        year_ = yearPicker_->itemData(i).toString();
        subscribe();
    });
    // Keeps the latest school record for the letterhead. No redraw is needed, since the list shows
    // nothing of it; it is read when a card or the whole class is printed. After a failed read the
    // letterhead is made without a record.
    schoolSub_ = settings_.school(
        schoolId_, this,
        [this](const std::optional<FirestoreDoc> &school) {
            school_ = school;
        },
        [this](const Error &) { school_.reset(); });
    subscribe();
}

// Leaves class_ as it is and only decides what stands in for it: with classes B7 and B8 offered
// and B9 requested, the answer is B7. Without any classes the answer is an empty string, which
// subscribe() takes as nothing to follow and printWholeClass() as no class to print.
QString TeacherReportCardsScreen::effectiveClass() const
{
    if (classes_.contains(class_))
        return class_;
    return classes_.isEmpty() ? QString() : classes_.first();
}

// Starts afresh for the chosen class, term and year. The old listeners and attendance days go
// first, so that registers of the previous choice are not counted for the new one. Student and
// grade answers and attendance answers arrive independently and in no fixed order; each calls
// render(), which works with whatever has come so far.
void TeacherReportCardsScreen::subscribe()
{
    results_.stop();
    days_.clear();
    attendanceSub_.reset();
    const QString className = effectiveClass();
    if (!className.isEmpty()) {
        results_.follow(schoolId_, className, term_, this, [this] { render(); });
        // Only the registers of the chosen term count on its report card.
        if (const auto days = termDays(year_, term_)) {
            // The range is passed as text with year first and zero-padded month and day, such as
            // 2026-01-09, a form whose alphabetical order is also its order in time. When
            // termDays() gives no range, no register is read and the cards carry no attendance.
            const QString format = QStringLiteral("yyyy-MM-dd");
            attendanceSub_ = TeacherDataService::attendanceDateRange(
                schoolId_, className, days->first.toString(format), days->second.toString(format), this,
                [this](const QList<FirestoreDoc> &docs) {
                    days_ = docs;
                    render();
                },
                [this](const Error &) {
                    // A failed attendance query costs only the attendance figures; students,
                    // grades and ranking are still drawn.
                    days_.clear();
                    render();
                });
        }
    }
    render();
}

// Recomputes everything from the current lists: grade rows and weights, attendance, averages,
// ranking, then the widgets. It may run at any time and any number of times, because it keeps
// nothing from the drawing before.
void TeacherReportCardsScreen::render()
{
    const QString className = effectiveClass();
    const ReportCardRows rows = reportCardRows(results_.submissions, year_, detectCluster(className));
    // Kept as members so that a card printed later uses the same weights as the rows and averages
    // of this drawing.
    sbaWeight_ = rows.sbaWeight;
    examWeight_ = rows.examWeight;
    const auto attendance = attendanceCounts(days_);

    entries_.clear();
    for (const FirestoreDoc &s : results_.students) {
        // att stays unset for a student the registers do not mention, so the card is given no
        // attendance at all rather than counts of zero.
        Entry e;
        if (attendance.contains(s.id()))
            e.att = attendance.value(s.id());
        e.grades = rows.byStudent.value(s.id());
        e.avg = reportAverage(e.grades);
        e.student = s;
        entries_.append(e);
    }
    // Highest average first. A student without an average counts as -1 and so comes after one with
    // an average of 0: averages of 72.4, none and 88 are listed as 88, 72.4, none. The stable sort
    // leaves equal averages in the order of the student list, and they take successive positions,
    // not a shared one.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry &a, const Entry &b) { return a.avg.value_or(-1) > b.avg.value_or(-1); });

    clearLayout(list_);
    QWidget *host = list_->parentWidget();
    if (entries_.isEmpty()) {
        auto *empty = new EmptyStateWidget(
            teacher_icons::document(),
            classes_.isEmpty() ? QStringLiteral("No assigned classes found.")
                               : QStringLiteral("No students found for ") + className + QStringLiteral("."),
            std::nullopt, host);
        empty->setObjectName(QStringLiteral("noStudents"));
        list_->addWidget(empty);
        return;
    }
    auto *frame = card(host);
    frame->setObjectName(QStringLiteral("reportCardList"));
    auto *lines = new QVBoxLayout(frame);
    lines->setContentsMargins(12, 4, 12, 4);
    lines->setSpacing(0);
    for (int i = 0; i < entries_.size(); ++i) {
        const Entry &e = entries_.at(i);
        // A rule goes between two rows, so none stands above the first.
        if (i > 0) {
            auto *rule = thinRule(frame);
            lines->addWidget(rule);
        }
        auto *line = new QWidget(frame);
        line->setObjectName(QStringLiteral("entry"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(4, 8, 4, 8);
        row->setSpacing(12);
        // Positions count from 1 while entries_ counts from 0; openReportCard() and
        // printWholeClass() add the same 1.
        auto *position = textLabel(QString::number(i + 1), AppText::bodyMd().withWeight(QFont::Bold), line);
        position->setObjectName(QStringLiteral("position"));
        position->setMinimumWidth(24);
        row->addWidget(position);
        const FirestoreDoc &s = e.student;
        const QString name = fmtName(s.strOr(f::firstName), s.strOr(f::lastName), s.strOr(f::otherNames));
        auto *nameLabel = textLabel(name, AppText::bodyLg(), line);
        nameLabel->setObjectName(QStringLiteral("studentName"));
        nameLabel->setMinimumWidth(40);
        row->addWidget(nameLabel, 1);
        // Rounding is for display only. The ranking uses the exact average, so 75.4 stands above
        // 74.6 although both read 75%. A dash marks a student without an average.
        auto *avg = textLabel(e.avg ? QString::number(formats::roundToInteger(*e.avg)) + QStringLiteral("%")
                                    : QStringLiteral("—"),
                              AppText::bodyMd().withWeight(QFont::DemiBold), line);
        avg->setObjectName(QStringLiteral("average"));
        row->addWidget(avg);
        auto *state = pill(e.grades.isEmpty() ? QStringLiteral("No grades") : QStringLiteral("Ready"),
                           AppColors::amber(), line);
        state->setObjectName(QStringLiteral("readyPill"));
        row->addWidget(state);
        auto *button = new QToolButton(line);
        button->setObjectName(QStringLiteral("reportCardButton"));
        button->setToolTip(QStringLiteral("Report Card"));
        // Two pupils may share a name; their admission numbers tell the buttons apart.
        const QString admission = s.strOr(f::admissionNumber);
        button->setAccessibleName(QStringLiteral("Report Card for ") + name
                                  + (admission.isEmpty() ? QString() : QStringLiteral(" (Adm: %1)").arg(admission)));
        button->setAutoRaise(true);
        finance::icons::setTintedIcon(button, teacher_icons::document(), 20);
        // Without grade rows there is nothing to put on a card; printWholeClass() leaves out the
        // same students.
        button->setEnabled(!e.grades.isEmpty());
        // The captured index is valid for the entries_ of this drawing. render() replaces the rows
        // and entries_ together, so a new order comes with new buttons.
        connect(button, &QToolButton::clicked, this, [this, i] { openReportCard(i); });
        row->addWidget(button);
        lines->addWidget(line);
    }
    list_->addWidget(frame);
}

// Reads the student's remarks for the year and term, then pushes a preview of the card onto the
// navigator. The index is checked against the current entries_, and one outside them is ignored.
void TeacherReportCardsScreen::openReportCard(int index)
{
    if (index < 0 || index >= entries_.size())
        return;
    // Copies, not references: the remarks arrive later, and by then render() may have refilled
    // entries_ or a picker may have changed the class, term or year. The card is made for what was
    // shown when the button was pressed.
    const Entry entry = entries_.at(index);
    const int position = index + 1;
    // Counts the whole list, students without results included.
    const int classSize = int(entries_.size());
    const QString className = effectiveClass();
    const QString year = year_;
    const QString term = term_;
    const int sba = sbaWeight_;
    const int exam = examWeight_;
    const SchoolLetterhead letterhead = SchoolLetterhead::fromDoc(school_);
    academics_.reportCardMeta(schoolId_, entry.student.id(), year, term)
        .then(this,
              [=, this](const std::optional<FirestoreDoc> &notes) {
                  // Dropped with the page when it was closed meanwhile.
                  auto *navigator = PageNavigator::of(this);
                  if (!navigator)
                      return;
                  // Stays empty when no attendance was counted, which the card is told apart from
                  // counts of zero.
                  std::optional<cloud::ValueMap> attendance;
                  if (entry.att)
                      attendance = entry.att->toMap();
                  // Named by the pupil, class and term: a class saved card by card keeps every card.
                  const QString fileName = documentFileName(
                      QStringLiteral("Report Card"),
                      {records::joinedName(entry.student.data()), entry.student.strOr(f::admissionNumber), className,
                       QStringLiteral("Term ") + term, year});
                  auto *page = new DocumentPreviewPage(
                      QStringLiteral("Report Card"), fileName,
                      DocumentExport::reportCardPdf(year, attendance, entry.avg, className, position, classSize, exam,
                                                    entry.grades, notes, sba, letterhead, entry.student, term));
                  navigator->push(page);
              })
        .onFailed(this, [](const Error &) {})
        .onFailed(this, [] {});
}

// One whole-class printing under way: the cards in rank order, filled with
// each pupil's remarks as they arrive.
struct TeacherReportCardsScreen::ClassPrint {
    QString className;
    QString term;
    QString year;
    // The number of students listed, which may be larger than the number of cards.
    int classSize = 0;
    int sbaWeight = 50;
    int examWeight = 50;
    SchoolLetterhead letterhead;
    // prepareCard() finds its place in this list by index, so its length and order must not change
    // while the job runs.
    QList<DocumentExport::ClassReportCard> cards;
};

// Moves the flag, the button and the progress label together. Each way out of a started job must
// come through here with false, or the button stays disabled and printWholeClass() keeps returning
// early.
void TeacherReportCardsScreen::setPreparing(bool preparing)
{
    preparing_ = preparing;
    wholeClass_->setEnabled(!preparing);
    progress_->setVisible(preparing);
    if (!preparing)
        progress_->clear();
}

// Takes a snapshot of the ranked list and hands it to prepareCard(). The job is shared with the
// callbacks, so a new choice in the pickers or a redraw does not alter a printing under way.
void TeacherReportCardsScreen::printWholeClass()
{
    if (preparing_)
        return;
    auto job = std::make_shared<ClassPrint>();
    job->className = effectiveClass();
    job->term = term_;
    job->year = year_;
    job->classSize = int(entries_.size());
    job->sbaWeight = sbaWeight_;
    job->examWeight = examWeight_;
    job->letterhead = SchoolLetterhead::fromDoc(school_);
    // Numbered as the list and each single card number them; a pupil without
    // results has no card to print.
    for (int i = 0; i < entries_.size(); ++i) {
        // The position comes from the place in the full list, not from the number of cards so far:
        // if the third of five students has no grades, the four cards carry positions 1, 2, 4 and
        // 5 and the class size stays 5.
        const Entry &e = entries_.at(i);
        if (e.grades.isEmpty())
            continue;
        DocumentExport::ClassReportCard card;
        card.student = e.student;
        card.gradeRows = e.grades;
        card.termAverage = e.avg;
        card.classPosition = i + 1;
        if (e.att)
            card.attendance = e.att->toMap();
        job->cards.append(card);
    }
    // Checked before setPreparing(true), so this way out has nothing to undo, and prepareCard()
    // starts with at least one card.
    if (job->cards.isEmpty()) {
        announceAtField(wholeClass_, job->className.isEmpty()
                                         ? QStringLiteral("There is no class to print report cards for.")
                                         : QStringLiteral("No pupil of %1 has published grades for %2 %3.")
                                               .arg(job->className, DocumentExport::termText(job->term), job->year));
        return;
    }
    setPreparing(true);
    prepareCard(job, 0);
}

// Works through the job by calling itself from each answer: an index below the number of cards
// reads that pupil's remarks, and an index equal to it lays out the document. Three cards give
// calls with 0, 1, 2 and 3, the first three showing "1 of 3" to "3 of 3" and the last "Laying out
// 3 report cards…".
void TeacherReportCardsScreen::prepareCard(const std::shared_ptr<ClassPrint> &job, qsizetype index)
{
    const qsizetype count = job->cards.size();
    // Shared by both stages. One failure ends the whole job, without a document of only some
    // cards; the button is enabled again so that the user can start over.
    auto failed = [this](const QString &why) {
        setPreparing(false);
        announceAtField(wholeClass_, QStringLiteral("The class's report cards could not be prepared: ") + why);
    };
    if (index < count) {
        // One pupil's remarks at a time: a long class reports how far it got
        // and never floods the connection.
        progress_->setText(QStringLiteral("Preparing report cards… %1 of %2").arg(index + 1).arg(count));
        // The handler for Error comes before the one without an argument, which takes any other
        // exception. In the reverse order the general one would catch everything and the message
        // of the Error would be lost.
        academics_.reportCardMeta(schoolId_, job->cards.at(index).student.id(), job->year, job->term)
            .then(this,
                  [this, job, index](const std::optional<FirestoreDoc> &notes) {
                      // A pupil without stored remarks leaves details empty and still keeps the
                      // card.
                      job->cards[index].details = notes;
                      prepareCard(job, index + 1);
                  })
            .onFailed(this, [failed](const Error &e) { failed(e.message()); })
            .onFailed(this, [failed] { failed(QStringLiteral("the pupils' remarks could not be read.")); });
        return;
    }
    progress_->setText(QStringLiteral("Laying out %1 report cards…").arg(count));
    DocumentExport::classReportCardsPdf(job->year, job->className, job->classSize, job->sbaWeight, job->examWeight,
                                        job->cards, job->letterhead, job->term)
        .then(this,
              [this, job](const QByteArray &pdf) {
                  // Comes before the navigator is looked up, so the page is usable again even when
                  // no preview can be pushed.
                  setPreparing(false);
                  // Dropped with the page when it was closed meanwhile.
                  auto *navigator = PageNavigator::of(this);
                  if (!navigator)
                      return;
                  const qsizetype cards = job->cards.size();
                  announce(wholeClass_, cards == 1 ? QStringLiteral("1 report card of %1 is ready.").arg(job->className)
                                                   : QStringLiteral("%1 report cards of %2 are ready.")
                                                         .arg(cards)
                                                         .arg(job->className));
                  // Named by class and term: each class's printing keeps its own file.
                  const QString fileName =
                      documentFileName(QStringLiteral("Report Cards"),
                                       {job->className, QStringLiteral("Term ") + job->term, job->year});
                  // The preview takes its document as a future; these bytes are already there, so
                  // they go in as a finished one.
                  navigator->push(new DocumentPreviewPage(QStringLiteral("Report Cards"), fileName,
                                                          QtFuture::makeReadyFuture(pdf)));
              })
        .onFailed(this, [failed](const Error &e) { failed(e.message()); })
        .onFailed(this, [failed] { failed(QStringLiteral("the document could not be laid out.")); });
}

}  // namespace lorvane
