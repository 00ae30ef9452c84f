#include "lib/screens/teacher/daily_roll.h"

#include "lib/screens/teacher/attendance_rules.h"
#include "lib/screens/teacher/daily_roll_parts.h"
#include "lib/screens/teacher/teacher_kit.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/names.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/sliced_fill.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

// The student rows of the daily roll: made, relabelled from pupil to pupil,
// moved into place, and each row's note.
namespace lorvane::teacher {

namespace f = records::field;
using namespace rollparts;

namespace {

constexpr int kMaxNoteLength = 200;
constexpr std::chrono::milliseconds kRelabelSlice{1};

// The class list's names by student id, namesakes with their admission
// numbers; worked out once per list the roll shows, not once per row.
const QHash<QString, QString> &rollNames(const QList<FirestoreDoc> &students)
{
    static QList<FirestoreDoc> named;
    static QHash<QString, QString> names;
    if (named.constData() != students.constData() || named.size() != students.size()) {
        named = students;  // shared, not copied: it keeps the list's identity for the next row
        names.clear();
        const QStringList shown = classListNames(students);
        for (qsizetype i = 0; i < students.size(); ++i)
            names.insert(students[i].id(), shown[i]);
    }
    return names;
}

QString displayName(const FirestoreDoc &student, const QList<FirestoreDoc> &students)
{
    const auto it = rollNames(students).constFind(student.id());
    if (it != rollNames(students).constEnd())
        return *it;
    return fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames));
}


// A student's name in a roll row. Rows pass from class to class, and a new
// name makes the list measure the row again: a name that fits on one line
// (nearly every one) is measured from its advance, where a wrapping label
// would lay its text out for each size asked. Longer names wrap as before.
class RollNameLabel : public WrappedLabel {
public:
    using WrappedLabel::WrappedLabel;

    QSize sizeHint() const override
    {
        const Measure &m = measure();
        return m.oneLine ? QSize(m.width, m.height) : WrappedLabel::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        const Measure &m = measure();
        return m.oneLine ? QSize(m.longestWord, m.height) : WrappedLabel::minimumSizeHint();
    }
    int heightForWidth(int width) const override
    {
        const Measure &m = measure();
        return m.oneLine && width >= m.width ? m.height : WrappedLabel::heightForWidth(width);
    }

private:
    struct Measure {
        bool oneLine = false;
        int width = 0;
        int longestWord = 0;
        int height = 0;
    };
    const Measure &measure() const
    {
        if (text() == measuredText_ && font() == measuredFont_)
            return measure_;
        measuredText_ = text();
        measuredFont_ = font();
        measure_ = {};
        if (measuredText_.contains(QLatin1Char('\n')) || margin() != 0 || indent() > 0)
            return measure_;
        const QFontMetrics metrics(measuredFont_);
        const QMargins edges = contentsMargins();
        const int extraWidth = edges.left() + edges.right();
        measure_.width = metrics.horizontalAdvance(measuredText_) + extraWidth;
        for (const QString &word : measuredText_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            measure_.longestWord = std::max(measure_.longestWord, metrics.horizontalAdvance(word) + extraWidth);
        measure_.height = metrics.height() + edges.top() + edges.bottom();
        measure_.oneLine = true;
        return measure_;
    }

    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable Measure measure_;
};

}  // namespace

