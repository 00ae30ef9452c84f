/*
 * Builds a scrolling form for a student's father, mother and guardian, and saves what is entered
 * through StudentsService. The constructor gives the three Person records their keys and types,
 * then buildForm() has personBlock() fill them with widgets loaded from the student document. The
 * toggles and chips change the shared primary_, and updateContacts() then redraws whatever depends
 * on it. save() checks the names, builds one update map from the widgets and sends it, with
 * saving_ blocking a second request until the answer comes. The result lands in one of two banners
 * at the top, and a timer empties the success banner.
 */
#include "lib/screens/admin/students/student_parents_tab.h"

#include "lib/screens/admin/students/students_icons.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/students_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/toggle_switch.h"
#include "lib/widgets/busy_button.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
namespace kit = people_kit;
using kit::Tone;

namespace {

// These words are compared as plain strings with primary_ and Person::type, and are also written
// to the student document, so changing one would break the match with records already stored.
const QString kFather = QStringLiteral("father");
const QString kMother = QStringLiteral("mother");
const QString kGuardian = QStringLiteral("guardian");

// The empty first entry stands for "nothing chosen". choiceBox() shows it as the Select line, and
// it is saved as an empty string.
const QStringList &religions()
{
    // Built on the first call and kept, so returning a reference to it is valid for the whole run.
    static const QStringList list = {QString(), QStringLiteral("Christian"), QStringLiteral("Muslim"),
                                     QStringLiteral("Traditional"), QStringLiteral("Other")};
    return list;
}

const QStringList &relationships()
{
    static const QStringList list = {QString(),
                                     QStringLiteral("Uncle"),
                                     QStringLiteral("Aunt"),
                                     QStringLiteral("Grandfather"),
                                     QStringLiteral("Grandmother"),
                                     QStringLiteral("Older Sibling"),
                                     QStringLiteral("Family Friend"),
                                     QStringLiteral("Step-Parent"),
                                     QStringLiteral("Other")};
    return list;
}

// The stored map of one person, or an empty one.
cloud::ValueMap parentMap(const FirestoreDoc &doc, const QString &key)
{
    // A missing key and a value of another type are treated alike: the person's fields simply
    // start blank.
    const auto it = doc.data().constFind(key);
    if (it == doc.data().constEnd() || !it->isMap())
        return {};
    return it->toMap();
}

// Reads text from a stored map. A missing key or a value that is not a string, such as a number,
// gives an empty string instead of a converted one.
QString ps(const cloud::ValueMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it != map.constEnd() && it->isString() ? it->toString() : QString();
}

// A stored value of a list, or "" for anything outside it.
QString validChoice(const QString &value, const QStringList &list) { return list.contains(value) ? value : QString(); }

// Each entry carries its stored value as item data beside the text shown, so code reads the choice
// with currentData() and the Select wording never reaches the database.
QComboBox *choiceBox(const QString &accessibleName, const QStringList &values, const QString &current, QWidget *parent)
{
    QComboBox *box = kit::comboBox(accessibleName, parent);
    for (const QString &value : values)
        box->addItem(value.isEmpty() ? QStringLiteral("\u2014 Select \u2014") : value, value);
    // findData() gives -1 for a value that is not listed, and the max turns that into 0, the blank
    // entry. With the religions list, "Muslim" is found at index 2 and stays there.
    box->setCurrentIndex(std::max(0, box->findData(current)));
    return box;
}

// Lays two widgets out in equal halves. Either may be null: a stretch then takes its half, so the
// remaining field keeps the width it would have beside a neighbour. The father's and mother's
// religion rows use this, as they have no relationship box.
QWidget *pair(QWidget *a, QWidget *b, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    for (QWidget *w : {a, b}) {
        if (!w) {
            line->addStretch(1);
            continue;
        }
        w->setParent(row);
        // Without a minimum width of their own, both halves can shrink with the sheet, which
        // matters because the horizontal scroll bar is switched off.
        w->setMinimumWidth(0);
        line->addWidget(w, 1, Qt::AlignTop);
    }
    return row;
}

}  // namespace

