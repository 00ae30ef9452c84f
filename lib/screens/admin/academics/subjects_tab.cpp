/*
 * Shows a school's subjects as a filterable catalogue and edits them through a panel on the same
 * page. The listener hands each snapshot to showCatalogue, which stores it in catalogue_ and calls
 * redraw; redraw rebuilds the lists from catalogue_ and filter_ and chooses between spinner,
 * seeding card and re-seed button. Changes go the other way, to the academics service, and their
 * handlers touch only the form and the busy flags, so a changed subject appears when the listener
 * delivers it. One form serves both adding and editing, and editingId_ tells save which of the two
 * it is. The constructor has to build the widgets before it calls redraw and subscribes.
 */
#include "lib/screens/admin/academics/subjects_tab.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/scrolling_page.h"
#include "lib/services/academics_service.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/toggle_switch.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

namespace lorvane {

namespace f = records::field;
using namespace academics;

namespace {

// The stored key comes first, the label on screen second. The form's selector takes its entries in
// this order and openAdd selects index 0, so moving another entry to the front changes the default
// for a new subject.
const std::pair<const char *, const char *> kCategories[] = {
    {"core", "Core Curriculum"},
    {"elective", "Elective"},
    {"worship", "Worship / Devotion"},
    {"extra", "Extra-Curricular"},
    {"activity", "School Activity"},
};

// Same layout as the categories: stored key, then label. The labels hold en dashes, which are not
// ASCII, so they have to be read with QString::fromUtf8 as the form's selector does. The first
// entry is the default for a new subject.
const std::pair<const char *, const char *> kTiers[] = {
    {"Primary", "Primary (B1–B6)"},
    {"JHS", "JHS (B7–B9)"},
    {"Both", "Both Tiers"},
};

// Only the two named tiers have a colour of their own: "Both", an empty tier and an unknown one
// all come out brown.
QColor tierColor(const QString &tier)
{
    if (tier == QStringLiteral("Primary"))
        return AppColors::green();
    if (tier == QStringLiteral("JHS"))
        return AppColors::navy();
    return AppColors::brown();
}

// periodsPerWeek cut to a whole number; a missing or non-numeric value gives `fallback`.
int weeklyPeriods(const FirestoreDoc &subject, int fallback)
{
    // The clamp works on 64 bits before the cast, so a huge stored number cannot wrap around in
    // the int: 5000 gives 999, while 0 and -3 stay as they are. The range of 1 to 10 belongs to
    // the form's buttons and is not applied here.
    return int(std::clamp<qint64>(subject.intOr(f::periodsPerWeek, fallback), -999, 999));
}

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    return textLabel(text, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), parent);
}

}  // namespace

