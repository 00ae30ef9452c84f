/*
 * Shows a school's accounts as cards from which an administrator changes roles, limits tabs and
 * hands out password resets. Two loads run side by side, the school's record followed by the
 * stored privileges, and a listener on the users; rebuild() draws nothing until both have arrived.
 * An action marks its user as busy or changes a member, then calls scheduleRebuild(), and the
 * cards are made afresh from the members, so no card is edited in place. rebuild() sorts the
 * accounts and appendCards() makes the first cards; showMore() adds further steps near the end of
 * the scroll. The listener's deliveries alone change the accounts, while the tab lists are fetched
 * once and then kept up to date here.
 */
#include "lib/screens/admin/comms/admin_user_access_screen.h"

#include "lib/screens/admin/comms/comms_icons.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/screens/admin/comms/sliced_cards.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/utils/file_names.h"
#include "lib/services/cloud_functions.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/people_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/responsive_portal_shell.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/toggle_switch.h"
#include "platform/core/error.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane {

namespace f = records::field;
namespace v = records::value;
using people_kit::plainLabel;

namespace {

// The choices of the role dialog, in the order they are shown. An account whose stored role is not
// among them opens the dialog with no choice marked.
const QStringList kDialogRoles = {v::roleTeacher, v::roleAccountant, v::roleStudent, v::roleParent, v::roleAdmin};

// The lock badge's amber, as the locked card's border.
QColor lockAmber() { return AppColors::amber(); }

// A round avatar with the user's initials; the founding administrator's
// carries a small amber lock.
class Avatar : public QWidget {
public:
    Avatar(const QString &initials, bool locked, QWidget *parent) : QWidget(parent), initials_(initials), locked_(locked)
    {
        // The circle is 40 wide, but the badge starts at 26 and is 18 wide, so it ends at 44. A
        // widget of 40 would cut it off. Unlocked avatars take the same size, which keeps the
        // names of all cards in line.
        setFixedSize(44, 44);
        setAccessibleName(locked ? QStringLiteral("Locked administrator") : initials);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme &theme = AppTheme::current();
        p.setPen(Qt::NoPen);
        p.setBrush(theme.scheme.primaryContainer);
        p.drawEllipse(QRectF(0, 0, 40, 40));
        QFont font = AppText::bodyMd().font;
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(theme.scheme.onPrimaryContainer);
        p.drawText(QRectF(0, 0, 40, 40), Qt::AlignCenter, initials_);
        if (locked_) {
            const QRectF badge(26, 26, 18, 18);
            // An outline in the card's own colour sets the badge apart from the avatar it
            // overlaps.
            p.setPen(QPen(AppTheme::color(ThemeRole::Card), 2));
            p.setBrush(lockAmber());
            p.drawEllipse(badge);
            // Four pixels off each side of the 18 pixel badge leave 10 by 10 for the lock.
            paintTintedIcon(p, comms::icons::lock(), badge.adjusted(4, 4, -4, -4), QColor(Qt::white));
        }
    }

private:
    QString initials_;
    bool locked_;
};

// A user's card, painted: a style sheet on the list sent every widget of
// every card through it when polished. The founder's has an amber border.
class UserCardFrame : public QFrame {
public:
    UserCardFrame(bool locked, QWidget *parent) : QFrame(parent), locked_(locked) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        comms::paintCardFrame(this, AppTheme::color(ThemeRole::Card),
                              locked_ ? lockAmber() : AppTheme::color(ThemeRole::CardBorder), 1, 12);
    }

private:
    bool locked_;
};

// `icon` is already tinted for the theme: the page rebuilds its cards when
// the theme changes, so thousands of buttons need not each follow it.
QToolButton *iconButton(const QIcon &icon, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(40, 40);
    button->setIcon(icon);
    return button;
}

// A card's text wrapped to its width.
QLabel *wrappedText(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new comms::WrapMemoLabel<QLabel>(parent);
    // Names and addresses are stored data: as plain text, a name holding "<b>" is shown as typed
    // and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    style.applyTo(label);
    return label;
}

// The colour is fixed when the pixmap is made. A theme change therefore needs new icons, which
// rebuild() makes before any card uses them.
QIcon tinted(const QIcon &icon, qreal ratio)
{
    return QIcon(tintedPixmap(icon, 20, AppTheme::color(ThemeRole::OnSurfaceVariant), ratio));
}

}  // namespace

