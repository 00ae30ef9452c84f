/*
 * Shows the subjects of one selected class at a time and records, per class id and subject id,
 * whether a subject is on and who teaches it. New subjects, new teachers or another selection
 * rebuild the body for the class at classIndex_. Edits go the other way: a SubjectRow changes its
 * own entry, entryChanged writes it into mapping_ and reports the whole mapping, and the row stays
 * in place. When the owner hands that mapping back through setState, it is stored without a redraw
 * as long as the selection is the same.
 */
#include "lib/screens/admin/academics/timetable_subject_step.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/timetable_builder_parts.h"
#include "lib/services/academics_service.h"
#include "lib/widgets/toggle_switch.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::academics {

namespace f = records::field;

namespace {

// One subject of one class: a switch, the subject's name and weekly periods,
// and, while switched on, the teacher selector (or a warning without teachers).
class SubjectRow : public QWidget {
public:
    // The row edits its own copy of the entry and reports it whole, so a change of the switch
    // carries the teacher along and a change of teacher carries the switch.
    SubjectRow(const FirestoreDoc &subject, const QList<FirestoreDoc> &teachers, const timetable::MappingEntry &entry,
               std::function<void(const timetable::MappingEntry &)> onChanged, QWidget *parent)
        : QWidget(parent), entry_(entry), onChanged_(std::move(onChanged))
    {
        setObjectName(QStringLiteral("subjectMappingRow"));
        const QString name = subject.strOr(f::name);
        setAccessibleName(name);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        switch_ = new ToggleSwitch(name, this);
        switch_->setChecked(entry.active);
        connect(switch_, &ToggleSwitch::clicked, this, [this](bool on) {
            // The teacher id stays in the entry, so switching a subject off and on again brings
            // back the same teacher.
            entry_.active = on;
            refresh();
            onChanged_(entry_);
        });
        top->addWidget(switch_);
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(textLabel(name, AppText::bodyMd().withWeight(600), this, true));
        const qint64 periods = subject.intOr(f::periodsPerWeek, 1);
        text->addWidget(textLabel(QString::number(periods) + QStringLiteral(" periods/week · ") + subject.strOr(f::tier),
                                  AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), this));
        top->addLayout(text, 1);
        column->addLayout(top);

        teacher_ = new QComboBox(this);
        teacher_->setAccessibleName(QStringLiteral("Teacher for ") + name);
        teacher_->setPlaceholderText(QStringLiteral("Assign teacher"));
        // The id travels as item data, which keeps two teachers of the same name apart.
        for (const FirestoreDoc &t : teachers)
            teacher_->addItem(t.strOr(f::name), t.id());
        // findData gives -1 when no teacher is assigned or the assigned one is no longer listed;
        // index -1 shows the placeholder. The entry keeps its old id until the user picks someone.
        teacher_->setCurrentIndex(teacher_->findData(entry.teacherId));
        // activated fires only when the user picks an item, so filling the list and setting the
        // index above report no change.
        connect(teacher_, &QComboBox::activated, this, [this](int index) {
            entry_.teacherId = teacher_->itemData(index).toString();
            onChanged_(entry_);
        });
        column->addWidget(teacher_);
        noTeachers_ = textLabel(QStringLiteral("Add teachers in the Staff section first."),
                                AppText::labelSm().withRole(ThemeRole::Error), this);
        column->addWidget(noTeachers_);
        // Must be set before refresh, which chooses between the selector and the warning by it.
        hasTeachers_ = !teachers.isEmpty();
        refresh();
    }

private:
    void refresh()
    {
        // At most one of the two shows: the selector for an active subject with teachers, the
        // warning for an active one without, and neither when the subject is off.
        teacher_->setVisible(entry_.active && hasTeachers_);
        noTeachers_->setVisible(entry_.active && !hasTeachers_);
    }

    timetable::MappingEntry entry_;
    std::function<void(const timetable::MappingEntry &)> onChanged_;
    ToggleSwitch *switch_;
    QComboBox *teacher_;
    QLabel *noTeachers_;
    bool hasTeachers_ = false;
};

}  // namespace