void DailyRoll::syncRowWidgets()
{
    if (!listColumn_ || !students_)
        return;
    QStringList order;
    for (const FirestoreDoc &student : *students_)
        order.append(student.id());
    const QSet<QString> listed(order.cbegin(), order.cend());
    // The rows of pupils no longer listed become spare, in the list's order,
    // ahead of those shelved before: the newcomers take them over where they stand.
    // Rows already spare (a fill cut short by another class) stay where they are.
    QList<RowWidgets> freed;
    for (int i = 0; i < listColumn_->count(); ++i) {
        QWidget *box = listColumn_->itemAt(i)->widget();
        const QString id = box ? rowStudent(box) : QString();
        if (!box || listed.contains(id) || !rowWidgets_.contains(id))
            continue;
        RowWidgets widgets = rowWidgets_.take(id);
        // A spare row acts on nobody until a newcomer takes it over.
        widgets.id.clear();
        box->setProperty(kRowStudentProperty, QString());
        freed.append(widgets);
    }
    spareRows_ = freed + spareRows_;
    bool missing = false;
    for (const FirestoreDoc &student : *students_) {
        auto it = rowWidgets_.find(student.id());
        if (it == rowWidgets_.end()) {
            // Taken over or made in its turn below.
            missing = true;
            continue;
        }
        labelRow(*it, student);
        showNote(student.id());
    }
    if (missing || isFilling(listBox_)) {
        // The rows still to make or relabel come a slice at a time, so that
        // a large class does not hold the window still while they are built;
        // rows already made are only moved into place. Spare rows left over
        // leave the list once every student has one. A relabelled row is
        // measured and laid out again with the list on the next turn, before
        // the paint: relabelling (another class of the same size) goes in
        // slices of a millisecond, so that the three together stay well
        // inside a frame.
        const std::chrono::milliseconds slice = spareRows_.isEmpty() ? kShortSlice : kRelabelSlice;
        const QList<FirestoreDoc> students = *students_;
        fillInSlices(
            listBox_, int(students.size()), [this, students](int i) { placeRow(students.at(i), i); },
            [this, order] {
                rowOrder_ = order;
                shelveSpareRows();
            },
            slice);
        return;
    }
    shelveSpareRows();
    if (order != rowOrder_) {
        // Moved, not rebuilt: a row keeps its widgets (and a focused note) in its new place.
        for (qsizetype i = 0; i < order.size(); ++i)
            placeRow(students_->at(i), int(i));
        rowOrder_ = order;
    }
}

bool DailyRoll::takeSpareRow(const FirestoreDoc &student)
{
    if (spareRows_.isEmpty())
        return false;
    RowWidgets widgets = spareRows_.takeFirst();
    // A note typed for the pupil who left is not carried over to the newcomer.
    if (widgets.note && widgets.note->hasFocus())
        widgets.note->clearFocus();
    const QString id = student.id();
    auto it = rowWidgets_.insert(id, widgets);
    labelRow(*it, student);
    showNote(id);
    checkChips(*it, rows_.value(id).status);
    return true;
}

void DailyRoll::shelveSpareRows()
{
    for (RowWidgets &widgets : spareRows_) {
        if (listColumn_->indexOf(widgets.box) < 0)
            continue;
        listColumn_->removeWidget(widgets.box);
        widgets.box->hide();
        // Named after nobody while shelved, so that no search for a pupil's
        // row or chips finds a stale one.
        widgets.id.clear();
        widgets.box->setProperty(kRowStudentProperty, QString());
        widgets.box->setObjectName(QString());
        for (QAbstractButton *chip : std::as_const(widgets.chips))
            chip->setObjectName(QString());
        if (widgets.note)
            widgets.note->setObjectName(QString());
    }
}

void DailyRoll::placeRow(const FirestoreDoc &student, int position)
{
    const QString id = student.id();
    auto it = rowWidgets_.find(id);
    if (it == rowWidgets_.end() && takeSpareRow(student))
        it = rowWidgets_.find(id);
    if (it == rowWidgets_.end()) {
        it = rowWidgets_.insert(id, makeRow());
        labelRow(*it, student);
        showNote(id);
        checkChips(*it, rows_.value(id).status);
    }
    // Laid out once on the next turn rather than on each show: a shown row
    // lays the whole list out at once while its layout is on.
    listColumn_->setEnabled(false);
    if (listColumn_->indexOf(it->box) != position) {
        listColumn_->removeWidget(it->box);
        listColumn_->insertWidget(position, it->box);
    }
    it->box->show();
    listColumn_->setEnabled(true);
}

void DailyRoll::checkChips(const RowWidgets &widgets, const QString &status)
{
    for (int i = 0; i < widgets.chips.size(); ++i)
        widgets.chips.at(i)->setChecked(statusLooks()[i].status == status);
}

QString DailyRoll::rowStudent(const QWidget *widget) const
{
    for (; widget; widget = widget->parentWidget())
        if (widget->property(kRowStudentProperty).isValid())
            return widget->property(kRowStudentProperty).toString();
    return {};
}

