/*
 * Shows one organisation with its central admins and its linked schools, and opens the dialogs
 * that add to either list. Listeners started in the sheet's constructor fill admins_ and schools_,
 * and each answer redraws its whole section. Revoking and removing only send the write through
 * SuperAdminDataService; the tiles change when a listener next answers. Both dialogs work on a
 * copy of the organisation: the one that assigns an admin closes after a success, while the one
 * that adds schools stays open and updates its own copy. Replies arrive later, so callbacks check
 * guarded pointers before they touch a widget.
 */
#include "lib/screens/superadmin/superadmin_org_detail_sheet.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/group_service.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/svg_icons.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane::superadmin {

namespace f = records::field;

namespace {

// Reads the linked ids in stored order and keeps duplicates. A missing field or one that is not a
// list gives an empty result, and entries that are not strings are dropped: ["a", 5, "b"] becomes
// ["a", "b"].
QStringList schoolIdsOf(const FirestoreDoc &organisation)
{
    QStringList ids;
    const cloud::Value stored = organisation.data().value(QStringLiteral("schoolIds"));
    if (stored.isList()) {
        for (const cloud::Value &id : stored.toList()) {
            if (id.isString())
                ids.append(id.toString());
        }
    }
    return ids;
}

QIcon personRemove()
{
    return svg_icons::filledPath("M14 8c0-2.21-1.79-4-4-4S6 5.79 6 8s1.79 4 4 4 4-1.79 4-4zm3 2v2h6v-2h-6zM2 18v2h16v-2c0-2.66"
                                 "-5.33-4-8-4s-8 1.34-8 4z");
}

QIcon linkOff()
{
    return svg_icons::filledPath("M17 7h-4v1.9h4c1.71 0 3.1 1.39 3.1 3.1 0 1.43-.98 2.63-2.31 2.98l1.46 1.46C20.88 15.61 22 "
                                 "13.95 22 12c0-2.76-2.24-5-5-5zm-1 4h-2.19l2 2H16zM2 4.27l3.11 3.11C3.29 8.12 2 9.91 2 12c0 "
                                 "2.76 2.24 5 5 5h4v-1.9H7c-1.71 0-3.1-1.39-3.1-3.1 0-1.59 1.21-2.9 2.76-3.07L8.73 11H8v2h2.73"
                                 "L13 15.27V17h1.73l4.01 4L20 19.74 3.27 3 2 4.27z");
}

// A section's empty notice in a tinted box.
MessageBanner *notice(const QString &text, group_kit::BoxKind kind, const QString &name, QWidget *parent)
{
    MessageBanner *box = group_kit::messageBox(kind, group_kit::icons::info(), parent);
    // adminsNotice and schoolsNotice look the box up by this name, so the names given in the
    // rebuild methods must match theirs.
    box->setObjectName(name);
    box->setMessage(text, group_kit::kNote);
    return box;
}

QPushButton *textAction(const QIcon &icon, const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setProperty("lvVariant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    group_kit::setTintedIcon(button, icon, group_kit::primaryInk);
    return button;
}

QToolButton *dangerIcon(const QIcon &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tip);
    // The button has an icon and no label, so the tip is also the name a screen reader announces.
    button->setAccessibleName(tip);
    group_kit::setTintedIcon(button, icon, [] { return AppTheme::color(ThemeRole::Error); });
    return button;
}

// The returned layout has no parent, so the caller must add it to one of its own; the two labels
// belong to `parent` from the start. Only the title label gets an object name.
QVBoxLayout *twoLines(const QString &title, const QString &subtitle, QWidget *parent, const QString &titleName)
{
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *top = group_kit::themedLabel(title, AppText::bodyMd().withWeight(600), parent);
    top->setObjectName(titleName);
    texts->addWidget(top);
    texts->addWidget(group_kit::themedLabel(subtitle, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), parent));
    return texts;
}

}  // namespace

