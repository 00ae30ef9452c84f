/*
 * Switches between two pages: the saved timetable of one class with its exports, and a three-step
 * builder for a new one. Listeners for the saved document and the class names feed redrawSaved,
 * which rebuilds the first page's body from saved_, classes_ and chosen_. The builder's answers
 * live in the tab and not in the steps: a step reports a change, the tab stores it, and
 * refreshStep hands the state back, so setStep can replace the step widget without losing them.
 * generate fills result_; save stores it and, on success, returns to the first page.
 */
#include "lib/screens/admin/academics/timetable_tab.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/timetable_builder_parts.h"
#include "lib/screens/admin/academics/timetable_generate_step.h"
#include "lib/screens/admin/academics/timetable_grid.h"
#include "lib/screens/admin/academics/timetable_stream_step.h"
#include "lib/screens/admin/academics/timetable_subject_step.h"
#include "lib/services/academics_service.h"
#include "lib/utils/class_order.h"
#include "lib/utils/file_names.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/snack_bar.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace academics;

namespace {

// One set of services shared by every tab, created on first use and read at the moment of an
// export, so setExportServices also affects tabs already open. Its functions may be empty, which
// is why callers test them before the call.
TimetableTab::ExportServices &exportServices()
{
    static TimetableTab::ExportServices services;
    return services;
}

// Waits for the first list of the catalogue, then of the teachers, and hands
// both on once; later snapshots and failures are ignored. Its parent's
// lifetime bounds it, so nothing arrives after the tab has closed.
class FirstLists : public QObject {
public:
    using Done = std::function<void(const QList<FirestoreDoc> &subjects, const QList<FirestoreDoc> &teachers)>;
    // Keeps a reference to academics and uses it again when the subjects arrive, so the service
    // must outlive this object. The teachers are asked for only after the subjects have come,
    // which lets the inner callback carry the subjects with it.
    FirstLists(AcademicsService &academics, const QString &schoolId, Done done, QObject *parent)
        : QObject(parent), done_(std::move(done))
    {
        subjects_ = academics.subjects(
            schoolId, this,
            [this, &academics, schoolId](const QList<FirestoreDoc> &subjects) {
                // A second catalogue snapshot would otherwise start the teachers listener again.
                if (haveSubjects_)
                    return;
                haveSubjects_ = true;
                teachers_ = academics.timetableTeachers(
                    schoolId, this,
                    [this, subjects](const QList<FirestoreDoc> &teachers) {
                        if (finished_)
                            return;
                        // Set before done_ runs, and needed after it too: deleteLater waits for
                        // the event loop, so another snapshot can still arrive before the object
                        // is gone.
                        finished_ = true;
                        done_(subjects, teachers);
                        deleteLater();
                    },
                    [this](const Error &) { giveUp(); });
            },
            [this](const Error &) { giveUp(); });
    }

private:
    void giveUp()
    {
        // Ends the wait without calling done_, so result_ keeps what it had. The flag also turns
        // away a teachers list that comes in before the deletion.
        finished_ = true;
        deleteLater();
    }

    Done done_;
    cloud::ListenerRegistration subjects_;
    cloud::ListenerRegistration teachers_;
    bool haveSubjects_ = false;
    bool finished_ = false;
};

QWidget *emptyCard(QWidget *parent, const std::function<void()> &onGenerate)
{
    QFrame *box = card(parent, 32, 8);
    box->setObjectName(QStringLiteral("timetableEmptyCard"));
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    QLabel *title = textLabel(QStringLiteral("No timetable generated yet"), AppText::bodyLg().withWeight(700), box);
    title->setAlignment(Qt::AlignCenter);
    QLabel *text = textLabel(QStringLiteral("Tap Generate to build a NaCCA-compliant weekly schedule."),
                             AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), box, true);
    text->setAlignment(Qt::AlignCenter);
    auto *button = new IconBusyButton(QStringLiteral("Generate Timetable"), icons::generate(), {}, box);
    // With the card as context object, the connection and its copy of onGenerate end together with
    // the card.
    QObject::connect(button, &QPushButton::clicked, box, onGenerate);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addSpacing(8);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    return box;
}