DailyRoll::RowWidgets DailyRoll::makeRow()
{
    RowWidgets widgets;
    auto *box = new QWidget;
    widgets.box = box;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    auto *line = new FlowLayout(8, 6);
    auto *top = new QHBoxLayout;

    QLabel *avatar = rollText(QString(), box);
    widgets.avatar = avatar;
    avatar->setFixedSize(32, 32);
    avatar->setAlignment(Qt::AlignCenter);
    AppTheme::follow(avatar, [avatar] {
        avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 16px; font-weight: bold;")
                                  .arg(AppTheme::color(ThemeRole::Primary).name(),
                                       AppTheme::color(ThemeRole::OnPrimary).name()));
    });
    top->addWidget(avatar);
    widgets.name = new RollNameLabel(QString(), box);
    top->addWidget(widgets.name, 1);

    // A row passes from pupil to pupil: what its buttons act on is read when pressed.
    widgets.noteButton = new QToolButton(box);
    connect(widgets.noteButton, &QToolButton::clicked, this, [this, box] { toggleNote(rowStudent(box)); });
    top->addWidget(widgets.noteButton);
    column->addLayout(top);

    for (const StatusLook &look : statusLooks()) {
        auto *chip = new Chip(look.label, Chip::Kind::Choice, box);
        // A row's status is one of its three: a screen reader then tells that
        // choosing Absent took Present off.
        chip->setOneOfSet(true);
        widgets.chips.append(chip);
        const QString status = look.status;
        connect(chip, &Chip::clicked, this, [this, box, status] { setStatus(rowStudent(box), status); });
        line->addWidget(chip);
    }
    column->addLayout(line);
    return widgets;
}

void DailyRoll::labelRow(RowWidgets &widgets, const FirestoreDoc &student)
{
    const QString id = student.id();
    if (widgets.id != id) {
        widgets.id = id;
        widgets.box->setProperty(kRowStudentProperty, id);
        widgets.box->setObjectName(QStringLiteral("rollRow_") + id);
        for (int i = 0; i < widgets.chips.size(); ++i)
            widgets.chips[i]->setObjectName(id + QLatin1Char('_') + statusLooks()[i].status);
        if (widgets.note)
            widgets.note->setObjectName(QStringLiteral("note_") + id);
    }
    const QString name = students_ ? displayName(student, *students_) : displayName(student, {});
    if (widgets.name->text() == name)
        return;
    widgets.name->setText(name);
    widgets.avatar->setText(name.left(1));
    for (int i = 0; i < widgets.chips.size(); ++i)
        widgets.chips[i]->setAccessibleName(name + QStringLiteral(": ") + statusLooks()[i].label);
    if (widgets.note)
        widgets.note->setAccessibleName(QStringLiteral("Note for ") + name);
}

void DailyRoll::showNote(const QString &id)
{
    const auto it = rowWidgets_.find(id);
    if (it == rowWidgets_.end())
        return;
    RowWidgets &widgets = *it;
    const bool open = openNotes_.contains(id);
    const QString name = widgets.name->text();
    const bool written = !rows_.value(id).note.isEmpty();
    widgets.noteButton->setText(open ? QStringLiteral("▴") : QStringLiteral("✎"));
    widgets.noteButton->setAccessibleName(
        (open ? QStringLiteral("Hide note for ")
              : (written ? QStringLiteral("Show note for ") : QStringLiteral("Add note for ")))
        + name);
    widgets.noteButton->setToolTip(widgets.noteButton->accessibleName());
    if (open && !widgets.note) {
        auto *note = new QLineEdit(widgets.box);
        widgets.note = note;
        note->setObjectName(QStringLiteral("note_") + id);
        note->setPlaceholderText(QStringLiteral("Add a note (e.g. sick, parent informed…)"));
        note->setAccessibleName(QStringLiteral("Note for ") + name);
        note->setMaxLength(kMaxNoteLength);
        // Written into the row at once; the saved flag stays as it is.
        QWidget *box = widgets.box;
        connect(note, &QLineEdit::textChanged, this, [this, box](const QString &text) {
            const QString student = rowStudent(box);
            if (rows_.contains(student))
                rows_[student].note = text;
        });
        widgets.box->layout()->addWidget(note);
    }
    if (!widgets.note)
        return;
    // Only a note that differs from the row is rewritten, so the cursor stays put while typing.
    const QString text = rows_.value(id).note;
    if (widgets.note->text() != text)
        widgets.note->setText(text);
    widgets.note->setVisible(open);
}

void DailyRoll::toggleNote(const QString &id)
{
    if (parked_)
        return;
    if (openNotes_.contains(id))
        openNotes_.remove(id);
    else
        openNotes_.insert(id);
    showNote(id);
}

}  // namespace lorvane::teacher