SubjectsTab::SubjectsTab(AcademicsService &academics, const QString &schoolId, QWidget *parent) : QWidget(parent), academics_(academics), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("SubjectsTab"));
    QVBoxLayout *column = scrollingColumn(this);
    // The widget that carries the column layout. It is the parent for the parts of the page built
    // below.
    QWidget *page = column->parentWidget();

    column->addWidget(textLabel(QStringLiteral("Subject Catalog"), AppText::headlineMd(), page));

    auto *filters = new QWidget(page);
    auto *filterRow = new FlowLayout(8, 8, filters);
    // The chip's text is also the filter value: setFilter stores it, and redraw compares it with
    // the chips and with each subject's stored tier. A reworded "JHS" would therefore match no
    // subject. "All" is the exception, which redraw takes as no filter.
    for (const QString &tier : {QStringLiteral("All"), QStringLiteral("Primary"), QStringLiteral("JHS"), QStringLiteral("Both")}) {
        auto *chip = new Chip(tier, Chip::Kind::Choice, filters);
        chip->setOneOfSet(true);
        chip->setChecked(tier == filter_);
        connect(chip, &Chip::clicked, this, [this, tier] { setFilter(tier); });
        filterRow->addWidget(chip);
        filterChips_.append(chip);
    }
    // An action among the choices: it cannot be checked and is kept out of filterChips_, so redraw
    // never marks it as the current filter.
    auto *addCustom = new Chip(QStringLiteral("Add Custom"), Chip::Kind::Choice, filters);
    addCustom->setCheckable(false);
    addCustom->setLeadingIcon(icons::add());
    connect(addCustom, &Chip::clicked, this, &SubjectsTab::openAdd);
    filterRow->addWidget(addCustom);
    column->addWidget(filters);

    loading_ = new QWidget(page);
    auto *loadingRow = new QHBoxLayout(loading_);
    loadingRow->addWidget(new LoadingRing(32, loading_), 0, Qt::AlignCenter);
    column->addWidget(loading_);

    seedCard_ = card(page, 24, 8);
    seedCard_->setObjectName(QStringLiteral("seedCard"));
    // The cast is unchecked and relies on card() giving its frame a QVBoxLayout. The same holds
    // for the other cards in this class.
    auto *seedLayout = static_cast<QVBoxLayout *>(seedCard_->layout());
    seedLayout->addWidget(textLabel(QStringLiteral("No subjects configured"), AppText::bodyLg().withWeight(700), seedCard_));
    seedLayout->addWidget(textLabel(QStringLiteral("Seed the standard Ghana NaCCA curriculum for Primary and JHS, then "
                                                   "add any custom subjects your school offers."),
                                    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), seedCard_, true));
    seedButton_ = new IconBusyButton(QStringLiteral("Seed NaCCA Subjects"), icons::book(), {}, seedCard_);
    connect(seedButton_, &QPushButton::clicked, this, &SubjectsTab::seed);
    seedLayout->addSpacing(8);
    seedLayout->addWidget(seedButton_, 0, Qt::AlignLeft);
    column->addWidget(seedCard_);

    form_ = buildForm();
    column->addWidget(form_);

    reseedButton_ = new IconBusyButton(QStringLiteral("Re-seed NaCCA defaults (won't overwrite existing)"), icons::refresh(),
                                   QStringLiteral("text"), page);
    connect(reseedButton_, &QPushButton::clicked, this, &SubjectsTab::seed);
    column->addWidget(reseedButton_, 0, Qt::AlignLeft);

    auto *listsHolder = new QWidget(page);
    lists_ = new QVBoxLayout(listsHolder);
    lists_->setContentsMargins(0, 0, 0, 0);
    lists_->setSpacing(8);
    column->addWidget(listsHolder);
    column->addStretch(1);

    // The form starts closed. The first redraw runs while catalogue_ is still unset and so shows
    // the spinner. Subscribing comes last, so that a snapshot, however early, finds the widgets
    // that redraw uses.
    form_->hide();
    redraw();
    // A failed query shows the catalogue as empty.
    listener_ = academics_.subjects(
        schoolId_, this, [this](const QList<FirestoreDoc> &docs) { showCatalogue(docs); },
        [this](const Error &) { showCatalogue({}); });
}

SubjectsTab::~SubjectsTab() = default;

QString SubjectsTab::categoryLabel(const QString &key)
{
    for (const auto &[k, label] : kCategories)
        if (key == QLatin1String(k))
            return QString::fromUtf8(label);
    return key;
}

