/*
 * Shows a student's profile as an editable form and saves it, either as a new student or as
 * changes to an existing one, depending on whether student_ holds a document. The constructor
 * copies gender, level, class and religion into members, and buildForm() then builds the fields
 * from them. Those members, not the combo boxes, are what save() sends, so a stored value that no
 * option matches can survive an edit. An existing student also gets a status box, through which
 * deactivate() and reactivate() change enrolment. Saving and enrolment changes are guarded by
 * separate flags, saving_ and busy_.
 */
#include "lib/screens/admin/students/student_profile_tab.h"

#include "lib/screens/admin/students/student_directory.h"
#include "lib/screens/admin/students/students_icons.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/students_service.h"
#include "lib/services/student_import.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/busy_button.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
namespace kit = people_kit;
using kit::Tone;

namespace {

// Pairs the value kept in the database with the text shown for it. Both are read as Latin-1 when
// put in a box, so characters beyond that set would come out wrong here.
struct Option {
    const char *value;
    const char *label;
};

const Option kGenders[] = {{"male", "Male"}, {"female", "Female"}};
// The empty value matches the default of religion_, so a student without a stored religion shows
// "Not specified". The stored words differ from those on the parents form, which uses "Christian"
// and "Muslim", so the two lists are not interchangeable.
const Option kReligions[] = {{"", "Not specified"},
                             {"Christianity", "Christianity"},
                             {"Islam", "Islam"},
                             {"Traditional", "Traditional / African Religion"},
                             {"Other", "Other"}};
// Serves two purposes: the entries of the level box and the list of levels that
// normalizeCategory() accepts. A level added here becomes valid in both places, and it also needs
// classes from student_directory.
const Option kLevels[] = {{"pre_school", "Pre-School"}, {"primary", "Primary"}, {"jhs", "JHS"}};
// Value, label in the reason selector, label in the status line.
const struct {
    const char *value;
    const char *choice;
    const char *status;
} kReasons[] = {{"completed", "Completed Programme", "Completed Programme"},
                {"withdrawn", "Withdrawn by Parent", "Withdrawn"},
                {"transferred", "Transferred to Another School", "Transferred"},
                {"dismissed", "Dismissed", "Dismissed"}};

// Gives the shorter wording used in the status line: "withdrawn" becomes "Withdrawn", though the
// selector says "Withdrawn by Parent". A value not in the table is returned as it is, so an
// unfamiliar reason is still shown.
QString reasonLabel(const QString &value)
{
    for (const auto &reason : kReasons) {
        if (value == QLatin1String(reason.value))
            return QString::fromLatin1(reason.status);
    }
    return value;
}

// Takes a half-open range, so end is one past the last option. The label becomes the visible text
// and the value the item data, which is what findData() searches.
void addOptions(QComboBox *box, const Option *begin, const Option *end)
{
    for (const Option *o = begin; o != end; ++o)
        box->addItem(QString::fromLatin1(o->label), QString::fromLatin1(o->value));
}

// Selects the stored value as it is. A value told apart from an option only by
// case ("Female" from the import) shows as that option; any other value
// outside the options is listed on its own, so nothing shows a different one.
void showStoredChoice(QComboBox *box, const QString &stored)
{
    // An exact match wins; the loop runs only when there is none and stops at the first match that
    // ignores case. "Female" is not found exactly, then matches "female" at index 1.
    int index = box->findData(stored);
    for (int i = 0; index < 0 && i < box->count(); ++i) {
        if (box->itemData(i).toString().compare(stored, Qt::CaseInsensitive) == 0)
            index = i;
    }
    // An empty value that is no option adds nothing: index stays -1 and the box shows no
    // selection. Only the display is settled here, while the caller's own string keeps its stored
    // spelling.
    if (index < 0 && !stored.isEmpty()) {
        box->addItem(stored, stored);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

// Three fields side by side, of equal widths.
QWidget *row3(QWidget *a, QWidget *b, QWidget *c, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // Unlike the parents form's two-column helper, this one uses every pointer directly, so none
    // of the three may be null.
    for (QWidget *w : {a, b, c}) {
        w->setParent(row);
        w->setMinimumWidth(0);
        line->addWidget(w, 1, Qt::AlignTop);
    }
    return row;
}

}  // namespace

// Returns the level if it is one of the three known values, compared exactly and with case, and
// "primary" for a missing or unfamiliar one. "jhs" comes back unchanged, while "JHS" becomes
// "primary".
QString StudentProfileTab::normalizeCategory(const std::optional<QString> &category)
{
    for (const Option &level : kLevels) {
        if (category && *category == QLatin1String(level.value))
            return *category;
    }
    return QStringLiteral("primary");
}

// No student means the form adds one; the button text, icon, status box and the call made by
// save() all follow from that. The members filled here have to be ready before buildForm(), which
// reads them to set the boxes.
StudentProfileTab::StudentProfileTab(StudentsService &students, const QString &schoolId,
                                     const std::optional<FirestoreDoc> &student, QWidget *parent)
    : QWidget(parent), students_(students), schoolId_(schoolId), student_(student), successTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("StudentProfileTab"));
    successTimer_->setSingleShot(true);
    successTimer_->setInterval(3000);

