/*
 * Enrolls or edits a staff member in two or three steps and stores the result through
 * PeopleService. Typed text lives in the line edits in texts_, while choices and dates live in
 * held_; value() reads from whichever has the key. Handlers change this state and then call
 * refresh, which redraws chips, page, ticks and buttons from it. The Continue button runs
 * handleNext, which validates, moves on, and after the last step calls save. While saving_ is set,
 * stepping, saving again and closing are refused.
 */
#include "lib/screens/admin/staff/staff_form_sheet.h"

#include "lib/screens/admin/staff/staff_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/people_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/busy_button.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QAccessible>
#include <algorithm>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <algorithm>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane {

namespace {

namespace f = records::field;
namespace v = records::value;
using staff_kit::kMaxEmailLength;
using staff_kit::kMaxPhoneLength;
using staff_kit::kMaxTextLength;

// Bounds the emergency contact's relation too, not just the names.
constexpr int kMaxNameLength = 100;

// The key is what gets stored and compared; the label and description are only shown, so they can
// be reworded freely.
struct Privilege {
    QString key;
    QString label;
    QString description;
};

// The order here is the order of the tick boxes and of privilegeKeys(). Changing a key would leave
// ticks already stored under the old one without a box.
const QList<Privilege> &privilegeTable()
{
    static const QList<Privilege> table = {
        {QStringLiteral("receive_payments"), QStringLiteral("Receive & Record Payments"),
         QStringLiteral("Can record cash receipts and verify electronic payments")},
        {QStringLiteral("view_daily_collections"), QStringLiteral("View Daily Collection Totals"),
         QStringLiteral("Finance Overview with daily, weekly, and monthly totals")},
        {QStringLiteral("view_weekly_monthly"), QStringLiteral("View Weekly / Monthly Summary"),
         QStringLiteral("Extended summary breakdowns within the Overview")},
        {QStringLiteral("view_full_history"), QStringLiteral("Full Payment History Access"),
         QStringLiteral("Complete payment ledger and transaction history")},
        {QStringLiteral("manage_billing"), QStringLiteral("Manage Billing & Fee Templates"),
         QStringLiteral("Create/edit fee templates and student billing records")},
        {QStringLiteral("view_reports"), QStringLiteral("Finance Reports"),
         QStringLiteral("Access to the Term Financial Report tab")},
    };
    return table;
}

// The fields of the two first steps, in the order they are stored.
const QStringList &textKeys()
{
    // Each key here needs a textField call in one of the first two steps. Without an input,
    // value() would fall through to held_, which has no entry for it, and save would write an
    // empty text.
    static const QStringList keys = {
        f::firstName, f::lastName, f::otherNames, f::nationalId, f::phone, f::email, f::address,
        f::emergencyContactName, f::emergencyContactPhone, f::emergencyContactRelation, f::employeeId, f::position,
        f::department, f::salaryGrade, f::qualification, f::qualificationInstitution, f::qualificationYear,
        f::certificationNumber,
    };
    return keys;
}

// The fields kept in held_, with the value a new staff member starts from. An edit uses the same
// values where the profile has none, and save writes the whole set, so a profile without a status
// is stored as "active" after an edit.
const QList<std::pair<QString, QString>> &defaults()
{
    static const QList<std::pair<QString, QString>> list = {
        {f::gender, QStringLiteral("male")},           {f::role, v::roleTeacher},
        {f::status, QStringLiteral("active")},         {f::employmentType, QStringLiteral("full-time")},
        {f::dateOfBirth, QString()},                   {f::joinDate, QString()},
        {f::contractEndDate, QString()},
    };
    return list;
}

// The star is display only; the check itself is in validateStep. Gender and role carry the star
// without being checked there, because they start from a default and an empty pick is ignored.
QString withMark(const QString &label, bool required)
{
    return required ? label + QStringLiteral(" *") : label;
}

QLabel *sectionLabel(const QString &text, const QIcon &icon, QWidget *parent)
{
    Q_UNUSED(icon);
    return people_kit::sectionLabel(text, parent);
}

// Equal stretch keeps the two columns the same width. Fields that need the full width are added
// with a column span of 2.
QGridLayout *pairGrid()
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

// The colours of a step chip: the current one navy, a done one pale green with a
// tick, a later one light grey.
QString chipStyle(bool current, bool done)
{
    // The radius of 16px is half the 32px minimum height, which gives the chip round ends. The
    // current step is tested first, so its colours win over the others.
    if (current)
        return QStringLiteral("QPushButton { background-color: %1; color: white; border-radius: 16px; min-height: 32px;"
                              " padding: 0 10px; font-size: 13px; }")
            .arg(AppColors::navy().name());
    if (done)
        return QStringLiteral("QPushButton { background-color: #DCFCE7; color: #166534; border-radius: 16px;"
                              " min-height: 32px; padding: 0 10px; font-size: 13px; }");
    return QStringLiteral("QPushButton { background-color: #F3F4F5; color: #4B5563; border-radius: 16px;"
                          " min-height: 32px; padding: 0 10px; font-size: 13px; }");
}

}  // namespace