// Builds the frame of the page once and starts its loads. Page 0 of the stack holds the progress
// indicator, page 1 the scrolled list; only rebuild() turns to page 1. The people service is kept
// by reference, so it has to outlive this screen.
AdminUserAccessScreen::AdminUserAccessScreen(PeopleService &people, SchoolSettingsService &settings,
                                             const QString &schoolId, QWidget *parent)
    : QWidget(parent), people_(people), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("AdminUserAccessScreen"));
    // The reset letter bears the school's letterhead.
    schoolListener_ = settings.school(
        schoolId_, this, [this](const std::optional<FirestoreDoc> &doc) { letterhead_ = SchoolLetterhead::fromDoc(doc); },
        [](const Error &) {});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage roles and tab access for school users");
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    topBar_ = new TopBar(QStringLiteral("User Privileges"), options, this);
    column->addWidget(topBar_);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(comms::centred(new LoadingRing(36), pages_));
    auto *scroll = new QScrollArea(pages_);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(16, 16, 16, 24);
    body_ = new QWidget(holder);
    body_->setMaximumWidth(860);
    // Cards are added below the others: growing, the page repaints only what
    // it gained, not every card on screen once per slice.
    holder->setAttribute(Qt::WA_StaticContents);
    body_->setAttribute(Qt::WA_StaticContents);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(12);
    banner_ = new people_kit::Banner(people_kit::Tone::Error, body_);
    // The order in this layout matters: the banner is at index 0 and the stretch comes last.
    // rebuild() inserts the cards at index 1, between them, so a widget added above the cards
    // means changing that index too.
    bodyLayout_->addWidget(banner_);
    bodyLayout_->addStretch(1);
    holderLayout->addWidget(body_, 1);
    scroll->setWidget(holder);
    pages_->addWidget(scroll);
    column->addWidget(pages_, 1);

    // Card icons are tinted pixmaps that do not follow the theme, so the cards are made again in
    // the new colours.
    connect(ThemeSignals::instance(), &ThemeSignals::applied, this, [this] { scheduleRebuild(); });
    // Cards are made as the list is scrolled towards its end: a school holds
    // thousands of accounts, and making every card up front takes seconds.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Within 400 pixels of the end counts as near: with a maximum of 3000, more cards are
        // asked for from 2600 on. The call is queued, so the list does not grow inside the scroll
        // bar's own signal, and showMore() checks the position again when it runs.
        if (value >= scroll_->verticalScrollBar()->maximum() - 400)
            QMetaObject::invokeMethod(this, &AdminUserAccessScreen::showMore, Qt::QueuedConnection);
    });
    load();
    // A failing user query leaves the progress indicator in place.
    listener_ = people_.allUsersInSchool(schoolId_, this, [this](const QList<FirestoreDoc> &users) {
        users_ = users;
        usersArrived_ = true;
        scheduleRebuild();
    });
}

AdminUserAccessScreen::~AdminUserAccessScreen() = default;

// The tabs that can be switched for a role, in the order of the toggles. The key is what gets
// stored, the label is only shown. An empty answer means the role cannot be restricted, and
// userCard() then leaves out the tabs button and the section. The lists are static, so the
// returned reference stays valid.
const QList<AdminUserAccessScreen::TabDef> &AdminUserAccessScreen::tabsFor(const QString &role)
{
    static const QList<TabDef> teacher = {{QStringLiteral("home"), QStringLiteral("Home")},
                                          {QStringLiteral("classes"), QStringLiteral("My Classes")},
                                          {QStringLiteral("attendance"), QStringLiteral("Attendance")},
                                          {QStringLiteral("grades"), QStringLiteral("Grades")}};
    static const QList<TabDef> accountant = {{QStringLiteral("home"), QStringLiteral("Home")},
                                             {QStringLiteral("finance"), QStringLiteral("Finance")},
                                             {QStringLiteral("statements"), QStringLiteral("Statements")},
                                             {QStringLiteral("reports"), QStringLiteral("Reports")}};
    static const QList<TabDef> none;
    if (role == v::roleTeacher)
        return teacher;
    if (role == v::roleAccountant)
        return accountant;
    return none;
}