QWidget *SubjectsTab::buildForm()
{
    // The panel has no parent yet: the constructor's addWidget gives it one. Shown before that, it
    // would open as a window of its own.
    QFrame *panel = card(nullptr, 20, 12);
    panel->setObjectName(QStringLiteral("subjectForm"));
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    formTitle_ = textLabel(QString(), AppText::bodyLg().withWeight(700), panel);
    layout->addWidget(formTitle_);

    const auto fieldLabel = [panel](const QString &text) {
        return textLabel(text, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), panel);
    };
    QLabel *nameLabel = fieldLabel(QStringLiteral("Subject Name"));
    name_ = new QLineEdit(panel);
    // QLineEdit applies this limit to text set by code as well as to typing, so a longer stored
    // name is cut to 100 characters when openEdit loads it.
    name_->setMaxLength(kMaxSubjectNameLength);
    name_->setAccessibleName(QStringLiteral("Subject Name"));
    nameLabel->setBuddy(name_);
    layout->addWidget(nameLabel);
    layout->addWidget(name_);

    auto *selectors = new QHBoxLayout;
    selectors->setSpacing(12);
    // The box parameter is a reference to the member pointer, so one lambda both creates the combo
    // box and stores it in tier_ or category_. Each item shows the label and carries the stored
    // key as its data, which is what findData and currentData work with later.
    const auto selector = [&](const QString &label, QComboBox *&box, const auto &entries) {
        auto *holder = new QVBoxLayout;
        QLabel *title = fieldLabel(label);
        box = new QComboBox(panel);
        box->setAccessibleName(label);
        for (const auto &[value, text] : entries)
            box->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
        title->setBuddy(box);
        holder->addWidget(title);
        holder->addWidget(box);
        selectors->addLayout(holder, 1);
    };
    selector(QStringLiteral("Tier"), tier_, kTiers);
    selector(QStringLiteral("Category"), category_, kCategories);
    layout->addLayout(selectors);

    layout->addWidget(fieldLabel(QStringLiteral("Weekly Periods")));
    auto *stepper = new QHBoxLayout;
    minus_ = new QPushButton(QStringLiteral("−"), panel);
    minus_->setProperty("lvVariant", QStringLiteral("outlined"));
    minus_->setAccessibleName(QStringLiteral("Fewer weekly periods"));
    minus_->setToolTip(QStringLiteral("Fewer weekly periods"));
    plus_ = new QPushButton(QStringLiteral("+"), panel);
    plus_->setProperty("lvVariant", QStringLiteral("outlined"));
    plus_->setAccessibleName(QStringLiteral("More weekly periods"));
    plus_->setToolTip(QStringLiteral("More weekly periods"));
    for (QPushButton *b : {minus_, plus_})
        b->setFixedWidth(56);
    periodsValue_ = textLabel(QString(), AppText::bodyLg().withWeight(700), panel);
    periodsValue_->setAccessibleName(QStringLiteral("Weekly Periods"));
    periodsValue_->setMinimumWidth(32);
    periodsValue_->setAlignment(Qt::AlignCenter);
    // Both buttons count from periods_ and check no limit themselves: setPeriods disables them at
    // the ends of the range.
    connect(minus_, &QPushButton::clicked, this, [this] { setPeriods(periods_ - 1); });
    connect(plus_, &QPushButton::clicked, this, [this] { setPeriods(periods_ + 1); });
    stepper->addWidget(minus_);
    stepper->addWidget(periodsValue_);
    stepper->addWidget(plus_);
    stepper->addStretch(1);
    layout->addLayout(stepper);

    highCognitive_ = new QCheckBox(QStringLiteral("High Cognitive (schedule in mornings)"), panel);
    ictLab_ = new QCheckBox(QStringLiteral("Requires Computer Lab"), panel);
    layout->addWidget(highCognitive_);
    layout->addWidget(ictLab_);

    formError_ = textLabel(QString(), AppText::bodyMd().withRole(ThemeRole::Error), panel, true);
    formError_->setObjectName(QStringLiteral("subjectFormError"));
    formError_->hide();
    layout->addWidget(formError_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), panel);
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    // Cancel only hides the panel. The fields and editingId_ keep their values until openAdd or
    // openEdit fills them again.
    connect(cancel, &QPushButton::clicked, this, [this] { form_->hide(); });
    saveButton_ = new IconBusyButton(QStringLiteral("Save Subject"), QIcon(), {}, panel);
    connect(saveButton_, &QPushButton::clicked, this, &SubjectsTab::save);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);
    return panel;
}

void SubjectsTab::showCatalogue(const QList<FirestoreDoc> &subjects)
{
    // From the first call on catalogue_ is set, even if the list is empty. That difference between
    // unset and empty is what ends the spinner.
    catalogue_ = subjects;
    redraw();
}

void SubjectsTab::setFilter(const QString &tier)
{
    filter_ = tier;
    redraw();
}

