/*
 * Shows one school's record and lets a super administrator confirm it for texts, suspend or
 * activate it, or delete it. The page is built once from the document passed in, and none of these
 * methods updates school_, so a successful status change or deletion closes the page instead of
 * redrawing it. changing_ and deleting_ mark a call under way; refreshButtons() turns them into
 * the look of the two buttons and must follow every change to either flag. Replies come later,
 * when the page may already be gone, so their callbacks reach it through a QPointer and check that
 * first.
 */
#include "lib/screens/superadmin/superadmin_school_detail_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/group_service.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/scrolling_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/svg_icons.h"
#include "lib/widgets/toggle_switch.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// Shared by the delete button and the title of its dialog, so that both show the same sign. The
// callers supply the tint.
QIcon deleteForever()
{
    return svg_icons::filledPath("M6 19c0 1.1.9 2 2 2h8c1.1 0 2-.9 2-2V7H6v12zm2.46-7.12l1.41-1.41L12 12.59l2.12-2.12 1.41 1.41"
                                 "L13.41 14l2.12 2.12-1.41 1.41L12 15.41l-2.12 2.12-1.41-1.41L10.59 14l-2.13-2.12zM15.5 4l-1-1h-5"
                                 "l-1 1H5v2h14V4z");
}

// The school's initials in white on a navy disc.
class InitialsDisc : public QWidget {
public:
    // The initials are painted rather than held in a label, so the accessible name is the only way
    // a screen reader can learn them.
    InitialsDisc(const QString &initials, QWidget *parent) : QWidget(parent), initials_(initials)
    {
        setFixedSize(52, 52);
        setAccessibleName(initials);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a pen the disc has no outline. The pen must be set again before drawText(),
        // which draws with it; left at NoPen, the initials would not appear.
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::deepBlue());
        p.drawEllipse(rect());
        QFont font = AppText::bodyLg().font;
        font.setBold(true);
        p.setFont(font);
        p.setPen(AppColors::white());
        p.drawText(rect(), Qt::AlignCenter, initials_);
    }

private:
    QString initials_;
};

}  // namespace