QString AdminUserAccessScreen::roleLabel(const QString &role)
{
    static const QHash<QString, QString> labels = {
        {v::roleAdmin, QStringLiteral("Administrator")}, {v::roleTeacher, QStringLiteral("Teacher")},
        {v::roleAccountant, QStringLiteral("Accountant")}, {v::roleStudent, QStringLiteral("Student")},
        {v::roleParent, QStringLiteral("Parent")},
    };
    // A role that is not in the table is shown by its stored key instead of a blank pill.
    return labels.value(role, role);
}

QColor AdminUserAccessScreen::roleColor(const QString &role)
{
    if (role == v::roleAdmin)
        return AppColors::navy();
    if (role == v::roleTeacher)
        return AppColors::blue();
    if (role == v::roleAccountant)
        return AppColors::brown();
    if (role == v::roleStudent)
        return AppColors::green();
    if (role == v::roleParent)
        return AppColors::amber();
    return AppColors::grey();
}

QString AdminUserAccessScreen::initials(const QString &displayName)
{
    if (displayName.trimmed().isEmpty())
        return QStringLiteral("??");
    return ResponsivePortalShell::initials(displayName);
}

// Works out the list to store after one switch. Nothing means the change is refused, an empty list
// means every tab. For a teacher with all four tabs, switching "grades" off gives home, classes,
// attendance; switching it on again gives the empty list, not four keys. With only "home" left,
// switching it off gives nothing.
std::optional<QStringList> AdminUserAccessScreen::switchedTabs(const QStringList &effective, const QString &key,
                                                               bool on, const QStringList &roleKeys)
{
    QStringList next = effective;
    if (on) {
        // Guards against storing a key twice, which would also raise the "allowed" count on the
        // card.
        if (!next.contains(key))
            next.append(key);
    } else {
        next.removeAll(key);
    }
    // Only the role's own keys count. For an accountant whose list is "classes" and "finance",
    // switching "finance" off is refused, because "classes" is no accountant's tab and none of the
    // role's own would be left. With no role keys at all the test is true as well, so the switch
    // is refused.
    if (std::none_of(roleKeys.cbegin(), roleKeys.cend(), [&](const QString &k) { return next.contains(k); }))
        return std::nullopt;
    // A full set is stored as the empty list, the same form as an account that was never
    // restricted. Both then read "No restrictions" on the card.
    if (std::all_of(roleKeys.cbegin(), roleKeys.cend(), [&](const QString &k) { return next.contains(k); }))
        return QStringList();
    return next;
}

// An account without a stored role is treated as a teacher throughout the page: in its pill, its
// tabs and the marked choice of the role dialog. applyRole() compares with the stored value
// instead, so the two must not be swapped there.
QString AdminUserAccessScreen::roleOf(const FirestoreDoc &user)
{
    const QString role = user.strOr(f::role);
    return role.isEmpty() ? v::roleTeacher : role;
}

// The uid passed along with a saved change as its author. It is empty when the cloud app is not
// initialised or nobody is signed in.
QString AdminUserAccessScreen::signedInUid()
{
    if (!CloudApp::isInitialized())
        return QString();
    const auto user = CloudApp::identity().currentUser();
    return user ? user->uid : QString();
}

// Fetches the locked administrator first and the privileges after it, so loaded_ is set only when
// both are known and no card of that administrator appears with buttons. The inner call needs its
// own failure handler: its future is not returned to the outer chain, whose handler therefore does
// not see its errors.
void AdminUserAccessScreen::load()
{
    people_.schoolData(schoolId_)
        .then(this,
              [this](const cloud::ValueMap &school) {
                  const cloud::Value locked = school.value(f::lockedAdminUid);
                  // A missing or empty value leaves lockedAdmin_ as it was, and an account is
                  // locked only when its uid equals it.
                  if (locked.isString() && !locked.toString().isEmpty())
                      lockedAdmin_ = locked.toString();
                  people_.loadAllPrivileges(schoolId_)
                      .then(this,
                            [this](const QMap<QString, QStringList> &privileges) {
                                privileges_ = privileges;
                                loaded_ = true;
                                scheduleRebuild();
                            })
                      .onFailed(this, [this](const Error &error) { errorText_ = error.message(); });
              })
        // The page then stays on its progress indicator.
        .onFailed(this, [this](const Error &error) { errorText_ = error.message(); });
}