// The classes with at least one lesson in the saved timetable.
QSet<QString> scheduledClasses(const std::optional<FirestoreDoc> &saved)
{
    // Anything that is not a map is skipped at its own level, so a bad day or slot does not hide
    // the lessons of the others. A slot holding a map for JHS 1 and null for JHS 2 adds only JHS
    // 1.
    QSet<QString> names;
    if (!saved)
        return names;
    const cloud::Value schedule = saved->data().value(f::schedule);
    if (!schedule.isMap())
        return names;
    for (const cloud::Value &day : schedule.toMap()) {
        if (!day.isMap())
            continue;
        for (const cloud::Value &slot : day.toMap()) {
            if (!slot.isMap())
                continue;
            // Held in a variable so that both iterators belong to the same map; calling toMap for
            // each could compare iterators of two different copies.
            const cloud::ValueMap cells = slot.toMap();
            for (auto cell = cells.cbegin(); cell != cells.cend(); ++cell)
                if (cell->isMap())
                    names.insert(cell.key());
        }
    }
    return names;
}

}  // namespace

void TimetableTab::setExportServices(ExportServices services) { exportServices() = std::move(services); }

TimetableTab::TimetableTab(AcademicsService &academics, StudentsService &students, const QString &schoolId,
                           QWidget *parent)
    : QWidget(parent), academics_(academics), students_(students), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("TimetableTab"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // The saved timetable.
    auto *savedScroll = new QScrollArea(pages_);
    savedScroll->setWidgetResizable(true);
    savedScroll->setFrameShape(QFrame::NoFrame);
    // The grid scrolls sideways on its own, so the page needs to scroll only up and down.
    savedScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *savedPage = new QWidget;
    auto *savedColumn = new QVBoxLayout(savedPage);
    savedColumn->setContentsMargins(16, 16, 16, 24);
    savedColumn->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(textLabel(QStringLiteral("Weekly Timetable"), AppText::headlineMd(), savedPage), 1);
    auto *generate = new IconBusyButton(QStringLiteral("Generate"), icons::generate(), {}, savedPage);
    connect(generate, &QPushButton::clicked, this, &TimetableTab::openGenerator);
    titleRow->addWidget(generate);
    savedColumn->addLayout(titleRow);
    // redrawSaved clears just this holder's layout, which leaves the title and the Generate button
    // standing.
    auto *bodyHolder = new QWidget(savedPage);
    savedBody_ = new QVBoxLayout(bodyHolder);
    savedBody_->setContentsMargins(0, 0, 0, 0);
    savedBody_->setSpacing(12);
    savedColumn->addWidget(bodyHolder);
    savedColumn->addStretch(1);
    savedScroll->setWidget(savedPage);
    // Added first, which makes it index 0; closeGenerator relies on that.
    pages_->addWidget(savedScroll);

    // The builder: a header bar, the step indicator and the current step.
    generatorPage_ = new QWidget(pages_);
    auto *generatorColumn = new QVBoxLayout(generatorPage_);
    generatorColumn->setContentsMargins(0, 0, 0, 0);
    generatorColumn->setSpacing(0);
    auto *header = new QWidget(generatorPage_);
    header->setObjectName(QStringLiteral("generatorHeader"));
    header->setProperty("lvAppBar", true);
    header->setAttribute(Qt::WA_StyledBackground);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 8, 16, 8);
    auto *back = new QToolButton(header);
    back->setToolTip(QStringLiteral("Back to Timetable"));
    back->setAccessibleName(QStringLiteral("Back to Timetable"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"
                                       "QToolButton:hover { background: rgba(255, 255, 255, 0.12); border-radius: 8px; }"));
    back->setIconSize(QSize(22, 22));
    // The arrow is a pixmap tinted with the bar's text colour, so a style sheet cannot recolour it
    // and it has to be made again for another theme. The pixel ratio keeps it sharp on dense
    // screens.
    AppTheme::follow(back, [back] {
        back->setIcon(QIcon(tintedPixmap(icons::back(), 22, AppTheme::current().appBarForeground, back->devicePixelRatioF())));
    });
    connect(back, &QToolButton::clicked, this, &TimetableTab::closeGenerator);
    headerRow->addWidget(back);
    // White on the brand's navy bar, in both themes.
    headerRow->addWidget(textLabel(QStringLiteral("Timetable Generator"),
                                   AppText::bodyLg(AppTheme::current().appBarForeground).withWeight(700), header),
                         1);
    generatorColumn->addWidget(header);
    // The indicator and the step have separate holders, so setStep can replace both while the
    // header and the scroll area stay.
    auto *indicator = new QWidget(generatorPage_);
    indicatorHolder_ = new QVBoxLayout(indicator);
    indicatorHolder_->setContentsMargins(0, 0, 0, 0);
    generatorColumn->addWidget(indicator);
    auto *stepScroll = new QScrollArea(generatorPage_);
    stepScroll->setWidgetResizable(true);
    stepScroll->setFrameShape(QFrame::NoFrame);
    stepScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *stepPage = new QWidget;
    stepHolder_ = new QVBoxLayout(stepPage);
    stepHolder_->setContentsMargins(16, 8, 16, 24);
    stepScroll->setWidget(stepPage);
    generatorColumn->addWidget(stepScroll, 1);
    pages_->addWidget(generatorPage_);

    // A failed read shows the empty card.
    savedListener_ = academics_.savedTimetable(
        schoolId_, this,
        [this](const std::optional<FirestoreDoc> &doc) {
            // Tells "no answer yet" from "nothing saved", since saved_ is empty in both cases.
            // Without it the loading ring would never give way to the empty card.
            savedKnown_ = true;
            saved_ = doc;
            redrawSaved();
        },
        [this](const Error &) {
            savedKnown_ = true;
            saved_.reset();
            redrawSaved();
        });
    classesListener_ = academics_.schoolClasses(
        schoolId_, this,
        [this](const QStringList &classes) {
            // Until a class is picked, the shown one follows the lists: the
            // first class the saved timetable gives lessons.
            classes_ = sortByGesOrder(classes);
            redrawSaved();
        },
        [this](const Error &) {
            // With no classes redrawSaved shows the empty card, even when saved_ holds a
            // timetable.
            classes_.clear();
            redrawSaved();
        });
    // Shows the loading ring as long as the saved timetable has not been answered.
    redrawSaved();
}

