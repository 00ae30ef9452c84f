/*
 * Offers one tile for each class name found among the students, plus a switch for the lab rule,
 * and reports clicks to the owner. Student snapshots fill classes_, while setState brings in the
 * ticked classes and the switch value; both end in redraw, which rebuilds the tiles. A click
 * leaves selected_ untouched: toggle sends a changed copy through selectionChanged, and the tile
 * looks different only after the owner has passed that copy back to setState. Until the first
 * snapshot or error, a loading ring stands in for the content and the navigation bar.
 */
#include "lib/screens/admin/academics/timetable_stream_step.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/timetable_builder_parts.h"
#include "lib/services/students_service.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/toggle_switch.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/utils/class_order.h"
#include "lib/widgets/pressable.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QVBoxLayout>

namespace lorvane::academics {

namespace {

// One class: a check box, its name and its tier; the whole tile toggles it.
class StreamTile : public PressableFrame {
public:
    // The base class is initialised before the member, so onToggle is still whole when the base
    // receives it and is moved from only afterwards.
    StreamTile(const timetable::Stream &stream, bool selected, std::function<void()> onToggle, QWidget *parent)
        : PressableFrame(onToggle, parent), onToggle_(std::move(onToggle))
    {
        // The keyboard reaches the tile's check box, which toggles it too.
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("streamTile"));
        setProperty("lvCard", true);
        setFixedWidth(200);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        check_ = new QCheckBox(stream.name, this);
        check_->setChecked(selected);
        connect(check_, &QCheckBox::clicked, this, [this] {
            // QCheckBox has already flipped itself when clicked arrives, so this flips it back to
            // the selection the tile was built with. setChecked does not emit clicked, so there is
            // no loop.
            check_->setChecked(!check_->isChecked());  // the step's state decides
            // Comes last because it can lead to redraw, which clears the tiles, this one among
            // them.
            onToggle_();
        });
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(check_);
        QLabel *tier = textLabel(stream.tier + QStringLiteral(" tier"),
                                 AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), this);
        tier->setContentsMargins(26, 0, 0, 0);
        text->addWidget(tier);
        row->addLayout(text);
        if (selected) {
            AppTheme::follow(this, [this] {
                const QColor primary = AppTheme::color(ThemeRole::Primary);
                // QLabel is a QFrame too, so the selector names the object; a bare QFrame rule
                // would put the border around the tier text as well. The border takes the colour
                // as a hex name, while rgba needs its three channels apart.
                setStyleSheet(QStringLiteral("QFrame#streamTile { border: 2px solid %1; background-color: rgba(%2, %3, %4, 0.10); }")
                                  .arg(primary.name())
                                  .arg(primary.red())
                                  .arg(primary.green())
                                  .arg(primary.blue()));
            });
        }
    }

private:
    std::function<void()> onToggle_;
    QCheckBox *check_;
};

}  // namespace

TimetableStreamStep::TimetableStreamStep(StudentsService &students, const QString &schoolId, Callbacks callbacks,
                                         QWidget *parent)
    : QWidget(parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("streamStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    loading_ = new QWidget(this);
    auto *loadingRow = new QHBoxLayout(loading_);
    loadingRow->addWidget(new LoadingRing(32, loading_), 0, Qt::AlignCenter);
    column->addWidget(loading_);

    content_ = new QWidget(this);
    auto *inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    inner->addWidget(textLabel(QStringLiteral("Select Classes (Streams)"), AppText::bodyLg().withWeight(700), content_));
    inner->addWidget(textLabel(QStringLiteral("Choose which classes to include in the timetable."),
                               AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), content_, true));
    auto *tileHolder = new QWidget(content_);
    tiles_ = new QVBoxLayout(tileHolder);
    tiles_->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(tileHolder);

    QFrame *labCard = card(content_, 16, 4);
    auto *labRow = new QHBoxLayout;
    auto *labText = new QVBoxLayout;
    labText->addWidget(textLabel(QStringLiteral("One ICT class at a time"), AppText::bodyMd().withWeight(700), labCard));
    labText->addWidget(textLabel(QStringLiteral("Prevent two classes from using the lab simultaneously."),
                                 AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), labCard, true));
    labRow->addLayout(labText, 1);
    labSwitch_ = new ToggleSwitch(QStringLiteral("One ICT class at a time"), labCard);
    // Only reports the click; lab_ changes when the owner answers through setState.
    connect(labSwitch_, &ToggleSwitch::clicked, this, [this](bool on) {
        if (callbacks_.labOptionChanged)
            callbacks_.labOptionChanged(on);
    });
    labRow->addWidget(labSwitch_);
    static_cast<QVBoxLayout *>(labCard->layout())->addLayout(labRow);
    inner->addWidget(labCard);
    column->addWidget(content_);

    nav_ = new NavBar({}, QStringLiteral("Next: Subject Mapping"), QIcon(), this);
    column->addWidget(nav_);
    column->addStretch(1);

    content_->hide();
    nav_->hide();
    // Subscribed after the widgets are built, because both callbacks run redraw, which uses the
    // tiles, the switch and the navigation bar.
    listener_ = students.studentsAll(
        schoolId, this,
        [this](const QList<FirestoreDoc> &students) {
            classes_ = classesFrom(students);
            redraw();
        },
        // Without the students the standard classes are offered.
        [this](const Error &) {
            // This also runs when an error follows a good snapshot, and the standard classes then
            // replace the loaded ones.
            classes_ = classesFrom({});
            redraw();
        });
}