void AdminUserAccessScreen::scheduleRebuild()
{
    // The clicked control is one of the widgets a rebuild deletes: rebuild
    // after its click has finished. A delivered list is shown on a later turn
    // too, so that its delivery and the first cards do not hold one turn
    // together, and the school's record and the users arriving at once make
    // one rebuild.
    rebuildSoon_.request();
}

// Replaces all cards with new ones made from the members. Call it through scheduleRebuild(), never
// straight from a card's control: the old cards are deleted at once, and the control that was
// clicked would be among them.
void AdminUserAccessScreen::rebuild()
{
    if (!loaded_ || !usersArrived_)
        return;
    pages_->setCurrentIndex(1);
    banner_->setText(errorText_);
    // Read before the old cards go. Without it the page would shrink for a moment and the scroll
    // bar would jump towards the top.
    const int keptHeight = cards_ ? cards_->height() : 0;
    delete cards_;
    cards_ = new QWidget(body_);
    cards_->setAttribute(Qt::WA_StaticContents);
    auto *column = new QVBoxLayout(cards_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    cards_->hide();
    const qreal ratio = devicePixelRatioF();
    // userCard() picks these by position: 0 changes the role, 1 resets by mail, 2 opens the tab
    // restrictions, 3 hands over a link. A new icon belongs at the end, or the positions there
    // must change too.
    icons_ = {tinted(comms::icons::changeRole(), ratio), tinted(comms::icons::resetPassword(), ratio),
              tinted(comms::icons::tune(), ratio), tinted(comms::icons::forward(), ratio)};
    bodyLayout_->insertWidget(1, cards_);
    // Shown with the first cards, not when the layout gets round to it, so
    // they can be used at once.
    const auto show = qScopeGuard([this] { cards_->show(); });

    // Each name is read once: reading it in every comparison of a school's
    // thousands of accounts held the page for several milliseconds.
    QList<std::pair<QString, qsizetype>> byName;
    byName.reserve(users_.size());
    for (qsizetype i = 0; i < users_.size(); ++i) {
        // The stored role is read here, not roleOf(), and super administrators are left out of the
        // list altogether.
        if (users_.at(i).strOr(f::role) != v::roleSuperAdmin)
            byName.append({users_.at(i).strOr(f::displayName), i});
    }
    // The comparison is by character code, so "Zoe" comes before "adam" and accounts without a
    // name come first. Being stable, the sort leaves equal names in the order they were delivered,
    // so they do not change places between rebuilds of the same list.
    std::stable_sort(byName.begin(), byName.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a.first, b.first) < 0; });
    listed_.clear();
    listed_.reserve(byName.size());
    for (const auto &entry : std::as_const(byName))
        listed_.append(users_.at(entry.second));
    if (listed_.isEmpty()) {
        column->addWidget(comms::emptyBox(comms::icons::people(), QStringLiteral("No users in this school yet."), cards_));
        return;
    }
    // The new cards keep the old ones' height until they are all made, so
    // that the page stays where it was scrolled to while they arrive.
    cards_->setMinimumHeight(keptHeight);
    // Counting starts again with the new cards, while shown_ keeps the largest number made so far.
    // If the user had scrolled until 90 cards were there, a rebuild asks for 90 again, or for all
    // if fewer are listed, and the scrolled position still has cards to show.
    built_ = 0;
    appendCards(std::max(shown_, kCardsPerStep));
}

// Makes up to `count` further cards, in slices, starting where the last call stopped. The end is
// capped by the list: with 50 accounts listed and 40 built, a count of 20 makes 10 cards. It needs
// the layout that rebuild() gave cards_, hence the plain cast.
void AdminUserAccessScreen::appendCards(int count)
{
    auto *column = static_cast<QVBoxLayout *>(cards_->layout());
    const int end = std::min(int(listed_.size()), built_ + count);
    fillInSlices(
        cards_, end - built_,
        [this, column](int) {
            // The account is found by built_, which runs on over several calls, so a later step
            // carries on with the next account instead of starting again at the first.
            comms::addShownCard(column, userCard(listed_.at(built_)));
            ++built_;
            shown_ = std::max(shown_, built_);
        },
        [this, column] {
            comms::settleCards(column);
            // The kept height has done its work. Left in place, it would hold empty space below a
            // list that has become shorter.
            cards_->setMinimumHeight(0);
            // The list may have been scrolled to its end while these were made.
            QMetaObject::invokeMethod(this, &AdminUserAccessScreen::showMore, Qt::QueuedConnection);
        });
}