    const auto stored = [this](const QString &key) { return student_ ? student_->str(key) : std::nullopt; };
    gender_ = stored(f::gender).value_or(QStringLiteral("male"));
    // The level is settled before the class, because a student without a stored class gets the
    // first class of that level. value(0) gives an empty string if the list has no entries.
    category_ = normalizeCategory(stored(f::category));
    className_ = stored(f::className).value_or(student_directory::classesFor(category_).value(0));
    religion_ = stored(f::religion).value_or(QString());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildForm(scroll));
    column->addWidget(scroll);

    connect(successTimer_, &QTimer::timeout, this, [this] { success_->setText(QString()); });
}

// Builds the form from top to bottom, setting each box to its stored value before connecting its
// handler, so filling the form does not count as a choice by the user.
QWidget *StudentProfileTab::buildForm(QWidget *parent)
{
    auto *form = new QWidget(parent);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(14);

    error_ = new kit::Banner(Tone::Error, form);
    success_ = new kit::Banner(Tone::Success, form);
    column->addWidget(error_);
    column->addWidget(success_);

    // For a new student every text field starts empty through this one check, so the field code
    // below needs no test of its own.
    const auto storedText = [this](const QString &key) {
        return student_ ? student_->str(key).value_or(QString()) : QString();
    };
    // Stores the new field through the reference and returns the wrapper that holds its label, so
    // the member is for reading and the returned widget for layout.
    const auto text = [&](QLineEdit *&edit, const QString &label, const QString &key, int limit) {
        edit = kit::lineEdit(label, limit, form);
        edit->setText(storedText(key));
        edit->setCursorPosition(0);
        return kit::labelled(label, edit, form);
    };

    column->addWidget(kit::sectionLabel(QStringLiteral("Personal Information"), form));
    // Each field is made in its own statement and placed afterwards. The Tab key follows creation
    // order, and the arguments of a single call could be evaluated in any order.
    QWidget *first = text(firstName_, QStringLiteral("First Name *"), f::firstName, kit::limits::name);
    QWidget *last = text(lastName_, QStringLiteral("Last Name *"), f::lastName, kit::limits::name);
    QWidget *other = text(otherNames_, QStringLiteral("Other Names"), f::otherNames, kit::limits::name);
    markRequired(firstName_);
    markRequired(lastName_);
    column->addWidget(row3(first, last, other, form));

    genderBox_ = kit::comboBox(QStringLiteral("Gender"), form);
    addOptions(genderBox_, std::begin(kGenders), std::end(kGenders));
    // The stored value is written back unchanged until another one is picked.
    showStoredChoice(genderBox_, gender_);
    // activated comes from a user's pick and not from setCurrentIndex(), so showing the stored
    // value does not change gender_. A stored "Female" stays "Female" until someone picks an
    // entry, and then becomes "female" or "male".
    connect(genderBox_, &QComboBox::activated, this,
            [this](int index) { gender_ = genderBox_->itemData(index).toString(); });
    QWidget *dob = text(dateOfBirth_, QStringLiteral("Date of Birth (DD/MM/YYYY)"), f::dateOfBirth,
                        kit::limits::dateOfBirth);
    religionBox_ = kit::comboBox(QStringLiteral("Religion"), form);
    addOptions(religionBox_, std::begin(kReligions), std::end(kReligions));
    // A stored religion outside the list gives index -1, which leaves the box without a selection.
    // religion_ still holds the stored text, and save() sends it back unless an entry is picked.
    religionBox_->setCurrentIndex(religionBox_->findData(religion_));
    connect(religionBox_, &QComboBox::activated, this,
            [this](int index) { religion_ = religionBox_->itemData(index).toString(); });
    column->addWidget(row3(kit::labelled(QStringLiteral("Gender"), genderBox_, form), dob,
                           kit::labelled(QStringLiteral("Religion"), religionBox_, form), form));

    column->addSpacing(6);
    column->addWidget(kit::sectionLabel(QStringLiteral("Academic Placement"), form));
    QWidget *admission = text(admission_, QStringLiteral("Admission Number"), f::admissionNumber,
                              kit::limits::admissionNumber);
    levelBox_ = kit::comboBox(QStringLiteral("Level"), form);
    addOptions(levelBox_, std::begin(kLevels), std::end(kLevels));
    // category_ has been through normalizeCategory(), so it is one of the box's three values and
    // the lookup finds it.
    levelBox_->setCurrentIndex(levelBox_->findData(category_));
    // Picking a level, even the same one, starts its class list afresh.
    connect(levelBox_, &QComboBox::activated, this, [this](int index) {
        category_ = levelBox_->itemData(index).toString();
        // The class is set before the list is refilled, because fillClassChoices() selects
        // whatever className_ holds. The other way round, the old level's class would be added to
        // the new level's list.
        className_ = student_directory::classesFor(category_).value(0);
        fillClassChoices();
    });
    classBox_ = kit::comboBox(QStringLiteral("Class"), form);
    fillClassChoices();
    // As with the other boxes, this reacts to a pick alone, so refilling the list for a new level
    // does not overwrite className_.
    connect(classBox_, &QComboBox::activated, this,
            [this](int index) { className_ = classBox_->itemData(index).toString(); });
    column->addWidget(row3(admission, kit::labelled(QStringLiteral("Level"), levelBox_, form),
                           kit::labelled(QStringLiteral("Class"), classBox_, form), form));

    column->addWidget(text(address_, QStringLiteral("Residential Address"), f::address, kit::limits::address));
    medical_ = kit::textArea(QStringLiteral("Medical Notes"), kit::limits::medical, 3, form);
    medical_->setPlainText(storedText(f::medicalInfo));
    column->addWidget(kit::labelled(QStringLiteral("Medical Notes"), medical_, form));

    save_ = new BusyButton(student_ ? QStringLiteral("Save Profile") : QStringLiteral("Add Student"), form,
                            BusyButton::Look::Inline);
    save_->setObjectName(QStringLiteral("saveProfile"));
    AppTheme::follow(save_, [this] {
        save_->setIdleIcon(QIcon(tintedPixmap(student_ ? students_icons::save() : students_icons::personAdd(), 18,
                                              AppTheme::current().buttonForeground, save_->devicePixelRatioF())));
    });
    connect(save_, &QPushButton::clicked, this, &StudentProfileTab::save);
    column->addSpacing(4);
    column->addWidget(save_);

    // buildStatusBox() reads student_ without testing it, so it must not be reached when a student
    // is being added.
    if (student_)
        column->addWidget(buildStatusBox(form));
    column->addStretch(1);
    return form;
}

