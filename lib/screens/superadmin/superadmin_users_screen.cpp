/*
 * Builds the user management page: filter controls and a count line above a list whose rows come
 * from a model. Account and school listeners fill the model and the filter controls go through
 * applyFilter; both paths end in showState, which sets the count line and the waiting and empty
 * notes. The view sends taps back as a row and an action, which runAction resolves to a school and
 * account. Student counts load lazily: scrolling, resizing, showing and row changes start one
 * shared timer, and its timeout requests them for the schools in view.
 */
#include "lib/screens/superadmin/superadmin_users_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/screens/superadmin/superadmin_edit_school_sheet.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/superadmin/superadmin_user_detail_screen.h"
#include "lib/screens/superadmin/superadmin_users_view.h"
#include "lib/screens/shared/group_widgets.h"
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
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

namespace f = records::field;

namespace {

// Tells whether the account is the one named in the school's locked-admin field. The empty check
// comes first so that a school without a locked admin does not match an account whose id is empty
// too.
bool usersScreenLockedAdmin(const FirestoreDoc &school, const FirestoreDoc &user)
{
    const QString locked = school.strOr(f::lockedAdminUid);
    return !locked.isEmpty() && locked == user.id();
}

}  // namespace

SuperAdminUsersScreen::SuperAdminUsersScreen(bool pushed, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuperAdminUsersScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("School accounts and their registered users");
    options.showBack = pushed;
    options.onBell = [this] { NotificationsScreen::push(this); };
    const auto profile = shell::currentProfile();
    options.avatarText = superadmin::avatarLetter(profile ? profile->displayName : std::nullopt, QStringLiteral("Super Admin"),
                                          QStringLiteral("?"));
    outer->addWidget(new TopBar(QStringLiteral("User Management"), options, this));
    // The filter panel, the count line and the state under it stand above the
    // list: a widget put into a list's row is painted but left out of what a
    // screen reader is told of the list, so its fields could not be reached.
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("usersHeader"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 4);
    column->setSpacing(12);

    auto *panel = group_kit::borderedCard(body);
    auto *panelColumn = new QVBoxLayout(panel);
    auto *panelHead = new QHBoxLayout;
    panelHead->addWidget(group_kit::themedLabel(QStringLiteral("Filter & Sort"), AppText::bodyLg().withWeight(700), panel), 1);
    auto *reset = new QPushButton(QStringLiteral("Reset"), panel);
    reset->setObjectName(QStringLiteral("resetFilters"));
    superadmin::styleTextButton(reset, AppColors::navy());
    connect(reset, &QPushButton::clicked, this, &SuperAdminUsersScreen::resetFilters);
    panelHead->addWidget(reset);
    panelColumn->addLayout(panelHead);
    auto *controls = new QGridLayout;
    controls->setHorizontalSpacing(10);
    controls->setVerticalSpacing(4);
    search_ = new QLineEdit(panel);
    search_->setPlaceholderText(QStringLiteral("School, name or email…"));
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setMaxLength(100);
    status_ = new QComboBox(panel);
    status_->setAccessibleName(QStringLiteral("Status"));
    // The second argument is the item's data, which applyFilter hands to the model as the status.
    // It must stay one of the values setFilter accepts, while the label can be reworded freely.
    status_->addItem(QStringLiteral("All Statuses"), QStringLiteral("all"));
    status_->addItem(QStringLiteral("Active"), QStringLiteral("active"));
    status_->addItem(QStringLiteral("Suspended"), QStringLiteral("suspended"));
    sort_ = new QComboBox(panel);
    sort_->setAccessibleName(QStringLiteral("Sort By"));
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
        direction_->setAccessibleName(direction_->toolTip());
        applyFilter();
    });
    auto *sortRow = new QHBoxLayout;
    sortRow->addWidget(sort_, 1);
    sortRow->addWidget(direction_);
    const auto caption = [panel](const QString &text) {
        return group_kit::themedLabel(text, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), panel);
    };
    auto *sortHolder = new QWidget(panel);
    sortRow->setContentsMargins(0, 0, 0, 0);
    sortHolder->setLayout(sortRow);
    // Pairs a caption with the control that goes under it, for placeControls to move together. The
    // sort cell holds a wrapper widget, so the combo box and its direction button stay side by
    // side.
    cells_ = {{caption(QStringLiteral("Search")), search_},
              {caption(QStringLiteral("Status")), status_},
              {caption(QStringLiteral("Sort By")), sortHolder}};
    controls_ = controls;
    // Needs cells_ and controls_ to be set already. Three columns is just the starting layout;
    // resizeEvent drops to two when the page is narrow.
    placeControls(3);
    panelColumn->addLayout(controls);
    column->addWidget(panel);
    // Connected after the combo boxes are filled: the first addItem moves the index from -1 to 0
    // and emits currentIndexChanged, and applyFilter would then use model_ and count_ before they
    // exist.
    connect(search_, &QLineEdit::textChanged, this, &SuperAdminUsersScreen::applyFilter);
    connect(status_, &QComboBox::currentIndexChanged, this, &SuperAdminUsersScreen::applyFilter);
    connect(sort_, &QComboBox::currentIndexChanged, this, &SuperAdminUsersScreen::applyFilter);

    count_ = group_kit::themedLabel(QStringLiteral("Loading…"), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
    count_->setObjectName(QStringLiteral("schoolCount"));
    column->addWidget(count_);

    waiting_ = group_kit::waitingView(body);
    column->addWidget(waiting_);
    empty_ = group_kit::centredNote(QStringLiteral("No schools found"), body);
    empty_->setObjectName(QStringLiteral("noSchools"));
    column->addWidget(empty_);
    model_ = new SuperAdminUsersModel(this);
    list_ = new SuperAdminUsersView(model_, this);
    outer->addWidget(body);
    // The stretch of 1 gives the list the height left over by the top bar and the filter header.
    outer->addWidget(list_, 1);
    connect(list_, &SuperAdminUsersView::actionTriggered, this, &SuperAdminUsersScreen::runAction);

    // A single-shot timer of zero delay merges a burst of triggers into one fetch, because
    // starting it again while it is pending just restarts it. The fetch runs from the event loop,
    // not inside the model or scroll bar signal that asked for it.
    countFetch_ = new QTimer(this);
    countFetch_->setSingleShot(true);
    countFetch_->setInterval(0);
    connect(countFetch_, &QTimer::timeout, this, &SuperAdminUsersScreen::fetchVisibleCounts);
    const auto fetchSoon = [this] { countFetch_->start(); };
    connect(model_, &QAbstractItemModel::modelReset, this, fetchSoon);
    connect(model_, &QAbstractItemModel::rowsInserted, this, fetchSoon);
    connect(model_, &QAbstractItemModel::layoutChanged, this, fetchSoon);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, fetchSoon);
    // A change of range can bring other rows into view while the scroll value stays the same, for
    // instance when cards are closed, so valueChanged alone would miss them.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, fetchSoon);

    // The accounts are asked for first: the store answers in turn, so they are
    // grouped while it reads the schools, and the cards are built once, with
    // their administrators, instead of once without and again with them.
    usersListener_ = SuperAdminDataService::allUsers(this, [this](const QList<FirestoreDoc> &users) {
        model_->setUsers(users);
        showState();
    });
    schoolsListener_ = SuperAdminDataService::allSchools(this, [this](const QList<FirestoreDoc> &schools) {
        model_->setSchools(schools);
        showState();
    });
    // Gives the model the controls' starting values and sets the first state of the page, which
    // hides the empty note until the schools have loaded.
    applyFilter();
}

