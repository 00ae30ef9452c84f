/*
 * Edits one teacher's class and subject assignments in a bottom sheet and writes them to the
 * teacher's staff profile. open() builds the content and hands it to the sheet, and the
 * constructor fills the editor from the entry's profile. save() reads the editor back and either
 * updates that profile or adds a new one; both ways end in one future with shared success and
 * failure handlers. saving_ covers the whole write, so a second save cannot start before the first
 * has been answered.
 */
#include "lib/screens/admin/staff/teacher_assignment_sheet.h"

#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/people_service.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/busy_button.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {
namespace f = records::field;
namespace v = records::value;

// An empty selection becomes an empty list, so save() still writes the field and clears classes or
// subjects that were stored before.
cloud::ValueList listOf(const QStringList &items)
{
    cloud::ValueList out;
    for (const QString &item : items)
        out.append(item);
    return out;
}
}  // namespace

TeacherAssignmentSheet *TeacherAssignmentSheet::open(QWidget *anchor, PeopleService &people, const QString &schoolId,
                                                     const TeacherEntry &entry)
{
    auto *content = new TeacherAssignmentSheet(people, schoolId, entry);
    BottomSheet::Options options;
    options.maxHeightFraction = 0.88;
    // Set here and not in the constructor: content built directly has both pointers null, which
    // save() and showMessage() check for.
    content->anchor_ = anchor;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

TeacherAssignmentSheet::TeacherAssignmentSheet(PeopleService &people, const QString &schoolId,
                                               const TeacherEntry &entry, QWidget *parent)
    : QWidget(parent), people_(people), schoolId_(schoolId), entry_(entry)
{
    setAccessibleName(QStringLiteral("Class & Subject Assignments"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(staff_kit::avatar(staff_kit::initials(entry.name), 44, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *name = new QLabel(entry.name, this);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("teacherName"));
    name->setFont(AppText::headlineMd().font);
    auto *caption = new QLabel(QStringLiteral("Class & Subject Assignments"), this);
    caption->setFont(AppText::bodyMd().font);
    caption->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(name);
    titles->addWidget(caption);
    header->addLayout(titles, 1);
    column->addLayout(header);

    editor_ = new staff_kit::TeachingAssignmentEditor(staff_kit::TeachingAssignmentEditor::fromProfile(entry.profile), this);
    column->addWidget(editor_);
    save_ = new BusyButton(QStringLiteral("Save Assignments"), this, BusyButton::Look::Inline);
    save_->setObjectName(QStringLiteral("saveAssignments"));
    connect(save_, &QPushButton::clicked, this, &TeacherAssignmentSheet::save);
    column->addWidget(save_);
}

QPushButton *TeacherAssignmentSheet::saveButton() const
{
    return save_;
}

void TeacherAssignmentSheet::save()
{
    // Stops direct callers as well as a second click; for a teacher without a profile, a second
    // call would send a second add.
    if (saving_)
        return;
    saving_ = true;
    staff_kit::setBusy(save_, true, QStringLiteral("Save Assignments"));
    const auto &values = editor_->values();
    cloud::ValueMap fields{{f::tier, values.tier},
                           {f::teacherType, values.teacherType},
                           {f::assignedClasses, listOf(values.assignedClasses)},
                           {f::teachingSubjects, listOf(values.teachingSubjects)}};
    QFuture<void> write;
    if (entry_.profile) {
        write = people_.updateStaffProfile(schoolId_, entry_.profile->id(), fields);
    } else {
        // The first word becomes the first name and the rest the last name: "Ann Mary Lee" gives
        // "Ann" and "Mary Lee", "Ann" alone gives an empty last name. For an empty name value(0)
        // yields an empty string instead of reading out of range.
        const QStringList parts = entry_.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        fields.insert(f::userId, entry_.id);
        fields.insert(f::firstName, parts.value(0));
        fields.insert(f::lastName, parts.size() >= 2 ? parts.mid(1).join(QLatin1Char(' ')) : QString());
        fields.insert(f::role, v::roleTeacher);
        fields.insert(f::status, v::staffActive);
        fields.insert(f::employmentType, v::employmentFullTime);
        fields.insert(f::inviteStatus, v::inviteActive);
        // The string that the add returns is dropped, so that both branches fit the one
        // QFuture<void> and share the handlers below.
        write = people_.addStaffProfile(schoolId_, fields).then([](const QString &) {});
    }
    // With this widget as context the handlers run in its thread, and they are not called once it
    // has been destroyed.
    write
        .then(this,
              [this] {
                  saving_ = false;
                  staff_kit::setBusy(save_, false, QStringLiteral("Save Assignments"));
                  showMessage(QStringLiteral("Assignments saved."), true);
                  emit saved();
                  if (sheet_)
                      sheet_->dismiss();
              })
        .onFailed(this, [this](const std::exception &e) {
            saving_ = false;
            staff_kit::setBusy(save_, false, QStringLiteral("Save Assignments"));
            const auto *error = dynamic_cast<const Error *>(&e);
            showMessage(error ? error->message() : QString::fromLocal8Bit(e.what()), false);
        });
}

void TeacherAssignmentSheet::showMessage(const QString &text, bool success)
{
    SnackBar::Options options;
    options.kind = success ? SnackBar::Kind::Success : SnackBar::Kind::Error;
    options.durationMs = 4000;
    // The anchor comes first because a successful save dismisses the sheet, with this widget in
    // it, right after the message; the widget itself serves when there is no anchor or it is gone.
    SnackBar::showMessage(anchor_ ? anchor_.data() : this, text, options);
}

}  // namespace lorvane