// Builds one of two layouts: an active student gets the Deactivate button with its hidden
// confirmation panel, an inactive one the reason and the Re-enrol button. The choice is made once,
// from the document the tab was created with, and neither deactivate() nor reactivate() builds the
// box again.
QFrame *StudentProfileTab::buildStatusBox(QWidget *parent)
{
    // Only a stored false makes a student inactive.
    const bool active = student_->boolOr(f::active, true);
    statusBox_ = new QFrame(parent);
    statusBox_->setObjectName(QStringLiteral("enrolmentStatus"));
    // Copies active into the handler, which runs long after this function has returned. The
    // colours are looked up inside it so that they match the current theme.
    AppTheme::follow(statusBox_, [this, active] {
        const QColor fill = active ? AppTheme::color(ThemeRole::CardFooter) : kit::toneTint(Tone::Warning);
        const QColor border = active ? AppTheme::color(ThemeRole::CardBorder) : kit::toneBorder(Tone::Warning);
        statusBox_->setStyleSheet(
            QStringLiteral("QFrame#enrolmentStatus { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
                .arg(fill.name(), border.name()));
    });
    auto *column = new QVBoxLayout(statusBox_);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    const TextStyle body = AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant);
    // Adds a wrapped line of text to the box. The object name lets a particular line be found from
    // outside or addressed by a style sheet.
    const auto addText = [&](const QString &text, const TextStyle &style, const QString &name) {
        QLabel *label = kit::plainLabel(text, style, statusBox_);
        label->setObjectName(name);
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };
    const TextStyle heading = AppText::bodyLg().withRole(ThemeRole::OnSurface).withWeight(700);
    if (active) {
        addText(QStringLiteral("Enrolment Status: Active"), heading, QStringLiteral("statusTitle"));
        addText(QStringLiteral("Parent portal access remains active while the student is enrolled."), body,
                QStringLiteral("statusText"));
        deactivate_ = new QPushButton(QStringLiteral("Deactivate"), statusBox_);
        deactivate_->setAccessibleName(deactivate_->text());
        kit::styleToneButton(deactivate_, Tone::Error);
        column->addWidget(deactivate_, 0, Qt::AlignLeft);

        confirmPanel_ = new QWidget(statusBox_);
        confirmPanel_->setObjectName(QStringLiteral("confirmDeactivation"));
        auto *panel = new QVBoxLayout(confirmPanel_);
        panel->setContentsMargins(0, 8, 0, 0);
        panel->setSpacing(8);
        panel->addWidget(kit::plainLabel(QStringLiteral("Confirm Deactivation"),
                                         AppText::bodyMd().withRole(ThemeRole::Error).withWeight(700), confirmPanel_));
        QLabel *explain = kit::plainLabel(
            QStringLiteral("Select the reason. The parent will retain read-only access for 3 months, then their "
                           "portal access ends automatically."),
            body, confirmPanel_);
        explain->setWordWrap(true);
        panel->addWidget(explain);
        reasonBox_ = kit::comboBox(QStringLiteral("Reason"), confirmPanel_);
        // The entry shows the selector's wording, but its data is the short value, which is what
        // reason_ takes and deactivate() sends.
        for (const auto &reason : kReasons)
            reasonBox_->addItem(QString::fromLatin1(reason.choice), QString::fromLatin1(reason.value));
        connect(reasonBox_, &QComboBox::currentIndexChanged, this,
                [this](int index) { reason_ = reasonBox_->itemData(index).toString(); });
        panel->addWidget(reasonBox_);
        auto *buttons = new QHBoxLayout;
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), confirmPanel_);
        cancel->setAccessibleName(cancel->text());
        cancel->setProperty("lvVariant", QStringLiteral("outlined"));
        confirm_ = new QPushButton(QStringLiteral("Confirm Deactivation"), confirmPanel_);
        confirm_->setAccessibleName(confirm_->text());
        kit::styleToneButton(confirm_, Tone::Error);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm_);
        buttons->addStretch(1);
        panel->addLayout(buttons);
        // Starts hidden, so deactivating takes two steps. From here on the panel and the
        // Deactivate button trade places: opening one hides the other, and Cancel or a completed
        // deactivation swaps them back.
        confirmPanel_->hide();
        column->addWidget(confirmPanel_);

        connect(deactivate_, &QPushButton::clicked, this, [this] {
            confirmPanel_->show();
            deactivate_->hide();
        });
        connect(cancel, &QPushButton::clicked, this, [this] {
            confirmPanel_->hide();
            deactivate_->show();
        });
        // The only button that leads to deactivate(); the first Deactivate button merely opens the
        // panel.
        connect(confirm_, &QPushButton::clicked, this, &StudentProfileTab::deactivate);
    } else {
        addText(QStringLiteral("Enrolment Status: Inactive"), heading, QStringLiteral("statusTitle"));
        // A student can be inactive with no reason on record, in which case this line is left out
        // instead of being shown blank.
        if (const auto reason = student_->str(f::deactivationReason))
            addText(QStringLiteral("Reason: ") + reasonLabel(*reason), body.withWeight(600),
                    QStringLiteral("statusReason"));
        addText(QStringLiteral("Parent portal access expires 3 months after the deactivation date."), body,
                QStringLiteral("statusText"));
        reenrol_ = new QPushButton(QStringLiteral("Re-enrol"), statusBox_);
        reenrol_->setAccessibleName(reenrol_->text());
        kit::styleToneButton(reenrol_, Tone::Success);
        // Re-enrolling has no confirmation panel, so the request starts with this click.
        connect(reenrol_, &QPushButton::clicked, this, &StudentProfileTab::reactivate);
        column->addWidget(reenrol_, 0, Qt::AlignLeft);
    }
    return statusBox_;
}