TimetableTab::~TimetableTab() = default;

QList<TimetableSlot> TimetableTab::exportSlots()
{
    // Fixed slots are kept and marked, so the list has the order and length of dayPlan.
    QList<TimetableSlot> slotList;
    for (const timetable::DaySlot &slot : timetable::dayPlan())
        slotList.append({slot.isFixed, slot.name, QString()});
    return slotList;
}

QString TimetableTab::fmtTs(const FirestoreDoc &saved)
{
    // The text is empty when savedAt cannot be read as a date.
    const auto moment = saved.dateTime(f::savedAt);
    return moment ? formats::slashDate(*moment) : QString();
}

QString TimetableTab::exportFileName(const QString &className, const QString &extension)
{
    // The class name is free text and may hold characters that a file system refuses, such as a
    // slash, hence safeFileNamePart. The extension is given without its dot.
    return QStringLiteral("Timetable-") + safeFileNamePart(className) + QLatin1Char('.') + extension;
}

QString TimetableTab::shownClass() const
{
    // The user's pick wins while it is still listed; then comes the first listed class with
    // lessons, then simply the first. With KG 1, KG 2 and JHS 1 listed, lessons for KG 2 and JHS 1
    // and no pick, this gives KG 2. chosen_ is not cleared when its class leaves the list, so it
    // counts again if the class returns.
    if (classes_.contains(chosen_))
        return chosen_;
    const QSet<QString> lessons = scheduledClasses(saved_);
    for (const QString &name : classes_)
        if (lessons.contains(name))
            return name;
    return classes_.isEmpty() ? QString() : classes_.first();
}

