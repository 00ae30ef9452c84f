/*
 * Shows a school's staff profiles as a scrolling list of cards, with two buttons floating over it
 * for enrolling and importing. A listener started in the constructor delivers the whole list, and
 * each delivery replaces profiles_ and calls rebuild(), which makes a fresh list widget instead of
 * patching the old one. Edits and removals therefore never touch the cards directly: they go to a
 * sheet or to the people service, and the screen changes when the listener reports again. The
 * floating buttons must exist before the first rebuild(), because it ends by positioning them.
 */
#include "lib/screens/admin/staff/staff_tab.h"

#include "lib/screens/admin/staff/staff_form_sheet.h"
#include "lib/screens/admin/staff/staff_import_sheet.h"
#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/people_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_pill.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

namespace f = records::field;
namespace v = records::value;

// Plain text format makes stored names and addresses show literally, so a value such as
// "<b>Ann</b>" is not rendered as markup. Only the font of `style` is applied here; a caller that
// wants another colour sets the foreground role itself.
QLabel *textLine(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(style.font);
    return label;
}

// `ink` is passed as a function, not as a colour, so that keepTinted can ask for it again after a
// theme switch. `name` serves as both tooltip and accessible name, since the button has no text of
// its own.
QToolButton *iconButton(const QIcon &icon, QColor (*ink)(), const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIconSize(QSize(20, 20));
    staff_kit::keepTinted(button, icon, ink);
    button->setAutoRaise(true);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

StaffTab::StaffTab(PeopleService &people, const QString &schoolId, QWidget *parent)
    : QWidget(parent), people_(people), schoolId_(schoolId), scroll_(new QScrollArea(this))
{
    setObjectName(QStringLiteral("StaffTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_);

    // Both buttons are children of the tab and stay out of its layout, so they keep their place
    // while the list scrolls beneath them. placeButtons() sets their position.
    importButton_ = new QToolButton(this);
    importButton_->setObjectName(QStringLiteral("importStaffButton"));
    importButton_->setIcon(staff_kit::uploadIcon());
    importButton_->setIconSize(QSize(20, 20));
    importButton_->setFixedSize(40, 40);
    importButton_->setToolTip(QStringLiteral("Import Staff"));
    importButton_->setAccessibleName(QStringLiteral("Import Staff"));
    importButton_->setStyleSheet(QStringLiteral("QToolButton { background-color: #E1E3E4; border: none; border-radius: 12px; }"));
    connect(importButton_, &QToolButton::clicked, this, &StaffTab::openImportSheet);

    addButton_ = new QToolButton(this);
    addButton_->setObjectName(QStringLiteral("addStaffButton"));
    addButton_->setIcon(staff_kit::personAddIcon());
    addButton_->setIconSize(QSize(24, 24));
    addButton_->setFixedSize(56, 56);
    addButton_->setToolTip(QStringLiteral("Enroll New Staff Member"));
    addButton_->setAccessibleName(QStringLiteral("Enroll New Staff Member"));
    addButton_->setStyleSheet(
        QStringLiteral("QToolButton { background-color: %1; border: none; border-radius: 16px; }").arg(AppColors::orange().name()));
    connect(addButton_, &QToolButton::clicked, this, [this] { openStaffSheet(std::nullopt); });

    // Runs before the listener starts, while profiles_ is still unset, so the tab shows the
    // loading ring until the first answer. It must stay below the creation of both buttons, which
    // placeButtons() dereferences.
    rebuild();
    listener_ = people_.staffProfiles(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            profiles_ = docs;
            rebuild();
        },
        // A list that cannot be read shows as empty.
        [this](const Error &) {
            profiles_ = QList<FirestoreDoc>();
            rebuild();
        });
}

// No layout manages the floating buttons, so every change of size has to position them again.
void StaffTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

// Anchors the add button to the bottom right corner and centres the smaller import button above
// it. In a 400 by 600 tab the add button lands at (328, 528) and the import button at (336, 476),
// so both have their centre at x = 356. Raising them keeps them above the scroll area, their
// sibling.
void StaffTab::placeButtons()
{
    const int margin = 16;
    addButton_->move(width() - margin - addButton_->width(), height() - margin - addButton_->height());
    importButton_->move(width() - margin - (addButton_->width() + importButton_->width()) / 2,
                        addButton_->y() - 12 - importButton_->height());
    importButton_->raise();
    addButton_->raise();
}

// Builds one of three views: an unset profiles_ gives the loading ring, an empty list the "No
// staff profiles yet" card, and anything else the column for the cards. Keep unset and empty
// apart, or the tab would claim to have no staff while still loading.
void StaffTab::rebuild()
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    if (!profiles_) {
        auto *spinner = new LoadingRing(36, list);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (profiles_->isEmpty()) {
        auto *card = new QFrame(list);
        card->setProperty("lvCard", true);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(24, 32, 24, 32);
        cardLayout->addWidget(new EmptyStateWidget(staff_kit::badgeIcon(), QStringLiteral("No staff profiles yet"),
                                                   std::nullopt, card));
        column->addWidget(card);
        column->addStretch(1);
    } else {
        // Room under the last card for the floating buttons.
        column->addSpacing(130);
        // Takes up the spare height, so a short list stays at the top. The buttons reach 16 + 56 +
        // 12 + 40 = 124 pixels up from the bottom edge, which the 130 pixels of spacing clear.
        column->addStretch(1);
    }
    // The cards come a few at a time, above the room for the buttons.
    const QList<FirestoreDoc> docs = profiles_.value_or(QList<FirestoreDoc>());
    // Card i is inserted at index 0 + i, which pushes the spacing and stretch down. With no
    // profiles the count is 0 and only the list is swapped. The lambda holds its own copy of the
    // list, so later slices still index the snapshot they were counted from, even if profiles_ has
    // changed.
    staff_kit::showListInSlices(scroll_, list, column, 0, int(docs.size()),
                                [this, list, docs](int i) { return profileCard(docs.at(i), list); });
    list_ = list;
    placeButtons();
}

bool StaffTab::isFillingCards() const
{
    return list_ && isFilling(list_);
}

QWidget *StaffTab::profileCard(const FirestoreDoc &profile, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("staffCard"));
    card->setProperty("lvCard", true);
    const QString name = staff_kit::profileName(profile);
    card->setAccessibleName(name);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(staff_kit::avatar(staff_kit::initials(name), 44, card), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *first = new QHBoxLayout;
    auto *nameLabel = new ElidedLabel(name, AppText::bodyLg().withWeight(700).withRole(ThemeRole::OnSurface), 1, card);
    nameLabel->setObjectName(QStringLiteral("staffName"));
    first->addWidget(nameLabel, 1);
    auto *edit = iconButton(staff_kit::editIcon(), staff_kit::actionInk, QStringLiteral("Edit ") + name, card);
    // The card captures its profile by value, so the sheet opens with the data this card shows.
    connect(edit, &QToolButton::clicked, this, [this, profile] { openStaffSheet(profile); });
    auto *remove = iconButton(staff_kit::deleteIcon(), staff_kit::removeInk, QStringLiteral("Remove ") + name, card);
    connect(remove, &QToolButton::clicked, this, [this, profile] { confirmDelete(profile); });
    first->addWidget(edit);
    first->addWidget(remove);
    column->addLayout(first);

    const QString role = staff_kit::roleOf(profile);
    const QString position = profile.strOr(f::position);
    // Without a stored position the role label stands in, so a teacher with none reads "Teacher"
    // here and again in the grey pill below.
    auto *second = textLine(position.isEmpty() ? staff_kit::roleLabel(role) : position,
                            AppText::bodyMd(), card);
    second->setObjectName(QStringLiteral("staffPosition"));
    second->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(second);
    const QString email = profile.strOr(f::email);
    if (!email.isEmpty()) {
        auto *mail = textLine(email, AppText::bodyMd(), card);
        mail->setObjectName(QStringLiteral("staffEmail"));
        column->addWidget(mail);
    }

    auto *pills = new QWidget(card);
    pills->setObjectName(QStringLiteral("staffPills"));
    auto *flow = new FlowLayout(6, 6, pills);
    // A profile with no status counts as active and gets the green pill.
    const QString status = profile.strOr(f::status, QStringLiteral("active"));
    flow->addWidget(staff_kit::pill(status, staff_kit::statusColor(status), pills));
    flow->addWidget(staff_kit::greyPill(staff_kit::roleLabel(role), pills));
    const QString employment = profile.strOr(f::employmentType);
    if (!employment.isEmpty())
        flow->addWidget(staff_kit::greyPill(employment, pills));
    if (staff_kit::hasAccount(profile))
        flow->addWidget(staff_kit::pill(QStringLiteral("System Access"), AppColors::green(), pills));
    else
        flow->addWidget(staff_kit::greyPill(QStringLiteral("No System Access"), pills));
    column->addWidget(pills);

    const QStringList classes = staff_kit::textItems(profile, f::assignedClasses);
    // Classes stored on a profile whose role is not teacher stay hidden, and an empty list adds no
    // box, which avoids a blank gap in the card.
    if (role == v::roleTeacher && !classes.isEmpty()) {
        auto *classBox = new QWidget(card);
        classBox->setObjectName(QStringLiteral("classPills"));
        auto *classFlow = new FlowLayout(6, 6, classBox);
        for (const QString &className : classes)
            classFlow->addWidget(staff_kit::pill(className, AppColors::blue(), classBox));
        column->addWidget(classBox);
    }
    row->addLayout(column, 1);
    return card;
}

// Serves both enrolling and editing: the add button passes nullopt, a card's edit button passes
// its profile.
void StaffTab::openStaffSheet(const std::optional<FirestoreDoc> &profile)
{
    StaffFormSheet::open(this, people_, schoolId_, profile);
}

void StaffTab::openImportSheet()
{
    StaffImportSheet::open(this, schoolId_);
}

// Asks before removing; nothing is deleted until Remove is pressed. An earlier question still open
// is closed first, so one at most is current. The dialog deletes itself on closing, and confirm_,
// being a QPointer, then turns null instead of dangling.
void StaffTab::confirmDelete(const FirestoreDoc &profile)
{
    if (confirm_)
        confirm_->close();
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Remove staff member"));
    dialog->setAccessibleName(QStringLiteral("Remove staff member"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(textLine(QStringLiteral("Remove staff member"), AppText::headlineMd(), dialog));
    auto *question = textLine(QStringLiteral("Remove ") + staff_kit::profileName(profile) + QStringLiteral(" from HR records?"),
                              AppText::bodyMd(), dialog);
    question->setObjectName(QStringLiteral("removeQuestion"));
    column->addWidget(question);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *remove = new QPushButton(QStringLiteral("Remove"), dialog);
    remove->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; }").arg(AppColors::red().name()));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The ids are copied because the click comes after this method has returned, when the
    // `profile` reference may no longer be valid.
    const QString schoolId = schoolId_;
    const QString profileId = profile.id();
    connect(remove, &QPushButton::clicked, dialog, [this, dialog, schoolId, profileId] {
        // Closes the question without waiting for the deletion. The card is not taken out here; it
        // goes when the listener delivers a list without it.
        dialog->accept();
        // A failure shows nothing: the card stays while the profile exists.
        people_.deleteStaffProfile(schoolId, profileId).onFailed([](const std::exception &) {});
    });
    confirm_ = dialog;
    // open() returns at once and leaves the dialog window-modal, so the answer is handled in the
    // connected slots, not after this call.
    dialog->open();
}

}  // namespace lorvane