TimetableStreamStep::~TimetableStreamStep() = default;

QList<timetable::Stream> TimetableStreamStep::classesFrom(const QList<FirestoreDoc> &students)
{
    // Names are compared exactly, so a difference in case or spacing makes two classes. Students
    // with the classes "KG 2", none, "KG 2" and "JHS 1" leave two names to sort.
    QSet<QString> seen;
    QStringList names;
    for (const FirestoreDoc &student : students) {
        const QString name = student.strOr(records::field::className);
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    names = sortByGesOrder(names);
    if (names.isEmpty())
        names = {QStringLiteral("Nursery"),   QStringLiteral("KG 1"),      QStringLiteral("KG 2"),
                 QStringLiteral("Primary 1"), QStringLiteral("Primary 2"), QStringLiteral("Primary 3"),
                 QStringLiteral("Primary 4"), QStringLiteral("Primary 5"), QStringLiteral("Primary 6"),
                 QStringLiteral("JHS 1"),     QStringLiteral("JHS 2"),     QStringLiteral("JHS 3")};
    QList<timetable::Stream> classes;
    // The name doubles as the id, so a ticked class still matches its tile after a new snapshot
    // has rebuilt the list.
    for (const QString &name : names)
        classes.append({name, name, timetable::detectClassTier(name)});
    return classes;
}

void TimetableStreamStep::setState(const QList<timetable::Stream> &selected, bool oneIctClassAtATime)
{
    // May arrive before the first student list; the values are then kept and the tiles drawn with
    // them later.
    selected_ = selected;
    lab_ = oneIctClassAtATime;
    redraw();
}

void TimetableStreamStep::toggle(const timetable::Stream &stream)
{
    // Works on a copy and appends at the end, which keeps the order of ticking. With KG 1 and KG 2
    // ticked, toggling KG 1 leaves KG 2; toggling it again gives KG 2, KG 1.
    QList<timetable::Stream> next = selected_;
    const qsizetype removed = next.removeIf([&](const timetable::Stream &s) { return s.id == stream.id; });
    if (removed == 0)
        next.append(stream);
    if (callbacks_.selectionChanged)
        callbacks_.selectionChanged(next);
}

void TimetableStreamStep::redraw()
{
    labSwitch_->setChecked(lab_);
    loading_->setVisible(!classes_);
    content_->setVisible(bool(classes_));
    nav_->setVisible(bool(classes_));
    // With nothing ticked the bar gets an empty function, so step 2 cannot be reached from here
    // without a class.
    nav_->setNext(selected_.isEmpty() ? std::function<void()>() : callbacks_.next);
    if (!classes_)
        return;
    clearLayout(tiles_);
    // The tiles sit in one fresh holder with its own flow layout, so tiles_ has a single item to
    // clear at the next redraw.
    auto *holder = new QWidget(tiles_->parentWidget());
    auto *flow = new FlowLayout(10, 10, holder);
    for (const timetable::Stream &stream : *classes_) {
        const bool selected = std::any_of(selected_.cbegin(), selected_.cend(),
                                          [&](const timetable::Stream &s) { return s.id == stream.id; });
        // The stream is captured by value, since a later snapshot replaces the list that the
        // loop's reference points into.
        flow->addWidget(new StreamTile(stream, selected, [this, stream] { toggle(stream); }, holder));
    }
    tiles_->addWidget(holder);
}

}  // namespace lorvane::academics