void AdminUserAccessScreen::showMore()
{
    // A running fill must finish first: a second one would move built_ as well, and its end was
    // reckoned from a count that is still changing. After a full list there is nothing left to
    // add.
    if (!cards_ || isFilling(cards_) || built_ >= listed_.size())
        return;
    // While the cards do not reach beyond the view the maximum is 0, and 0 is not below -400, so
    // further steps follow without any scrolling. At the top of the list they stop once the
    // maximum exceeds 400, leaving some cards ready ahead of the user.
    if (scroll_->verticalScrollBar()->value() < scroll_->verticalScrollBar()->maximum() - 400)
        return;
    appendCards(kCardsPerStep);
}

// Builds one card from the state of this moment: locked, busy, or with its buttons. It keeps no
// link to later changes, so whatever alters that state must ask for a rebuild.
QWidget *AdminUserAccessScreen::userCard(const FirestoreDoc &user)
{
    const QString uid = user.id();
    const QString role = roleOf(user);
    const QString name = user.strOr(f::displayName);
    const QString email = user.strOr(f::email);
    const bool locked = lockedAdmin_ == uid;
    const bool restrictable = !tabsFor(role).isEmpty();

    auto *card = new UserCardFrame(locked, cards_);
    card->setObjectName(QStringLiteral("userCard"));
    card->setProperty("locked", locked);
    card->setAccessibleName(name.isEmpty() ? QStringLiteral("\u2014") : name);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 10, 12);
    column->setSpacing(10);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new Avatar(initials(name), locked, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = wrappedText(name.isEmpty() ? QStringLiteral("\u2014") : name, AppText::bodyMd().withWeight(600), card);
    title->setObjectName(QStringLiteral("userName"));
    texts->addWidget(title);
    if (!email.isEmpty()) {
        auto *mail = wrappedText(email, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card);
        mail->setObjectName(QStringLiteral("userEmail"));
        texts->addWidget(mail);
    }
    auto *pill = new StatusPill(roleLabel(role), roleColor(role), card);
    pill->setObjectName(QStringLiteral("userRole"));
    texts->addWidget(pill, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);

    // The ring takes the place of the buttons while a change of this user is being saved, so no
    // second one can be started from them. The locked administrator gets neither ring nor buttons
    // unless marked busy.
    if (busyUser_ == uid) {
        row->addWidget(new LoadingRing(20, card), 0, Qt::AlignTop);
    } else if (!locked) {
        // The handlers hold their own copy: `user` refers into listed_, which the next rebuild
        // clears.
        const FirestoreDoc copy = user;
        auto *changeButton = iconButton(icons_.value(0), QStringLiteral("Change Role"), card);
        connect(changeButton, &QToolButton::clicked, this, [this, copy] { changeRole(copy); });
        row->addWidget(changeButton, 0, Qt::AlignTop);
        auto *resetButton = iconButton(icons_.value(1), QStringLiteral("Reset Password"), card);
        connect(resetButton, &QToolButton::clicked, this, [this, copy] { resetPassword(copy); });
        row->addWidget(resetButton, 0, Qt::AlignTop);
        auto *linkButton = iconButton(icons_.value(3), QStringLiteral("Reset Password Without Mail"), card);
        connect(linkButton, &QToolButton::clicked, this, [this, copy] { resetLinkDialog(copy); });
        row->addWidget(linkButton, 0, Qt::AlignTop);
        if (restrictable) {
            const bool open = expanded_.contains(uid);
            auto *tabsButton = iconButton(icons_.value(2),
                                          open ? QStringLiteral("Hide tab restrictions")
                                               : QStringLiteral("Tab restrictions"),
                                          card);
            connect(tabsButton, &QToolButton::clicked, this, [this, uid] {
                // remove() tells whether the uid was there, so one click closes an open section
                // and opens a closed one. The set is kept by uid outside the cards, and sections
                // stay open through rebuilds.
                if (!expanded_.remove(uid))
                    expanded_.insert(uid);
                scheduleRebuild();
            });
            row->addWidget(tabsButton, 0, Qt::AlignTop);
        }
    }
    column->addLayout(row);
    if (restrictable && expanded_.contains(uid))
        column->addWidget(restrictions(user, role));
    return card;
}

