/*
 * Draws the registry of schools and the sheet that registers a new one. A listener delivers the
 * whole list of school documents into schools_, and rebuild() narrows it by the search text and
 * the chosen status into shown_, then draws each remaining school as a table row or a card.
 * Typing, a filter chip, a delivery and a resize across the table width all end in rebuild(),
 * which starts from nothing each time. Suspending, activating and registering go to
 * SuperAdminDataService and leave schools_ alone, so the list changes only with the next delivery.
 * The constructor has to create the search line, chips, count and list before the first rebuild().
 */
#include "lib/screens/superadmin/superadmin_schools_screen.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/widgets/pressable.h"
#include "lib/screens/superadmin/superadmin_school_detail_screen.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/scrolling_page.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/accessible_controls.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// The Ignored width policy lets the layout make the label narrower than its text, so a long name
// cannot push the columns out of line. The tooltip still gives the whole text.
QLabel *cell(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = group_kit::themedLabel(text, style, parent);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setToolTip(text);
    return label;
}

// A cell whose text may be longer than its column: cut with an ellipsis, the
// whole text in its tooltip.
QWidget *elidedCell(const QString &text, QWidget *parent)
{
    auto *label = new ElidedLabel(text, AppText::bodyMd(), 1, parent);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setToolTip(text);
    label->setAccessibleName(text);
    return label;
}

// A table column: its content in a box that takes exactly its share of the
// row, whatever the content's own width, so header and rows line up.
QWidget *column(QLayout *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    // With its width hint ignored, the box is sized by the stretch factor given to the row's
    // layout and not by what it holds.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    content->setContentsMargins(0, 0, 0, 0);
    // Without this the layout would hand its content's minimum width on to the box, and a long
    // value could widen one row's column against the others.
    content->setSizeConstraint(QLayout::SetNoConstraint);
    box->setLayout(content);
    box->setMinimumWidth(0);
    return box;
}

// Wraps a single widget in a layout for the overload above, so it obeys the same width rules as a
// column made of several widgets.
QWidget *column(QWidget *content, QWidget *parent)
{
    auto *layout = new QHBoxLayout;
    layout->addWidget(content);
    return column(layout, parent);
}

// Only an absent value becomes a dash; a value that is present but empty is returned as it is.
QString orDash(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("—");
}

// The raw status goes through statusOf() first, as it does for the filter and the toggle buttons,
// so the pill, the filter and the buttons agree about a school. The colour is used in full for the
// text and at 0.10 opacity for the second colour.
StatusPill *statusPill(const FirestoreDoc &school, QWidget *parent)
{
    const QString status = superadmin::statusOf(school.str(f::status));
    const QColor colour = superadmin::statusColor(status);
    auto *pill = new StatusPill(status.toUpper(), colour, AppColors::withOpacity(colour, 0.10), parent);
    pill->setObjectName(QStringLiteral("schoolStatus"));
    return pill;
}

}  // namespace

namespace superadmin {

// Builds the form from top to bottom. The line edits are not kept as members: each is found again
// through an object name made from its label, so a label's exact text, star included, is also its
// key in field() and submit().
RegisterSchoolSheet::RegisterSchoolSheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("registerSchoolSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Register New School"), this);
    // The theme callback holds the title through a QPointer, so a call that comes after the label
    // is gone does nothing.
    QPointer<QLabel> titleGuard(title);
    AppTheme::follow(title, [titleGuard] {
        if (titleGuard)
            AppText::headlineMd(screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Card)))
                .applyTo(titleGuard);
    });
    column->addWidget(title);
    error_ = group_kit::messageBox(group_kit::BoxKind::Error, group_kit::icons::info(), this);
    error_->setObjectName(QStringLiteral("registerError"));
    column->addWidget(error_);

    // Adds a label with its line edit below and returns the edit for further set-up. `required`
    // changes only the accessible name, by cutting the last two characters: "Email *" is announced
    // as "Email". The check for empty required boxes is in submit().
    const auto text = [this, column](const QString &label, bool required = false) {
        column->addWidget(group_kit::themedLabel(label, AppText::bodyMd().withWeight(600), this));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("field:") + label);
        edit->setAccessibleName(required ? label.chopped(2) : label);
        edit->setMaxLength(kMaxTextLength);
        column->addWidget(edit);
        return edit;
    };
    text(QStringLiteral("School Name *"), true);
    column->addWidget(group_kit::themedLabel(QStringLiteral("School Type"), AppText::bodyMd().withWeight(600), this));
    type_ = new QComboBox(this);
    type_->setAccessibleName(QStringLiteral("School Type"));
    type_->addItems(schoolTypes());
    column->addWidget(type_);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Region"), AppText::bodyMd().withWeight(600), this));
    region_ = new QComboBox(this);
    region_->setAccessibleName(QStringLiteral("Region"));
    region_->addItems(regions());
    column->addWidget(region_);
    text(QStringLiteral("District"));
    text(QStringLiteral("Principal / Head Teacher"));
    text(QStringLiteral("Physical Address"));
    text(QStringLiteral("Phone"))->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    text(QStringLiteral("Email *"), true)->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // These replace the limit of kMaxTextLength that the helper has just set. They must come after
    // the two boxes are made, because field() finds nothing before that and its result is used
    // unchecked.
    field(QStringLiteral("Phone"))->setMaxLength(30);
    field(QStringLiteral("Email *"))->setMaxLength(254);

    // Kept in a QPushButton pointer, but submit() casts it back to BusyButton, so it must be
    // created as one.
    submit_ = new lorvane::BusyButton(QStringLiteral("Register School"), this, lorvane::BusyButton::Look::Muted);
    submit_->setObjectName(QStringLiteral("registerSchool"));
    submit_->setMinimumHeight(44);
    connect(submit_, &QPushButton::clicked, this, &RegisterSchoolSheet::submit);
    column->addWidget(submit_);
}