SuperAdminUsersScreen::~SuperAdminUsersScreen() = default;

// Lays the cells out in bands of two grid rows, caption above control. With two columns the third
// cell (i = 2) gets row 2 * (2 / 2) = 2 and column 0, and its control goes to row 3; with three
// columns the cells share rows 0 and 1.
void SuperAdminUsersScreen::placeControls(int columns)
{
    columns_ = columns;
    for (const auto &[label, control] : cells_) {
        controls_->removeWidget(label);
        controls_->removeWidget(control);
    }
    for (int i = 0; i < cells_.size(); ++i) {
        const int row = 2 * (i / columns);
        controls_->addWidget(cells_.at(i).first, row, i % columns);
        controls_->addWidget(cells_.at(i).second, row + 1, i % columns);
    }
    // Runs over three columns whatever the layout, so that column 2 loses its stretch when there
    // are two; otherwise the empty column would keep taking a share of the width.
    for (int c = 0; c < 3; ++c)
        controls_->setColumnStretch(c, c < columns ? 1 : 0);
}

// The 32 is the header's left and right margins of 16. A width of 632 leaves 600 and gives three
// columns, 631 leaves 599 and gives two.
void SuperAdminUsersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is the page less its margins; below 600 "Sort By" wraps to a second row.
    const int columns = width() - 32 >= 600 ? 3 : 2;
    if (columns != columns_)
        placeControls(columns);
    // Started even when the columns stay as they are, since a taller page shows more rows.
    countFetch_->start();
}

void SuperAdminUsersScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    countFetch_->start();
}

QString SuperAdminUsersScreen::countText() const
{
    return count_->text();
}

void SuperAdminUsersScreen::resetFilters()
{
    // Blocks the three controls until the method returns, so that resetting them does not filter
    // the list after each change; the call at the end filters once with the final values.
    const QSignalBlocker a(search_), b(status_), c(sort_);
    search_->clear();
    status_->setCurrentIndex(0);
    sort_->setCurrentIndex(0);
    ascending_ = true;
    // The arrow, tooltip and accessible name are otherwise updated in the button's click handler,
    // which does not run here, so they are set by hand to match ascending_.
    direction_->setText(QStringLiteral("↑"));
    direction_->setToolTip(QStringLiteral("Ascending"));
    direction_->setAccessibleName(QStringLiteral("Ascending"));
    applyFilter();
}

void SuperAdminUsersScreen::toggleSchool(const QString &schoolId)
{
    model_->toggle(schoolId);
}