// The section with one toggle for each tab of the role. It is made without a parent and gets one
// when userCard() adds it to the card's layout.
QWidget *AdminUserAccessScreen::restrictions(const FirestoreDoc &user, const QString &role)
{
    const QStringList stored = privileges_.value(user.id());
    QStringList effective = stored;
    // An empty stored list stands for every tab, so it is spelled out for the toggles. `stored`
    // stays as it was, because the count above them must tell "No restrictions" from a list of
    // keys.
    if (effective.isEmpty()) {
        for (const TabDef &tab : tabsFor(role))
            effective.append(tab.key);
    }

    auto *section = new QFrame;
    section->setObjectName(QStringLiteral("tabRestrictions"));
    AppTheme::follow(section, [section] {
        // The name in the selector is needed: a QLabel is a QFrame too, and a rule for plain
        // QFrame would give every label in the section the background and round corners.
        section->setStyleSheet(QStringLiteral("QFrame#tabRestrictions { background-color: %1; border-radius: 10px; }")
                                   .arg(AppTheme::color(ThemeRole::CardFooter).name()));
    });
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->addWidget(plainLabel(QStringLiteral("Tab Restrictions"), AppText::bodyMd().withWeight(600), section), 1);
    auto *count = plainLabel(stored.isEmpty() ? QStringLiteral("No restrictions")
                                              : formats::integerText(stored.size()) + QStringLiteral(" allowed"),
                             AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), section);
    count->setObjectName(QStringLiteral("restrictionCount"));
    head->addWidget(count);
    column->addLayout(head);

    const FirestoreDoc copy = user;
    for (const TabDef &tab : tabsFor(role)) {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(tab.label, AppText::bodyMd(), section), 1);
        auto *toggle = new ToggleSwitch(tab.label, section);
        // Set before the signal is connected. The other way round, merely building the card would
        // count as a switch and save it.
        toggle->setChecked(effective.contains(tab.key));
        const QString key = tab.key;
        connect(toggle, &QAbstractButton::toggled, this,
                [this, copy, role, key](bool on) { saveTabRestrictions(copy, role, key, on); });
        row->addWidget(toggle);
        column->addLayout(row);
    }
    auto *note = plainLabel(QStringLiteral("OFF = tab hidden for this user. Default is all tabs ON."),
                            AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), section);
    note->setWordWrap(true);
    column->addWidget(note);
    return section;
}

// Saves one switched tab. The local list changes only once the save has succeeded; after a failure
// the rebuild reads the old list, and the toggle goes back to where it was.
void AdminUserAccessScreen::saveTabRestrictions(const FirestoreDoc &user, const QString &role, const QString &key,
                                                bool on)
{
    const QString uid = user.id();
    QStringList effective = privileges_.value(uid);
    QStringList roleKeys;
    for (const TabDef &tab : tabsFor(role))
        roleKeys.append(tab.key);
    // The first switch on an unrestricted account starts from all of the role's keys. From the
    // empty list itself, switching one tab off would leave no tab on and be refused.
    if (effective.isEmpty())
        effective = roleKeys;
    const std::optional<QStringList> next = switchedTabs(effective, key, on, roleKeys);
    if (!next) {
        // An empty stored list means "every tab", so the last tab cannot be
        // switched off: that would show them all.
        SnackBar::Options options;
        options.kind = SnackBar::Kind::Error;
        SnackBar::showMessage(this, QStringLiteral("At least one tab must stay on. An empty list shows every tab."),
                              options);
        // The toggle has already moved although nothing was saved. Rebuilding from the unchanged
        // list puts it back on.
        scheduleRebuild();
        return;
    }
    busyUser_ = uid;
    scheduleRebuild();
    const QStringList list = *next;
    people_.saveUserPrivileges(schoolId_, uid, list, role, signedInUid())
        .then(this,
              [this, uid, list] {
                  privileges_.insert(uid, list);
                  busyUser_.reset();
                  scheduleRebuild();
              })
        .onFailed(this, [this](const Error &error) { fail(error.message()); });
}