// Refills the class box for the current level and selects className_. It runs once while the form
// is built and again whenever a level is picked.
void StudentProfileTab::fillClassChoices()
{
    // A level outside the three uses the primary list.
    const QStringList classes = student_directory::classesFor(normalizeCategory(category_));
    // clear() and addItem() move the box's current index, but the class handler listens for a
    // user's pick, so className_ comes through the refill untouched and can be selected again
    // below.
    classBox_->clear();
    for (const QString &name : classes)
        classBox_->addItem(name, name);
    // A stored class outside the list ("JHS 1A", "Basic 3") is shown as it is
    // and written back unchanged until one is picked.
    showStoredChoice(classBox_, className_);
}

QString StudentProfileTab::errorText() const { return error_->text(); }
// True from a successful update until the three-second timer empties the banner. Adding a student
// does not set it, since that path emits a signal instead.
bool StudentProfileTab::showsSuccess() const { return !success_->text().isEmpty(); }
QPushButton *StudentProfileTab::saveButton() const { return save_; }

// Called with an empty text to clear an earlier message, in which case the view stays where it is.
void StudentProfileTab::showError(const QString &text)
{
    error_->setText(text);
    if (!text.isEmpty()) {
        // Where the person is looking: the banner is at the top of the form.
        if (auto *scroll = findChild<QScrollArea *>())
            scroll->ensureWidgetVisible(error_);
    }
}