// The page is created without a parent. It goes to the navigator if there is one, and is otherwise
// deleted so that it does not leak.
void SuperAdminUsersScreen::openUser(const FirestoreDoc &user, const FirestoreDoc &school)
{
    auto *page = new SuperAdminUserDetailScreen(user, school.strOr(f::name), usersScreenLockedAdmin(school, user));
    if (auto *navigator = PageNavigator::of(this))
        navigator->push(page);
    else
        page->deleteLater();
}

// The sheet gets the school and its first administrator as they are now, the latter empty if the
// school has none. The dismiss connection has to follow open, which returns the surrounding
// BottomSheet.
void SuperAdminUsersScreen::openEditSheet(const FirestoreDoc &school)
{
    auto *sheet = new superadmin::EditSchoolSheet(school, model_->firstAdmin(school.id()));
    BottomSheet::Options options;
    options.scrollable = true;
    auto *opened = BottomSheet::open(this, sheet, options);
    connect(sheet, &superadmin::EditSchoolSheet::done, opened, &BottomSheet::dismiss);
}

void SuperAdminUsersScreen::applyFilter()
{
    // Lower-cased, blanks kept: a trailing space is part of the query.
    model_->setFilter(search_->text().toLower(), status_->currentData().toString(),
                      sort_->currentData().toString() == QLatin1String("name"), ascending_);
    // Must follow setFilter, as it reads the numbers of schools and accounts that the new filter
    // left.
    showState();
}

// The account part is added to the count when the search matched at least one. The empty note
// looks at schools alone, so it can stand above a list of matched accounts. The waiting view and
// the note exclude each other through loaded.
void SuperAdminUsersScreen::showState()
{
    const bool loaded = model_->isLoaded();
    const qsizetype shown = model_->shownSchools().size();
    QString count = superadmin::counted(shown, QStringLiteral("school"));
    if (const qsizetype found = model_->matchedAccounts().size())
        count += QStringLiteral(", ") + superadmin::counted(found, QStringLiteral("account"));
    count_->setText(loaded ? count : QStringLiteral("Loading…"));
    waiting_->setVisible(!loaded);
    empty_->setVisible(loaded && shown == 0);
}

void SuperAdminUsersScreen::runAction(int row, SuperAdminUsersModel::Action action)
{
    // Both are taken by value before the action runs, since an action such as Toggle can change
    // the rows and leave the row number pointing elsewhere. Rows without an account give an empty
    // user, and the account actions then do nothing.
    const FirestoreDoc school = model_->schoolAt(row);
    const std::optional<FirestoreDoc> user = model_->userAt(row);
    switch (action) {
    case SuperAdminUsersModel::Action::Open:
        if (user)
            openUser(*user, school);
        break;
    case SuperAdminUsersModel::Action::EditSchool:
        openEditSheet(school);
        break;
    case SuperAdminUsersModel::Action::Toggle:
        toggleSchool(school.id());
        break;
    case SuperAdminUsersModel::Action::ResetPassword:
        if (user)
            superadmin::resetPassword(this, user->strOr(f::email));
        break;
    case SuperAdminUsersModel::Action::ChangeRole:
        if (user) {
            // The choice may arrive after this method has returned and the screen has been closed.
            // The guard turns null in that case and the choice is dropped; the account is copied
            // because the local one is gone by then.
            QPointer<SuperAdminUsersScreen> guard(this);
            const FirestoreDoc chosenFor = *user;
            superadmin::chooseRole(this, chosenFor, [guard, chosenFor](const QString &chosen) {
                if (guard)
                    superadmin::changeRole(guard, chosenFor, chosen);
            });
        }
        break;
    }
}

// Walks down from the row at the top of the viewport and requests the student count of schools
// that have none yet.
void SuperAdminUsersScreen::fetchVisibleCounts()
{
    // Row 0 is the empty header row, so a single row means there is no school to ask for.
    if (model_->rowCount() <= 1)
        return;
    const QRect area = list_->viewport()->rect();
    // If no row lies at that point the index is invalid and the walk starts at row 0.
    const QModelIndex top = list_->indexAt(QPoint(area.center().x(), area.top()));
    for (int row = top.isValid() ? top.row() : 0; row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row);
        // visualRect is in viewport coordinates, so the first row starting below the bottom edge
        // ends the walk and schools further down cost no request.
        if (list_->visualRect(index).top() > area.bottom())
            break;
        const QString id = index.data(SuperAdminUsersModel::SchoolIdRole).toString();
        if (id.isEmpty() || model_->hasStudentCount(id))
            continue;
        // Stored before the request goes out: hasStudentCount checks for the key, so an empty
        // count already marks the school as asked. Its other rows, and later fetches while the
        // answer is pending, are then skipped.
        model_->setStudentCount(id, std::nullopt);
        // The answer is filed by school id rather than row, because rows may have moved in the
        // meantime. Passing this as context runs the continuation in the screen's thread and drops
        // it if the screen is destroyed first.
        SuperAdminDataService::studentCount(id).then(this, [this, id](qint64 n) { model_->setStudentCount(id, n); });
    }
}

}  // namespace lorvane