// Looks the box up by its object name. The label must match exactly, as in "Email *", and any
// other text gives null.
QLineEdit *RegisterSchoolSheet::field(const QString &label) const
{
    return findChild<QLineEdit *>(QStringLiteral("field:") + label);
}

QString RegisterSchoolSheet::errorText() const
{
    return error_->message();
}

// Checks the two required boxes, gathers the form into one map and sends it. The sheet does not
// close itself: it emits registered() on success, and whoever opened it decides what follows.
void RegisterSchoolSheet::submit()
{
    auto *button = static_cast<lorvane::BusyButton *>(submit_);
    // While a registration is under way a further click sends nothing, so one form does not
    // register the same school twice.
    if (button->isBusy())
        return;
    // Blanks at both ends are dropped, so a name of three spaces counts as empty below and is
    // refused.
    const auto value = [this](const QString &label) { return field(label)->text().trimmed(); };
    if (value(QStringLiteral("School Name *")).isEmpty() || value(QStringLiteral("Email *")).isEmpty()) {
        error_->setMessage(QStringLiteral("School name and email are required."));
        return;
    }
    // Removes the message of an earlier attempt before the new one starts.
    error_->setMessage(QString());
    // Optional boxes left blank go in as empty strings, so the map holds the same eight keys for
    // each school.
    cloud::ValueMap fields{{f::name, value(QStringLiteral("School Name *"))},
                           {QStringLiteral("type"), type_->currentText()},
                           {f::region, region_->currentText()},
                           {f::district, value(QStringLiteral("District"))},
                           {QStringLiteral("address"), value(QStringLiteral("Physical Address"))},
                           {f::phone, value(QStringLiteral("Phone"))},
                           {f::email, value(QStringLiteral("Email *"))},
                           {QStringLiteral("principalName"), value(QStringLiteral("Principal / Head Teacher"))}};
    // The first callback reports success, and the second puts the failure text in the error box
    // while the sheet stays open with what was typed.
    superadmin::busyUntilSaved(
        this, button, SuperAdminDataService::registerSchool(std::move(fields)), [this] { emit registered(); },
        [this](const QString &message) { error_->setMessage(message); });
}

}  // namespace superadmin