void TimetableTab::redrawSaved()
{
    // Everything below is built anew on each call, so whatever must outlast a redraw, such as the
    // picked class or the busy mark, is kept in members.
    clearLayout(savedBody_);
    QWidget *holder = savedBody_->parentWidget();
    if (!savedKnown_) {
        auto *spinnerRow = new QWidget(holder);
        auto *row = new QHBoxLayout(spinnerRow);
        row->addWidget(new LoadingRing(36, spinnerRow), 0, Qt::AlignCenter);
        savedBody_->addWidget(spinnerRow);
        return;
    }
    if (!saved_ || classes_.isEmpty()) {
        savedBody_->addWidget(emptyCard(holder, [this] { openGenerator(); }));
        return;
    }
    // The export buttons capture this copy and the class name, so they export what the page shows
    // and not whatever saved_ holds later.
    const FirestoreDoc saved = *saved_;
    const QString className = shownClass();

    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    QLabel *label = textLabel(QStringLiteral("View class"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), holder);
    auto *selector = new QComboBox(holder);
    selector->setAccessibleName(QStringLiteral("View class"));
    selector->addItems(classes_);
    selector->setCurrentIndex(classes_.indexOf(className));
    selector->setMinimumWidth(180);
    label->setBuddy(selector);
    connect(selector, &QComboBox::activated, this, [this, selector](int index) {
        chosen_ = selector->itemText(index);
        // The redraw clears the selector that is still sending this signal, so it waits for the
        // next turn of the event loop. With the tab as context, it is dropped if the tab goes
        // first.
        QTimer::singleShot(0, this, [this] { redrawSaved(); });
    });
    controls->addWidget(label);
    controls->addWidget(selector);
    controls->addStretch(1);
    auto *pdf = new IconBusyButton(QStringLiteral("PDF"), icons::pdf(), QStringLiteral("outlined"), holder);
    pdf->setAccent(AppColors::chartRed());
    // The button may have been rebuilt while a PDF is in the making, so its busy look is taken
    // from the member.
    pdf->setBusy(pdfBusy_);
    connect(pdf, &QPushButton::clicked, this, [this, saved, className] { downloadPdf(saved, className); });
    auto *excel = new IconBusyButton(QStringLiteral("Excel"), icons::table(), QStringLiteral("outlined"), holder);
    excel->setAccent(AppColors::green());
    connect(excel, &QPushButton::clicked, this, [this, saved, className] { downloadExcel(saved, className); });
    // A class the timetable gives no lessons has nothing to export.
    if (!scheduledClasses(saved_).contains(className)) {
        // The reason is set both as a tool tip and as the accessible description, so a screen
        // reader can give it too.
        const QString why = QStringLiteral("The saved timetable has no lessons for ") + className + u'.';
        for (QPushButton *button : {static_cast<QPushButton *>(pdf), static_cast<QPushButton *>(excel)}) {
            button->setEnabled(false);
            button->setToolTip(why);
            button->setAccessibleDescription(why);
        }
    }
    controls->addWidget(pdf);
    controls->addWidget(excel);
    savedBody_->addLayout(controls);

    // The grid is null when the document has no schedule map; testing it first avoids an empty
    // frame. The export buttons are disabled in that case as well, since no class then has
    // lessons.
    if (QWidget *grid = buildSavedGrid(saved.data(), className, holder)) {
        QFrame *frame = card(holder, 0, 0);
        frame->layout()->addWidget(grid);
        savedBody_->addWidget(frame);
    }
    // A missing or null time leaves the whole line out.
    if (saved.data().contains(f::savedAt) && !saved.data().value(f::savedAt).isNull()) {
        QLabel *generated = textLabel(QStringLiteral("Generated ") + fmtTs(saved),
                                      AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), holder);
        generated->setObjectName(QStringLiteral("generatedAt"));
        savedBody_->addWidget(generated);
    }
}