// The order here matters: keys, types and primary_ are set before buildForm() runs, because
// personBlock() uses the key to find the stored map and the type to choose which widgets to make.
StudentParentsTab::StudentParentsTab(StudentsService &students, const QString &schoolId, const FirestoreDoc &student,
                                     QWidget *parent)
    : QWidget(parent), students_(students), schoolId_(schoolId), student_(student), successTimer_(new QTimer(this))
{
    setObjectName(QStringLiteral("StudentParentsTab"));
    father_.key = f::parent1;
    father_.type = kFather;
    mother_.key = f::parent2;
    mother_.type = kMother;
    guardian_.key = f::parent3;
    guardian_.type = kGuardian;
    primary_ = student_.strOr(f::primaryParent);
    // Single shot, so each start() gives one timeout three seconds later, and starting it again
    // while it runs begins the three seconds afresh.
    successTimer_->setSingleShot(true);
    successTimer_->setInterval(3000);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildForm(scroll));
    column->addWidget(scroll);

    // success_ is created inside buildForm(), so this connection belongs after that call.
    connect(successTimer_, &QTimer::timeout, this, [this] { success_->setText(QString()); });
}

// Creates the widgets from top to bottom. The hookup that runs updateContacts() stands at the end
// because that method touches all three persons, the child toggle, the contact line and the chips,
// and would meet null pointers if it ran earlier.
QWidget *StudentParentsTab::buildForm(QWidget *parent)
{
    auto *form = new QWidget(parent);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(14);

    error_ = new kit::Banner(Tone::Error, form);
    success_ = new kit::Banner(Tone::Success, form);
    column->addWidget(error_);
    column->addWidget(success_);

    column->addWidget(personBlock(father_, QStringLiteral("Father (Parent 1)"), form));
    column->addWidget(personBlock(mother_, QStringLiteral("Mother (Parent 2)"), form));

    childBox_ = new QFrame(form);
    childBox_->setObjectName(QStringLiteral("childBox"));
    auto *childRow = new QHBoxLayout(childBox_);
    childRow->setContentsMargins(14, 12, 14, 12);
    auto *childTexts = new QVBoxLayout;
    childTexts->setSpacing(2);
    childTexts->addWidget(kit::plainLabel(QStringLiteral("Child does not live with parents"),
                                          AppText::bodyMd().withRole(ThemeRole::OnSurface).withWeight(600),
                                          childBox_));
    QLabel *childNote = kit::plainLabel(QStringLiteral("Guardian will be the primary contact regardless of parental status."),
                                        AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), childBox_);
    childNote->setWordWrap(true);
    childTexts->addWidget(childNote);
    childRow->addLayout(childTexts, 1);
    notLiving_ = new ToggleSwitch(QStringLiteral("Child does not live with parents"), childBox_);
    // The stored value is set before the signal is connected, so loading a student cannot run the
    // handler below and replace the stored primary contact with the guardian.
    notLiving_->setChecked(student_.boolOr(f::childNotLivingWithParents, false));
    // Switching on hands the primary contact to the guardian. Switching off does not bring back
    // the earlier choice: the guardian stays chosen until a chip is clicked.
    connect(notLiving_, &ToggleSwitch::toggled, this, [this](bool on) {
        if (on)
            primary_ = kGuardian;
        updateContacts();
    });
    childRow->addWidget(notLiving_, 0, Qt::AlignVCenter);
    column->addWidget(childBox_);

    column->addWidget(personBlock(guardian_, QStringLiteral("Guardian (Parent 3)"), form));

    column->addWidget(kit::caption(QStringLiteral("Primary Contact"), form));
    contactInfo_ = kit::plainLabel(QString(), AppText::bodyMd().withRole(ThemeRole::OnSurface).withWeight(500), form);
    contactInfo_->setObjectName(QStringLiteral("contactInfo"));
    contactInfo_->setWordWrap(true);
    column->addWidget(contactInfo_);
    chips_ = new QWidget(form);
    auto *chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    // Makes one chip and ties it to a person type. The click handler copies the type, since it
    // outlives this function.
    const auto makeChip = [&](const QString &label, const QString &type) {
        auto *chip = new Chip(label, Chip::Kind::Choice, chips_);
        chip->setAccessibleName(label);
        // The handler changes primary_ and leaves the checked marks to updateContacts(), which
        // sets all three chips from that one value. That is what makes them exclusive.
        connect(chip, &Chip::clicked, this, [this, type] {
            primary_ = type;
            updateContacts();
        });
        chipRow->addWidget(chip);
        return chip;
    };
    fatherChip_ = makeChip(QStringLiteral("Father"), kFather);
    motherChip_ = makeChip(QStringLiteral("Mother"), kMother);
    guardianChip_ = makeChip(QStringLiteral("Guardian"), kGuardian);
    chipRow->addStretch(1);
    column->addWidget(chips_);
    column->addWidget(kit::plainLabel(QStringLiteral("The primary contact receives all SMS alerts and notifications."),
                                      AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), form));

    save_ = new BusyButton(QStringLiteral("Save Parent Information"), form, BusyButton::Look::Inline);
    save_->setObjectName(QStringLiteral("saveParents"));
    // The icon is a pixmap already tinted in the button's text colour, so it has to be drawn again
    // when the theme changes.
    AppTheme::follow(save_, [this] {
        save_->setIdleIcon(QIcon(tintedPixmap(students_icons::save(), 18, AppTheme::current().buttonForeground,
                                              save_->devicePixelRatioF())));
    });
    connect(save_, &QPushButton::clicked, this, &StudentParentsTab::save);
    column->addSpacing(4);
    column->addWidget(save_);
    column->addStretch(1);
    // The child box's tint follows the theme.
    AppTheme::follow(childBox_, [this] { updateContacts(); });
    return form;
}