// Built once from the table, so a privilege added there also reaches the starting ticks and the
// "Full Accountant" preset.
const QStringList &StaffFormSheet::privilegeKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const Privilege &p : privilegeTable())
            out.append(p.key);
        return out;
    }();
    return keys;
}

// The content is created before the sheet that shows it, and sheet_ is filled in afterwards so
// that close() can dismiss that sheet.
StaffFormSheet *StaffFormSheet::open(QWidget *anchor, PeopleService &people, const QString &schoolId,
                                     const std::optional<FirestoreDoc> &profile)
{
    auto *content = new StaffFormSheet(people, schoolId, profile);
    BottomSheet::Options options;
    options.maxHeightFraction = 0.92;
    // The sheet must not scroll by itself: the form scrolls just its step pages, which keeps the
    // title, the chips and the buttons in place.
    options.scrollable = false;
    content->sheet_ = BottomSheet::open(anchor, content, options);
    return content;
}

// All privileges start ticked, and loadStoredPrivileges may replace them later. The order below
// matters: held_ is filled before the steps are built, since the choice fields read it, and
// refresh comes after every widget it touches exists.
StaffFormSheet::StaffFormSheet(PeopleService &people, const QString &schoolId,
                               const std::optional<FirestoreDoc> &profile, QWidget *parent)
    : QWidget(parent), people_(people), schoolId_(schoolId), profile_(profile), privileges_(privilegeKeys())
{
    const QString title = isEditing() ? QStringLiteral("Edit Staff Member") : QStringLiteral("Enroll New Staff Member");
    setAccessibleName(title);
    for (const auto &[key, fallback] : defaults())
        held_.insert(key, profile_ ? profile_->strOr(key, fallback) : fallback);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 16);
    column->setSpacing(12);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setFont(AppText::headlineMd().font);
    column->addWidget(heading);

    stepBar_ = new QWidget(this);
    stepBar_->setObjectName(QStringLiteral("stepBar"));
    stepBarLayout_ = new QHBoxLayout(stepBar_);
    stepBarLayout_->setContentsMargins(0, 0, 0, 0);
    stepBarLayout_->setSpacing(4);
    column->addWidget(stepBar_);

    banner_ = new people_kit::Banner(people_kit::Tone::Error, this);
    column->addWidget(banner_);

    // All three pages are built whatever the role is, and their order must match the Step values,
    // which refresh uses as page indexes. Because the assignment page exists from the start,
    // editor_ can be used as soon as the role becomes teacher, and picks made there survive a
    // change of role and back.
    pages_ = new QStackedWidget;
    pages_->addWidget(buildPersonalStep());
    pages_->addWidget(buildEmploymentStep());
    pages_->addWidget(buildAssignmentStep());
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("stepScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(pages_);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    back_ = new QPushButton(QStringLiteral("← Back"), this);
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(back_, &QPushButton::clicked, this, &StaffFormSheet::back);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("lvVariant", QStringLiteral("text"));
    connect(cancel_, &QPushButton::clicked, this, &StaffFormSheet::close);
    primary_ = new BusyButton(QStringLiteral("Continue"), this, BusyButton::Look::Inline);
    primary_->setObjectName(QStringLiteral("primaryButton"));
    connect(primary_, &QPushButton::clicked, this, &StaffFormSheet::handleNext);
    buttons->addWidget(back_, 1);
    buttons->addWidget(cancel_, 1);
    // The stretch factors are 1, 1 and 2, so the primary button gets about half the row while Back
    // is shown, and two thirds on the first step, where Back is hidden.
    buttons->addWidget(primary_, 2);
    column->addLayout(buttons);

    refresh();
    loadStoredPrivileges();
}

QPushButton *StaffFormSheet::primaryButton() const
{
    return primary_;
}

// Worked out from the chosen role at each call, so a change of role adds or removes the last step
// at once. Positions such as step_ index this list, so its size must be asked for again after a
// role change.
QList<StaffFormSheet::Step> StaffFormSheet::steps() const
{
    if (held_.value(f::role) == v::roleTeacher)
        return {Personal, Employment, Assignment};
    return {Personal, Employment};
}