void TimetableTab::downloadExcel(const FirestoreDoc &saved, const QString &className)
{
    const cloud::Value schedule = saved.data().value(f::schedule);
    if (!schedule.isMap())
        return;
    // The file goes to the downloads folder when there is one, else to the home
    // folder; either way the user is told where it went, or why it did not.
    QString folder = exportServices().downloadsFolder ? exportServices().downloadsFolder() : QString();
    // The standard location is asked only when the service is unset or answers with an empty text.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Also catches a folder that was named but does not exist. A missing folder from the service
    // therefore leads straight to the home folder, without trying the standard location.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path = QDir(folder).filePath(exportFileName(className, QStringLiteral("xlsx")));
    QString failure;
    // An exception while the spreadsheet is built ends up in failure, so it reaches the user
    // through the same message as a write error.
    try {
        const QByteArray bytes = DocumentExport::timetableExcel(className, schedule.toMap(), exportSlots());
        // QSaveFile writes to a temporary file and replaces the target only on commit. If opening,
        // writing or committing fails, an earlier export of the same name stays as it was; if all
        // succeed, it is overwritten.
        QSaveFile file(path);
        // Checked before the file is opened, so an empty result is reported and not written out as
        // an empty file.
        if (bytes.isEmpty())
            failure = QStringLiteral("the spreadsheet could not be built.");
        else if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            failure = file.errorString();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    SnackBar::showMessage(this, failure.isEmpty() ? QStringLiteral("Saved to ") + path
                                                  : QStringLiteral("The timetable could not be saved to ") + path +
                                                        QStringLiteral(": ") + failure);
}

void TimetableTab::downloadPdf(const FirestoreDoc &saved, const QString &className)
{
    const cloud::Value schedule = saved.data().value(f::schedule);
    // pdfBusy_ lets one PDF run at a time for this tab, whichever class it is for.
    if (!schedule.isMap() || pdfBusy_)
        return;
    SchoolLetterhead letterhead;
    letterhead.name = QStringLiteral("Lorvane");
    const QString fileName = exportFileName(className, QStringLiteral("pdf"));
    // Set before redrawSaved, which reads it to draw the new button as busy.
    pdfBusy_ = true;
    redrawSaved();
    // Each way out below ends here: a throw before there is a future, a finished share, and a
    // failure along the chain. A path without it would leave pdfBusy_ set and block later PDFs.
    const auto done = [this] {
        pdfBusy_ = false;
        redrawSaved();
    };
    QFuture<QByteArray> building;
    try {
        building = DocumentExport::timetablePdf(className, schedule.toMap(), letterhead, exportSlots());
    } catch (...) {
        // Handles only an exception thrown by the call itself; one stored in the future arrives at
        // onFailed instead.
        done();
        return;
    }
    // The first step returns a future of its own, so unwrap is needed to make the next step wait
    // for the sharing and not just for its start; the button stays busy until then. The tab as
    // context runs the steps in its thread, which done needs to touch widgets, and drops them if
    // the tab is destroyed.
    building
        .then(this,
              [fileName](const QByteArray &bytes) {
                  // Without bytes or a share service there is nothing to hand on. A finished
                  // future keeps both branches at the same return type, and its false is ignored
                  // by the next step.
                  if (bytes.isEmpty() || !exportServices().sharePdf)
                      return QtFuture::makeReadyFuture(false);
                  return exportServices().sharePdf(bytes, fileName);
              })
        .unwrap()
        .then(this, [done](bool) { done(); })
        .onFailed(this, [done] { done(); });
}

void TimetableTab::openGenerator()
{
    // Must come before setStep, which passes the fields to the new step; the builder thus opens
    // without an earlier selection, mapping or result.
    clearBuilder();
    generatorMode_ = true;
    pages_->setCurrentWidget(generatorPage_);
    setStep(1);
}

void TimetableTab::closeGenerator()
{
    generatorMode_ = false;
    // Index 0 is the saved page. The builder's fields are left as they are here, because
    // openGenerator clears them on the next visit.
    pages_->setCurrentIndex(0);
    redrawSaved();
}

void TimetableTab::clearBuilder()
{
    // oneIctClassAtATime_ is not reset, so the lab switch keeps its setting from one visit to the
    // next within the same tab.
    step_ = 1;
    selected_.clear();
    mapping_.clear();
    result_.reset();
}

void TimetableTab::setStep(int step)
{
    step_ = step;
    clearLayout(indicatorHolder_);
    indicatorHolder_->addWidget(new StepIndicator(step_, indicatorHolder_->parentWidget()));
    clearLayout(stepHolder_);
    // The old step has just been cleared away, so the pointer is emptied until the new one exists;
    // refreshStep does nothing with a null view.
    stepView_ = nullptr;
    QWidget *holder = stepHolder_->parentWidget();
    if (step_ == 1) {
        TimetableStreamStep::Callbacks callbacks;
        callbacks.selectionChanged = [this](const QList<timetable::Stream> &selection) {
            // Stored first and then handed back, because the stream step shows a tick only once
            // setState has delivered it.
            selected_ = selection;
            refreshStep();
        };
        callbacks.labOptionChanged = [this](bool on) {
            oneIctClassAtATime_ = on;
            refreshStep();
        };
        // Changing the step clears the widget whose button is being clicked. Waiting for the next
        // turn of the event loop lets that click finish first; the other step changes below wait
        // for the same reason.
        callbacks.next = [this] { QTimer::singleShot(0, this, [this] { setStep(2); }); };
        stepView_ = new TimetableStreamStep(students_, schoolId_, callbacks, holder);
    } else if (step_ == 2) {
        TimetableSubjectStep::Callbacks callbacks;
        callbacks.mappingChanged = [this](const timetable::SubjectMapping &mapping) {
            mapping_ = mapping;
            refreshStep();
        };
        callbacks.back = [this] { QTimer::singleShot(0, this, [this] { setStep(1); }); };
        callbacks.next = [this] { QTimer::singleShot(0, this, [this] { setStep(3); }); };
        stepView_ = new TimetableSubjectStep(academics_, schoolId_, callbacks, holder);
    } else {
        TimetableGenerateStep::Callbacks callbacks;
        // generate and save leave the step widget in place, so they are called without that delay.
        callbacks.generate = [this] { generate(); };
        callbacks.save = [this] { save(); };
        callbacks.back = [this] { QTimer::singleShot(0, this, [this] { setStep(2); }); };
        stepView_ = new TimetableGenerateStep(callbacks, holder);
    }
    stepHolder_->addWidget(stepView_);
    // A new step knows nothing of earlier answers, so this call is what brings them back when the
    // user returns to a step.
    refreshStep();
}

void TimetableTab::refreshStep()
{
    // qobject_cast gives null for any other type and for a null view, so at most one branch runs
    // and each step gets just the state it uses.
    if (auto *streams = qobject_cast<TimetableStreamStep *>(stepView_))
        streams->setState(selected_, oneIctClassAtATime_);
    else if (auto *subjects = qobject_cast<TimetableSubjectStep *>(stepView_))
        subjects->setState(selected_, mapping_);
    else if (auto *generateStep = qobject_cast<TimetableGenerateStep *>(stepView_))
        generateStep->setState(selected_, oneIctClassAtATime_, result_, saving_);
}

void TimetableTab::generate()
{
    // No pointer is kept: the object deletes itself when it is done or has failed, and as a child
    // of the tab it goes with the tab otherwise.
    new FirstLists(
        academics_, schoolId_,
        [this](const QList<FirestoreDoc> &subjects, const QList<FirestoreDoc> &teachers) {
            // selected_, mapping_ and the lab rule are read when the lists arrive, not when the
            // button is pressed. If the user has moved to another step by then, the result is
            // still stored and shows when step 3 is opened.
            result_ = timetable::generateTimetable(selected_, teachers, mapping_, subjects, oneIctClassAtATime_);
            refreshStep();
        },
        this);
}

void TimetableTab::save()
{
    // Without a result there is nothing to store, and saving_ stops a second click from starting
    // another write during the first.
    if (!result_ || saving_)
        return;
    saving_ = true;
    refreshStep();
    const cloud::ValueMap schedule{{f::schedule, result_->storedSchedule()}};
    // Counts the ticked classes, whether or not each of them got lessons.
    const cloud::ValueMap extra{{f::streamCount, qint64(selected_.size())}};
    academics_.saveTimetable(schoolId_, schedule, extra)
        .then(this,
              [this] {
                  // Both outcomes must reset this, or the guard at the top would refuse every
                  // later save.
                  saving_ = false;
                  SnackBar::showMessage(this, QStringLiteral("Timetable saved successfully."),
                                        {SnackBar::Kind::Success, 4000, {}, {}});
                  // Drops the stored result and its inputs, so none of them can be saved a second
                  // time.
                  clearBuilder();
                  closeGenerator();
              })
        .onFailed(this, [this] {
            // The result and the step stay in place, so the user can press save again without
            // generating anew.
            saving_ = false;
            SnackBar::showMessage(this, QStringLiteral("Failed to save timetable. Please try again."),
                                  {SnackBar::Kind::Error, 4000, {}, {}});
            // Passes the cleared saving_ on to the step, which was last told that a save was
            // running.
            refreshStep();
        });
}

}  // namespace lorvane