void SubjectsTab::redraw()
{
    // Every chip is set from filter_, so after a redraw the chosen one alone is marked.
    for (Chip *chip : filterChips_)
        chip->setChecked(chip->text() == filter_);
    // Three states: an unset catalogue shows the spinner, an empty one the seeding card, a filled
    // one the re-seed button. Emptiness is judged on the whole catalogue and not on the filtered
    // rows, so a filter that matches nothing leaves the lists blank without offering the first
    // seeding.
    loading_->setVisible(!catalogue_);
    const bool empty = catalogue_ && catalogue_->isEmpty();
    seedCard_->setVisible(empty);
    reseedButton_->setVisible(catalogue_ && !empty);
    seedButton_->setBusy(seeding_);
    reseedButton_->setBusy(seeding_);

    // The rows are built anew on each redraw. Whatever a row must show beyond its document, such
    // as a deletion under way, has to come from a member like deletingId_, or the next snapshot
    // would wipe it.
    clearLayout(lists_);
    if (!catalogue_)
        return;
    QList<FirestoreDoc> standard, own;
    for (const FirestoreDoc &subject : *catalogue_) {
        // The tier has to match exactly: with the filter on "JHS" a subject stored as "Both" is
        // left out and appears only under "Both" and "All".
        if (filter_ != QStringLiteral("All") && subject.strOr(f::tier) != filter_)
            continue;
        (subject.boolOr(f::isNaCCA) ? standard : own).append(subject);
    }
    QWidget *holder = lists_->parentWidget();
    if (!standard.isEmpty()) {
        lists_->addWidget(sectionHeading(QStringLiteral("NACCA CORE CURRICULUM"), holder));
        // The second argument decides about editing: curriculum subjects get only the active
        // switch, custom ones also the edit and delete buttons.
        lists_->addWidget(subjectList(standard, false));
    }
    if (!own.isEmpty()) {
        lists_->addSpacing(8);
        lists_->addWidget(sectionHeading(QStringLiteral("CUSTOM SUBJECTS"), holder));
        lists_->addWidget(subjectList(own, true));
    }
}

QWidget *SubjectsTab::subjectList(const QList<FirestoreDoc> &subjects, bool editable)
{
    QFrame *list = card(lists_->parentWidget(), 0, 0);
    auto *layout = static_cast<QVBoxLayout *>(list->layout());
    for (int i = 0; i < subjects.size(); ++i) {
        // A rule goes before each row but the first, so three subjects get two rules and none
        // stands at the edge of the card.
        if (i > 0) {
            auto *rule = new QFrame(list);
            rule->setFixedHeight(1);
            AppTheme::follow(rule, [rule] {
                rule->setStyleSheet(QStringLiteral("background-color: %1;").arg(AppTheme::color(ThemeRole::OutlineVariant).name()));
            });
            layout->addWidget(rule);
        }
        layout->addWidget(subjectRow(subjects.at(i), editable, list));
    }
    return list;
}