// Gives the current text of an input if the key has one, otherwise the held choice or date. Typed
// text comes back untrimmed; callers trim it where it matters.
QString StaffFormSheet::value(const QString &key) const
{
    if (const QLineEdit *edit = texts_.value(key))
        return edit->text();
    return held_.value(key);
}

// Creates the input, fills it from the profile and registers it in texts_, where value() and save
// find it. The caller adds the visible label around it.
QLineEdit *StaffFormSheet::textField(const QString &key, const QString &label, bool required, int maxLength,
                                     QWidget *parent)
{
    const QString shown = withMark(label, required);
    auto *edit = people_kit::lineEdit(shown, maxLength, parent);
    // A relation is suggested for a contact; a profile that names no contact
    // at all (imported staff) is not shown a spouse of nobody.
    const bool namesContact = !profile_ || !profile_->strOr(f::emergencyContactName).trimmed().isEmpty()
                              || !profile_->strOr(f::emergencyContactPhone).trimmed().isEmpty();
    // Enrolling starts the relation as "Spouse". An edit does so only if the profile names a
    // contact or gives a phone for one and holds no relation.
    const QString fallback =
        key == f::emergencyContactRelation && namesContact ? QStringLiteral("Spouse") : QString();
    edit->setText(profile_ ? profile_->strOr(key, fallback) : fallback);
    texts_.insert(key, edit);
    return edit;
}

// The held_ entry is the value that counts; the combo box only shows it. What is displayed may
// differ from what is held, as in the two cases below, until the user picks something.
QWidget *StaffFormSheet::choiceField(const QString &key, const QString &label, bool required,
                                     const QList<std::pair<QString, QString>> &options, QWidget *parent)
{
    const QString shown = withMark(label, required);
    auto *combo = people_kit::comboBox(shown, parent);
    QList<staff_kit::Option> list;
    for (const auto &[value, text] : options)
        list.append({value, text});
    // A role the form does not offer (an imported "non-teaching") is shown as
    // stored, not as an empty box, and kept until another is picked.
    const QString stored = held_.value(key);
    if (key == f::role && !stored.isEmpty()
        && std::none_of(list.cbegin(), list.cend(), [&](const staff_kit::Option &o) { return o.value == stored; })) {
        QString label = staff_kit::roleLabel(stored);
        label[0] = label[0].toUpper();
        list.append({stored, label});
    }
    // A spreadsheet's "Female" is the form's "female": it shows as chosen and
    // is stored as it was until another is picked.
    QString chosen = stored;
    for (const staff_kit::Option &option : list)
        if (option.value.compare(stored, Qt::CaseInsensitive) == 0)
            chosen = option.value;
    staff_kit::fillCombo(combo, list, chosen);
    // The activated signal comes from a user's pick, not from a change made in code, so filling
    // the box does not overwrite the held value.
    connect(combo, &QComboBox::activated, this, [this, key, combo](int index) {
        const QString chosen = combo->itemData(index).toString();
        if (chosen.isEmpty())
            return;
        // Stored before choiceChanged runs, because the step list and the visible parts are worked
        // out from held_.
        held_.insert(key, chosen);
        choiceChanged(key);
    });
    combos_.insert(key, combo);
    return people_kit::labelled(shown, combo, parent);
}

// The button gets no text here. The refresh method writes the held date on it, so a new date field
// shows its value only once refresh has run.
QWidget *StaffFormSheet::dateField(const QString &key, const QString &label, bool required, QWidget *parent)
{
    const QString shown = withMark(label, required);
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("dateField"));
    button->setProperty("lvVariant", QStringLiteral("outlined"));
    button->setAccessibleName(shown);
    connect(button, &QPushButton::clicked, this, [this, key] { openPicker(key); });
    dateButtons_.insert(key, button);
    return people_kit::labelled(shown, button, parent);
}

