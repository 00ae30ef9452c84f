/*
 * Shows the signed-in teacher's week as a scrolling grid and exports the same schedule as a PDF.
 * Control runs as a chain: rebuild() starts over for a new session and listens to the teacher's
 * profile, showProfile() takes the assigned classes from it and starts the timetable listener, and
 * showBody() draws once the timetable has answered. The schedule is nested by day, then slot
 * number, then class name, and the helpers at the top read it tolerantly, since parts of it may be
 * absent. A teacher without classes never gets as far as the timetable query.
 */
#include "lib/screens/teacher/pages/teacher_timetable_screen.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/school_icons.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/teacher/pages/class_results.h"
#include "lib/services/student_data_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/utils/timetable_generator.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "records/school_records.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace lorvane::teacher;
using cloud::Value;
using cloud::ValueMap;

namespace {

// Header and day rows are separate widgets, so their columns line up only because both use these
// fixed widths.
constexpr int kDayColumn = 52;
constexpr int kPeriodColumn = 104;

// A missing key and a value of another type both come back as an empty map, so callers can go down
// several levels without checking each one.
ValueMap mapIn(const ValueMap &map, const QString &key)
{
    const Value value = map.value(key);
    return value.isMap() ? value.toMap() : ValueMap();
}

// No document and a document without a schedule map look the same to the caller: an empty
// schedule, for which showBody() draws the "No timetable published yet" card.
ValueMap scheduleOf(const std::optional<FirestoreDoc> &timetable)
{
    if (!timetable)
        return {};
    const Value schedule = timetable->data().value(f::schedule);
    return schedule.isMap() ? schedule.toMap() : ValueMap();
}

// Looks for the teacher's classes in the teaching slots only and stops at the first hit. A
// timetable filled in solely for other classes therefore counts as having no entries, and so does
// an empty class list.
bool hasEntriesFor(const ValueMap &schedule, const QStringList &classes)
{
    for (const QString &day : timetable::days()) {
        const ValueMap periods = mapIn(schedule, day);
        for (int slot : timetable::teachingSlots()) {
            const ValueMap period = mapIn(periods, QString::number(slot));
            for (const QString &c : classes)
                if (period.contains(c))
                    return true;
        }
    }
    return false;
}

QWidget *classChips(const QStringList &classes, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("classChips"));
    auto *flow = new FlowLayout(8, 8, box);
    for (const QString &c : classes)
        flow->addWidget(pill(c, AppColors::navy(), box));
    return box;
}

// The ground is the theme role of the row behind the chip. The chip's own background is
// translucent, so the readable text colour depends on what shows through it.
QWidget *entryChip(const QString &subject, const QString &className, ThemeRole ground, QWidget *parent)
{
    const QColor colour = subjectColor(subject);
    auto *chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("entryChip"));
    chip->setAccessibleName(subject + QStringLiteral(", ") + className);
    // An alpha of 26 out of 255 is about 0.1, the same strength that is passed to setTextOnTint()
    // below; change the two together. The object name in the selector keeps the border and
    // background off the labels inside the chip.
    chip->setStyleSheet(QStringLiteral("QFrame#entryChip { background: rgba(%1, %2, %3, 26); "
                                       "border: 1px solid rgba(%1, %2, %3, 64); border-radius: 6px; }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue()));
    auto *column = new QVBoxLayout(chip);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(0);
    auto *subjectLabel = textLabel(subject, AppText::labelSm().withWeight(QFont::Bold), chip, true);
    subjectLabel->setObjectName(QStringLiteral("entrySubject"));
    setTextOnTint(subjectLabel, colour, 0.1, ground);
    column->addWidget(subjectLabel);
    auto *classLabel = textLabel(className, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), chip, true);
    classLabel->setObjectName(QStringLiteral("entryClass"));
    column->addWidget(classLabel);
    return chip;
}