// Builds one person's card and stores its widgets in the given record, which must be one of the
// tab's own members because the deceased handler keeps a pointer to it. Two pointers are left null
// on purpose: deceased for the guardian and relationship for the parents. save() tests them to
// decide which keys to write.
QWidget *StudentParentsTab::personBlock(Person &person, const QString &title, QWidget *parent)
{
    const cloud::ValueMap stored = parentMap(student_, person.key);
    const bool isGuardian = person.type == kGuardian;
    const QString who = isGuardian ? QStringLiteral("Guardian")
                                   : (person.type == kFather ? QStringLiteral("Father") : QStringLiteral("Mother"));

    auto *block = new QFrame(parent);
    block->setObjectName(person.type + QStringLiteral("Block"));
    block->setProperty("lvCard", true);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    person.title = kit::plainLabel(title, AppText::bodyLg().withRole(ThemeRole::Primary).withWeight(700), block);
    person.title->setObjectName(QStringLiteral("personTitle"));
    head->addWidget(person.title, 1);
    if (!isGuardian) {
        head->addWidget(kit::plainLabel(QStringLiteral("Deceased"),
                                        AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), block));
        person.deceased = new ToggleSwitch(who + QStringLiteral(" deceased"), block);
        // Only a stored boolean true switches this on. A missing key, or text such as "true",
        // leaves the parent marked as living.
        const auto it = stored.constFind(f::isDeceased);
        person.deceased->setChecked(it != stored.constEnd() && it->isBool() && it->toBool());
        // The record lives inside the tab, which is also the connection's receiver, so the pointer
        // stays valid for as long as the handler can run. Connecting after setChecked() keeps
        // loading from moving the primary contact.
        Person *p = &person;
        connect(person.deceased, &ToggleSwitch::toggled, this, [this, p](bool on) { setDeceased(*p, on); });
        head->addWidget(person.deceased);
    }
    column->addLayout(head);

    // Makes a text field, stores it through the reference and returns it for layout. The person's
    // word goes in front of the accessible name, giving "Father Phone" and "Mother Phone", because
    // the visible placeholder is the same in every card.
    const auto field = [&](QLineEdit *&edit, const QString &label, const QString &key, int limit) {
        edit = kit::lineEdit(who + QLatin1Char(' ') + label, limit, block);
        edit->setPlaceholderText(label);
        edit->setText(ps(stored, key));
        // Setting text leaves the cursor at its end, so a long address would show its tail. Moving
        // the cursor back shows the beginning.
        edit->setCursorPosition(0);
        return edit;
    };
    // Made one after the other, in the order they are shown: the Tab key
    // follows the order widgets are made in, and the arguments of one call
    // may be made in any order.
    QLineEdit *name = field(person.name, QStringLiteral("Full Name"), f::name, kit::limits::name);
    QLineEdit *phone = field(person.phone, QStringLiteral("Phone"), f::phone, kit::limits::phone);
    column->addWidget(pair(name, phone, block));
    // A hint for on-screen keyboards and not a check: save() sends whatever text the field holds,
    // trimmed.
    person.phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    QLineEdit *email = field(person.email, QStringLiteral("Email"), f::email, kit::limits::email);
    QLineEdit *occupation =
        field(person.occupation, QStringLiteral("Occupation"), f::occupation, kit::limits::occupation);
    column->addWidget(pair(email, occupation, block));
    person.email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    person.religion = choiceBox(who + QStringLiteral(" Religion"), religions(),
                                validChoice(ps(stored, f::religion), religions()), block);
    QWidget *relationship = nullptr;
    // For a parent, relationship stays null here and pair() fills the right half with empty space.
    if (isGuardian) {
        person.relationship = choiceBox(QStringLiteral("Relationship to Child"), relationships(),
                                        validChoice(ps(stored, f::relationship), relationships()), block);
        relationship = kit::labelled(QStringLiteral("Relationship to Child"), person.relationship, block);
    }
    column->addWidget(pair(kit::labelled(QStringLiteral("Religion"), person.religion, block), relationship, block));
    column->addWidget(field(person.address, QStringLiteral("Residential Address"), f::residentialAddress,
                            kit::limits::address));
    column->addWidget(field(person.digitalAddress, QStringLiteral("Digital Address (e.g. GA-123-4567)"),
                            f::digitalAddress, kit::limits::digitalAddress));
    return block;
}