// Lays out the names, personal details and emergency contact. The small lambdas wrap each input in
// its label and pass the starred label on to textField as well.
QWidget *StaffFormSheet::buildPersonalStep()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto labelled = [page](const QString &label, QWidget *field) {
        return people_kit::labelled(label, field, page);
    };
    const auto text = [&](const QString &key, const QString &label, bool required, int max) {
        return labelled(withMark(label, required), textField(key, label, required, max, page));
    };
    column->addWidget(sectionLabel(QStringLiteral("Personal Information"), staff_kit::personIcon(), page));
    auto *grid = pairGrid();
    grid->addWidget(text(f::firstName, QStringLiteral("First Name"), true, kMaxNameLength), 0, 0);
    grid->addWidget(text(f::lastName, QStringLiteral("Last Name"), true, kMaxNameLength), 0, 1);
    // Row 1, column 0, spanning one row and two columns; the other full-width fields use the same
    // last two numbers.
    grid->addWidget(text(f::otherNames, QStringLiteral("Other Names"), false, kMaxNameLength), 1, 0, 1, 2);
    grid->addWidget(choiceField(f::gender, QStringLiteral("Gender"), true,
                                {{QStringLiteral("male"), QStringLiteral("Male")},
                                 {QStringLiteral("female"), QStringLiteral("Female")}},
                                page),
                    2, 0);
    grid->addWidget(dateField(f::dateOfBirth, QStringLiteral("Date of Birth"), false, page), 2, 1);
    grid->addWidget(text(f::nationalId, QStringLiteral("National ID (Ghana Card)"), false, 40), 3, 0, 1, 2);
    grid->addWidget(text(f::phone, QStringLiteral("Phone"), true, kMaxPhoneLength), 4, 0);
    grid->addWidget(text(f::email, QStringLiteral("Email"), false, kMaxEmailLength), 4, 1);
    grid->addWidget(text(f::address, QStringLiteral("Residential Address"), false, kMaxTextLength), 5, 0, 1, 2);
    column->addLayout(grid);
    // These lookups must come after the fields are created above: texts_ gives a null pointer for
    // a key that is not registered yet.
    texts_.value(f::phone)->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    texts_.value(f::email)->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    column->addWidget(sectionLabel(QStringLiteral("Emergency Contact"), QIcon(), page));
    auto *contact = pairGrid();
    contact->addWidget(text(f::emergencyContactName, QStringLiteral("Full Name"), false, kMaxNameLength), 0, 0, 1, 2);
    contact->addWidget(text(f::emergencyContactPhone, QStringLiteral("Phone"), false, kMaxPhoneLength), 1, 0);
    contact->addWidget(text(f::emergencyContactRelation, QStringLiteral("Relation"), false, kMaxNameLength), 1, 1);
    column->addLayout(contact);
    // Both phone inputs read "Phone"; the contact's says whose it is.
    texts_.value(f::emergencyContactPhone)->setAccessibleName(QStringLiteral("Emergency Contact Phone"));
    texts_.value(f::emergencyContactName)->setAccessibleName(QStringLiteral("Emergency Contact Full Name"));
    column->addStretch(1);
    return page;
}

// Also sets contractEnd_ and privilegesBox_, which refresh uses without a null check, so this step
// has to be built before the first refresh.
QWidget *StaffFormSheet::buildEmploymentStep()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Passes required as false: the text fields of this step are optional, and its one checked
    // field is the join date.
    const auto text = [&](const QString &key, const QString &label, int max) {
        return people_kit::labelled(label, textField(key, label, false, max, page), page);
    };
    column->addWidget(sectionLabel(QStringLiteral("Role & Status"), staff_kit::workIcon(), page));
    auto *grid = pairGrid();
    grid->addWidget(choiceField(f::role, QStringLiteral("Role"), true,
                                {{v::roleAdmin, QStringLiteral("Administrator")},
                                 {v::roleTeacher, QStringLiteral("Teacher")},
                                 {v::roleAccountant, QStringLiteral("Accountant")}},
                                page),
                    0, 0);
    grid->addWidget(choiceField(f::status, QStringLiteral("Status"), false,
                                {{QStringLiteral("active"), QStringLiteral("Active")},
                                 {QStringLiteral("on-leave"), QStringLiteral("On Leave")},
                                 {QStringLiteral("inactive"), QStringLiteral("Inactive")},
                                 {QStringLiteral("terminated"), QStringLiteral("Terminated")}},
                                page),
                    0, 1);
    grid->addWidget(text(f::employeeId, QStringLiteral("Employee ID"), 40), 1, 0);
    grid->addWidget(choiceField(f::employmentType, QStringLiteral("Employment Type"), false,
                                {{QStringLiteral("full-time"), QStringLiteral("Full-Time")},
                                 {QStringLiteral("part-time"), QStringLiteral("Part-Time")},
                                 {QStringLiteral("contract"), QStringLiteral("Contract")},
                                 {QStringLiteral("volunteer"), QStringLiteral("Volunteer")}},
                                page),
                    1, 1);
    grid->addWidget(text(f::position, QStringLiteral("Position / Title"), kMaxTextLength), 2, 0);
    grid->addWidget(text(f::department, QStringLiteral("Department"), kMaxTextLength), 2, 1);
    grid->addWidget(dateField(f::joinDate, QStringLiteral("Join Date"), true, page), 3, 0);
    // Holds the label and the button together, so hiding it for other employment types removes
    // both.
    contractEnd_ = dateField(f::contractEndDate, QStringLiteral("Contract End"), false, page);
    grid->addWidget(contractEnd_, 3, 1);
    grid->addWidget(text(f::salaryGrade, QStringLiteral("Salary Grade / Scale"), kMaxTextLength), 4, 0, 1, 2);
    column->addLayout(grid);

    column->addWidget(sectionLabel(QStringLiteral("Qualifications"), QIcon(), page));
    auto *qualifications = pairGrid();
    qualifications->addWidget(text(f::qualification, QStringLiteral("Highest Qualification"), kMaxTextLength), 0, 0);
    qualifications->addWidget(text(f::qualificationInstitution, QStringLiteral("Institution"), kMaxTextLength), 0, 1);
    qualifications->addWidget(text(f::qualificationYear, QStringLiteral("Year Completed"), 20), 1, 0);
    qualifications->addWidget(text(f::certificationNumber, QStringLiteral("GES / NTC Cert. No."), 60), 1, 1);
    column->addLayout(qualifications);

    privilegesBox_ = buildPrivileges(page);
    column->addWidget(privilegesBox_);
    column->addStretch(1);
    return page;
}

