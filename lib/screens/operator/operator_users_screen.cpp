/*
 * Shows the schools with their admin, student count and registered users as cards, under a panel
 * that filters and sorts them. Two listeners keep the latest schools and users; each delivery,
 * filter change, toggle or finished student count ends in rebuild(), which groups the users, picks
 * and orders the schools and creates the cards anew. Nothing but a waiting view is shown until
 * schools have arrived, even if users came first. State that must outlast a card, namely which
 * schools are open and the student counts, is therefore kept in the screen by school id. The
 * cards' handlers hold copies of the records they were built from.
 */
#include "lib/screens/operator/operator_users_screen.h"

#include "lib/screens/admin/admin_kit.h"
#include "lib/screens/operator/operator_console_kit.h"
#include "lib/screens/operator/operator_edit_school_sheet.h"
#include "lib/screens/operator/operator_kit.h"
#include "lib/screens/operator/operator_texts.h"
#include "lib/screens/operator/operator_user_detail_screen.h"
#include "lib/screens/org/org_widgets.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/accessible_controls.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

namespace f = records::field;

namespace {

// A frame that acts like a button as a whole, used for the admin line, the role summary and the
// user rows.
class PressFrame : public QFrame {
public:
    PressFrame(std::function<void()> onPress, QWidget *parent) : QFrame(parent), onPress_(std::move(onPress))
    {
        setProperty(kPressable, true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release has to happen inside the frame, so pressing and then dragging off cancels
        // the action. Buttons other than the left one do nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onPress_();
    }

private:
    std::function<void()> onPress_;
};

// Initials of a name: "?" for none or empty; a name of blanks gives nothing.
QString initialsOf(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return QStringLiteral("?");
    // Only the first two words matter in the end: "jo ann lee" collects "JAL" in the making and
    // returns "JA".
    QString out;
    for (const QString &part : name->trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        out += part.left(1);
    return out.left(2).toUpper();
}

// An empty stored uid means that the school has no locked admin. The result decides the lock icon,
// whether the role button is enabled, and what the detail page is told.
bool isLockedAdmin(const FirestoreDoc &school, const FirestoreDoc &user)
{
    const QString locked = school.strOr(f::lockedAdminUid);
    return !locked.isEmpty() && locked == user.id();
}

// A user whose record has no such field, or something other than a boolean in it, is treated as
// active and gets no pill.
bool storedInactive(const FirestoreDoc &user)
{
    const auto value = user.data().value(f::active);
    return value.isBool() && !value.toBool();
}

// A label in one of the section colours, adjusted so that it can be read on the card colour of the
// current theme. The colour is worked out inside the callback rather than once, because the card
// colour depends on the theme.
QLabel *accent(const QString &text, const TextStyle &style, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Keeps QLabel from guessing the format, so text that looks like markup is shown as typed.
    label->setTextFormat(Qt::PlainText);
    // The callback can check through this that the label still exists; a plain pointer would
    // dangle once rebuild() has cleared the card.
    QPointer<QLabel> guard(label);
    AppTheme::follow(label, [guard, style, colour] {
        if (guard)
            style.withColor(admin_kit::legibleOn(colour, AppTheme::color(ThemeRole::Card))).applyTo(guard);
    });
    return label;
}

// The date assumed for a school without a creation time. It gives the date sort a value for each
// school: ascending, an undated school comes before one added in 2020.
const QDateTime &defaultCreated()
{
    static const QDateTime moment(QDate(2000, 1, 1), QTime(0, 0));
    return moment;
}

}  // namespace

// Builds the widgets first and subscribes last, since rebuild() needs the filter controls, count_
// and list_ to exist.
SuperAdminUsersScreen::SuperAdminUsersScreen(bool pushed, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuperAdminUsersScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("School accounts and their registered users");
    // The back button is wanted only when the screen was pushed on top of another page.
    options.showBack = pushed;
    options.onBell = [this] { NotificationsScreen::push(this); };
    const auto profile = shell::currentProfile();
    options.avatarText = op::avatarLetter(profile ? profile->displayName : std::nullopt, QStringLiteral("Super Admin"),
                                          QStringLiteral("?"));
    outer->addWidget(new TopBar(QStringLiteral("User Management"), options, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 32);
    column->setSpacing(12);

    auto *panel = org::borderedCard(body);
    auto *panelColumn = new QVBoxLayout(panel);
    auto *panelHead = new QHBoxLayout;
    panelHead->addWidget(org::themedLabel(QStringLiteral("Filter & Sort"), AppText::bodyLg().withWeight(700), panel), 1);
    auto *reset = new QPushButton(QStringLiteral("Reset"), panel);
    reset->setObjectName(QStringLiteral("resetFilters"));
    op::styleTextButton(reset, AppColors::navy());
    connect(reset, &QPushButton::clicked, this, &SuperAdminUsersScreen::resetFilters);
    panelHead->addWidget(reset);
    panelColumn->addLayout(panelHead);
    auto *controls = new QGridLayout;
    controls->setHorizontalSpacing(10);
    controls->setVerticalSpacing(4);
    search_ = new QLineEdit(panel);
    search_->setPlaceholderText(QStringLiteral("School name or admin email…"));
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setMaxLength(100);
    status_ = new QComboBox(panel);
    status_->setAccessibleName(QStringLiteral("Status"));
    // The second value of each item is what rebuild() compares with; the visible text can change
    // freely. "all" switches the status filter off and must stay at index 0, where resetFilters()
    // expects it.
    status_->addItem(QStringLiteral("All Statuses"), QStringLiteral("all"));
    status_->addItem(QStringLiteral("Active"), QStringLiteral("active"));
    status_->addItem(QStringLiteral("Suspended"), QStringLiteral("suspended"));
    sort_ = new QComboBox(panel);
    sort_->setAccessibleName(QStringLiteral("Sort By"));
    // Index 0 is again the default that resetFilters() returns to.
    sort_->addItem(QStringLiteral("School Name"), QStringLiteral("name"));
    sort_->addItem(QStringLiteral("Date Added"), QStringLiteral("dateAdded"));
    direction_ = new QToolButton(panel);
    direction_->setObjectName(QStringLiteral("sortDirection"));
    direction_->setText(QStringLiteral("↑"));
    direction_->setToolTip(QStringLiteral("Ascending"));
    direction_->setAccessibleName(QStringLiteral("Ascending"));
    connect(direction_, &QToolButton::clicked, this, [this] {
        ascending_ = !ascending_;
        direction_->setText(ascending_ ? QStringLiteral("↑") : QStringLiteral("↓"));
        direction_->setToolTip(ascending_ ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
        // The arrow alone says nothing to a screen reader, so the spoken name follows the tooltip
        // at each change.
        direction_->setAccessibleName(direction_->toolTip());
        rebuild();
    });
    auto *sortRow = new QHBoxLayout;
    sortRow->addWidget(sort_, 1);
    sortRow->addWidget(direction_);
    const auto caption = [panel](const QString &text) {
        return org::themedLabel(text, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), panel);
    };
    // A grid cell takes one widget, and the sort box and its direction button must move together
    // when the columns change, so they share a holder.
    auto *sortHolder = new QWidget(panel);
    sortRow->setContentsMargins(0, 0, 0, 0);
    sortHolder->setLayout(sortRow);
    cells_ = {{caption(QStringLiteral("Search")), search_},
              {caption(QStringLiteral("Status")), status_},
              {caption(QStringLiteral("Sort By")), sortHolder}};
    controls_ = controls;
    // cells_ and controls_ have to be set by now, as placeControls() works on both.
    placeControls(3);
    panelColumn->addLayout(controls);
    column->addWidget(panel);
    // Connected only after the combo boxes are filled. Adding the first item moves the current
    // index from -1 to 0, which would otherwise call rebuild() before count_ and list_ exist.
    connect(search_, &QLineEdit::textChanged, this, &SuperAdminUsersScreen::rebuild);
    connect(status_, &QComboBox::currentIndexChanged, this, &SuperAdminUsersScreen::rebuild);
    connect(sort_, &QComboBox::currentIndexChanged, this, &SuperAdminUsersScreen::rebuild);

    count_ = org::themedLabel(QStringLiteral("Loading…"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
    count_->setObjectName(QStringLiteral("schoolCount"));
    column->addWidget(count_);
    auto *holder = new QWidget(body);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    column->addWidget(holder);
    column->addStretch(1);

    // Each delivery replaces the whole list. loaded_ is set here and not in the users' callback,
    // because cards are made from schools and users alone give nothing to show.
    schoolsListener_ = SuperAdminDataService::allSchools(this, [this](const QList<FirestoreDoc> &schools) {
        schools_ = schools;
        loaded_ = true;
        rebuild();
    });
    usersListener_ = SuperAdminDataService::allUsers(this, [this](const QList<FirestoreDoc> &users) {
        users_ = users;
        rebuild();
    });
    // Shows the waiting view until the first schools arrive.
    rebuild();
}

SuperAdminUsersScreen::~SuperAdminUsersScreen() = default;

// Lays the three caption and control pairs out afresh. Each pair takes two grid rows, the caption
// above its control: with two columns, the third pair has i = 2 and lands in rows 2 and 3 of
// column 0.
void SuperAdminUsersScreen::placeControls(int columns)
{
    columns_ = columns;
    for (const auto &[label, control] : cells_) {
        // This takes the widgets out of the layout without deleting them, so they can be added
        // again below.
        controls_->removeWidget(label);
        controls_->removeWidget(control);
    }
    for (int i = 0; i < cells_.size(); ++i) {
        const int row = 2 * (i / columns);
        controls_->addWidget(cells_.at(i).first, row, i % columns);
        controls_->addWidget(cells_.at(i).second, row + 1, i % columns);
    }
    // Runs over all three columns even when two are used; otherwise the third would keep its old
    // stretch and leave an empty strip.
    for (int c = 0; c < 3; ++c)
        controls_->setColumnStretch(c, c < columns ? 1 : 0);
}

void SuperAdminUsersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is the page less its margins; below 600 "Sort By" wraps to a second row.
    const int columns = width() - 32 >= 600 ? 3 : 2;
    // A width of 632 leaves exactly 600 and keeps three columns, while 631 gives two. The controls
    // are moved only when the number changes, not at each step of a resize.
    if (columns != columns_)
        placeControls(columns);
}

// The line above the list: "Loading…" at first, then the number of schools that pass the filter,
// not of all schools.
QString SuperAdminUsersScreen::countText() const
{
    return count_->text();
}

void SuperAdminUsersScreen::resetFilters()
{
    // Without the blockers, each control that changes would start its own rebuild. They hold to
    // the end of the method, where the single explicit call does the work.
    const QSignalBlocker a(search_), b(status_), c(sort_);
    search_->clear();
    status_->setCurrentIndex(0);
    sort_->setCurrentIndex(0);
    // The direction is not held by the button but by this field, so its arrow, tooltip and spoken
    // name have to be set along with it.
    ascending_ = true;
    direction_->setText(QStringLiteral("↑"));
    direction_->setToolTip(QStringLiteral("Ascending"));
    direction_->setAccessibleName(QStringLiteral("Ascending"));
    rebuild();
}

// The set outlives the cards, so a school stays open through new data and also while a filter
// hides it.
void SuperAdminUsersScreen::toggleSchool(const QString &schoolId)
{
    if (expanded_.contains(schoolId))
        expanded_.remove(schoolId);
    else
        expanded_.insert(schoolId);
    rebuild();
}

void SuperAdminUsersScreen::openUser(const FirestoreDoc &user, const FirestoreDoc &school)
{
    auto *page = new SuperAdminUserDetailScreen(user, school.strOr(f::name), isLockedAdmin(school, user));
    // The page is created without a parent, and it is the navigator that takes it. When the screen
    // is not inside one, nobody would own the page, so it is discarded.
    if (auto *navigator = PageNavigator::of(this))
        navigator->push(page);
    else
        page->deleteLater();
}

void SuperAdminUsersScreen::openEditSheet(const FirestoreDoc &school)
{
    // The sheet gets the same admin that the card shows, the first in the user list, or none.
    const auto admins = grouped_.value(school.id()).value(QStringLiteral("admin"));
    auto *sheet = new op::EditSchoolSheet(school, admins.isEmpty() ? std::nullopt : std::optional(admins.first()));
    BottomSheet::Options options;
    options.scrollable = true;
    auto *opened = BottomSheet::open(this, sheet, options);
    // The sheet announces that it has finished, and the container around it does the closing.
    connect(sheet, &op::EditSchoolSheet::done, opened, &BottomSheet::dismiss);
}

// The order matters: the grouping comes first, because the email search and the cards both read
// grouped_, and the old cards are cleared before any early return so that they cannot remain
// beside the waiting view or the empty note.
void SuperAdminUsersScreen::rebuild()
{
    grouped_.clear();
    for (const FirestoreDoc &user : users_) {
        const QString schoolId = user.strOr(f::schoolId);
        // Users without a school appear on no card and in no number.
        if (schoolId.isEmpty())
            continue;
        grouped_[schoolId][user.strOr(f::role)].append(user);
    }
    org::clearLayout(list_);
    shown_.clear();
    QWidget *holder = list_->parentWidget();
    if (!loaded_) {
        count_->setText(QStringLiteral("Loading…"));
        list_->addWidget(org::waitingView(holder));
        return;
    }
    const QString status = status_->currentData().toString();
    // Lower-cased, blanks kept: a trailing space is part of the query.
    const QString query = search_->text().toLower();
    for (const FirestoreDoc &school : schools_) {
        const QString stored = op::statusOf(school.str(f::status));
        if (status != QLatin1String("all") && stored != status)
            continue;
        if (!query.isEmpty()) {
            const auto admins = grouped_.value(school.id()).value(QStringLiteral("admin"));
            // Only the first admin's email is searched. Without an admin it is empty, and since
            // the query is not empty here, the school can match by name alone.
            const QString adminEmail = admins.isEmpty() ? QString() : admins.first().strOr(f::email);
            if (!school.strOr(f::name).toLower().contains(query) && !adminEmail.toLower().contains(query))
                continue;
        }
        shown_.append(school);
    }
    const bool byName = sort_->currentData().toString() == QLatin1String("name");
    const bool ascending = ascending_;
    // Both directions use a strict comparison, which the sort requires. Schools that compare equal
    // stay in the order they were delivered in, so reversing the direction does not swap them.
    // Names are compared in lower case, which makes "alpha" and "Alpha" equal.
    std::stable_sort(shown_.begin(), shown_.end(), [byName, ascending](const FirestoreDoc &a, const FirestoreDoc &b) {
        int order = 0;
        if (byName) {
            order = a.strOr(f::name).toLower().compare(b.strOr(f::name).toLower());
        } else {
            const QDateTime x = a.dateTime(f::createdAt).value_or(defaultCreated());
            const QDateTime y = b.dateTime(f::createdAt).value_or(defaultCreated());
            order = x < y ? -1 : (y < x ? 1 : 0);
        }
        return ascending ? order < 0 : order > 0;
    });
    count_->setText(op::counted(shown_.size(), QStringLiteral("school")));
    if (shown_.isEmpty()) {
        list_->addWidget(org::centredNote(QStringLiteral("No schools found"), holder));
        return;
    }
    for (const FirestoreDoc &school : shown_)
        list_->addWidget(schoolCard(school, holder));
}

// Builds one card from the top down: head, admin line, student count, role summary and, when open,
// the sections. It relies on grouped_ being up to date, which rebuild() ensures.
QWidget *SuperAdminUsersScreen::schoolCard(const FirestoreDoc &school, QWidget *parent)
{
    const QString id = school.id();
    // Any status other than exactly "suspended", including a missing one, gets the ACTIVE pill.
    const bool suspended = school.strOr(f::status) == QLatin1String("suspended");
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("schoolCard:") + id);
    card->setProperty("lvCard", true);
    // The selector names this one card, as a rule for QFrame alone would also put the border
    // around the frames inside it. The colon in the object name is escaped because it would
    // otherwise begin a pseudo-state. Both values go into one arg() call, so a percent sign in the
    // id is not taken for a placeholder.
    if (suspended)
        card->setStyleSheet(QStringLiteral("QFrame#schoolCard\\:%1{border:1px solid %2;border-radius:12px;}")
                                .arg(id, AppColors::withOpacity(AppColors::chartRed(), 0.35).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 10);

    auto *head = new QHBoxLayout;
    auto *badge = new QLabel(op::initials(school.strOr(f::name), QStringLiteral("?")), card);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    // The radius is half of the fixed 36, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("background:#1A2F5E;color:white;border-radius:18px;font-weight:700;"));
    head->addWidget(badge);
    auto *names = new QVBoxLayout;
    auto *name = org::themedLabel(school.strOr(f::name, QStringLiteral("—")), AppText::bodyMd().withWeight(700), card);
    name->setObjectName(QStringLiteral("schoolName"));
    names->addWidget(name);
    const QColor statusColour = suspended ? AppColors::chartRed() : AppColors::green();
    auto *pill = new StatusPill(suspended ? QStringLiteral("SUSPENDED") : QStringLiteral("ACTIVE"), statusColour,
                                AppColors::withOpacity(statusColour, 0.12), card);
    pill->setObjectName(QStringLiteral("schoolStatus"));
    names->addWidget(pill, 0, Qt::AlignLeft);
    head->addLayout(names, 1);
    auto *edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("editSchool"));
    edit->setText(QStringLiteral("✎"));
    edit->setToolTip(QStringLiteral("Edit school info"));
    edit->setAccessibleName(QStringLiteral("Edit school info"));
    // The school is captured by value, so the button keeps working on the record shown even when
    // schools_ is replaced.
    connect(edit, &QToolButton::clicked, this, [this, school] { openEditSheet(school); });
    head->addWidget(edit, 0, Qt::AlignTop);
    column->addLayout(head);

    const auto roles = grouped_.value(id);
    const auto admins = roles.value(QStringLiteral("admin"));
    // Without an admin there is a plain label and nothing to press; it carries the same object
    // name, so the line can be found in either case.
    if (admins.isEmpty()) {
        auto *none = org::themedLabel(QStringLiteral("No admin account yet"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
        none->setObjectName(QStringLiteral("adminRow"));
        column->addWidget(none);
    } else {
        const FirestoreDoc admin = admins.first();
        auto *row = new PressFrame([this, admin, school] { openUser(admin, school); }, card);
        row->setObjectName(QStringLiteral("adminRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto *texts = new QVBoxLayout;
        auto *adminName = org::themedLabel(admin.strOr(f::displayName, QStringLiteral("—")), AppText::bodyMd().withWeight(600), row);
        adminName->setObjectName(QStringLiteral("adminName"));
        auto *nameLine = new QHBoxLayout;
        nameLine->addWidget(adminName);
        if (isLockedAdmin(school, admin)) {
            auto *lock = admin_kit::iconLabel(op::lockIcon(), 16, [] { return AppColors::amber(); }, row);
            lock->setObjectName(QStringLiteral("lockedAdmin"));
            lock->setToolTip(QStringLiteral("Locked admin — role cannot be changed"));
            nameLine->addWidget(lock);
        }
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        texts->addWidget(org::themedLabel(admin.strOr(f::email, QStringLiteral("—")), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
        line->addLayout(texts, 1);
        if (storedInactive(admin)) {
            auto *inactive = new StatusPill(QStringLiteral("INACTIVE"), AppColors::chartRed(),
                                            AppColors::withOpacity(AppColors::chartRed(), 0.12), row);
            inactive->setObjectName(QStringLiteral("adminInactive"));
            line->addWidget(inactive);
        }
        line->addWidget(org::themedLabel(QStringLiteral("›"), AppText::bodyLg(), row));
        column->addWidget(row);
    }

    // The count is asked for when a card is first built, so schools hidden by the filter cause no
    // request yet. The empty entry is stored before asking: it marks the request as made, and
    // without it each rebuild in the meantime would start another.
    if (!studentCounts_.contains(id)) {
        studentCounts_.insert(id, std::nullopt);
        QPointer<SuperAdminUsersScreen> self(this);
        SuperAdminDataService::studentCount(id).then(this, [self, id](qint64 n) {
            if (!self)
                return;
            // The stored number replaces the empty entry, and the rebuild that follows creates the
            // card with it. Later rebuilds reuse the number.
            self->studentCounts_.insert(id, n);
            self->rebuild();
        });
    }
    // Still empty on the first pass, so the card shows "…" until the answer comes.
    const auto students = studentCounts_.value(id);
    auto *studentsLabel = org::themedLabel(students ? op::counted(*students, QStringLiteral("student")) : QStringLiteral("…"),
                                           AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card);
    studentsLabel->setObjectName(QStringLiteral("studentCount"));
    studentsLabel->setAlignment(Qt::AlignRight);
    column->addWidget(studentsLabel);

    // The order of this list is the order of the summary and of the open sections. Admins have no
    // section, since the card shows them in their own line.
    struct Section {
        QString role, title;
        QColor colour;
    };
    const QList<Section> sections = {{QStringLiteral("teacher"), QStringLiteral("Teachers"), AppColors::blue()},
                                     {QStringLiteral("accountant"), QStringLiteral("Accountants"), AppColors::brown()},
                                     {QStringLiteral("parent"), QStringLiteral("Parents"), AppColors::amber()}};
    const bool open = expanded_.contains(id);
    // Captures only the id; the current open state is looked up by toggleSchool() when it is
    // pressed.
    auto *summary = new PressFrame([this, id] { toggleSchool(id); }, card);
    summary->setObjectName(QStringLiteral("roleSummary"));
    // Names what a press will do, not the present state.
    summary->setAccessibleName(open ? QStringLiteral("Close") : QStringLiteral("Open"));
    auto *summaryLine = new QHBoxLayout(summary);
    summaryLine->setContentsMargins(0, 6, 0, 6);
    for (const Section &s : sections) {
        // Counts all users of the role, so it can be higher than the number of rows the section
        // lists.
        auto *item = accent(QStringLiteral("%1 (%2)").arg(s.title).arg(roles.value(s.role).size()), AppText::labelSm().withWeight(600),
                            s.colour, summary);
        item->setObjectName(QStringLiteral("summary:") + s.role);
        summaryLine->addWidget(item);
    }
    summaryLine->addStretch(1);
    summaryLine->addWidget(org::themedLabel(open ? QStringLiteral("▴") : QStringLiteral("▾"), AppText::bodyLg(), summary));
    column->addWidget(summary);

    if (open) {
        for (const Section &s : sections) {
            const auto users = roles.value(s.role);
            auto *title = accent(QStringLiteral("%1 (%2)").arg(s.title).arg(users.size()), AppText::bodyMd().withWeight(700), s.colour, card);
            title->setObjectName(QStringLiteral("section:") + s.role);
            column->addWidget(title);
            if (users.isEmpty()) {
                column->addWidget(org::themedLabel(QStringLiteral("None"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card));
                continue;
            }
            // At most kRowsPerSection users get a row, in the order of the user list. If the limit
            // were 5, 8 teachers would give five rows and "+3 more", while 5 teachers would give
            // five rows and no such line.
            for (int i = 0; i < users.size() && i < kRowsPerSection; ++i)
                column->addWidget(userRow(users.at(i), school, s.colour, card));
            if (users.size() > kRowsPerSection) {
                auto *more = org::themedLabel(QStringLiteral("+%1 more").arg(users.size() - kRowsPerSection),
                                              AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card);
                more->setObjectName(QStringLiteral("more:") + s.role);
                column->addWidget(more);
            }
        }
    }
    return card;
}

// One user in an open section. Pressing the row opens the details; the two tool buttons at its end
// have actions of their own.
QWidget *SuperAdminUsersScreen::userRow(const FirestoreDoc &user, const FirestoreDoc &school, const QColor &colour,
                                        QWidget *parent)
{
    auto *row = new PressFrame([this, user, school] { openUser(user, school); }, parent);
    row->setObjectName(QStringLiteral("userRow:") + user.id());
    row->setAccessibleName(user.strOr(f::displayName, QStringLiteral("—")));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    // Takes the section's colour, so that a row can be matched to its heading.
    auto *initials = accent(initialsOf(user.str(f::displayName)), AppText::labelSm().withWeight(700), colour, row);
    initials->setFixedSize(24, 24);
    initials->setAlignment(Qt::AlignCenter);
    line->addWidget(initials);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(org::themedLabel(user.strOr(f::displayName, QStringLiteral("—")), AppText::bodyMd(), row));
    texts->addWidget(org::themedLabel(user.strOr(f::email, QStringLiteral("—")), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
    line->addLayout(texts, 1);
    // The shorter counterpart of the INACTIVE pill on the admin line, decided by the same stored
    // flag.
    if (storedInactive(user)) {
        auto *off = new StatusPill(QStringLiteral("OFF"), AppColors::chartRed(), AppColors::withOpacity(AppColors::chartRed(), 0.10), row);
        off->setObjectName(QStringLiteral("userOff"));
        line->addWidget(off);
    }
    auto *reset = new QToolButton(row);
    reset->setObjectName(QStringLiteral("resetPassword"));
    org::setTintedIcon(reset, op::lockResetIcon(), [] {
        return admin_kit::legibleOn(AppColors::blue(), AppTheme::color(ThemeRole::Card), 3.0);
    });
    reset->setToolTip(QStringLiteral("Reset Password"));
    reset->setAccessibleName(QStringLiteral("Reset Password"));
    QPointer<SuperAdminUsersScreen> self(this);
    const QString email = user.strOr(f::email);
    // The email is taken when the row is built. If the record has none, this hands on an empty
    // text, not the dash shown in the row.
    connect(reset, &QToolButton::clicked, this, [this, email] { op::resetPassword(this, email); });
    line->addWidget(reset);
    auto *role = new QToolButton(row);
    role->setObjectName(QStringLiteral("changeRole"));
    const bool locked = isLockedAdmin(school, user);
    // A locked admin whose stored role is one of the section roles can turn up here, so the check
    // is made for each row. The grey icon and the tooltip below give the reason why the button
    // does not react.
    role->setEnabled(!locked);
    org::setTintedIcon(role, ShellIcons::manageAccounts(), [locked] {
        return locked ? AppColors::grey() : admin_kit::legibleOn(AppColors::brown(), AppTheme::color(ThemeRole::Card), 3.0);
    });
    role->setToolTip(locked ? QStringLiteral("Locked admin — role cannot be changed") : QStringLiteral("Change Role"));
    // The tooltip text already differs for a locked user, so the spoken name gives the reason as
    // well.
    role->setAccessibleName(role->toolTip());
    connect(role, &QToolButton::clicked, this, [this, user] {
        // The choice is delivered through a callback, and the screen may be gone by then. The
        // guard turns that case into doing nothing; the user is copied for the same reason, as the
        // row may have been rebuilt meanwhile.
        QPointer<SuperAdminUsersScreen> guard(this);
        op::chooseRole(this, user, [guard, user](const QString &chosen) {
            if (guard)
                op::changeRole(guard, user, chosen);
        });
    });
    line->addWidget(role);
    return row;
}

}  // namespace lorvane