// Lays out one header and one row per day in a single grid column. The classes limit what is
// shown: entries for a class outside the list are skipped without a trace.
QWidget *buildTable(const ValueMap &schedule, const QStringList &classes, QWidget *parent)
{
    const QList<int> &periods = timetable::teachingSlots();
    auto *table = new QFrame(parent);
    table->setObjectName(QStringLiteral("timetableGrid"));
    table->setProperty("lvCard", true);
    // With eight teaching periods this is 52 + 8 × 104 = 884 pixels, usually wider than a phone
    // screen, which is why showBody() puts the table in a sideways scroller.
    table->setFixedWidth(kDayColumn + kPeriodColumn * int(periods.size()));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto *header = new QWidget(table);
    header->setObjectName(QStringLiteral("gridHeader"));
    // Has Qt paint the style sheet's background on a plain QWidget.
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("QWidget#gridHeader { background: #001948; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    const auto headCell = [header](const QString &text, int width) {
        auto *label = textLabel(text, AppText::labelSm(QColor(Qt::white)).withWeight(QFont::Bold), header, true);
        label->setFixedWidth(width);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(4, 10, 4, 10);
        return label;
    };
    headerRow->addWidget(headCell(QStringLiteral("DAY"), kDayColumn));
    // A slot number is also an index into the day plan, which is how the column finds its period
    // name.
    for (int slot : periods)
        headerRow->addWidget(headCell(timetable::dayPlan().at(slot).name, kPeriodColumn));
    grid->addWidget(header, 0, 0);

    for (int d = 0; d < timetable::days().size(); ++d) {
        const ValueMap day = mapIn(schedule, timetable::days().at(d));
        auto *row = new QWidget(table);
        row->setObjectName(QStringLiteral("dayRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        // Every second day is shaded, starting with the second one; the chips below need the same
        // choice to know their ground.
        const bool shaded = d % 2 == 1;
        // The colours are looked up inside the callback, not captured, so each run takes them from
        // the theme in force at that moment.
        AppTheme::follow(row, [row, shaded] {
            row->setStyleSheet(QStringLiteral("QWidget#dayRow { background: %1; border-top: 1px solid %2; }")
                                   .arg(AppTheme::color(shaded ? ThemeRole::SurfaceContainer : ThemeRole::Card).name(),
                                        AppTheme::color(ThemeRole::OutlineVariant).name()));
        });
        auto *cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        auto *dayLabel = textLabel(timetable::shortDays().at(d), AppText::labelSm().withWeight(QFont::Bold), row);
        dayLabel->setFixedWidth(kDayColumn);
        dayLabel->setAlignment(Qt::AlignCenter);
        cells->addWidget(dayLabel);
        for (int slot : periods) {
            const ValueMap period = mapIn(day, QString::number(slot));
            auto *cell = new QWidget(row);
            cell->setObjectName(QStringLiteral("cell_%1_%2").arg(timetable::days().at(d)).arg(slot));
            cell->setFixedWidth(kPeriodColumn);
            auto *stack = new QVBoxLayout(cell);
            stack->setContentsMargins(4, 6, 4, 6);
            stack->setSpacing(4);
            // Counts the chips actually added, because the dash belongs only in a cell where none
            // of the teacher's classes has an entry.
            int chips = 0;
            // A teacher may have two classes in the same period; their chips are stacked in the
            // order of the class list.
            for (const QString &c : classes) {
                const Value entry = period.value(c);
                if (!entry.isMap())
                    continue;
                const Value subject = entry.toMap().value(f::subject);
                // An entry without a readable subject still gets a chip, with an empty subject
                // line, so the teacher sees that the class is scheduled.
                stack->addWidget(entryChip(subject.isString() ? subject.toString() : QString(), c,
                                           shaded ? ThemeRole::SurfaceContainer : ThemeRole::Card, cell));
                ++chips;
            }
            if (chips == 0) {
                auto *dash = textLabel(QStringLiteral("—"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant),
                                       cell);
                dash->setAlignment(Qt::AlignCenter);
                stack->addWidget(dash);
            }
            // Keeps the chips at the top when another cell makes the row taller.
            stack->addStretch(1);
            cells->addWidget(cell);
        }
        // Row 0 holds the header, so day d goes into row d + 1.
        grid->addWidget(row, d + 1, 0);
    }
    return table;
}

}  // namespace

// The profile hook covers later sign-ins and profile changes; the direct rebuild() call draws the
// state that exists already.
TeacherTimetableScreen::TeacherTimetableScreen(QWidget *parent) : QWidget(parent), body_(this)
{
    setObjectName(QStringLiteral("TeacherTimetableScreen"));
    TopBar::Options options;
    options.subtitle = QStringLiteral("Your weekly class schedule");
    options.showBack = true;
    options.onBell = [this] { NotificationsScreen::push(this); };
    body_.layout()->addWidget(new TopBar(QStringLiteral("My Timetable"), options, this));
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

// Runs on each profile change but goes on only when the page body asks for a redraw for this
// session, so that unrelated changes do not tear down running listeners.
void TeacherTimetableScreen::rebuild()
{
    const Session session = currentSession();
    if (!body_.redrawFor(session))
        return;
    session_ = session;
    // Both listeners are dropped before the state is cleared, so that nothing belonging to the
    // previous session stays subscribed while the page starts over.
    profileSub_.reset();
    timetableSub_.reset();
    profileKnown_ = false;
    timetable_.reset();
    classes_.clear();
    body_.replace(waitingView(this));
    // Without a ready session there is no school or user to query for; the waiting view stays
    // until a later profile change calls this again.
    if (!session_.ready())
        return;
    profileSub_ = TeacherDataService::teacherProfile(
        session_.schoolId, session_.uid, this,
        [this](const std::optional<FirestoreDoc> &profile) {
            profileKnown_ = true;
            classes_ = textEntries(profile, f::assignedClasses);
            showProfile();
        },
        [this](const Error &) {
            // A failed profile read is handled like a profile without classes, so the page ends in
            // the note for the teacher and does not wait on.
            profileKnown_ = true;
            classes_.clear();
            showProfile();
        });
}

// Called for each profile answer, with three outcomes: no classes shows a note, the first classes
// start the timetable listener, and later answers redraw with the timetable already held.
void TeacherTimetableScreen::showProfile()
{
    if (classes_.isEmpty()) {
        // Dropping the listener as well as the data matters: when classes are assigned later, the
        // inactive registration makes the code below subscribe afresh.
        timetableSub_.reset();
        timetable_.reset();
        auto *note = new QWidget(this);
        auto *column = new QVBoxLayout(note);
        column->setContentsMargins(16, 16, 16, 16);
        auto *box = new QFrame(note);
        box->setObjectName(QStringLiteral("noClassesNote"));
        box->setStyleSheet(QStringLiteral("QFrame#noClassesNote { background: rgba(245, 158, 11, 30); "
                                          "border: 1px solid rgba(245, 158, 11, 90); border-radius: 10px; }"));
        auto *row = new QHBoxLayout(box);
        row->addWidget(textLabel(QStringLiteral("You don't have any classes assigned yet. Ask your administrator to "
                                                "assign your classes."),
                                 AppText::bodyMd(), box, true));
        column->addWidget(box);
        column->addStretch(1);
        body_.replace(note);
        return;
    }
    // The saved timetable belongs to the whole school, so a change in the teacher's classes needs
    // no new query, just another drawing pass.
    if (!timetableSub_.isActive()) {
        timetableSub_ = StudentDataService::savedTimetable(
            session_.schoolId, this,
            [this](const std::optional<FirestoreDoc> &doc) {
                timetable_ = doc;
                showBody();
            },
            [this](const Error &) {
                // A failed read leaves the page waiting.
                timetable_.reset();
                // With the outer optional empty, showBody() and downloadPdf() also return early
                // until a later answer fills it.
                body_.replace(waitingView(this));
            });
        body_.replace(waitingView(this));
        return;
    }
    // Harmless if the timetable has not answered yet, since showBody() returns at once and the
    // waiting view stays.
    showBody();
}

void TeacherTimetableScreen::showBody()
{
    if (!timetable_)
        return;
    // This unwraps only the outer optional. The inner one may be empty, which means the query
    // answered that no timetable is saved.
    const ValueMap schedule = scheduleOf(*timetable_);
    QVBoxLayout *column = nullptr;
    QScrollArea *area = scrollingColumn(this, &column);
    QWidget *content = area->widget();
    if (hasEntriesFor(schedule, classes_)) {
        auto *top = new QHBoxLayout;
        top->addWidget(classChips(classes_, content), 1);
        auto *pdf = new QPushButton(QStringLiteral("PDF"), content);
        pdf->setObjectName(QStringLiteral("pdfButton"));
        pdf->setAccessibleName(QStringLiteral("PDF"));
        pdf->setToolTip(QStringLiteral("Share the timetable as a PDF"));
        connect(pdf, &QPushButton::clicked, this, &TeacherTimetableScreen::downloadPdf);
        top->addWidget(pdf, 0, Qt::AlignTop);
        column->addLayout(top);
        // The table scrolls sideways on its own while the page scrolls vertically, so the vertical
        // bar is off here and the minimum height below has to make room for the full table.
        auto *sideways = new QScrollArea(content);
        sideways->setObjectName(QStringLiteral("gridScroll"));
        sideways->setFrameShape(QFrame::NoFrame);
        sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QWidget *table = buildTable(schedule, classes_, sideways);
        sideways->setWidget(table);
        // A scroll area that does not resize its widget leaves the size to the caller, hence the
        // adjustSize() that follows; with resizing on, the area would manage the table's size
        // itself.
        sideways->setWidgetResizable(false);
        table->adjustSize();
        // A table 400 pixels high gives a minimum of 416, so a little room is left under the last
        // row.
        sideways->setMinimumHeight(table->sizeHint().height() + 16);
        column->addWidget(sideways);
    } else {
        column->addWidget(classChips(classes_, content));
        auto *empty = card(content);
        empty->setObjectName(QStringLiteral("noTimetable"));
        auto *inner = new QVBoxLayout(empty);
        inner->setContentsMargins(20, 24, 20, 24);
        inner->addWidget(screen_kit::iconLabel(school_icons::calendar(), 36,
                                              [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); }, empty),
                         0, Qt::AlignCenter);
        auto *title = textLabel(QStringLiteral("No timetable published yet"),
                                AppText::bodyLg().withWeight(QFont::Bold), empty);
        title->setAlignment(Qt::AlignCenter);
        inner->addWidget(title);
        auto *text = textLabel(QStringLiteral("Your teaching schedule will appear here once your administrator "
                                              "publishes the timetable."),
                               AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), empty, true);
        text->setAlignment(Qt::AlignCenter);
        inner->addWidget(text);
        column->addWidget(empty);
    }
    column->addStretch(1);
    body_.replace(area);
}