// The common end of a failed save: the message goes to the banner, which rebuild() fills, and the
// user's buttons return in place of the ring.
void AdminUserAccessScreen::fail(const QString &message)
{
    errorText_ = message;
    busyUser_.reset();
    scheduleRebuild();
}

// Asks for the new role in a dialog. open() returns at once, so the choice is handled in the
// accepted signal, and cancelling changes nothing.
void AdminUserAccessScreen::changeRole(const FirestoreDoc &user)
{
    const QString name = user.strOr(f::displayName);
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("changeRoleDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString title = QStringLiteral("Change Role \u2014 ") + (name.isEmpty() ? QStringLiteral("?") : name);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(340);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(8);
    auto *heading = plainLabel(title, AppText::headlineMd(), dialog);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto *group = new QButtonGroup(dialog);
    const QString current = roleOf(user);
    for (const QString &role : kDialogRoles) {
        auto *option = new QRadioButton(roleLabel(role), dialog);
        option->setAccessibleName(roleLabel(role));
        // The button carries the role's key, so the answer does not have to be read back from its
        // label.
        option->setProperty("role", role);
        option->setChecked(role == current);
        group->addButton(option);
        column->addWidget(option);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *save = new QPushButton(QStringLiteral("Save"), dialog);
    save->setAccessibleName(QStringLiteral("Save"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::accepted, this, [this, user, group] {
        QAbstractButton *chosen = group->checkedButton();
        // No button is checked when the stored role is none of the choices and the user picked
        // none. Saving then does nothing.
        if (chosen)
            applyRole(user, chosen->property("role").toString());
    });
    dialog->open();
}

void AdminUserAccessScreen::applyRole(const FirestoreDoc &user, const QString &role)
{
    // A user without a stored role compares as empty, so confirming "Teacher"
    // stores it.
    if (role == user.strOr(f::role))
        return;
    const QString uid = user.id();
    const QString name = user.strOr(f::displayName);
    busyUser_ = uid;
    scheduleRebuild();
    // Taken now for the second save, which runs later: the tab list and the signed-in user are
    // those of the moment the role was confirmed.
    const QString schoolId = schoolId_;
    const QStringList allowed = privileges_.value(uid);
    const QString updatedBy = signedInUid();
    // Two saves in a row, the role and then the tab list under the new role; the second starts
    // only after the first has succeeded. The list is written as privileges_ holds it, so there is
    // nothing to update locally. users_ is not touched either: the card shows the new role when
    // the listener delivers the accounts again.
    people_.updateUserRole(uid, role)
        .then(this,
              [this, schoolId, uid, allowed, role, updatedBy, name] {
                  people_.saveUserPrivileges(schoolId, uid, allowed, role, updatedBy)
                      .then(this,
                            [this, role, name] {
                                SnackBar::Options options;
                                options.kind = SnackBar::Kind::Success;
                                SnackBar::showMessage(this,
                                                      QStringLiteral("Role updated to ") + roleLabel(role)
                                                          + QStringLiteral(" for ")
                                                          + (name.isEmpty() ? QStringLiteral("?") : name),
                                                      options);
                                busyUser_.reset();
                                scheduleRebuild();
                            })
                      .onFailed(this, [this](const Error &error) { fail(error.message()); });
              })
        .onFailed(this, [this](const Error &error) { fail(error.message()); });
}

// Sends the reset mail to the stored address, not to one typed in. The card is not marked busy
// meanwhile, and the outcome, good or bad, appears in a snack bar and not in the banner.
void AdminUserAccessScreen::resetPassword(const FirestoreDoc &user)
{
    const QString email = user.strOr(f::email);
    if (email.isEmpty()) {
        SnackBar::Options options;
        options.durationMs = 4000;
        SnackBar::showMessage(this, QStringLiteral("No email address on record for this user."), options);
        return;
    }
    CloudApp::identity()
        .sendPasswordResetEmail(email)
        .then(this,
              [this, email](auth::MailDelivery delivery) {
                  SnackBar::Options options;
                  options.kind = SnackBar::Kind::Success;
                  SnackBar::showMessage(
                      this, resetMailNotice(delivery, email, QStringLiteral("Reset link sent to ") + email), options);
              })
        .onFailed(this, [this](const Error &error) {
            SnackBar::Options options;
            options.kind = SnackBar::Kind::Error;
            SnackBar::showMessage(this, QStringLiteral("Failed to send reset email: ") + error.message(), options);
        });
}

// Explains what a link handed over by hand means, then lets the user copy it or print it in a
// letter. Opening or closing the dialog requests no link; only the two other buttons do.
void AdminUserAccessScreen::resetLinkDialog(const FirestoreDoc &user)
{
    const QString name = user.strOr(f::displayName);
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("resetLinkDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString title = QStringLiteral("Reset Password Without Mail \u2014 ") + (name.isEmpty() ? QStringLiteral("?") : name);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto *heading = plainLabel(title, AppText::headlineMd(), dialog);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto *about = plainLabel(QStringLiteral("A new link lets the account's owner choose a new password. Hand it over in "
                                            "person: whoever holds it opens the account. It replaces the account's "
                                            "earlier links."),
                             AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), dialog);
    about->setWordWrap(true);
    column->addWidget(about);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setProperty("lvVariant", QStringLiteral("text"));
    auto *copyLink = new QPushButton(QStringLiteral("Copy Link"), dialog);
    copyLink->setObjectName(QStringLiteral("copyResetLink"));
    copyLink->setProperty("lvVariant", QStringLiteral("outlined"));
    auto *print = new QPushButton(QStringLiteral("Print Letter"), dialog);
    print->setObjectName(QStringLiteral("printResetLetter"));
    buttons->addWidget(close);
    buttons->addWidget(copyLink);
    buttons->addWidget(print);
    column->addLayout(buttons);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(copyLink, &QPushButton::clicked, dialog, [this, dialog, user] {
        // The dialog closes before the request starts, so it no longer covers the page when the
        // snack bar or the letter appears. The handler's own copy of the user does not depend on
        // the dialog.
        dialog->accept();
        handOverResetLink(user, QStringLiteral("copy"));
    });
    connect(print, &QPushButton::clicked, dialog, [this, dialog, user] {
        dialog->accept();
        handOverResetLink(user, QStringLiteral("letter"));
    });
    dialog->open();
}

// Requests a link for the account and either copies it or puts it into a letter. `use` goes to the
// cloud function and also picks the branch here: "copy" takes the clipboard, any other value the
// letter.
void AdminUserAccessScreen::handOverResetLink(const FirestoreDoc &user, const QString &use)
{
    const QString name = user.strOr(f::displayName);
    const QString email = user.strOr(f::email);
    const QString role = roleOf(user);
    CloudFunctions::call(QStringLiteral("accountResetLink"), {{QStringLiteral("uid"), user.id()}, {QStringLiteral("use"), use}})
        .then(this,
              [this, use, name, email, role](const cloud::ValueMap &answer) {
                  const cloud::Value link = answer.value(QStringLiteral("link"));
                  const QString text = link.isString() ? link.toString() : QString();
                  if (use == QLatin1String("copy")) {
                      QGuiApplication::clipboard()->setText(text);
                      SnackBar::Options options;
                      options.kind = SnackBar::Kind::Success;
                      SnackBar::showMessage(this,
                                            QStringLiteral("The password reset link for %1 is copied.")
                                                .arg(name.isEmpty() ? email : name),
                                            options);
                      return;
                  }
                  // The letterhead is read when the answer arrives, so it is that of the latest
                  // school record delivered by then.
                  auto *page = new DocumentPreviewPage(
                      QStringLiteral("Account Letter"),
                      documentFileName(QStringLiteral("Reset Letter"), {name, email}),
                      DocumentExport::accountLetterPdf(letterhead_, name, email, roleLabel(role), text, true));
                  if (PageNavigator *navigator = PageNavigator::of(this))
                      navigator->push(page);
                  else
                      page->deleteLater();
              })
        .onFailed(this, [this](const Error &error) {
            SnackBar::Options options;
            options.kind = SnackBar::Kind::Error;
            SnackBar::showMessage(this, error.message(), options);
        });
}

}  // namespace lorvane
