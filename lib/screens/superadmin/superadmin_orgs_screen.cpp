/*
 * Lists the organisations of the platform and holds the form that makes a new one. Each result of
 * the listener replaces organisations_ whole; rebuild() then filters it by kind and search text
 * into shown_ and makes a card for each entry. Search edits, chip presses and listener results all
 * end in rebuild(), so the search field, the chips and list_ must exist before the constructor's
 * closing setFilter(). Both sheets open inside a BottomSheet and ask to be dismissed through
 * signals. Creating an organisation does not touch the list here: it changes only when the
 * listener reports again.
 */
#include "lib/screens/superadmin/superadmin_orgs_screen.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/superadmin/superadmin_org_detail_sheet.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/widgets/pressable.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/shell/scrolling_page.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/accessible_controls.h"
#include "records/school_records.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// Only "group" gets the hub icon; every other type, a missing one included, falls back to the
// corporate icon.
QIcon kindIcon(const QString &type)
{
    return type == QLatin1String("group") ? group_kit::icons::hub() : group_kit::icons::corporate();
}

// An organisation as a card, opened by a press anywhere on it.
class OrgCard : public PressableFrame {
public:
    // A card is built once from its document and has no way to update it. rebuild() makes new
    // cards instead when the list changes.
    OrgCard(const FirestoreDoc &organisation, std::function<void()> onPress, QWidget *parent)
        : PressableFrame(std::move(onPress), parent)
    {
        setObjectName(QStringLiteral("orgCard"));
        setProperty("lvCard", true);
        const QString type = organisation.strOr(QStringLiteral("type"));
        // The texts are separate child labels, so the card, which is the control being pressed,
        // needs a name of its own for screen readers.
        setAccessibleName(organisation.strOr(f::name));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *tile = new group_kit::SchoolAvatar(std::nullopt, kindIcon(type), 20, this);
        tile->setAccent(superadmin::orgKindColor(type));
        row->addWidget(tile);
        auto *names = new QVBoxLayout;
        auto *name = group_kit::themedLabel(organisation.strOr(f::name), AppText::bodyMd().withWeight(600), this);
        name->setObjectName(QStringLiteral("orgName"));
        names->addWidget(name);
        auto *kind = group_kit::themedLabel(superadmin::orgKindLabel(type), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant),
                                      this);
        kind->setObjectName(QStringLiteral("orgKind"));
        names->addWidget(kind);
        // The stretch gives spare width to the names, which keeps the count and the chevron at the
        // right edge.
        row->addLayout(names, 1);
        // A schoolIds field that is missing or not a list counts as no schools: a list of three
        // ids gives 3, a plain string gives 0.
        const cloud::Value ids = organisation.data().value(QStringLiteral("schoolIds"));
        auto *count = new StatusPill(superadmin::schoolCount(ids.isList() ? ids.toList().size() : 0), AppColors::blue(), this);
        count->setObjectName(QStringLiteral("orgSchools"));
        row->addWidget(count);
        row->addWidget(screen_kit::iconLabel(group_kit::icons::chevronRight(), 20,
                                            [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); }, this));
        column->addLayout(row);
        // Without a creation date the line is left out altogether, so the card is shorter rather
        // than showing an empty date.
        if (const auto created = organisation.dateTime(f::createdAt)) {
            auto *line = group_kit::themedLabel(QStringLiteral("Created ") + group_kit::shortDate(created),
                                          AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this);
            line->setObjectName(QStringLiteral("orgCreated"));
            column->addWidget(line);
        }
    }
};

}  // namespace

