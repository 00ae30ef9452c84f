/*
 * Builds a form from copies of a school document and, if given, an administrator document, and
 * sends the edits and account actions to the services. Three flags, saving_, toggling_ and
 * sending_, record what is in progress; an action sets its flag, calls refresh() to repaint the
 * buttons, then starts asynchronous work whose continuation clears the flag and refreshes again.
 * Success ends in done(), while failure leaves the sheet open for another try. The stored
 * documents are not updated after construction, so labels and the direction of a toggle rest on
 * the state at opening.
 */
#include "lib/screens/superadmin/superadmin_edit_school_sheet.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/superadmin/superadmin_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/auth_service.h"
#include "lib/services/cloud_app.h"
#include "lib/services/super_admin_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "records/school_records.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace lorvane::superadmin {

namespace f = records::field;

namespace {

// Only a stored boolean false counts as inactive. A missing field, or one of another type such as
// the text "false", fails isBool() and reads as active, and so does having no administrator at
// all.
bool adminActive(const std::optional<FirestoreDoc> &admin)
{
    if (!admin)
        return true;
    const auto value = admin->data().value(f::active);
    return !value.isBool() || value.toBool();
}

}  // namespace

// Takes both documents by value and moves them into members, so the sheet does not depend on the
// caller's copies. The administrator block is built only when a document was given; otherwise
// reset_ and adminToggle_ stay null and other methods must test them.
EditSchoolSheet::EditSchoolSheet(FirestoreDoc school, std::optional<FirestoreDoc> admin, QWidget *parent)
    : QWidget(parent), school_(std::move(school)), admin_(std::move(admin))
{
    setObjectName(QStringLiteral("editSchoolSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(group_kit::heading(QStringLiteral("Edit School"), this), 1);
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setAccessibleName(QStringLiteral("Close"));
    superadmin::styleTextButton(close, AppColors::grey());
    // The cross emits the same signal as a successful action, so a receiver of done() cannot tell
    // a plain close from a save.
    connect(close, &QPushButton::clicked, this, &EditSchoolSheet::done);
    head->addWidget(close);
    column->addLayout(head);
    error_ = group_kit::messageBox(group_kit::BoxKind::Error, group_kit::icons::info(), this);
    error_->setObjectName(QStringLiteral("editError"));
    column->addWidget(error_);

    const auto caption = [this, column](const QString &text) {
        column->addWidget(group_kit::themedLabel(text, AppText::bodyMd().withWeight(600), this));
    };
    // The limit also applies to the stored text: QLineEdit cuts what it already holds when a
    // maximum length is set. The label becomes the accessible name because the visible caption is
    // a separate widget.
    const auto line = [this, column](const QString &label, const QString &stored, const QString &hint, int limit) {
        auto *edit = new QLineEdit(school_.strOr(stored), this);
        edit->setAccessibleName(label);
        edit->setPlaceholderText(hint);
        edit->setMaxLength(limit);
        column->addWidget(edit);
        return edit;
    };
    caption(QStringLiteral("School Name *"));
    name_ = line(QStringLiteral("School Name"), f::name, QStringLiteral("e.g. Kumasi Hilltop Basic School"), 200);
    caption(QStringLiteral("Contact Email"));
    email_ = line(QStringLiteral("Contact Email"), QStringLiteral("contactEmail"), QStringLiteral("admin@hilltopschool.edu.gh"), 254);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    caption(QStringLiteral("Contact Phone"));
    phone_ = line(QStringLiteral("Contact Phone"), QStringLiteral("contactPhone"), QStringLiteral("+233 XX XXX XXXX"), 30);
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    caption(QStringLiteral("Address"));
    address_ = new QPlainTextEdit(school_.strOr(QStringLiteral("address")), this);
    address_->setAccessibleName(QStringLiteral("Address"));
    address_->setPlaceholderText(QStringLiteral("School physical address"));
    address_->setFixedHeight(64);
    column->addWidget(address_);

    save_ = new lorvane::BusyButton(QStringLiteral("Save Changes"), this, lorvane::BusyButton::Look::Muted);
    save_->setObjectName(QStringLiteral("saveSchool"));
    save_->setMinimumHeight(46);
    connect(save_, &QPushButton::clicked, this, &EditSchoolSheet::save);
    column->addWidget(save_);

    if (admin_) {
        column->addWidget(group_kit::heading(QStringLiteral("Admin Account"), this));
        column->addWidget(group_kit::themedLabel(admin_->strOr(f::email, QStringLiteral("—")), AppText::bodyMd(), this));
        auto *buttons = new QHBoxLayout;
        reset_ = new QPushButton(QStringLiteral("Reset Password"), this);
        reset_->setObjectName(QStringLiteral("resetAdminPassword"));
        styleOutlined(reset_, AppColors::blue());
        connect(reset_, &QPushButton::clicked, this, &EditSchoolSheet::resetAdminPassword);
        buttons->addWidget(reset_);
        // Created without text, like the school toggle below; the refresh() at the end of the
        // constructor supplies both labels.
        adminToggle_ = new QPushButton(this);
        adminToggle_->setObjectName(QStringLiteral("toggleAdmin"));
        // The accent is chosen once, here, while the label is recomputed in refresh(). They stay
        // in step because admin_ does not change during the life of the sheet.
        styleOutlined(adminToggle_, adminActive(admin_) ? AppColors::amber() : AppColors::green());
        connect(adminToggle_, &QPushButton::clicked, this, &EditSchoolSheet::toggleAdmin);
        buttons->addWidget(adminToggle_);
        column->addLayout(buttons);
    }
    column->addWidget(group_kit::heading(QStringLiteral("School Status"), this));
    schoolToggle_ = new QPushButton(this);
    schoolToggle_->setObjectName(QStringLiteral("toggleSchool"));
    // The same status test appears in refresh() and toggleSchool(). The three must agree, or the
    // colour, the label and the action taken would contradict each other.
    const bool active = statusOf(school_.str(f::status)) == QLatin1String("active");
    styleOutlined(schoolToggle_, active ? AppColors::chartRed() : AppColors::green());
    connect(schoolToggle_, &QPushButton::clicked, this, &EditSchoolSheet::toggleSchool);
    column->addWidget(schoolToggle_);
    // Must come last, since refresh() uses save_ and schoolToggle_ without a null test.
    refresh();
}

QString EditSchoolSheet::errorText() const
{
    return error_->message();
}

void EditSchoolSheet::setError(const QString &text)
{
    error_->setMessage(text);
}

// Derives the button labels and enabled states from the three flags, so it has to be called after
// every change to one of them. Both toggles share toggling_, so they show the ellipsis together
// whichever was pressed.
void EditSchoolSheet::refresh()
{
    const bool busy = saving_ || toggling_ || sending_;
    // The member is declared as a plain QPushButton, so this cast is valid only as long as the
    // constructor creates a BusyButton for it.
    static_cast<lorvane::BusyButton *>(save_)->setBusy(saving_);
    if (reset_) {
        reset_->setText(sending_ ? QStringLiteral("Sending…") : QStringLiteral("Reset Password"));
        reset_->setEnabled(!busy);
    }
    if (adminToggle_) {
        adminToggle_->setText(toggling_ ? QStringLiteral("…")
                                        : (adminActive(admin_) ? QStringLiteral("Deactivate Admin") : QStringLiteral("Reactivate Admin")));
        adminToggle_->setEnabled(!busy);
    }
    const bool active = statusOf(school_.str(f::status)) == QLatin1String("active");
    schoolToggle_->setText(toggling_ ? QStringLiteral("…") : (active ? QStringLiteral("Suspend School") : QStringLiteral("Reactivate School")));
    schoolToggle_->setEnabled(!busy);
}

void EditSchoolSheet::save()
{
    if (saving_)
        return;
    // Validation comes before the flag is set, so a rejected name leaves the sheet usable. A name
    // of only spaces trims to nothing and is refused.
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        setError(QStringLiteral("School name is required"));
        return;
    }
    // The flag goes up before the service is called, so a second click returns at the top instead
    // of sending the update twice.
    saving_ = true;
    setError(QString());
    refresh();
    // Blank contacts are passed as no value rather than as an empty string: "  " becomes nullopt,
    // while " 024 " becomes "024".
    const auto optional = [](const QString &text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    };
    // The work can outlast the sheet, so both continuations check this guard before touching a
    // member.
    QPointer<EditSchoolSheet> self(this);
    SuperAdminDataService::updateSchoolInfo(school_.id(), name, optional(email_->text()), optional(phone_->text()),
                                            optional(address_->toPlainText()))
        .then(this,
              [self] {
                  if (!self)
                      return;
                  self->saving_ = false;
                  self->refresh();
                  // Emitted last, because a receiver may destroy the sheet in response and nothing
                  // may use self after that.
                  emit self->done();
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            self->saving_ = false;
            self->setError(e.message());
            self->refresh();
        });
}

// Does nothing without an administrator or an email on the record, and refuses to start while a
// save, toggle or earlier reset is running.
void EditSchoolSheet::resetAdminPassword()
{
    if (!admin_ || saving_ || toggling_ || sending_)
        return;
    const auto email = admin_->str(f::email);
    if (!email)
        return;
    sending_ = true;
    setError(QString());
    refresh();
    QPointer<EditSchoolSheet> self(this);
    QFuture<auth::MailDelivery> sent;
    // A failure may be thrown by the call itself or arrive later through the future. Turning the
    // thrown one into a failed future lets the single onFailed handler below clear sending_ and
    // show the message in both cases.
    try {
        sent = CloudApp::identity().sendPasswordResetEmail(*email);
    } catch (const Error &e) {
        sent = QtFuture::makeExceptionalFuture<auth::MailDelivery>(std::make_exception_ptr(e));
    }
    const QString address = *email;
    sent.then(this,
              [self, address](auth::MailDelivery delivery) {
                  if (!self)
                      return;
                  self->sending_ = false;
                  self->refresh();
                  // The notice is anchored to this sheet, so it is shown before done() gives a
                  // receiver the chance to destroy it.
                  notify(self, resetMailNotice(delivery, address, QStringLiteral("Password reset email sent to ") + address));
                  emit self->done();
              })
        .onFailed(this, [self](const Error &) {
            if (!self)
                return;
            self->sending_ = false;
            self->setError(QStringLiteral("Failed to send reset email"));
            self->refresh();
        });
}

void EditSchoolSheet::toggleAdmin()
{
    if (!admin_ || saving_ || toggling_ || sending_)
        return;
    // Set before the request starts and cleared only in followToggle(), so each path that sets it
    // must hand its future there. Otherwise the reset button and both toggles would stay disabled.
    toggling_ = true;
    refresh();
    // A deactivated account is signed out at once wherever it is open (the
    // access guard follows its record) and kept out until reactivated.
    followToggle(adminActive(admin_) ? SuperAdminDataService::deactivateUser(admin_->id())
                                     : SuperAdminDataService::reactivateUser(admin_->id()));
}

void EditSchoolSheet::toggleSchool()
{
    if (saving_ || toggling_ || sending_)
        return;
    toggling_ = true;
    refresh();
    // The direction follows the status at opening: "active" leads to a suspension, any other
    // result of statusOf() to an activation.
    const bool active = statusOf(school_.str(f::status)) == QLatin1String("active");
    followToggle(active ? SuperAdminDataService::suspendSchool(school_.id())
                        : SuperAdminDataService::activateSchool(school_.id()));
}

// Shared ending for the administrator and school toggles. The caller has already set toggling_ and
// refreshed; the guard covers a sheet destroyed while the request was running.
void EditSchoolSheet::followToggle(QFuture<void> work)
{
    QPointer<EditSchoolSheet> self(this);
    work.then(this,
              [self] {
                  if (!self)
                      return;
                  self->toggling_ = false;
                  self->refresh();
                  emit self->done();
              })
        .onFailed(this, [self](const Error &) {
            if (!self)
                return;
            self->toggling_ = false;
            self->refresh();
        });
}

}  // namespace lorvane::superadmin