// Concerns the profile form alone. The enrolment buttons have their own flag in setBusy(), so a
// running save does not disable them.
void StudentProfileTab::setSaving(bool saving)
{
    saving_ = saving;
    save_->setBusy(saving);
}

// Checks the names and the date, stopping at the first problem, then sends every field at once to
// either addStudent() or updateStudent().
void StudentProfileTab::save()
{
    if (saving_)
        return;
    // Trimmed before the test, so a name made of spaces counts as missing; the same trimmed text
    // is what gets stored.
    const QString first = firstName_->text().trimmed();
    const QString last = lastName_->text().trimmed();
    if (first.isEmpty() || last.isEmpty()) {
        showError(QStringLiteral("First and last name are required."));
        // One message covers both names, so the announcement goes to the blank field, and to the
        // first name when both are blank.
        announceAtField(first.isEmpty() ? firstName_ : lastName_, error_->text());
        return;
    }
    // The spreadsheet import's rule: a day the calendar has, not after today.
    const QString dob = dateOfBirth_->text().trimmed();
    // An empty date is allowed and skips the check. Something like "31/02/2015" has the right
    // shape but names no real day, so it is refused and the text stays in the field to be
    // corrected.
    if (!dob.isEmpty() && !StudentImport::isValidBirthDate(dob, clock().today())) {
        showError(QStringLiteral("Date of Birth \"") + dob +
                  QStringLiteral("\" is not a real date; use DD/MM/YYYY, e.g. 15/08/2015."));
        announceAtField(dateOfBirth_, error_->text());
        return;
    }
    setSaving(true);
    showError(QString());
    // Gender, religion and class come from the members, so a stored value that was never touched
    // goes back with its own spelling. The level differs: it was normalized on loading, so an
    // unfamiliar one is written as "primary".
    const cloud::ValueMap fields{
        {f::firstName, first},
        {f::lastName, last},
        {f::otherNames, otherNames_->text().trimmed()},
        {f::gender, gender_},
        {f::dateOfBirth, dateOfBirth_->text().trimmed()},
        {f::religion, religion_},
        {f::admissionNumber, admission_->text().trimmed()},
        {f::category, category_},
        {f::className, className_},
        {f::address, address_->text().trimmed()},
        {f::medicalInfo, medical_->toPlainText().trimmed()},
    };
    // Shows the message and frees the button, leaving the entered text in place for another try.
    // Both branches below use it twice: first for an Error with its own message, then as a
    // catch-all, which has to come last.
    const auto failed = [this](const QString &message) {
        showError(message);
        setSaving(false);
    };
    // Without a document there is no id to update, so a new record is made and the function ends
    // here.
    if (!student_) {
        students_.addStudent(schoolId_, fields)
            .then(this,
                  [this](const cloud::DocumentPath &) {
                      // The busy state ends before the signal goes out, and nothing here touches
                      // the tab after the emit, so a listener is free to close the form.
                      setSaving(false);
                      emit studentAdded();
                  })
            .onFailed(this, [failed](const Error &error) { failed(error.message()); })
            .onFailed(this, [failed] { failed(QStringLiteral("The student could not be saved.")); });
        return;
    }
    students_.updateStudent(schoolId_, student_->id(), fields)
        .then(this,
              [this] {
                  setSaving(false);
                  success_->setText(QStringLiteral("Profile updated."));
                  // Restarts the countdown if it is still running, so a second save within three
                  // seconds gets its full display time.
                  successTimer_->start();
                  announceAtField(save_, success_->text());
              })
        .onFailed(this, [failed](const Error &error) { failed(error.message()); })
        .onFailed(this, [failed] { failed(QStringLiteral("The student could not be saved.")); });
}