OrgDetailSheet::OrgDetailSheet(GroupService &groups, const FirestoreDoc &organisation, QWidget *parent)
    : QWidget(parent), organisation_(organisation)
{
    setObjectName(QStringLiteral("orgDetailSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *name = new QLabel(organisation.strOr(f::name), this);
    // The name is stored data. Without this, QLabel would guess the format and could render a name
    // that contains tags as rich text.
    name->setTextFormat(Qt::PlainText);
    QPointer<QLabel> nameGuard(name);
    // The colour is worked out inside the callback, so each run reads the current Card colour. The
    // guard covers a run after the label is gone.
    AppTheme::follow(name, [nameGuard] {
        if (nameGuard)
            AppText::headlineMd(screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Card)))
                .applyTo(nameGuard);
    });
    titles->addWidget(name);
    const QString type = organisation.strOr(QStringLiteral("type"));
    const QColor kindColour = orgKindColor(type);
    auto *kind = new StatusPill(orgKindLabel(type), kindColour, AppColors::withOpacity(kindColour, 0.12), this);
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(kind);
    // The stretch takes the spare width, so the pill keeps its own size instead of filling the
    // row.
    kindRow->addStretch(1);
    titles->addLayout(kindRow);
    head->addLayout(titles, 1);
    auto *close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    group_kit::setTintedIcon(close, ShellIcons::close(), [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); });
    connect(close, &QToolButton::clicked, this, &OrgDetailSheet::closeRequested);
    head->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(head);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);

    auto *adminHead = new QHBoxLayout;
    adminHead->addWidget(group_kit::themedLabel(QStringLiteral("Central Admin"), AppText::bodyLg().withWeight(700), this), 1);
    assign_ = textAction(ShellIcons::person(), QStringLiteral("Assign"), this);
    assign_->setObjectName(QStringLiteral("assignCentralAdmin"));
    connect(assign_, &QPushButton::clicked, this, &OrgDetailSheet::openAssignDialog);
    adminHead->addWidget(assign_);
    column->addLayout(adminHead);
    // The rows sit in a widget of their own, so a rebuild can clear them without touching the
    // heading and its button. The rebuild methods reach this widget again through the layout's
    // parentWidget().
    auto *adminHolder = new QWidget(this);
    adminRows_ = new QVBoxLayout(adminHolder);
    adminRows_->setContentsMargins(0, 0, 0, 0);
    adminRows_->setSpacing(8);
    column->addWidget(adminHolder);
    column->addSpacing(20);

    auto *schoolHead = new QHBoxLayout;
    schoolHead->addWidget(group_kit::themedLabel(QStringLiteral("Schools"), AppText::bodyLg().withWeight(700), this), 1);
    addSchool_ = textAction(group_kit::icons::add(), QStringLiteral("Add School"), this);
    addSchool_->setObjectName(QStringLiteral("addSchool"));
    connect(addSchool_, &QPushButton::clicked, this, &OrgDetailSheet::openAddSchoolDialog);
    schoolHead->addWidget(addSchool_);
    column->addLayout(schoolHead);
    auto *schoolHolder = new QWidget(this);
    schoolRows_ = new QVBoxLayout(schoolHolder);
    schoolRows_->setContentsMargins(0, 0, 0, 0);
    schoolRows_->setSpacing(8);
    column->addWidget(schoolHolder);
    column->addStretch(1);

    // Both lists are still empty here, so the sheet opens with the two notices and keeps them
    // until the queries answer. The row layouts must exist before this point and before the
    // listeners start, because the callbacks draw into them.
    rebuildAdmins();
    rebuildSchools();
    const QString orgId = organisation.id();
    // The sheet follows the record, so a school linked here counts for "Assign" at once.
    orgListener_ = groups.followOrganisation(orgId, this, [this](const cloud::DocumentSnapshot &s) {
        // A snapshot of a record that does not exist is passed over, so organisation_ keeps the
        // last known data for the dialogs and questions.
        if (s.exists)
            organisation_ = FirestoreDoc::fromSnapshot(s);
    });
    // A failed query shows the section's empty notice.
    adminsListener_ = SuperAdminDataService::orgCentralAdmins(
        orgId, this,
        [this](const QList<FirestoreDoc> &users) {
            admins_ = users;
            rebuildAdmins();
        },
        [this](const Error &) {
            admins_.clear();
            rebuildAdmins();
        });
    schoolsListener_ = SuperAdminDataService::orgSchools(
        orgId, this,
        [this](const QList<FirestoreDoc> &schools) {
            schools_ = schools;
            rebuildSchools();
        },
        [this](const Error &) {
            schools_.clear();
            rebuildSchools();
        });
}

// Gives the text of the empty notice, or an empty string when the sheet holds no such box.
QString OrgDetailSheet::adminsNotice() const
{
    auto *box = findChild<MessageBanner *>(QStringLiteral("adminsNotice"));
    return box ? box->text() : QString();
}

QString OrgDetailSheet::schoolsNotice() const
{
    auto *box = findChild<MessageBanner *>(QStringLiteral("schoolsNotice"));
    return box ? box->text() : QString();
}