// Builds the page from top to bottom. refreshButtons() comes last because it casts and changes
// status_ and delete_, which must exist by then.
SuperAdminSchoolDetailScreen::SuperAdminSchoolDetailScreen(GroupService &groups, const FirestoreDoc &school,
                                                           QWidget *parent)
    : QWidget(parent), school_(school)
{
    setObjectName(QStringLiteral("SuperAdminSchoolDetailScreen"));
    TopBar::Options options;
    options.showBack = true;
    auto *top = new TopBar(QStringLiteral("School Details"), options, this);
    QVBoxLayout *column = scrollingPage(this, top, {20, 20, 20, 24}, 10);
    QWidget *body = column->parentWidget();

    const QString name = school.strOr(f::name);
    auto *head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new InitialsDisc(superadmin::initials(name, QStringLiteral("?")), body));
    auto *titles = new QVBoxLayout;
    // An empty name is shown as a dash, so the heading never collapses to nothing.
    auto *title = group_kit::themedLabel(name.isEmpty() ? QStringLiteral("—") : name, AppText::headlineMd().withWeight(700),
                                   body);
    title->setObjectName(QStringLiteral("schoolTitle"));
    title->setWordWrap(true);
    titles->addWidget(title);
    // Read once and used for the badge, the button's label and its colour, so the three agree. Any
    // status other than "suspended" is shown as ACTIVE.
    const bool suspended = isSuspended();
    const QColor badgeColour = suspended ? AppColors::chartRed() : AppColors::green();
    auto *badge = new StatusPill(suspended ? QStringLiteral("SUSPENDED") : QStringLiteral("ACTIVE"), badgeColour,
                                 AppColors::withOpacity(badgeColour, 0.10), body);
    badge->setObjectName(QStringLiteral("schoolBadge"));
    auto *badgeRow = new QHBoxLayout;
    badgeRow->addWidget(badge);
    // Stretch after the badge keeps the pill at its natural width instead of filling the row.
    badgeRow->addStretch(1);
    titles->addLayout(badgeRow);
    head->addLayout(titles, 1);
    column->addLayout(head);

    // Adds a heading and a card with one row for each pair. The lambda captures by reference,
    // which is fine only because it is called within this constructor and never stored.
    const auto section = [&](const QString &heading, const QList<std::pair<QString, QString>> &rows) {
        column->addSpacing(6);
        column->addWidget(group_kit::themedLabel(heading, AppText::bodyMd().withWeight(700).withRole(ThemeRole::OnSurfaceVariant),
                                           body));
        auto *card = group_kit::borderedCard(body);
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 10, 16, 10);
        cardColumn->setSpacing(8);
        for (const auto &[label, value] : rows) {
            auto *row = new QHBoxLayout;
            auto *labelWidget = group_kit::themedLabel(label, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
            // One fixed width for all labels lines the values up in a column, across the cards as
            // well as within one.
            labelWidget->setFixedWidth(140);
            // Aligned to the top, so the label stays beside the first line when a long value
            // wraps.
            row->addWidget(labelWidget, 0, Qt::AlignTop);
            // A caller may pass an empty string or the dash itself, as the Source row does; both
            // end up as a dash in the muted colour.
            const bool blank = value.isEmpty() || value == QLatin1String("—");
            auto *valueWidget = group_kit::themedLabel(blank ? QStringLiteral("—") : value,
                                                 blank ? AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant)
                                                       : AppText::bodyMd(),
                                                 card);
            // rowValue() and the locked administrator's reply find the value by this name, so a
            // label must be unique on the page. That is why "Contact Email" and the
            // administrator's "Email" must stay different.
            valueWidget->setObjectName(QStringLiteral("row:") + label);
            valueWidget->setWordWrap(true);
            // Lets an address, phone number or code be selected and copied.
            valueWidget->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(valueWidget, 1);
            cardColumn->addLayout(row);
        }
        column->addWidget(card);
    };
    // Takes the first field unless it is empty, then the second. With both empty the result is
    // empty and the row shows a dash.
    const auto either = [&school](const QString &first, const QString &second) {
        const QString a = school.strOr(first);
        return a.isEmpty() ? school.strOr(second) : a;
    };
    section(QStringLiteral("School Info"),
            {{QStringLiteral("Type"), school.strOr(QStringLiteral("type"))},
             {QStringLiteral("Region"), school.strOr(f::region)},
             {QStringLiteral("District"), school.strOr(f::district)},
             {QStringLiteral("Address"), school.strOr(QStringLiteral("address"))},
             {QStringLiteral("Contact Email"), either(f::email, QStringLiteral("contactEmail"))},
             {QStringLiteral("Contact Phone"), either(f::phone, QStringLiteral("contactPhone"))},
             {QStringLiteral("Principal / Head"), school.strOr(QStringLiteral("principalName"))},
             {QStringLiteral("Activated"), group_kit::shortDate(school.dateTime(f::createdAt))}});
    // Only the first letter is raised and the rest is kept: "friend" becomes "via Friend". An
    // empty source is turned into a dash, so "via" never stands alone.
    const QString source = school.strOr(QStringLiteral("acquisitionSource"));
    section(QStringLiteral("Acquisition"),
            {{QStringLiteral("Source"),
              source.isEmpty() ? QStringLiteral("—") : QStringLiteral("via ") + source.left(1).toUpper() + source.mid(1)},
             {QStringLiteral("Referral Code"), school.strOr(QStringLiteral("referralCode"))}});
    // The section exists only when a locked administrator is recorded; without one,
    // rowValue("Name") finds no row and returns an empty string.
    const QString locked = school.strOr(f::lockedAdminUid);
    if (!locked.isEmpty()) {
        // Named as people know the administrator; the account's record says who it is.
        section(QStringLiteral("Locked Admin"), {{QStringLiteral("Name"), QString()}, {QStringLiteral("Email"), QString()}});
        QPointer<SuperAdminSchoolDetailScreen> self(this);
        // The page appears at once with dashes in both rows, and this reply fills them in. A
        // failed read is ignored on purpose by the empty handler, which leaves the dashes.
        groups.user(locked)
            .then(this,
                  [self](const cloud::DocumentSnapshot &user) {
                      // An account without a record leaves the dashes as they are.
                      if (!self || !user.exists)
                          return;
                      const FirestoreDoc doc = FirestoreDoc::fromSnapshot(user);
                      // These labels must match the ones given to section() above, as each row is
                      // looked up by its label.
                      for (const auto &[label, field] : {std::pair{QStringLiteral("Name"), f::displayName},
                                                         std::pair{QStringLiteral("Email"), f::email}}) {
                          // Trimmed so that a value of spaces only counts as blank and does not
                          // replace the dash.
                          const QString value = doc.strOr(field).trimmed();
                          if (auto *shown = self->findChild<QLabel *>(QStringLiteral("row:") + label);
                              shown && !value.isEmpty())
                              shown->setText(value);
                      }
                  })
            .onFailed(this, [](const Error &) {});
    }

    column->addSpacing(6);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Texts"),
                                       AppText::bodyMd().withWeight(700).withRole(ThemeRole::OnSurfaceVariant), body));
    auto *smsCard = group_kit::borderedCard(body);
    auto *smsRow = new QHBoxLayout(smsCard);
    smsRow->setContentsMargins(16, 10, 16, 10);
    auto *smsText = new QVBoxLayout;
    smsText->addWidget(group_kit::themedLabel(QStringLiteral("Confirmed for texts"), AppText::bodyMd(), smsCard));
    auto *smsHint = group_kit::themedLabel(QStringLiteral("Absence texts go out only from schools you have confirmed."),
                                     AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), smsCard);
    smsHint->setWordWrap(true);
    smsText->addWidget(smsHint);
    smsRow->addLayout(smsText, 1);
    sms_ = new ToggleSwitch(QStringLiteral("Confirmed for texts"), smsCard);
    sms_->setObjectName(QStringLiteral("smsConfirmed"));
    // Set before the connection below is made. Only a stored value equal to true turns the switch
    // on; a school without the field starts as not confirmed.
    sms_->setChecked(school.data().value(f::smsConfirmed) == cloud::Value(true));
    // clicked is emitted for a user's press but not by setChecked(), so putting the switch back
    // after a failure does not send another change. It passes the new state, which becomes
    // `confirmed`.
    connect(sms_, &QAbstractButton::clicked, this, &SuperAdminSchoolDetailScreen::setSmsConfirmed);
    smsRow->addWidget(sms_, 0, Qt::AlignVCenter);
    column->addWidget(smsCard);

    column->addSpacing(10);
    // Has to be a BusyButton, as does delete_, because refreshButtons() casts both. The label
    // names the action a press starts, not the present status.
    status_ = new lorvane::BusyButton(suspended ? QStringLiteral("Activate School") : QStringLiteral("Suspend School"),
                                        body, lorvane::BusyButton::Look::Muted);
    status_->setObjectName(QStringLiteral("statusButton"));
    status_->setMinimumHeight(46);
    superadmin::styleOutlined(status_, suspended ? AppColors::green() : AppColors::chartRed());
    connect(status_, &QPushButton::clicked, this, &SuperAdminSchoolDetailScreen::toggleStatus);
    column->addWidget(status_);
    // A school that has paid cannot be deleted here; the reason is given in the label itself,
    // since the button is disabled and grey.
    const bool history = hasPaymentHistory();
    delete_ = new lorvane::BusyButton(history ? QStringLiteral("Cannot Delete — Has Payment History")
                                                : QStringLiteral("Delete School"),
                                        body, lorvane::BusyButton::Look::Muted);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    delete_->setMinimumHeight(46);
    superadmin::styleOutlined(delete_, history ? AppColors::grey() : AppColors::chartRed());
    // Captures only the flag, so the icon's colour can be worked out again for another theme
    // without reaching back to the page.
    group_kit::setTintedIcon(delete_, deleteForever(), [history] {
        return history ? AppTheme::color(ThemeRole::OnSurfaceVariant)
                       : screen_kit::legibleOn(AppColors::chartRed(), AppTheme::color(ThemeRole::Scaffold));
    });
    if (history)
        delete_->setToolTip(QStringLiteral("Cannot delete — school has payment history"));
    connect(delete_, &QPushButton::clicked, this, &SuperAdminSchoolDetailScreen::deleteSchool);
    column->addWidget(delete_);
    column->addStretch(1);
    // Needed for the first state too: it is what disables the delete button of a school with
    // payment history.
    refreshButtons();
}