// Public, so it checks the data again even though the button appears only beside a filled grid.
// Without a schedule map it returns and shares nothing.
void TeacherTimetableScreen::downloadPdf()
{
    if (!timetable_)
        return;
    const std::optional<FirestoreDoc> &doc = *timetable_;
    if (!doc || !doc->data().value(f::schedule).isMap())
        return;
    QList<TimetableSlot> slotRecords;
    // The PDF receives the complete day plan, including fixed slots, whereas the grid on screen
    // has columns for teaching slots only.
    for (const timetable::DaySlot &s : timetable::dayPlan())
        slotRecords.append({s.isFixed, s.name, QString()});
    // The product's own letterhead: this document does not carry the school's.
    const SchoolLetterhead letterhead;
    // Passing this as the context ties the continuations to the screen, so they are not run once
    // it has been destroyed. The first failure handler takes an Error and the second one anything
    // else; both end quietly, and no share takes place.
    DocumentExport::teacherTimetablePdf(classes_, doc->data().value(f::schedule).toMap(), letterhead, slotRecords)
        .then(this,
              [](const QByteArray &bytes) {
                  // The share function may be unset, in which case the finished bytes are simply
                  // dropped.
                  if (const auto &share = printServices().sharePdf)
                      share(bytes, QStringLiteral("My-Timetable.pdf"));
              })
        .onFailed(this, [](const Error &) {})
        .onFailed(this, [] {});
}

}  // namespace lorvane