// Lays out the search line, the filter chips, the count and the list inside a scrolling page, then
// draws the loading state and starts listening.
SuperAdminSchoolsScreen::SuperAdminSchoolsScreen(bool pushed, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuperAdminSchoolsScreen"));
    top_ = superadmin::consoleTopBar(this, QStringLiteral("School Registry"),
                             QStringLiteral("Manage all schools registered on the platform"), pushed,
                             QStringLiteral("Super Admin"), QStringLiteral("?"));
    QVBoxLayout *column = scrollingPage(this, top_, {20, 16, 20, 88}, 12);
    QWidget *body = column->parentWidget();
    search_ = superadmin::searchLine(QStringLiteral("Search by name, region, or district…"), QStringLiteral("Search schools"),
                             body);
    column->addWidget(search_);
    // Each change of the text redraws the list from the schools already received; no new query is
    // sent.
    connect(search_, &QLineEdit::textChanged, this, &SuperAdminSchoolsScreen::rebuild);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // These values are compared with the result of statusOf() in rebuild(), apart from "all",
    // which turns the status test off. The chip's caption is derived from the value, so "active"
    // is shown as "Active".
    for (const QString &value : {QStringLiteral("all"), QStringLiteral("active"), QStringLiteral("suspended")}) {
        auto *chip = superadmin::filterChip(value, value.left(1).toUpper() + value.mid(1), body);
        connect(chip, &QPushButton::clicked, this, [this, value] { setFilter(value); });
        chips->addWidget(chip);
        chips_.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    count_ = group_kit::themedLabel(QStringLiteral("Loading…"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
    count_->setObjectName(QStringLiteral("schoolCount"));
    column->addWidget(count_);
    auto *listHolder = new QWidget(body);
    list_ = new QVBoxLayout(listHolder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    column->addWidget(listHolder);
    column->addStretch(1);

    // The button is a child of the screen and not of the scrolling body, so it stays in place
    // while the list moves. No layout holds it: resizeEvent() positions it, and raise() puts it
    // above the page.
    newSchool_ = new QPushButton(QStringLiteral("New School"), this);
    newSchool_->setObjectName(QStringLiteral("newSchool"));
    newSchool_->setMinimumHeight(44);
    newSchool_->setCursor(Qt::PointingHandCursor);
    group_kit::setTintedIcon(newSchool_, group_kit::icons::add(), group_kit::onPrimary);
    connect(newSchool_, &QPushButton::clicked, this, &SuperAdminSchoolsScreen::showRegisterSheet);
    newSchool_->raise();

    // Marks the chip of the starting filter and draws the waiting view. It runs rebuild(), which
    // reads search_, count_ and list_, so it must stay below their creation.
    setFilter(filter_);
    // A failed query leaves the loading state on.
    listener_ = SuperAdminDataService::allSchools(this, [this](const QList<FirestoreDoc> &schools) {
        // Each delivery replaces the whole list. loaded_ then stays true, so an empty list reads
        // as "No schools found" and no longer as loading.
        schools_ = schools;
        loaded_ = true;
        rebuild();
    });
}

// Keeps the floating button in its corner at every resize, but redraws the list only when the
// width crosses 900: going from 950 to 920 leaves it alone, while 900 to 899 turns the table into
// cards.
void SuperAdminSchoolsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    superadmin::pinToCorner(newSchool_, this);
    const bool table = width() >= 900;
    if (table != table_) {
        table_ = table;
        rebuild();
    }
}

// The value is not checked against the chips. Anything other than "all" is compared with each
// school's status, so an unknown value gives an empty list.
void SuperAdminSchoolsScreen::setFilter(const QString &filter)
{
    filter_ = filter;
    superadmin::markChosenFilter(chips_, filter, false);
    rebuild();
}

QString SuperAdminSchoolsScreen::countText() const
{
    return count_->text();
}

// Rows and cards name their button in the same way, so this works in both layouts. It gives null
// when the school is filtered out or the list has not loaded.
QPushButton *SuperAdminSchoolsScreen::toggleButton(const QString &schoolId) const
{
    return findChild<QPushButton *>(QStringLiteral("toggle:") + schoolId);
}

// Clears the list and draws it again from schools_, search_, filter_ and table_. Whatever changes
// one of these must call it, or the screen and shown_ fall behind.
void SuperAdminSchoolsScreen::rebuild()
{
    group_kit::clearLayout(list_);
    // Emptied before the loading check, so shownSchools() is empty while the waiting view is up.
    shown_.clear();
    QWidget *holder = list_->parentWidget();
    if (!loaded_) {
        count_->setText(QStringLiteral("Loading…"));
        list_->addWidget(group_kit::waitingView(holder));
        return;
    }
    // The query is the typed text in lower case, blanks included.
    const QString query = search_->text().toLower();
    // A school stays when its name, region or district contains the query. Typing "NOR" finds the
    // region "Northern", but "nor" followed by a blank does not, since the blank has to match too.
    for (const FirestoreDoc &school : schools_) {
        if (!query.isEmpty() && !school.strOr(f::name).toLower().contains(query)
            && !school.strOr(f::region).toLower().contains(query)
            && !school.strOr(f::district).toLower().contains(query))
            continue;
        // The status test comes on top of the search, so a school must pass both, and the count
        // below gives what is left after them.
        if (filter_ != QLatin1String("all") && superadmin::statusOf(school.str(f::status)) != filter_)
            continue;
        shown_.append(school);
    }
    // Only exactly one takes the singular: "0 schools", "1 school", "2 schools".
    count_->setText(QString::number(shown_.size())
                    + (shown_.size() == 1 ? QStringLiteral(" school") : QStringLiteral(" schools")));
    // Returns before the table header is made, so no headings stand above an empty list.
    if (shown_.isEmpty()) {
        auto *none = new QWidget(holder);
        auto *noneColumn = new QVBoxLayout(none);
        noneColumn->addWidget(screen_kit::iconLabel(ShellIcons::business(), 40, [] {
            return AppTheme::color(ThemeRole::OnSurfaceVariant);
        }, none), 0, Qt::AlignCenter);
        noneColumn->addWidget(group_kit::centredNote(QStringLiteral("No schools found"), none));
        list_->addWidget(none);
        return;
    }
    if (table_) {
        auto *header = new QWidget(holder);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(13, 0, 13, 0);  // the rows' margins and their card border
        row->setSpacing(6);
        const struct {
            const char *title;
            int share;
        } columns[] = {{"SCHOOL", 4}, {"DISTRICT", 2}, {"REGION", 2}, {"EMAIL", 3}, {"ACTIVATED", 2}, {"STATUS", 2}};
        // The shares must equal the stretch factors in tableRow(), in the same order. For a header
        // 1000 wide, taking off the margins (26), six gaps (36) and the action column (110) leaves
        // 828 for 15 shares, about 55 each: SCHOOL gets some 221 and EMAIL some 166.
        for (const auto &c : columns)
            row->addWidget(column(cell(QString::fromLatin1(c.title),
                                       AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), header),
                                  header),
                           c.share);
        // This heading has a fixed width and no share. It must be as wide as the toggle button in
        // tableRow(), 110, or the other columns no longer line up with their headings.
        auto *action = group_kit::themedLabel(QStringLiteral("ACTION"),
                                        AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), header);
        action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        action->setFixedWidth(110);
        row->addWidget(action);
        list_->addWidget(header);
    }
    // Keeps the order in which the listener delivered the schools.
    for (const FirestoreDoc &school : shown_)
        list_->addWidget(table_ ? tableRow(school, holder) : card(school, holder));
}

// Pressing the row opens the school's page, while the button at its end asks about suspension.
// Both callbacks hold their own copy of the document, so they act on the school as it was when the
// row was drawn.
QWidget *SuperAdminSchoolsScreen::tableRow(const FirestoreDoc &school, QWidget *parent)
{
    auto *row = new PressableFrame([this, school] { openDetail(school); }, parent);
    row->setObjectName(QStringLiteral("schoolRow"));
    row->setProperty("lvCard", true);
    row->setAccessibleName(school.strOr(f::name, QStringLiteral("—")));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(6);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    auto *name = cell(school.strOr(f::name, QStringLiteral("—")), AppText::bodyMd().withWeight(700), row);
    name->setObjectName(QStringLiteral("schoolName"));
    names->addWidget(name);
    if (const auto principal = school.str(QStringLiteral("principalName")))
        names->addWidget(cell(*principal, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), row));
    // The stretch after the pill takes up the rest of the column, so the pill keeps its own width
    // at the left.
    auto *pillHolder = new QHBoxLayout;
    pillHolder->addWidget(statusPill(school, row));
    pillHolder->addStretch(1);
    line->addWidget(column(names, row), 4);
    line->addWidget(column(elidedCell(orDash(school.str(f::district)), row), row), 2);
    line->addWidget(column(elidedCell(orDash(school.str(f::region)), row), row), 2);
    line->addWidget(column(elidedCell(orDash(school.str(f::email)), row), row), 3);
    // The ACTIVATED column shows the document's createdAt.
    line->addWidget(column(cell(group_kit::shortDate(school.dateTime(f::createdAt)), AppText::bodyMd(), row), row), 2);
    line->addWidget(column(pillHolder, row), 2);
    // Any status other than "suspended" offers Suspend. confirmToggle() makes the same test, so
    // the caption and the question asked must be changed together.
    const bool suspended = superadmin::statusOf(school.str(f::status)) == QLatin1String("suspended");
    auto *toggle = new QPushButton(suspended ? QStringLiteral("Activate") : QStringLiteral("Suspend"), row);
    toggle->setObjectName(QStringLiteral("toggle:") + school.id());
    toggle->setFixedWidth(110);
    superadmin::styleTextButton(toggle, suspended ? AppColors::green() : AppColors::chartRed());
    connect(toggle, &QPushButton::clicked, this, [this, school] { confirmToggle(school); });
    line->addWidget(toggle);
    return row;
}