// Draws the section afresh from admins_ instead of comparing it with the rows already there, so it
// can run after any change to the list. An empty list gives the notice alone.
void OrgDetailSheet::rebuildAdmins()
{
    group_kit::clearLayout(adminRows_);
    QWidget *holder = adminRows_->parentWidget();
    if (admins_.isEmpty()) {
        adminRows_->addWidget(notice(QStringLiteral("No Central Admin assigned. Tap \"Assign\" to designate one."),
                                     group_kit::BoxKind::Error, QStringLiteral("adminsNotice"), holder));
        return;
    }
    for (const FirestoreDoc &user : admins_) {
        auto *tile = group_kit::borderedCard(holder);
        tile->setObjectName(QStringLiteral("adminTile"));
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 8, 8, 8);
        const QString email = user.strOr(f::email);
        const QString shown = user.strOr(QStringLiteral("displayName"), email);
        // The avatar follows the shown text, which is the email when there is no display name:
        // "mara" gives "M". With neither, it falls back to "A".
        const QString letter = shown.isEmpty() ? QStringLiteral("A") : shown.left(1).toUpper();
        auto *avatar = new QLabel(letter, tile);
        avatar->setFixedSize(32, 32);
        avatar->setAlignment(Qt::AlignCenter);
        AppText::bodyMd().withWeight(700).applyTo(avatar);
        row->addWidget(avatar);
        row->addLayout(twoLines(shown, email, tile, QStringLiteral("adminName")), 1);
        row->addWidget(new StatusPill(QStringLiteral("Central Admin"), AppColors::green(), tile));
        auto *revoke = dangerIcon(personRemove(), QStringLiteral("Revoke Central Admin"), tile);
        revoke->setObjectName(QStringLiteral("revoke:") + user.id());
        // The user is captured by value, because the listener may replace admins_ while the tile
        // is on screen. `this->` is needed since the local button `revoke` hides the method of the
        // same name.
        connect(revoke, &QToolButton::clicked, this, [this, user] { this->revoke(user); });
        row->addWidget(revoke);
        adminRows_->addWidget(tile);
    }
}

// Works like rebuildAdmins, but on schools_ and with a neutral notice: an organisation without
// schools is shown as information, one without an admin as an error.
void OrgDetailSheet::rebuildSchools()
{
    group_kit::clearLayout(schoolRows_);
    QWidget *holder = schoolRows_->parentWidget();
    if (schools_.isEmpty()) {
        schoolRows_->addWidget(notice(QStringLiteral("No schools linked yet. Tap \"Add School\" to add the first one."),
                                      group_kit::BoxKind::Info, QStringLiteral("schoolsNotice"), holder));
        return;
    }
    for (const FirestoreDoc &school : schools_) {
        auto *tile = group_kit::borderedCard(holder);
        tile->setObjectName(QStringLiteral("schoolTile"));
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 8, 8, 8);
        row->addWidget(screen_kit::iconLabel(ShellIcons::school(), 22, [] {
            return AppTheme::color(ThemeRole::OnSurfaceVariant);
        }, tile));
        row->addLayout(twoLines(school.strOr(f::name), school.strOr(f::region, QStringLiteral("—")), tile,
                                QStringLiteral("linkedSchool")),
                       1);
        auto *remove = dangerIcon(linkOff(), QStringLiteral("Remove from org"), tile);
        // The id in the object name tells the tiles' buttons apart, as they otherwise share one
        // tip and icon.
        remove->setObjectName(QStringLiteral("unlink:") + school.id());
        connect(remove, &QToolButton::clicked, this, [this, school] { removeSchool(school); });
        row->addWidget(remove);
        schoolRows_->addWidget(tile);
    }
}

// Asks first, then sends the write. Nothing here edits admins_, so the tile stays until
// adminsListener_ delivers a new list, and a failure leaves the section as it was.
void OrgDetailSheet::revoke(const FirestoreDoc &user)
{
    QPointer<OrgDetailSheet> self(this);
    const QString uid = user.id();
    confirm(this, QStringLiteral("Revoke Central Admin"),
            QStringLiteral("Remove Central Admin role from %1? They will revert to a regular Admin.")
                .arg(user.strOr(QStringLiteral("displayName"))),
            QStringLiteral("Revoke"), AppColors::chartRed(), [self, uid] {
                // This runs when the button is pressed, which can be long after the question
                // opened, so the sheet may be gone by then.
                if (!self)
                    return;
                // Messages are tied to the window and not to the sheet, and the guard covers a
                // window that closes before the reply.
                QPointer<QWidget> anchor(self->window());
                SuperAdminDataService::revokeCentralAdmin(uid)
                    .then(self,
                          [anchor] {
                              if (anchor)
                                  notify(anchor, QStringLiteral("Central Admin role revoked."));
                          })
                    .onFailed(self, [anchor](const Error &e) {
                        if (anchor)
                            notify(anchor, QStringLiteral("Error: ") + e.message(), true);
                    });
            });
}