QWidget *SubjectsTab::subjectRow(const FirestoreDoc &subject, bool editable, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("subjectRow"));
    const QString name = subject.strOr(f::name);
    row->setAccessibleName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(12);

    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    QLabel *title = textLabel(name, AppText::bodyMd().withWeight(600), row, true);
    title->setObjectName(QStringLiteral("subjectName"));
    text->addWidget(title);
    auto *tags = new QWidget(row);
    auto *tagRow = new FlowLayout(6, 6, tags);
    const QString tier = subject.strOr(f::tier);
    tagRow->addWidget(tag(tier, tierColor(tier), tags));
    tagRow->addWidget(tag(categoryLabel(subject.strOr(f::category, QStringLiteral("core"))), AppColors::blue(), tags));
    if (subject.boolOr(f::isHighCognitive))
        tagRow->addWidget(tag(QStringLiteral("Morning"), AppColors::brown(), tags));
    if (subject.boolOr(f::requiresIctLab))
        tagRow->addWidget(tag(QStringLiteral("ICT Lab"), AppColors::blue(), tags));
    text->addWidget(tags);
    layout->addLayout(text, 1);

    auto *periods = new QVBoxLayout;
    periods->setSpacing(0);
    QLabel *count = textLabel(QString::number(weeklyPeriods(subject, 0)), AppText::bodyLg().withWeight(700), row);
    count->setObjectName(QStringLiteral("subjectPeriods"));
    count->setAlignment(Qt::AlignCenter);
    periods->addWidget(count);
    QLabel *perWeek = textLabel(QStringLiteral("per week"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row);
    perWeek->setAlignment(Qt::AlignCenter);
    periods->addWidget(perWeek);
    layout->addLayout(periods);

    // A missing flag counts as active. toggleActive has to use the same default: if it took a
    // missing flag for inactive, the first click would write the state already on show.
    const bool active = subject.boolOr(f::isActive, true);
    auto *toggle = new ToggleSwitch(name + QStringLiteral(" active"), row);
    toggle->setChecked(active);
    // The switch shows what is stored: it moves when the change comes back.
    connect(toggle, &ToggleSwitch::clicked, this, [this, toggle, subject, active] {
        // The lambda holds copies of subject and active. The reference passed to subjectRow points
        // into a list local to redraw, which is gone by the time of a click.
        toggle->setChecked(active);
        toggleActive(subject);
    });
    layout->addWidget(toggle);

    if (editable) {
        const auto iconButton = [row](const QIcon &icon, const QString &tip) {
            auto *button = new IconBusyButton(QString(), icon, QStringLiteral("text"), row);
            button->setToolTip(tip);
            button->setAccessibleName(tip);
            button->setFixedWidth(44);
            return button;
        };
        IconBusyButton *edit = iconButton(icons::edit(), QStringLiteral("Edit ") + name);
        connect(edit, &QPushButton::clicked, this, [this, subject] { openEdit(subject); });
        IconBusyButton *del = iconButton(icons::remove(), QStringLiteral("Delete ") + name);
        // deletingId_ is an optional, and an unset one equals no id, so no delete button is busy
        // while no deletion is marked.
        del->setBusy(deletingId_ == subject.id());
        const QString id = subject.id();
        connect(del, &QPushButton::clicked, this, [this, id] { remove(id); });
        layout->addWidget(edit);
        layout->addWidget(del);
    }
    if (!active) {
        // The effect dims only the drawing. The switch and the buttons still take clicks, so an
        // inactive subject can be switched on again.
        auto *faded = new QGraphicsOpacityEffect(row);
        faded->setOpacity(0.5);
        row->setGraphicsEffect(faded);
    }
    return row;
}

void SubjectsTab::openAdd()
{
    // An unset editingId_ makes save add a subject instead of updating one, and showForm reads it
    // for the title. The lines below clear what an earlier use of the form left behind.
    editingId_.reset();
    name_->clear();
    tier_->setCurrentIndex(0);
    setPeriods(2);
    highCognitive_->setChecked(false);
    ictLab_->setChecked(false);
    category_->setCurrentIndex(0);
    showForm();
}

void SubjectsTab::openEdit(const FirestoreDoc &subject)
{
    // From here on the form works on its own copy of the values. A snapshot that arrives while it
    // is open redraws the lists but leaves the fields alone, and save then writes the fields as
    // the form has them.
    editingId_ = subject.id();
    name_->setText(subject.strOr(f::name));
    // findData searches the stored keys, not the labels, and gives -1 when there is no match. A
    // missing tier is looked up as "Primary".
    const int tierIndex = tier_->findData(subject.strOr(f::tier, QStringLiteral("Primary")));
    // A stored tier the form does not offer leaves the selector empty: saving then counts it as "Primary".
    tier_->setCurrentIndex(tierIndex);
    setPeriods(weeklyPeriods(subject, 2));
    highCognitive_->setChecked(subject.boolOr(f::isHighCognitive));
    ictLab_->setChecked(subject.boolOr(f::requiresIctLab));
    // An unknown category gives -1 and clears the selector in the same way; save then writes
    // "core".
    category_->setCurrentIndex(category_->findData(subject.strOr(f::category, QStringLiteral("core"))));
    showForm();
}

// Expects editingId_ and the fields to be set already. It clears the error line, so that a message
// from an earlier attempt does not stand over another subject.
void SubjectsTab::showForm()
{
    formTitle_->setText(editingId_ ? QStringLiteral("Edit Subject") : QStringLiteral("Add Custom Subject"));
    formError_->clear();
    formError_->hide();
    form_->show();
    name_->setFocus();
}