// The narrow form of tableRow(), with the same two actions and the same button name. The school
// name wraps here, where the table limits it to its column.
QWidget *SuperAdminSchoolsScreen::card(const FirestoreDoc &school, QWidget *parent)
{
    auto *card = new PressableFrame([this, school] { openDetail(school); }, parent);
    card->setObjectName(QStringLiteral("schoolCard"));
    card->setProperty("lvCard", true);
    card->setAccessibleName(school.strOr(f::name, QStringLiteral("—")));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 10);
    auto *head = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    auto *name = group_kit::themedLabel(school.strOr(f::name, QStringLiteral("—")), AppText::bodyMd().withWeight(700), card);
    name->setObjectName(QStringLiteral("schoolName"));
    name->setWordWrap(true);
    names->addWidget(name);
    if (const auto principal = school.str(QStringLiteral("principalName")))
        names->addWidget(group_kit::themedLabel(*principal, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card));
    head->addLayout(names, 1);
    head->addWidget(statusPill(school, card), 0, Qt::AlignTop);
    column->addLayout(head);
    auto *chipsHolder = new QWidget(card);
    auto *chips = new FlowLayout(6, 6, chipsHolder);
    chips->setContentsMargins(0, 0, 0, 0);
    const auto chip = [chipsHolder, chips](const QString &text) {
        auto *pill = new StatusPill(text, AppTheme::color(ThemeRole::OnSurfaceVariant), chipsHolder);
        pill->setObjectName(QStringLiteral("schoolChip"));
        chips->addWidget(pill);
    };
    // District and region share one chip, as in "East, North", which is added only when there is a
    // district.
    if (const auto district = school.str(f::district))
        chip(*district + QStringLiteral(", ") + school.strOr(f::region));
    if (const auto email = school.str(f::email))
        chip(*email);
    chip(QStringLiteral("Activated ") + group_kit::shortDate(school.dateTime(f::createdAt)));
    column->addWidget(chipsHolder);
    auto *foot = new QHBoxLayout;
    foot->addWidget(group_kit::themedLabel(QStringLiteral("View details ›"), AppText::bodyMd().withRole(ThemeRole::Primary), card));
    foot->addStretch(1);
    const bool suspended = superadmin::statusOf(school.str(f::status)) == QLatin1String("suspended");
    auto *toggle = new QPushButton(suspended ? QStringLiteral("Activate") : QStringLiteral("Suspend"), card);
    toggle->setObjectName(QStringLiteral("toggle:") + school.id());
    superadmin::styleTextButton(toggle, suspended ? AppColors::green() : AppColors::chartRed());
    connect(toggle, &QPushButton::clicked, this, [this, school] { confirmToggle(school); });
    foot->addWidget(toggle);
    column->addLayout(foot);
    return card;
}