void OrgDetailSheet::removeSchool(const FirestoreDoc &school)
{
    QPointer<OrgDetailSheet> self(this);
    // Both ids are taken before the question opens. The confirmed removal then concerns the pair
    // named in the text, even if the listener replaces organisation_ in the meantime.
    const QString orgId = organisation_.id();
    const QString schoolId = school.id();
    // Both names go into one arg call, which fills %1 and %2 in a single pass. With two chained
    // calls, a school whose name contains "%2" would have the organisation's name put inside its
    // own.
    confirm(this, QStringLiteral("Remove School"),
            QStringLiteral("Remove \"%1\" from %2? The school will become an independent single-school account.")
                .arg(school.strOr(f::name), organisation_.strOr(f::name)),
            QStringLiteral("Remove"), AppColors::chartRed(), [self, orgId, schoolId] {
                if (!self)
                    return;
                QPointer<QWidget> anchor(self->window());
                SuperAdminDataService::removeSchoolFromOrg(orgId, schoolId)
                    .then(self,
                          [anchor] {
                              if (anchor)
                                  notify(anchor, QStringLiteral("School removed from organisation."));
                          })
                    .onFailed(self, [anchor](const Error &e) {
                        if (anchor)
                            notify(anchor, QStringLiteral("Error: ") + e.message(), true);
                    });
            });
}

// Reads the candidates first and opens the dialog only when there is someone to choose. The read
// does not block, so the sheet can be closed or updated before the answer comes.
void OrgDetailSheet::openAssignDialog()
{
    QPointer<OrgDetailSheet> self(this);
    // The dialog gets the organisation as it was at the click, the same one the candidates were
    // read for, even if organisation_ has been replaced since.
    const FirestoreDoc organisation = organisation_;
    // Only the first ten linked schools count, in the order they were linked.
    SuperAdminDataService::eligibleCentralAdmins(schoolIdsOf(organisation_))
        .then(this, [self, organisation](const QList<FirestoreDoc> &eligible) {
            if (!self)
                return;
            if (eligible.isEmpty()) {
                notify(self->window(), QStringLiteral("No eligible admins found. Add schools to the org first."));
                return;
            }
            (new AssignCaDialog(organisation, eligible, self))->open();
        });
    // A failed read ends here, with no dialog and no message.
}

// The dialog starts from a copy of organisation_ and does not see later updates of the sheet.
// open() returns at once, and the dialog deletes itself when closed, so no pointer is kept.
void OrgDetailSheet::openAddSchoolDialog()
{
    (new AddSchoolDialog(organisation_, this))->open();
}