// The status box has either a confirm button or a Re-enrol button, and none at all for a new
// student, hence the two tests. The idle texts repeat those in buildStatusBox(), so a change of
// wording has to be made in both places.
void StudentProfileTab::setBusy(bool busy)
{
    busy_ = busy;
    if (confirm_) {
        confirm_->setText(busy ? QStringLiteral("Deactivating\u2026") : QStringLiteral("Confirm Deactivation"));
        confirm_->setEnabled(!busy);
    }
    if (reenrol_) {
        reenrol_->setText(busy ? QStringLiteral("Reactivating\u2026") : QStringLiteral("Re-enrol"));
        reenrol_->setEnabled(!busy);
    }
}

void StudentProfileTab::deactivate()
{
    // One flag serves both enrolment requests, so neither can start while the other is waiting for
    // its answer.
    if (busy_)
        return;
    setBusy(true);
    // A failure is not reported: the panel stays open and the live list
    // shows the student unchanged.
    students_.deactivateStudent(schoolId_, student_->id(), reason_)
        .then(this,
              [this] {
                  // Success puts the box back in its resting state, with the panel closed and the
                  // Deactivate button showing again.
                  setBusy(false);
                  confirmPanel_->hide();
                  deactivate_->show();
              })
        .onFailed(this, [this] { setBusy(false); });
}

// Success and failure end the same way, with the button enabled and its text restored; no message
// is shown in either case.
void StudentProfileTab::reactivate()
{
    if (busy_)
        return;
    setBusy(true);
    students_.reactivateStudent(schoolId_, student_->id())
        .then(this, [this] { setBusy(false); })
        .onFailed(this, [this] { setBusy(false); });
}

}  // namespace lorvane
