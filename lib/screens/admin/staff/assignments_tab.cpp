/*
 * Lists a school's teachers as cards by joining two live lists, staff accounts and staff profiles.
 * Each listener stores its latest result and calls rebuild, which shows a loading ring until both
 * have answered and then has TeacherEntry::build merge them. The cards are handed to staff_kit to
 * be added in slices, and a tap on a card or its edit button opens the assignment sheet for that
 * entry.
 */
#include "lib/screens/admin/staff/assignments_tab.h"

#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/screens/admin/staff/teacher_assignment_sheet.h"
#include "lib/services/people_service.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/pressable.h"
#include "lib/widgets/sliced_fill.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

namespace f = records::field;
namespace v = records::value;

// Plain text is forced because summaries come from stored records: a "<" in one is shown as typed
// and not read as markup.
QLabel *assignmentLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    return label;
}

}  // namespace

// Joins the lists in two passes: accounts with the teacher role first, each with the profile that
// names its uid, then teacher profiles that carry no uid. Input order is kept within each pass.
QList<TeacherEntry> TeacherEntry::build(const QList<FirestoreDoc> &accounts, const QList<FirestoreDoc> &profiles)
{
    // Indexed by uid to avoid searching all profiles for each account. If two profiles name the
    // same uid, the later one in the list replaces the earlier.
    QHash<QString, FirestoreDoc> byUser;
    for (const FirestoreDoc &profile : profiles) {
        const cloud::Value uid = profile.data().value(f::userId);
        if (uid.isString())
            byUser.insert(uid.toString(), profile);
    }
    QList<TeacherEntry> out;
    for (const FirestoreDoc &account : accounts) {
        if (account.strOr(f::role) != v::roleTeacher)
            continue;
        TeacherEntry entry;
        entry.id = account.id();
        entry.isAccount = true;
        entry.name = account.strOr(f::displayName);
        // The name falls back from display name to email to a dash, so a card has something to
        // show and to announce.
        if (entry.name.isEmpty())
            entry.name = account.strOr(f::email);
        if (entry.name.isEmpty())
            entry.name = QStringLiteral("—");
        // The linked profile is taken whatever role it holds itself; the account's role decides
        // whether the entry is listed.
        if (byUser.contains(account.id()))
            entry.profile = byUser.value(account.id());
        out.append(entry);
    }
    for (const FirestoreDoc &profile : profiles) {
        // A profile with a text userId counts as linked even when that account is not among the
        // accounts given, so it gets no entry of its own.
        if (profile.strOr(f::role) != v::roleTeacher || profile.data().value(f::userId).isString())
            continue;
        out.append({profile.id(), staff_kit::profileName(profile), profile, false});
    }
    return out;
}

AssignmentsTab::AssignmentsTab(PeopleService &people, const QString &schoolId, QWidget *parent)
    : QWidget(parent), people_(people), schoolId_(schoolId), scroll_(new QScrollArea(this))
{
    setObjectName(QStringLiteral("AssignmentsTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_);
    // Puts up the loading ring first, as neither list has a value yet.
    rebuild();
    // A list that fails shows as if it were empty.
    accountsListener_ = people_.staff(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            accounts_ = docs;
            rebuild();
        },
        [this](const Error &) {
            accounts_ = QList<FirestoreDoc>();
            rebuild();
        });
    // The lists may arrive in either order. If the accounts come first, profiles_ is still unset,
    // isLoaded stays false and the ring remains until this listener answers or fails.
    profilesListener_ = people_.staffProfiles(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            profiles_ = docs;
            rebuild();
        },
        [this](const Error &) {
            profiles_ = QList<FirestoreDoc>();
            rebuild();
        });
}

// Builds the whole content anew on each delivery instead of patching cards, so nothing kept in a
// card widget survives an update.
void AssignmentsTab::rebuild()
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(10);
    if (!isLoaded()) {
        entries_.clear();
        auto *spinner = new LoadingRing(36, list);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else {
        entries_ = TeacherEntry::build(*accounts_, *profiles_);
        column->addWidget(assignmentLabel(QStringLiteral("Class & Subject Assignments"), AppText::headlineMd(), list));
        auto *hint = assignmentLabel(QStringLiteral("Tap a teacher to manage their class and subject assignments."),
                                 AppText::bodyMd(), list);
        hint->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(hint);
        if (entries_.isEmpty()) {
            column->addWidget(new EmptyStateWidget(staff_kit::classIcon(),
                                                   QStringLiteral("No teachers enrolled yet. Go to the Staff tab to enroll teachers."),
                                                   std::nullopt, list));
        } else {
            column->addWidget(assignmentLabel(QStringLiteral("TEACHERS"), AppText::labelCaps(), list));
        }
        column->addStretch(1);
    }
    // The cards come a few at a time, under the headings.
    const QList<TeacherEntry> entries = isLoaded() ? entries_ : QList<TeacherEntry>();
    // The cards go in before the closing stretch. With a heading, a hint, a caption and the
    // stretch, count() is 4 and the position is 3, right after the caption. The callback holds its
    // own copy of the entries because later slices run after this method returns, when entries_
    // may have been replaced.
    staff_kit::showListInSlices(scroll_, list, column, column->count() - 1, int(entries.size()),
                                [this, list, entries](int i) { return teacherCard(entries.at(i), list); });
    list_ = list;
}

bool AssignmentsTab::isFillingCards() const
{
    return list_ && isFilling(list_);
}

// The card and its edit button open the same sheet. Both handlers hold a copy of the entry, so
// they do not depend on entries_ staying as it is.
QWidget *AssignmentsTab::teacherCard(const TeacherEntry &entry, QWidget *parent)
{
    auto *card = new PressableFrame([this, entry] { openSheet(entry); }, parent);
    card->setProperty("lvCard", true);
    card->setObjectName(QStringLiteral("teacherCard"));
    card->setAccessibleName(entry.name);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(staff_kit::avatar(staff_kit::initials(entry.name), 40, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedLabel(entry.name, AppText::bodyLg().withWeight(700).withRole(ThemeRole::OnSurface), 1, card));
    auto *summary = assignmentLabel(staff_kit::assignmentSummary(entry.profile), AppText::bodyMd(), card);
    summary->setObjectName(QStringLiteral("assignmentSummary"));
    summary->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(summary);
    row->addLayout(texts, 1);
    auto *edit = new QToolButton(card);
    staff_kit::keepTinted(edit, staff_kit::editIcon(), staff_kit::actionInk);
    edit->setAutoRaise(true);
    edit->setToolTip(QStringLiteral("Edit assignments"));
    edit->setAccessibleName(QStringLiteral("Edit assignments of ") + entry.name);
    connect(edit, &QToolButton::clicked, this, [this, entry] { openSheet(entry); });
    row->addWidget(edit);
    return card;
}

// Passes the entry as it was when the card was made. Nothing is refreshed here afterwards: the
// cards change when a listener delivers new lists.
void AssignmentsTab::openSheet(const TeacherEntry &entry)
{
    TeacherAssignmentSheet::open(this, people_, schoolId_, entry);
}

}  // namespace lorvane