// The one test for suspension, used by the constructor and by toggleStatus(). Every other status
// counts as active.
bool SuperAdminSchoolDetailScreen::isSuspended() const
{
    return superadmin::statusOf(school_.str(f::status)) == QLatin1String("suspended");
}

// Any value that is present and not null counts as a payment; its type and date are not looked at.
// A field stored as null counts the same as a missing one.
bool SuperAdminSchoolDetailScreen::hasPaymentHistory() const
{
    const auto it = school_.data().constFind(QStringLiteral("lastPaymentAt"));
    return it != school_.data().constEnd() && !it->isNull();
}

// Returns the text as shown, so a blank field gives the dash. An empty string means that no row
// has this label.
QString SuperAdminSchoolDetailScreen::rowValue(const QString &label) const
{
    auto *value = findChild<QLabel *>(QStringLiteral("row:") + label);
    return value ? value->text() : QString();
}

// Derives both buttons from the flags alone, so calling it again does no harm.
void SuperAdminSchoolDetailScreen::refreshButtons()
{
    static_cast<lorvane::BusyButton *>(status_)->setBusy(changing_);
    status_->setEnabled(!changing_);
    static_cast<lorvane::BusyButton *>(delete_)->setBusy(deleting_);
    // Payment history keeps this button off for good, while a status change or a deletion keeps it
    // off until the call has failed; on success the page closes.
    delete_->setEnabled(!hasPaymentHistory() && !changing_ && !deleting_);
}