// Chooses the direction from the status in the given document and asks first; the service is
// called only from the confirmation's callback.
void SuperAdminSchoolsScreen::confirmToggle(const FirestoreDoc &school)
{
    const QString name = school.strOr(f::name, QStringLiteral("this school"));
    const bool suspended = superadmin::statusOf(school.str(f::status)) == QLatin1String("suspended");
    // The callback takes a copy of the id, so it does not depend on the `school` reference after
    // this method has returned.
    const QString id = school.id();
    if (suspended) {
        superadmin::confirm(this, QStringLiteral("Activate School"),
                    QStringLiteral("Activate %1? All users will regain access immediately.").arg(name),
                    QStringLiteral("Activate"), AppColors::green(), [id] { SuperAdminDataService::activateSchool(id); });
    } else {
        superadmin::confirm(this, QStringLiteral("Suspend School"),
                    QStringLiteral("Suspend %1? Every admin, teacher, student, and parent at this school will be signed "
                                   "out and locked.")
                        .arg(name),
                    QStringLiteral("Suspend"), AppColors::chartRed(), [id] { SuperAdminDataService::suspendSchool(id); });
    }
}

// Does nothing when the screen is not inside a PageNavigator. The page is created only once a
// navigator is found, so none is left without an owner.
void SuperAdminSchoolsScreen::openDetail(const FirestoreDoc &school)
{
    if (auto *navigator = PageNavigator::of(this))
        navigator->push(new SuperAdminSchoolDetailScreen(ProviderContainer::current().groups(), school));
}

// The sheet is created without a parent and handed to BottomSheet::open(). A successful
// registration dismisses the frame; a failed one leaves it open with the error showing.
void SuperAdminSchoolsScreen::showRegisterSheet()
{
    auto *sheet = new superadmin::RegisterSchoolSheet;
    BottomSheet *frame = BottomSheet::open(this, sheet);
    connect(sheet, &superadmin::RegisterSchoolSheet::registered, frame, &BottomSheet::dismiss);
}

}  // namespace lorvane