// Read from the toggles on every call, so it needs the form to be built. One deceased parent is
// not enough: father on, mother off and the child at home gives false. The answer decides the
// guardian's title, the guardian name check and the primary contact that is saved.
bool StudentParentsTab::guardianRequired() const
{
    return (father_.deceased->isChecked() && mother_.deceased->isChecked()) || notLiving_->isChecked();
}

void StudentParentsTab::setDeceased(Person &person, bool deceased)
{
    // The primary contact moves off a parent who has died: to the other
    // parent, or to the guardian when both have.
    if (deceased && primary_ == person.type) {
        // Only parents have a deceased toggle, so "other" is the second parent. With the father as
        // primary, marking him deceased picks "mother"; marking her too finds his toggle already
        // on and picks "guardian". Switching a toggle off again moves nothing back.
        const Person &other = person.type == kFather ? mother_ : father_;
        primary_ = other.deceased->isChecked() ? kGuardian : other.type;
    }
    updateContacts();
}

// Redraws the contact line, the chips, the guardian's title and the child box from the toggles and
// primary_. It changes none of those inputs, so it can be called any number of times, including on
// a theme change.
void StudentParentsTab::updateContacts()
{
    const bool fatherGone = father_.deceased->isChecked();
    const bool motherGone = mother_.deceased->isChecked();
    const bool notLiving = notLiving_->isChecked();
    QString info;
    // The order decides the wording when both reasons hold: two deceased parents are named before
    // the child's living situation.
    if (fatherGone && motherGone)
        info = QStringLiteral("Both parents are deceased \u2014 Guardian is automatically the primary contact.");
    else if (notLiving)
        info = QStringLiteral("Child does not live with parents \u2014 Guardian is automatically the primary contact.");
    // An empty info means there is still a choice to make. Exactly one of the two is visible: the
    // sentence when the guardian is forced, the chips otherwise.
    contactInfo_->setText(info);
    contactInfo_->setVisible(!info.isEmpty());
    chips_->setVisible(info.isEmpty());
    // This matters while the chip row is showing, that is with at most one parent deceased: that
    // parent's chip goes, and the other parent and the guardian remain.
    fatherChip_->setVisible(!fatherGone);
    motherChip_->setVisible(!motherGone);
    fatherChip_->setChecked(primary_ == kFather);
    motherChip_->setChecked(primary_ == kMother);
    guardianChip_->setChecked(primary_ == kGuardian);
    guardian_.title->setText(QStringLiteral("Guardian (Parent 3)") +
                             (guardianRequired() ? QStringLiteral(" \u2014 Required") : QStringLiteral(" \u2014 Optional")));

    const QColor fill = notLiving ? kit::toneTint(Tone::Warning) : AppTheme::color(ThemeRole::CardFooter);
    const QColor border = notLiving ? kit::toneBorder(Tone::Warning) : AppTheme::color(ThemeRole::CardBorder);
    // The rule names the frame by its object name, so the border and background do not spread to
    // the labels and toggle inside it.
    childBox_->setStyleSheet(
        QStringLiteral("QFrame#childBox { background-color: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(fill.name(), border.name()));
}

QString StudentParentsTab::errorText() const { return error_->text(); }
// Goes back to false when the timer empties the banner, about three seconds after the last
// successful save.
bool StudentParentsTab::showsSuccess() const { return !success_->text().isEmpty(); }

// An empty text clears the banner without moving the view. With a message, the form scrolls up to
// it, since the Save button that leads here sits at the far end.
void StudentParentsTab::showError(const QString &text)
{
    error_->setText(text);
    if (!text.isEmpty()) {
        if (auto *scroll = findChild<QScrollArea *>())
            scroll->ensureWidgetVisible(error_);
    }
}

// The flag and the button's look change together here, so every way out of a request has to pass
// through this method or later saves would be refused.
void StudentParentsTab::setSaving(bool saving)
{
    saving_ = saving;
    save_->setBusy(saving);
}

// Works in three steps: gather all complaints and stop if there are any, build the update map from
// the widgets, then send it and wait for the answer.
void StudentParentsTab::save()
{
    if (saving_)
        return;
    // Taken once, so the guardian name check and the primary contact written below rest on the
    // same answer.
    const bool required = guardianRequired();
    QStringList messages;
    // The first field at fault, where the user is taken with the messages.
    QWidget *fault = nullptr;
    // Collects instead of stopping at the first problem. With both parents' names blank, two
    // messages are shown and the father's name field is the one kept as the fault.
    const auto refuse = [&](QLineEdit *field, const QString &message) {
        messages << message;
        if (!fault)
            fault = field;
    };
    // The deceased toggles play no part here: a parent's name is needed either way. Trimming makes
    // a field of spaces count as blank.
    if (father_.name->text().trimmed().isEmpty())
        refuse(father_.name, QStringLiteral("Father name is required."));
    if (mother_.name->text().trimmed().isEmpty())
        refuse(mother_.name, QStringLiteral("Mother name is required."));
    if (required && guardian_.name->text().trimmed().isEmpty())
        refuse(guardian_.name, QStringLiteral("Guardian name is required when both parents are deceased or child does "
                                              "not live with parents."));
    if (!messages.isEmpty()) {
        // The banner gives each message a line of its own, while the announcement joins them with
        // spaces into one run of speech.
        showError(messages.join(QLatin1Char('\n')));
        announceAtField(fault, messages.join(QLatin1Char(' ')));
        return;
    }
    setSaving(true);
    showError(QString());

    // Turns a card back into the map stored under that person's key. It writes every text field,
    // blank ones included, so clearing a field on screen clears it in the record.
    const auto personMap = [](const Person &p) {
        cloud::ValueMap map{
            {f::name, p.name->text().trimmed()},
            {f::phone, p.phone->text().trimmed()},
            {f::email, p.email->text().trimmed()},
            {f::occupation, p.occupation->text().trimmed()},
            {f::religion, p.religion->currentData().toString()},
            {f::residentialAddress, p.address->text().trimmed()},
            {f::digitalAddress, p.digitalAddress->text().trimmed()},
            {f::type, p.type},
        };
        // Null for the guardian, whose map therefore carries no deceased key. The relationship
        // test below works the same way for the parents.
        if (p.deceased)
            map.insert(f::isDeceased, p.deceased->isChecked());
        if (p.relationship)
            map.insert(f::relationship, p.relationship->currentData().toString());
        return map;
    };
    // A forced guardian overrides primary_ here. A loaded student can have a toggle on while
    // primary_ still holds "father", because loading does not run the toggle handlers.
    cloud::ValueMap update{
        {father_.key, personMap(father_)},
        {mother_.key, personMap(mother_)},
        {f::primaryParent, required ? kGuardian : primary_},
        {f::childNotLivingWithParents, notLiving_->isChecked()},
    };
    // Without a guardian's name the stored guardian, if any, stays as it was.
    if (!guardian_.name->text().trimmed().isEmpty())
        update.insert(guardian_.key, personMap(guardian_));
    // Brings primaryContact() into line with the value just placed in the map. This happens before
    // the answer, so it stays even if the request fails.
    if (required)
        primary_ = kGuardian;

    // Shared by the two failure handlers below. The one taking an Error comes first and shows its
    // message; the one without an argument catches whatever else went wrong and must stay last, or
    // it would swallow both kinds.
    const auto failed = [this](const QString &message) {
        showError(message);
        setSaving(false);
        announceAtField(save_, message);
    };
    // Through the import's own path: a parent's address is linked, which has
    // the server make the parent's account and queue its set-password mail.
    // The school hears the same whether or not another school holds the address.
    students_.saveStudentParents(schoolId_, student_.id(), update)
        .then(this,
              [this](const StudentsService::ParentLinks &links) {
                  setSaving(false);
                  // The longer message explaining account links is for saves that linked at least
                  // one address; otherwise the plain confirmation is enough.
                  const bool anyAddress = !links.linked.isEmpty();
                  success_->setText(anyAddress ? QStringLiteral("Parent information saved. Each parent e-mail address "
                                                                "is linked to its Lorvane account: a new account's "
                                                                "set-password link is mailed, or listed under "
                                                                "Set-Password Links.")
                                               : QStringLiteral("Parent information saved."));
                  announce(this, success_->text());
                  successTimer_->start();
              })
        .onFailed(this, [failed](const Error &error) { failed(error.message()); })
        .onFailed(this, [failed] { failed(QStringLiteral("The parent information could not be saved.")); });
}

}  // namespace lorvane