QWidget *StaffFormSheet::buildAssignmentStep()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionLabel(QStringLiteral("Teaching Profile"), staff_kit::classIcon(), page));
    // The editor keeps the tier, type, classes and subjects itself. They are not copied into
    // held_; save reads them from it when the role is teacher.
    editor_ = new staff_kit::TeachingAssignmentEditor(staff_kit::TeachingAssignmentEditor::fromProfile(profile_), page);
    column->addWidget(editor_);
    column->addStretch(1);
    return page;
}

// The rows are built for every role, and refresh shows the box for accountants only. Presets and
// single ticks both change privileges_, from which refresh then sets the boxes.
QWidget *StaffFormSheet::buildPrivileges(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("financePrivileges"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(sectionLabel(QStringLiteral("Finance Privileges"), QIcon(), box), 1);
    auto *cashier = new QPushButton(QStringLiteral("Cashier"), box);
    cashier->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(cashier, &QPushButton::clicked, this, [this] {
        applyPreset({QStringLiteral("receive_payments"), QStringLiteral("view_daily_collections")});
    });
    auto *full = new QPushButton(QStringLiteral("Full Accountant"), box);
    full->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(full, &QPushButton::clicked, this, [this] { applyPreset(privilegeKeys()); });
    head->addWidget(cashier);
    head->addWidget(full);
    column->addLayout(head);
    for (const Privilege &p : privilegeTable()) {
        auto *row = new QHBoxLayout;
        auto *tick = new QCheckBox(box);
        tick->setAccessibleName(p.label);
        // Connected to clicked, which a programmatic setChecked does not emit. Otherwise each
        // refresh would call setPrivilege again while it sets the boxes.
        connect(tick, &QCheckBox::clicked, this, [this, key = p.key](bool on) { setPrivilege(key, on); });
        privilegeBoxes_.insert(p.key, tick);
        row->addWidget(tick, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *label = new QLabel(p.label, box);
        label->setTextFormat(Qt::PlainText);
        // No buddy: a label with a buddy reads "&" as a shortcut mark and hides it
        // ("Receive & Record Payments"); the box carries the name for screen readers.
        label->setFont(AppText::bodyMd().withWeight(600).font);
        auto *description = new QLabel(p.description, box);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setFont(AppText::labelSm().font);
        description->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(label);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    return box;
}

// Replaces the whole list, so ticks outside the preset are removed, as is any stored key that has
// no box.
void StaffFormSheet::applyPreset(const QStringList &keys)
{
    privileges_ = keys;
    refresh();
}

void StaffFormSheet::setPrivilege(const QString &key, bool on)
{
    // Removed first in both cases, so ticking a key that is already present does not put it in the
    // list twice.
    privileges_.removeAll(key);
    if (on)
        privileges_.append(key);
    refresh();
}

// Goes by the role stored in the profile, not by the one picked in the form, and needs a linked
// account because the record is kept under its uid. A read that fails leaves the ticks as they
// are.
void StaffFormSheet::loadStoredPrivileges()
{
    if (!profile_ || profile_->strOr(f::role) != v::roleAccountant)
        return;
    const QString uid = profile_->strOr(f::userId);
    if (uid.isEmpty())
        return;
    // Arrives whenever it does: it replaces the ticks made meanwhile.
    people_.privilegesRecord(schoolId_, uid)
        .then(this,
              [this](const cloud::DocumentSnapshot &snapshot) {
                  // Without a record, or without a list in it, the starting ticks stay. An empty
                  // list is a stored answer and clears them all.
                  if (!snapshot.exists || !snapshot.data.value(f::accountantPrivileges).isList())
                      return;
                  // Wrapped as a document because textItems reads its list from one. Keys the
                  // table does not know stay in privileges_ and are written back by the next save,
                  // unless a preset replaces them.
                  privileges_ = staff_kit::textItems(FirestoreDoc(QString(), snapshot.data), f::accountantPrivileges);
                  refresh();
              })
        .onFailed(this, [](const std::exception &) {});
}

// Returns while the dialog is still open, so the handlers hold copies of the pointers and the key.
// They are connected with the dialog as context and end with it, and it deletes itself on closing.
void StaffFormSheet::openPicker(const QString &key)
{
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("datePicker"));
    dialog->setWindowTitle(QStringLiteral("Choose a date"));
    auto *column = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setDateRange(QDate(1950, 1, 1), QDate(2100, 1, 1));
    const QDate stored = QDate::fromString(held_.value(key), Qt::ISODate);
    // An empty or unreadable date opens the calendar on today's date.
    calendar->setSelectedDate(stored.isValid() ? stored : lorvane::clock().today());
    column->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    const auto take = [this, dialog, calendar, key] {
        // The date is written to held_ only here, so Cancel leaves the former one in place.
        setDate(key, calendar->selectedDate().toString(Qt::ISODate));
        dialog->accept();
    };
    connect(buttons, &QDialogButtonBox::accepted, dialog, take);
    // Return (or a double click) on a day takes it, as the OK button does.
    connect(calendar, &QCalendarWidget::activated, dialog, take);
    dialog->open();
}

void StaffFormSheet::setDate(const QString &key, const QString &isoDate)
{
    // Ten characters are the length of an ISO date, so "2024-09-01T08:00" would be kept as
    // "2024-09-01".
    held_.insert(key, isoDate.left(10));
    refresh();
}

// Called after each pick, since two of the choices change the layout: the role sets the step list
// and the privileges box, and the employment type shows or hides the contract end.
void StaffFormSheet::choiceChanged(const QString &key)
{
    Q_UNUSED(key);
    // A role without the assignment step may leave the form past its last step.
    step_ = qMin(step_, int(steps().size()) - 1);
    refresh();
}

// Returns the message of the first failing check, or an empty text if the step may be left. Text
// made of spaces counts as missing. The assignment step has no checks and passes as it is. When a
// check is added, faultField needs the matching field, in the same order.
QString StaffFormSheet::validateStep(Step step) const
{
    if (step == Personal) {
        if (value(f::firstName).trimmed().isEmpty() || value(f::lastName).trimmed().isEmpty())
            return QStringLiteral("First and last name are required.");
        if (value(f::phone).trimmed().isEmpty())
            return QStringLiteral("Phone number is required.");
    } else if (step == Employment) {
        if (value(f::joinDate).trimmed().isEmpty())
            return QStringLiteral("Join date is required.");
    }
    return QString();
}

// Handles the chips. An edit may jump to any step, but enrolling may only go back this way,
// because moving forward has to pass validateStep in handleNext.
void StaffFormSheet::selectStep(int position)
{
    if (saving_ || position < 0 || position >= steps().size())
        return;
    if (!isEditing() && position > step_)
        return;
    showStep(position);
}

// Clears the old message, which belonged to the step being left. That is why the failure path in
// handleNext does not use it.
void StaffFormSheet::showStep(int position)
{
    step_ = position;
    error_.clear();
    refresh();
}

// Going back needs no validation; what was entered stays in the inputs and in held_.
void StaffFormSheet::back()
{
    if (saving_ || step_ == 0)
        return;
    showStep(step_ - 1);
}

// Finds the input that validateStep complained about by testing the same fields in the same order.
// If the last name and the phone are both empty, the message is about names and the last name is
// returned, not the phone. Null means there is no field to point at.
QWidget *StaffFormSheet::faultField(Step step) const
{
    const auto empty = [this](const QString &key) { return value(key).trimmed().isEmpty(); };
    if (step == Personal) {
        for (const QString &key : {f::firstName, f::lastName, f::phone}) {
            if (empty(key))
                return texts_.value(key);
        }
    } else if (step == Employment && empty(f::joinDate)) {
        return dateButtons_.value(f::joinDate);
    }
    return nullptr;
}

// The refresh has to come before the announcement: the faulty field may be on another page, and it
// counts as visible only after that page is shown. Without a visible field the message goes to the
// primary button.
void StaffFormSheet::setError(const QString &text, QWidget *field)
{
    error_ = text;
    refresh();
    if (text.isEmpty())
        return;
    QAccessibleEvent event(banner_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    // A banner that only appears is not spoken: the message is said where the user is taken.
    announceAtField(field && field->isVisible() ? field : primary_, text);
}

// Advances one step or, on the last one, saves. Whether a step is the last depends on the role: an
// accountant has two steps, so position 1 saves, while a teacher goes on to position 2.
void StaffFormSheet::handleNext()
{
    if (saving_)
        return;
    const QString failure = validateStep(currentStep());
    if (!failure.isEmpty())
        return setError(failure, faultField(currentStep()));
    if (step_ < steps().size() - 1) {
        showStep(step_ + 1);
        return;
    }
    // The chips let an edit reach the last step straight away: every step is
    // checked before anything is saved, and the first failing one is shown.
    const QList<Step> list = steps();
    for (int i = 0; i < list.size(); ++i) {
        const QString message = validateStep(list.at(i));
        if (!message.isEmpty()) {
            // Set directly because setError below redraws the form, which brings up the failing
            // step together with its message.
            step_ = i;
            return setError(message, faultField(list.at(i)));
        }
    }
    error_.clear();
    save();
}

// Collects all fields, writes the profile, then writes the privileges if they apply. The form
// stays open until both have finished, and a failure of either ends up in the same handler.
void StaffFormSheet::save()
{
    // Set before refresh so that the buttons are redrawn as busy or disabled before the write
    // starts.
    saving_ = true;
    error_.clear();
    refresh();

    cloud::ValueMap fields;
    // Read through value() to get what is in the inputs now; outer spaces are dropped before
    // storing.
    for (const QString &key : textKeys())
        fields.insert(key, value(key).trimmed());
    for (const auto &[key, fallback] : defaults()) {
        Q_UNUSED(fallback);
        // Choices and dates are written as held, so a spelling the form only matched for display
        // goes back unchanged. A contract end date is included even while its field is hidden.
        fields.insert(key, held_.value(key));
    }
    const QString role = held_.value(f::role);
    // For other roles these four keys are left out of the map, and picks made in the editor are
    // not written.
    if (role == v::roleTeacher) {
        const auto &assignment = editor_->values();
        fields.insert(f::tier, assignment.tier);
        fields.insert(f::teacherType, assignment.teacherType);
        cloud::ValueList classes;
        for (const QString &c : assignment.assignedClasses)
            classes.append(c);
        cloud::ValueList subjects;
        for (const QString &s : assignment.teachingSubjects)
            subjects.append(s);
        fields.insert(f::assignedClasses, classes);
        fields.insert(f::teachingSubjects, subjects);
    }

    const QString schoolId = schoolId_;
    const QString uid = profile_ ? profile_->strOr(f::userId) : QString();
    // Copied now because the tick boxes stay usable during the write: what is stored is what was
    // ticked when saving began.
    const QStringList privileges = privileges_;
    // Needs the accountant role as picked in the form and a linked account. A newly enrolled
    // person has no profile yet, hence no uid, and only the profile is written.
    const bool storePrivileges = role == v::roleAccountant && !uid.isEmpty();
    QFuture<void> write;
    if (profile_) {
        write = people_.updateStaffProfile(schoolId, profile_->id(), fields);
    } else {
        // The returned text is dropped so that adding and updating give the same future type and
        // can share the steps below.
        write = people_.addStaffProfile(schoolId, fields).then([](const QString &) {});
    }
    // The first step returns a future of its own, and unwrap flattens it, so the closing step
    // waits for the privileges as well and onFailed sees errors from both writes. If only the
    // second write fails, the profile is already stored; saving again repeats an update and adds
    // no second profile, since privileges are written for existing profiles only.
    write
        .then(this,
              [&people = people_, schoolId, uid, privileges, storePrivileges]() -> QFuture<void> {
                  if (!storePrivileges)
                      return QtFuture::makeReadyFuture();
                  return people.saveAccountantPrivileges(schoolId, uid, privileges);
              })
        .unwrap()
        .then(this,
              [this] {
                  // Must be cleared before close(), which refuses to act while a save is running.
                  saving_ = false;
                  emit saved();
                  close();
              })
        .onFailed(this, [this](const std::exception &e) {
            // Cleared before setError, whose refresh then enables the buttons again for another
            // try. The entered values are untouched.
            saving_ = false;
            const auto *error = dynamic_cast<const Error *>(&e);
            // The app's own errors carry a message for display; other exceptions give their what()
            // text.
            setError(error ? error->message() : QString::fromLocal8Bit(e.what()));
        });
}

// Ignored during a save, so the form is still there to show a failure. Without a sheet around it,
// the widget closes itself.
void StaffFormSheet::close()
{
    if (saving_)
        return;
    if (sheet_)
        sheet_->dismiss();
    else
        QWidget::close();
}

// Redraws everything that depends on the state, and can be called at any time after construction.
// It changes no entered value; the one thing it may correct is step_.
void StaffFormSheet::refresh()
{
    const QList<Step> list = steps();
    // Keeps step_ inside the current list, which has shrunk if the role is no longer teacher:
    // position 2 of three steps becomes 1 of two.
    step_ = qBound(0, step_, int(list.size()) - 1);

    // The step bar: one chip per step, with a faint chevron between neighbours.
    while (QLayoutItem *item = stepBarLayout_->takeAt(0)) {
        // The old chips are hidden now and deleted later, because refresh often runs inside the
        // click of one of them, and deleting the sender during its own signal would crash.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Indexed by Step value, so the order must match the enum and the pages.
    static const QStringList labels = {QStringLiteral("Personal"), QStringLiteral("Employment"),
                                       QStringLiteral("Assignment")};
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0) {
            auto *chevron = new QLabel(QStringLiteral("›"), stepBar_);
            chevron->setForegroundRole(QPalette::PlaceholderText);
            stepBarLayout_->addWidget(chevron);
            chevron->show();
        }
        // For a teacher on the second step, step_ is 1: the first chip is ticked as done, the
        // second is current and the third is still to come.
        const bool done = i < step_;
        const QString label = labels.at(list.at(i));
        auto *chip = new QPushButton(done ? QStringLiteral("✓ ") + label : label, stepBar_);
        chip->setObjectName(QStringLiteral("stepChip"));
        chip->setAccessibleName(label);
        // One step is shown at a time: the chips read as radio buttons, the
        // shown one chosen, and an earlier one says it is done.
        chip->setProperty(kOneOfSet, true);
        chip->setAccessibleDescription(done ? QStringLiteral("Done") : QString());
        chip->setCheckable(true);
        chip->setChecked(i == step_);
        chip->setStyleSheet(chipStyle(i == step_, done));
        connect(chip, &QPushButton::clicked, this, [this, i] { selectStep(i); });
        stepBarLayout_->addWidget(chip, 1);
        // A widget added under a parent that is already visible starts hidden, so the new chips
        // are shown explicitly.
        chip->show();
    }

    banner_->setText(error_);
    // Translates the position in the list to a Step value, which is the page index.
    pages_->setCurrentIndex(list.at(step_));
    const QString role = held_.value(f::role);
    privilegesBox_->setVisible(role == v::roleAccountant);
    for (auto it = privilegeBoxes_.cbegin(); it != privilegeBoxes_.cend(); ++it)
        it.value()->setChecked(privileges_.contains(it.key()));
    // Hiding the field does not clear its date, so picking "contract" again brings it back.
    contractEnd_->setVisible(held_.value(f::employmentType) == QLatin1String("contract"));
    for (auto it = dateButtons_.cbegin(); it != dateButtons_.cend(); ++it) {
        const QString date = held_.value(it.key());
        it.value()->setText(date.isEmpty() ? QStringLiteral("—") : date);
        // The chosen date is said with the field's name as the focus comes back to it.
        it.value()->setAccessibleDescription(date);
    }

    // Decides the primary button's text: at position 1 a teacher still reads "Continue", while an
    // accountant reads "Enroll Staff", or "Save Changes" when editing.
    const bool last = step_ == list.size() - 1;
    const QString label = !last ? QStringLiteral("Continue")
                          : isEditing() ? QStringLiteral("Save Changes")
                                        : QStringLiteral("Enroll Staff");
    staff_kit::setBusy(primary_, saving_, label);
    // Back is hidden on the first step, where back() would do nothing, and is only disabled during
    // a save so that the row keeps its layout.
    back_->setVisible(step_ > 0);
    back_->setEnabled(!saving_);
    cancel_->setEnabled(!saving_);
}

}  // namespace lorvane