// Leaves by way of the PageNavigator, which holds this page, rather than by closing a window.
void SuperAdminSchoolDetailScreen::close()
{
    PageNavigator::closePageOf(this);
}

// Only asks the question. The service is called by `run`, which is handed to the confirmation
// dialog.
void SuperAdminSchoolDetailScreen::toggleStatus()
{
    if (changing_)
        return;
    const QString name = school_.strOr(f::name, QStringLiteral("this school"));
    // The button, the dialog and the call all decide by "suspended", so no
    // other stored status can make "Suspend School" activate.
    const bool activate = isSuspended();
    // `run` outlives this call, so it takes the guarded pointer, the id and the chosen direction
    // by value.
    QPointer<SuperAdminSchoolDetailScreen> self(this);
    const QString id = school_.id();
    const auto run = [self, id, activate] {
        if (!self)
            return;
        // Set here and not at the press, so that a cancelled dialog leaves the buttons as they
        // were. The flag goes first because refreshButtons() reads it.
        self->changing_ = true;
        self->refreshButtons();
        (activate ? SuperAdminDataService::activateSchool(id) : SuperAdminDataService::suspendSchool(id))
            .then(self,
                  [self] {
                      // The badge and button labels were built for the old status, so the page
                      // closes instead of showing them. changing_ stays set, which keeps the
                      // button off until the page is gone.
                      if (self)
                          self->close();
                  })
            .onFailed(self, [self] {
                if (!self)
                    return;
                // After a failure the school is still shown with its old status, and clearing the
                // flag lets the same action be tried again.
                self->changing_ = false;
                self->refreshButtons();
            });
    };
    if (activate)
        superadmin::confirm(this, QStringLiteral("Activate School"),
                    QStringLiteral("Activate %1? All users will regain access immediately.").arg(name),
                    QStringLiteral("Activate"), AppColors::green(), run);
    else
        superadmin::confirm(this, QStringLiteral("Suspend School"),
                    QStringLiteral("Suspend %1? Every admin, teacher, student, and parent at this school will be signed "
                                   "out and locked.")
                        .arg(name),
                    QStringLiteral("Suspend"), AppColors::chartRed(), run);
}

// By the time this runs the press has already flipped the switch, so the display is ahead of the
// stored value until the service answers.
void SuperAdminSchoolDetailScreen::setSmsConfirmed(bool confirmed)
{
    QPointer<SuperAdminSchoolDetailScreen> self(this);
    // Disabled until the reply, so that quick presses on and off cannot have two calls running
    // with their answers in doubtful order.
    sms_->setEnabled(false);
    SuperAdminDataService::setSmsConfirmed(school_.id(), confirmed)
        .then(self,
              [self, confirmed] {
                  if (!self)
                      return;
                  self->sms_->setEnabled(true);
                  superadmin::notify(self, confirmed ? QStringLiteral("Texts confirmed for this school")
                                             : QStringLiteral("Texts stopped for this school"));
              })
        .onFailed(self, [self, confirmed](const Error &e) {
            if (!self)
                return;
            // Puts back the state from before the press: a failed attempt to confirm, with
            // `confirmed` true, returns the switch to off.
            self->sms_->setChecked(!confirmed);
            self->sms_->setEnabled(true);
            superadmin::notify(self, QStringLiteral("Could not change texts: ") + e.message(), true);
        });
}