TimetableSubjectStep::TimetableSubjectStep(AcademicsService &academics, const QString &schoolId, Callbacks callbacks,
                                           QWidget *parent)
    : QWidget(parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("subjectStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *bodyHolder = new QWidget(this);
    body_ = new QVBoxLayout(bodyHolder);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(12);
    column->addWidget(bodyHolder);
    // The bar lies outside body_, so redraws leave it alone. Its next action does not depend on
    // the mapping: step 3 opens even with no subject switched on.
    auto *nav = new NavBar(callbacks_.back, QStringLiteral("Next: Generate"), QIcon(), this);
    nav->setNext(callbacks_.next);
    column->addWidget(nav);
    column->addStretch(1);

    // A list that fails to load counts as empty.
    subjectsListener_ = academics.subjects(
        schoolId, this,
        [this](const QList<FirestoreDoc> &docs) {
            // Rebuilding the rows loses no edits, because entryChanged has already written each
            // one to mapping_.
            subjects_ = docs;
            redraw();
        },
        [](const Error &) {});
    teachersListener_ = academics.timetableTeachers(
        schoolId, this,
        [this](const QList<FirestoreDoc> &docs) {
            teachers_ = docs;
            redraw();
        },
        [](const Error &) {});
    // Draws the text for an empty selection until setState brings the classes.
    redraw();
}

TimetableSubjectStep::~TimetableSubjectStep() = default;

void TimetableSubjectStep::setState(const QList<timetable::Stream> &selected, const timetable::SubjectMapping &mapping)
{
    // The rows already show a change they reported; only another selection redraws.
    mapping_ = mapping;
    // An edit comes back here while its switch or selector is still handling the click; redrawing
    // for it would clear the very row in use.
    if (selected != selected_) {
        selected_ = selected;
        redraw();
    }
}

void TimetableSubjectStep::redraw()
{
    // Keeps the index valid when the selection shrinks: index 2 with two classes left goes back to
    // 0. An empty selection also gives 0 and returns below, before at() is reached.
    if (classIndex_ >= selected_.size())
        classIndex_ = 0;
    clearLayout(body_);
    QWidget *holder = body_->parentWidget();
    if (selected_.isEmpty()) {
        body_->addWidget(textLabel(QStringLiteral("No streams selected."), AppText::bodyMd(), holder));
        return;
    }
    // A single class needs no row of names to switch between.
    if (selected_.size() >= 2)
        body_->addWidget(classRow());
    body_->addWidget(streamSubjectList(selected_.at(classIndex_)));
}

QWidget *TimetableSubjectStep::classRow()
{
    auto *scroll = new QScrollArea(body_->parentWidget());
    scroll->setObjectName(QStringLiteral("streamNames"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it to the scroll area.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (int i = 0; i < selected_.size(); ++i) {
        auto *name = new QPushButton(selected_.at(i).name, row);
        name->setProperty("lvVariant", QStringLiteral("text"));
        name->setCheckable(true);
        name->setChecked(i == classIndex_);
        name->setStyleSheet(i == classIndex_ ? QStringLiteral("text-decoration: underline; font-weight: 800;")
                                             : QStringLiteral("font-weight: 500;"));
        // A click flips the checkable button itself, so even a click on the current class redraws,
        // which restores its mark. The captured i fits selected_ because another selection
        // replaces these buttons.
        connect(name, &QPushButton::clicked, this, [this, i] {
            classIndex_ = i;
            redraw();
        });
        layout->addWidget(name);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
    // The extra 14 pixels leave room for the sideways scroll bar under the names; with the
    // vertical bar off, a part cut away at the bottom would have no bar to reach it.
    scroll->setFixedHeight(row->sizeHint().height() + 14);
    return scroll;
}

QWidget *TimetableSubjectStep::streamSubjectList(const timetable::Stream &stream)
{
    auto *box = new QWidget(body_->parentWidget());
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A class without a tier is offered the subjects that fit Primary.
    const QString classTier = stream.tier.isEmpty() ? QStringLiteral("Primary") : stream.tier;
    QList<FirestoreDoc> shown;
    for (const FirestoreDoc &subject : subjects_)
        if (timetable::subjectFitsTier(subject.str(f::tier), classTier))
            shown.append(subject);
    column->addWidget(textLabel(QStringLiteral("Assign teachers for ") + stream.name, AppText::bodyLg().withWeight(700), box));
    column->addWidget(textLabel(QStringLiteral("Toggle subjects and pick a teacher for each active one."),
                                AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), box, true));
    // Reached when no subject fits the tier, but also while the catalogue is still loading or
    // after it failed to load.
    if (shown.isEmpty()) {
        column->addWidget(textLabel(QStringLiteral("No subjects found. Seed NaCCA subjects in the Subjects tab first."),
                                    AppText::bodyMd(), box, true));
        return box;
    }
    QFrame *list = card(box, 0, 0);
    // value() gives an empty map for a class without entries, and below a default entry for an
    // untouched subject, so drawing the rows adds nothing to mapping_.
    const QMap<QString, timetable::MappingEntry> classMapping = mapping_.value(stream.id);
    for (const FirestoreDoc &subject : shown) {
        const QString classId = stream.id, subjectId = subject.id();
        list->layout()->addWidget(new SubjectRow(
            subject, teachers_, classMapping.value(subjectId),
            [this, classId, subjectId](const timetable::MappingEntry &entry) { entryChanged(classId, subjectId, entry); },
            list));
    }
    column->addWidget(list);
    return box;
}

void TimetableSubjectStep::entryChanged(const QString &classId, const QString &subjectId,
                                        const timetable::MappingEntry &entry)
{
    // Creates the class and subject levels when they are absent, so the mapping gains an entry
    // only once its row is used. Entries of a class that is no longer selected are not removed
    // here and count again if it is ticked once more.
    mapping_[classId][subjectId] = entry;
    if (callbacks_.mappingChanged)
        callbacks_.mappingChanged(mapping_);
}

}  // namespace lorvane::academics