namespace superadmin {

// The radios must be made before chooseKind() runs, because it finds them among the children by
// object name. create_ is declared as a plain QPushButton but has to be a BusyButton, since
// create() casts it back.
NewOrgSheet::NewOrgSheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("newOrgSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("New Organisation"), this);
    QPointer<QLabel> titleGuard(title);
    // The colour is worked out inside the callback, so that a theme change picks a navy legible on
    // the new card colour. The guarded pointer makes a call that comes after the label is gone do
    // nothing.
    AppTheme::follow(title, [titleGuard] {
        if (titleGuard)
            AppText::headlineMd(screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Card)))
                .applyTo(titleGuard);
    });
    head->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    group_kit::setTintedIcon(close, ShellIcons::close(), [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); });
    connect(close, &QToolButton::clicked, this, &NewOrgSheet::closeRequested);
    head->addWidget(close);
    column->addLayout(head);

    column->addWidget(group_kit::themedLabel(QStringLiteral("Name"), AppText::bodyMd().withWeight(600), this));
    name_ = new QLineEdit(this);
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setPlaceholderText(QStringLiteral("e.g. Golden Star Schools"));
    // The field itself cuts typed or pasted text at this length, counted before create() trims the
    // spaces.
    name_->setMaxLength(kMaxNameLength);
    column->addWidget(name_);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Type"), AppText::bodyMd().withWeight(600), this));
    // A button group is exclusive by default: checking one kind unchecks the other, and a user
    // cannot uncheck the last one.
    kinds_ = new QButtonGroup(this);
    // `type` is the value sent to the service and compared by the list's filter; `label` and
    // `line` are only shown. A further kind needs an entry here, a filter chip on the screen, and
    // a look at kindIcon().
    const struct {
        const char *type;
        const char *label;
        const char *line;
    } kinds[] = {{"branch", "Branch Network", "Same school identity across multiple locations"},
                 {"group", "Campus Group", "Independent campuses grouped under one organisation"}};
    for (const auto &kind : kinds) {
        auto *radio = new QRadioButton(QString::fromLatin1(kind.label), this);
        // The object name, such as "kind:branch", is what chooseKind() searches for, while the
        // "type" property is what chosenKind() reads back.
        radio->setObjectName(QStringLiteral("kind:") + QString::fromLatin1(kind.type));
        radio->setProperty("type", QString::fromLatin1(kind.type));
        kinds_->addButton(radio);
        column->addWidget(radio);
        auto *line = group_kit::themedLabel(QString::fromLatin1(kind.line),
                                      AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this);
        // The left indent sets the explanation under the radio's text rather than under its
        // circle.
        line->setContentsMargins(26, 0, 0, 4);
        column->addWidget(line);
    }
    // Starting with a kind checked means create() has one to send even if the user never touches
    // the radios.
    chooseKind(QStringLiteral("branch"));
    error_ = new QLabel(this);
    // Failure messages from the service are shown here too. Plain text keeps QLabel from treating
    // anything in them as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setAccessibleName(QStringLiteral("Error"));
    AppText::bodyMd().withRole(ThemeRole::Error).applyTo(error_);
    error_->hide();
    column->addWidget(error_);
    create_ = new lorvane::BusyButton(QStringLiteral("Create Organisation"), this, lorvane::BusyButton::Look::Muted);
    create_->setObjectName(QStringLiteral("createOrg"));
    create_->setMinimumHeight(48);
    connect(create_, &QPushButton::clicked, this, &NewOrgSheet::create);
    column->addWidget(create_);
}

// A type with no radio of its own leaves the present choice as it was.
void NewOrgSheet::chooseKind(const QString &type)
{
    if (auto *radio = findChild<QRadioButton *>(QStringLiteral("kind:") + type))
        radio->setChecked(true);
}

QString NewOrgSheet::chosenKind() const
{
    return kinds_->checkedButton() ? kinds_->checkedButton()->property("type").toString() : QString();
}

// Hiding the label does not clear its text, so an old message must be masked here. isHidden()
// looks at the label's own state, so the answer is also right while the sheet itself is not on
// screen.
QString NewOrgSheet::errorText() const
{
    return error_->isHidden() ? QString() : error_->text();
}

void NewOrgSheet::create()
{
    // The cast holds because the constructor always makes create_ a BusyButton.
    auto *button = static_cast<lorvane::BusyButton *>(create_);
    // A press while the button is busy is dropped before anything is read or sent.
    if (button->isBusy())
        return;
    // "  Golden Star " is sent as "Golden Star", and a name of spaces only becomes empty and is
    // refused below.
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        error_->setText(QStringLiteral("Organisation name is required."));
        error_->show();
        name_->setFocus();
        return;
    }
    // Clears the message of an earlier try, so errorText() is empty unless this attempt fails as
    // well.
    error_->hide();
    // Success emits created(), which the screen connects to the frame's dismissal. Failure puts
    // its message in the label used for the empty name and leaves the typed name and kind in place
    // for another try.
    superadmin::busyUntilSaved(
        this, button, SuperAdminDataService::createOrganization(name, chosenKind()), [this] { emit created(); },
        [this](const QString &message) {
            error_->setText(message);
            error_->show();
        });
}

}  // namespace superadmin