// Builds one row for each candidate it is given. The list is fixed for the dialog's life: no
// listener updates it, and opening the dialog again reads a new one.
AssignCaDialog::AssignCaDialog(const FirestoreDoc &organisation, const QList<FirestoreDoc> &eligible,
                               QWidget *parent)
    : QDialog(parent), orgId_(organisation.id())
{
    // The dialog is created with new and no caller keeps it, so closing it must also free it.
    // Replies that arrive later therefore need the guarded pointer made in assign.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("assignCentralAdminDialog"));
    setWindowTitle(QStringLiteral("Assign Central Admin"));
    setModal(true);
    setMinimumWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Assign Central Admin"), AppText::headlineMd(), this));
    auto *intro = group_kit::themedLabel(QStringLiteral("Select a user to designate as Central Admin for \"%1\".")
                                       .arg(organisation.strOr(f::name)),
                                   AppText::bodyMd(), this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    for (const FirestoreDoc &user : eligible) {
        auto *row = new QHBoxLayout;
        const QString name = user.strOr(QStringLiteral("displayName"));
        // Unlike the sheet's tiles, the title here does not fall back to the email, so a user
        // without a display name gets "?" as avatar.
        auto *avatar = new QLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), this);
        avatar->setFixedSize(32, 32);
        avatar->setAlignment(Qt::AlignCenter);
        AppText::bodyMd().withWeight(700).applyTo(avatar);
        row->addWidget(avatar);
        row->addLayout(twoLines(name, user.strOr(f::email) + QStringLiteral(" · ") + user.strOr(f::role), this,
                                QStringLiteral("eligibleName")),
                       1);
        // refresh finds these buttons by their type, so a plain QPushButton here would stay
        // enabled while an assignment runs.
        auto *assign = new lorvane::BusyButton(QStringLiteral("Assign"), this, lorvane::BusyButton::Look::Muted);
        assign->setObjectName(QStringLiteral("assign:") + user.id());
        assign->setProperty("lvVariant", QStringLiteral("text"));
        const QString uid = user.id();
        // The uid is copied because `user` refers to a list that belongs to the caller. `this->`
        // reaches the method behind the local button `assign`.
        connect(assign, &QPushButton::clicked, this, [this, uid] { this->assign(uid); });
        row->addWidget(assign);
        column->addLayout(row);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

// Returns null when the user is not among the candidates.
QPushButton *AssignCaDialog::assignButton(const QString &uid) const
{
    return findChild<QPushButton *>(QStringLiteral("assign:") + uid);
}

// Puts all the assign buttons in the state of busy_, not just the pressed one, so no second user
// can be picked meanwhile. Cancel is a plain button and stays usable.
void AssignCaDialog::refresh()
{
    for (auto *button : findChildren<lorvane::BusyButton *>())
        button->setBusy(busy_);
}

// Allows one assignment at a time: busy_ is set before the request goes out and is cleared by
// either reply. Success closes the dialog; failure leaves it open with its buttons enabled for
// another try.
void AssignCaDialog::assign(const QString &uid)
{
    if (busy_)
        return;
    busy_ = true;
    refresh();
    QPointer<AssignCaDialog> self(this);
    // Taken from the parent's window, since the dialog itself is closing when the success message
    // appears. Without a parent it is null and no message is shown.
    QPointer<QWidget> anchor(parentWidget() ? parentWidget()->window() : nullptr);
    SuperAdminDataService::assignCentralAdmin(uid, orgId_)
        .then(this,
              [self, anchor] {
                  if (!self)
                      return;
                  self->busy_ = false;
                  self->accept();
                  if (anchor)
                      notify(anchor, QStringLiteral("Central Admin assigned."));
              })
        .onFailed(this, [self, anchor](const Error &e) {
            if (!self)
                return;
            self->busy_ = false;
            self->refresh();
            if (anchor)
                notify(anchor, QStringLiteral("Error: ") + e.message(), true);
        });
}

// Lists the schools that can still be linked, narrowed by the search line. It stays open after an
// add, so several schools can be linked in turn, and it ends with Close.
AddSchoolDialog::AddSchoolDialog(const FirestoreDoc &organisation, QWidget *parent)
    : QDialog(parent), organisation_(organisation)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("addSchoolDialog"));
    setWindowTitle(QStringLiteral("Add School"));
    setModal(true);
    resize(448, 480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Add School"), AppText::headlineMd(), this));
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search schools…"));
    search_->setAccessibleName(QStringLiteral("Search schools"));
    search_->setMaxLength(100);
    connect(search_, &QLineEdit::textChanged, this, &AddSchoolDialog::rebuild);
    column->addWidget(search_);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Needs no parent, because setWidget below takes ownership. Its layout is set before that
    // call, so the scroll area gets a holder that already knows its size needs.
    auto *holder = new QWidget;
    rows_ = new QVBoxLayout(holder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setProperty("lvVariant", QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // Draws the waiting view, since loaded_ is still false. rows_ and search_ must both exist by
    // now, because rebuild uses them.
    rebuild();
    // A failed query leaves the spinner in place.
    listener_ = SuperAdminDataService::allSchools(this, [this](const QList<FirestoreDoc> &schools) {
        schools_ = schools;
        // Tells an empty answer from no answer yet: with no schools and loaded_ true, rebuild
        // shows the note instead of the waiting view.
        loaded_ = true;
        rebuild();
    });
}

// Returns null when the dialog holds no button for that school, as while the list is still
// loading.
QPushButton *AddSchoolDialog::addButton(const QString &schoolId) const
{
    return findChild<QPushButton *>(QStringLiteral("add:") + schoolId);
}

// Runs on each change of the search text, each answer of the listener, and before and after an
// add. It first collects the schools to offer, then draws them, so offered_ matches the rows on
// screen.
void AddSchoolDialog::rebuild()
{
    group_kit::clearLayout(rows_);
    // Cleared before the early return below, so nothing counts as offered while the list is
    // loading.
    offered_.clear();
    QWidget *holder = rows_->parentWidget();
    if (!loaded_) {
        rows_->addWidget(group_kit::waitingView(holder));
        return;
    }
    const QStringList linked = schoolIdsOf(organisation_);
    const QString query = search_->text().toLower();
    for (const FirestoreDoc &school : schools_) {
        // A school is left out if this organisation lists its id or if its own record names an
        // organisation, whichever one that is. The first test also covers a school just added here
        // whose record in schools_ has not caught up yet.
        if (linked.contains(school.id()) || school.str(f::organizationId).has_value())
            continue;
        // The match ignores case and may fall anywhere in the name: "OAK" finds "Red Oak Primary".
        // An empty search lets all unlinked schools through.
        if (!query.isEmpty() && !school.strOr(f::name).toLower().contains(query))
            continue;
        offered_.append(school);
    }
    if (offered_.isEmpty()) {
        rows_->addWidget(group_kit::centredNote(QStringLiteral("No unlinked schools found."), holder));
        rows_->addStretch(1);
        return;
    }
    bool first = true;
    for (const FirestoreDoc &school : offered_) {
        // A rule goes before each row except the first, so three schools get two rules and none at
        // the ends.
        if (!first) {
            auto *rule = new QFrame(holder);
            rule->setFrameShape(QFrame::HLine);
            rows_->addWidget(rule);
        }
        first = false;
        auto *row = new QWidget(holder);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->addWidget(screen_kit::iconLabel(ShellIcons::school(), 20, [] {
            return AppTheme::color(ThemeRole::OnSurfaceVariant);
        }, row));
        line->addLayout(twoLines(school.strOr(f::name), school.strOr(f::region, QStringLiteral("—")), row,
                                 QStringLiteral("offeredSchool")),
                        1);
        auto *add = new lorvane::BusyButton(QStringLiteral("Add"), row, lorvane::BusyButton::Look::Muted);
        add->setObjectName(QStringLiteral("add:") + school.id());
        add->setProperty("lvVariant", QStringLiteral("text"));
        // Rows are made anew by each rebuild, so a button must take its state from adding_.
        // Otherwise typing in the search line during an add would bring back enabled buttons.
        add->setBusy(adding_);
        const QString id = school.id();
        connect(add, &QPushButton::clicked, this, [this, id] { this->add(id); });
        line->addWidget(add);
        rows_->addWidget(row);
    }
    // The stretch takes the spare height, so a short list stays at the top instead of spreading
    // out.
    rows_->addStretch(1);
}

// Links one school at a time. adding_ is set before the rebuild so that the new buttons come up
// busy, and both replies clear it before they rebuild, which enables the buttons again.
void AddSchoolDialog::add(const QString &schoolId)
{
    if (adding_)
        return;
    adding_ = true;
    rebuild();
    QPointer<AddSchoolDialog> self(this);
    QPointer<QWidget> anchor(parentWidget() ? parentWidget()->window() : nullptr);
    SuperAdminDataService::addSchoolToOrg(organisation_.id(), schoolId)
        .then(this,
              [self, anchor, schoolId] {
                  if (anchor)
                      notify(anchor, QStringLiteral("School added to organisation."));
                  if (!self)
                      return;
                  self->adding_ = false;
                  // The organisation's list of ids has grown; the dialog's copy follows it.
                  cloud::ValueMap data = self->organisation_.data();
                  // The extended list is what hides the new school: with ["a", "b"] stored and "c"
                  // added, the copy holds ["a", "b", "c"], and the next rebuild no longer offers
                  // "c".
                  cloud::ValueList ids = data.value(QStringLiteral("schoolIds")).toList();
                  ids.append(schoolId);
                  data.insert(QStringLiteral("schoolIds"), ids);
                  self->organisation_ = FirestoreDoc(self->organisation_.id(), data);
                  self->rebuild();
              })
        .onFailed(this, [self, anchor](const Error &e) {
            if (anchor)
                notify(anchor, QStringLiteral("Error: ") + e.message(), true);
            if (!self)
                return;
            // The copy of the organisation is left unchanged on failure, so the school stays on
            // offer and can be tried again.
            self->adding_ = false;
            self->rebuild();
        });
}

}  // namespace lorvane::superadmin