// Changes the value, its label and the two buttons together, so periods_ should be set through
// here once the form is in use. The value itself is not clamped: a stored 14 is shown as 14 with
// plus disabled, and minus leads back to 13; a stored 0 leaves only plus enabled.
void SubjectsTab::setPeriods(int periods)
{
    periods_ = periods;
    periodsValue_->setText(QString::number(periods));
    minus_->setEnabled(periods > 1);
    plus_->setEnabled(periods < 10);
}

void SubjectsTab::save()
{
    // Trimming comes before the test, so a name of blanks alone is refused like an empty one, and
    // "  French " is stored as "French".
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        formError_->setText(QStringLiteral("Subject name is required."));
        formError_->show();
        return;
    }
    saving_ = true;
    saveButton_->setBusy(true);
    formError_->clear();
    formError_->hide();
    // An index of -1 means that openEdit found no entry for the stored key. There is no current
    // data to read then, so the default key is written instead.
    const QString tier = tier_->currentIndex() < 0 ? QStringLiteral("Primary") : tier_->currentData().toString();
    const QString category = category_->currentIndex() < 0 ? QStringLiteral("core") : category_->currentData().toString();
    // Holds just the fields the form edits. The active flag is not among them: toggleActive writes
    // it on its own.
    const cloud::ValueMap data{{f::name, name},
                               {f::tier, tier},
                               {f::periodsPerWeek, periods_},
                               {f::isHighCognitive, highCognitive_->isChecked()},
                               {f::requiresIctLab, ictLab_->isChecked()},
                               {f::category, category}};
    // Both branches must yield a QFuture<void> for the shared handlers below. addSubject delivers
    // a string, which the empty continuation drops; a failure passes through it and still reaches
    // onFailed.
    QFuture<void> write = editingId_ ? academics_.updateSubject(schoolId_, *editingId_, data)
                                     : academics_.addSubject(schoolId_, data).then([](const QString &) {});
    // With the tab as context the handlers run in its thread, and not at all once it has been
    // destroyed. Only success closes the form: after a failure it stays open with what was
    // entered, ready for another try.
    write
        .then(this,
              [this] {
                  form_->hide();
                  saving_ = false;
                  saveButton_->setBusy(false);
              })
        .onFailed(this, [this] {
            formError_->setText(QStringLiteral("Could not save subject."));
            formError_->show();
            saving_ = false;
            saveButton_->setBusy(false);
        });
}

// The new value is the opposite of the flag in the row's copy, with a missing flag taken as true:
// the first switch of such a subject writes false.
void SubjectsTab::toggleActive(const FirestoreDoc &subject)
{
    // A failure shows no message: the switch stays as stored.
    academics_.updateSubject(schoolId_, subject.id(), {{f::isActive, !subject.boolOr(f::isActive, true)}})
        .onFailed(this, [] {});
}

void SubjectsTab::remove(const QString &subjectId)
{
    // Set before the redraw, which builds the row anew with its delete button busy.
    deletingId_ = subjectId;
    redraw();
    // The two empty handlers level the outcome: a failure becomes a normal result, so the last
    // step runs in either case and the button does not stay busy.
    academics_.deleteSubject(schoolId_, subjectId)
        .then(this, [] {})
        .onFailed(this, [] {})
        .then(this, [this] {
            deletingId_.reset();
            redraw();
        });
}

// Serves both the card's button and the re-seed button. As in remove, a failure is turned into a
// normal result so that the busy state ends either way.
void SubjectsTab::seed()
{
    setSeeding(true);
    academics_.seedNaCCASubjects(schoolId_)
        .then(this, [] {})
        .onFailed(this, [] {})
        .then(this, [this] { setSeeding(false); });
}

// Both buttons change together because a snapshot that arrives during seeding can replace the card
// by the re-seed button. They are set directly, which spares a rebuild of the lists; seeding_ lets
// a later redraw repeat the state.
void SubjectsTab::setSeeding(bool seeding)
{
    seeding_ = seeding;
    seedButton_->setBusy(seeding);
    reseedButton_->setBusy(seeding);
}

}  // namespace lorvane