void SuperAdminSchoolDetailScreen::deleteSchool()
{
    // The same three conditions that disable the button in refreshButtons(), checked again so that
    // no dialog opens if this is reached another way.
    if (deleting_ || changing_ || hasPaymentHistory())
        return;
    // This one string is used in the warning, as the placeholder and as the text to match, so what
    // the user is asked to type is always what the dialog accepts.
    const QString name = school_.strOr(f::name, QStringLiteral("this school"));
    auto *dialog = new QDialog(this);
    // The dialog is made anew for each press and deletes itself once it is closed, whether
    // accepted or rejected.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("deleteSchoolDialog"));
    dialog->setWindowTitle(QStringLiteral("Delete School"));
    dialog->setModal(true);
    dialog->setMinimumWidth(400);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(screen_kit::iconLabel(deleteForever(), 22, [] {
        return screen_kit::legibleOn(AppColors::chartRed(), AppTheme::color(ThemeRole::Card));
    }, dialog));
    titleRow->addWidget(group_kit::themedLabel(QStringLiteral("Delete School"), AppText::headlineMd(), dialog), 1);
    column->addLayout(titleRow);
    MessageBanner *warning = group_kit::messageBox(group_kit::BoxKind::Error, group_kit::icons::info(), dialog);
    warning->setMessage(QStringLiteral("This will permanently delete \"") + name
                            + QStringLiteral("\" and ALL its data — students, staff, classes, fee records, grades, "
                                             "attendance, and more. This action cannot be undone."),
                        group_kit::kNote);
    column->addWidget(warning);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Type the school name to confirm:"), AppText::bodyMd(), dialog));
    auto *typed = new QLineEdit(dialog);
    typed->setObjectName(QStringLiteral("confirmName"));
    // Shows exactly what has to be typed, but as a placeholder it does not count as text and
    // cannot satisfy the check.
    typed->setPlaceholderText(name);
    typed->setAccessibleName(QStringLiteral("School name"));
    typed->setMaxLength(300);
    column->addWidget(typed);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *confirm = new QPushButton(QStringLiteral("Delete Permanently"), dialog);
    confirm->setObjectName(QStringLiteral("deletePermanently"));
    superadmin::styleTextButton(confirm, AppColors::chartRed());
    // The field starts empty and textChanged comes only with an edit, so the button must be turned
    // off by hand at first.
    confirm->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // Checked again at each edit, so changing a matching name turns the button off once more.
    // Spaces around the typed text are ignored but case is not: for "Golden Star", " Golden Star "
    // is accepted and "golden star" is not.
    connect(typed, &QLineEdit::textChanged, confirm,
            [confirm, name](const QString &text) { confirm->setEnabled(text.trimmed() == name); });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Confirming only accepts the dialog; the deletion itself hangs on the accepted signal below.
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    QPointer<SuperAdminSchoolDetailScreen> self(this);
    const QString id = school_.id();
    // Cancel, Escape and the window's close button all reject, so none of them gets here. The
    // handler captures the page and the id but nothing of the dialog, which is about to be
    // deleted.
    connect(dialog, &QDialog::accepted, this, [self, id] {
        if (!self)
            return;
        // Set before the call, so both the button and the check at the top of deleteSchool()
        // refuse a second deletion while this one runs.
        self->deleting_ = true;
        self->refreshButtons();
        SuperAdminDataService::deleteSchool(id)
            .then(self,
                  [self] {
                      // The school this page describes no longer exists, so there is nothing to
                      // refresh.
                      if (self)
                          self->close();
                  })
            .onFailed(self, [self](const Error &e) {
                if (!self)
                    return;
                // The flag must be cleared before refreshButtons(), or the button would stay busy
                // and the deletion could not be tried again.
                self->deleting_ = false;
                self->refreshButtons();
                superadmin::notify(self, QStringLiteral("Delete failed: ") + e.message(), true);
            });
    });
    // open() returns at once instead of waiting for an answer as exec() would, so everything that
    // reacts to the result is connected before it.
    dialog->open();
    typed->setFocus();
}

}  // namespace lorvane