SuperAdminOrganisationsScreen::SuperAdminOrganisationsScreen(bool pushed, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuperAdminOrganisationsScreen"));
    TopBar *top = superadmin::consoleTopBar(this, QStringLiteral("Organisations"),
                                    QStringLiteral("Manage multi-school branch networks and campus groups"), pushed,
                                    QString(), QStringLiteral("S"));
    // The large bottom margin leaves room to scroll the last card clear of the button pinned over
    // the page.
    QVBoxLayout *column = scrollingPage(this, top, {20, 16, 20, 88}, 10);
    // Widgets that should scroll take this body as their parent; the New Org button takes the
    // screen instead and so stays in place.
    QWidget *body = column->parentWidget();
    search_ = superadmin::searchLine(QStringLiteral("Search organisations…"), QStringLiteral("Search organisations"), body);
    connect(search_, &QLineEdit::textChanged, this, &SuperAdminOrganisationsScreen::rebuild);
    column->addWidget(search_);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // "all" is not a stored type but a word rebuild() checks for; the other values are compared
    // with the organisation's type as they stand.
    const struct {
        const char *value;
        const char *label;
    } filters[] = {{"all", "All"}, {"branch", "Branch Network"}, {"group", "Campus Group"}};
    for (const auto &filter : filters) {
        const QString value = QString::fromLatin1(filter.value);
        auto *chip = superadmin::filterChip(value, QString::fromLatin1(filter.label), body);
        // The value is captured as a copy, because the loop's own string is gone by the time the
        // chip is pressed.
        connect(chip, &QPushButton::clicked, this, [this, value] { setFilter(value); });
        chips->addWidget(chip);
        chips_.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    // The rows have a widget and layout of their own, so rebuild() can clear them without touching
    // the search field or the chips.
    auto *holder = new QWidget(body);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    column->addWidget(holder);
    column->addStretch(1);

    // Belongs to no layout, so resizeEvent() has to place it.
    newOrg_ = new QPushButton(QStringLiteral("New Org"), this);
    newOrg_->setObjectName(QStringLiteral("newOrg"));
    newOrg_->setMinimumHeight(44);
    newOrg_->setCursor(Qt::PointingHandCursor);
    QPointer<QPushButton> guard(newOrg_);
    AppTheme::follow(newOrg_, [guard] {
        if (guard)
            // Dark on orange: white would read at 2.5:1.
            guard->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                                                "border-radius: 14px; padding: 0 18px; font-weight: 600; }")
                                     .arg(AppColors::orange().name(), AppColors::text().name()));
    });
    group_kit::setTintedIcon(newOrg_, group_kit::icons::add(), [] { return AppColors::text(); });
    connect(newOrg_, &QPushButton::clicked, this, &SuperAdminOrganisationsScreen::showNewOrgSheet);

    // Marks the "all" chip and does the first rebuild(), which shows the waiting view because
    // neither loaded_ nor failed_ is set yet.
    setFilter(filter_);
    listener_ = SuperAdminDataService::allOrganizations(
        this,
        [this](const QList<FirestoreDoc> &organisations) {
            organisations_ = organisations;
            loaded_ = true;
            failed_ = false;
            rebuild();
        },
        [this](const Error &) {
            // loaded_ and organisations_ are left alone: a list that has already arrived stays on
            // screen after a failure. If none has, this flag is what ends the waiting view.
            failed_ = true;
            rebuild();
        });
}

void SuperAdminOrganisationsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    superadmin::pinToCorner(newOrg_, this);
}

// The filter is stored before rebuild(), which reads it from the member. The search text is kept,
// so both conditions apply together.
void SuperAdminOrganisationsScreen::setFilter(const QString &filter)
{
    filter_ = filter;
    superadmin::markChosenFilter(chips_, filter, true);
    rebuild();
}

QString SuperAdminOrganisationsScreen::emptyNote() const
{
    // Notes of earlier lists may wait for deletion, hidden.
    for (auto *note : findChildren<QLabel *>(QStringLiteral("orgsEmptyNote"))) {
        // isVisibleTo() asks whether the note would show if the screen did, so a note counts even
        // before the screen itself is on display.
        if (note->isVisibleTo(this))
            return note->text();
    }
    return QString();
}

void SuperAdminOrganisationsScreen::rebuild()
{
    group_kit::clearLayout(list_);
    // Cleared before the early return, so shownOrganisations() is empty while the list is awaited.
    shown_.clear();
    QWidget *holder = list_->parentWidget();
    if (!loaded_ && !failed_) {
        list_->addWidget(group_kit::waitingView(holder));
        return;
    }
    // Both sides are lowered and the query is trimmed: "GOLDEN " becomes "golden" and matches
    // "Golden Star Schools" anywhere in the name. An empty query matches every name.
    const QString query = search_->text().trimmed().toLower();
    // Walks the list in the order the listener gave it and appends matches, so shown_ keeps that
    // order.
    for (const FirestoreDoc &organisation : organisations_) {
        if (filter_ != QLatin1String("all") && organisation.strOr(QStringLiteral("type")) != filter_)
            continue;
        if (!query.isEmpty() && !organisation.strOr(f::name).toLower().contains(query))
            continue;
        shown_.append(organisation);
    }
    if (shown_.isEmpty()) {
        // Icon, title and note share one widget, so the list holds a single item to clear next
        // time.
        auto *none = new QWidget(holder);
        auto *noneColumn = new QVBoxLayout(none);
        noneColumn->addWidget(screen_kit::iconLabel(group_kit::icons::hub(), 40, [] {
            return AppTheme::color(ThemeRole::OnSurfaceVariant);
        }, none), 0, Qt::AlignCenter);
        auto *title = group_kit::themedLabel(QStringLiteral("No organisations found"), AppText::bodyLg().withWeight(700), none);
        title->setAlignment(Qt::AlignCenter);
        noneColumn->addWidget(title);
        auto *note = group_kit::themedLabel(failed_ && !loaded_ ? QStringLiteral("Checking…")
                                                          : QStringLiteral("Tap \"+ New Org\" to create the first one."),
                                      AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), none);
        note->setObjectName(QStringLiteral("orgsEmptyNote"));
        note->setAlignment(Qt::AlignCenter);
        noneColumn->addWidget(note);
        list_->addWidget(none);
        return;
    }
    // Each card's callback holds its own copy of the document, as shown_ is cleared and refilled
    // by the next rebuild().
    for (const FirestoreDoc &organisation : shown_)
        list_->addWidget(new OrgCard(organisation, [this, organisation] { openDetail(organisation); }, holder));
}

// Making an organisation and pressing close both end in dismiss(); the connections are made after
// open() because they need the frame it returns.
void SuperAdminOrganisationsScreen::showNewOrgSheet()
{
    auto *sheet = new superadmin::NewOrgSheet;
    BottomSheet *frame = BottomSheet::open(this, sheet);
    connect(sheet, &superadmin::NewOrgSheet::created, frame, &BottomSheet::dismiss);
    connect(sheet, &superadmin::NewOrgSheet::closeRequested, frame, &BottomSheet::dismiss);
}

// The group service comes from the current ProviderContainer, as this screen keeps none. The sheet
// holds its own document and listeners, so later rebuilds of the list do not disturb it while it
// is open.
void SuperAdminOrganisationsScreen::openDetail(const FirestoreDoc &organisation)
{
    BottomSheet::Options options;
    options.initialHeightFraction = 0.85;
    options.minHeightFraction = 0.5;
    options.maxHeightFraction = 0.95;
    auto *sheet = new superadmin::OrgDetailSheet(ProviderContainer::current().groups(), organisation);
    BottomSheet *frame = BottomSheet::open(this, sheet, options);
    connect(sheet, &superadmin::OrgDetailSheet::closeRequested, frame, &BottomSheet::dismiss);
}

}  // namespace lorvane
