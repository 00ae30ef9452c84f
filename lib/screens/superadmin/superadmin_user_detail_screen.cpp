/*
 * Shows one account from a copy of its document and runs the operator's actions on it: a password
 * reset, a reset link copied or printed, and a role change. The constructor lays out the whole
 * page and nothing refreshes it later, which is why a successful role change closes the page. The
 * actions finish in callbacks that may arrive after the page is gone, so each one holds a guarded
 * pointer and checks it before touching a widget. A button is marked busy from the start of its
 * request until the answer.
 */
#include "lib/screens/superadmin/superadmin_user_detail_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/screens/superadmin/superadmin_kit.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/utils/file_names.h"
#include "lib/services/cloud_functions.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/scrolling_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// A missing name gives a dash and a blank one a question mark, so the two cases can be told apart
// on the page. Otherwise the first two words count: "ama k. mensah" gives "AK".
QString detailInitials(const std::optional<QString> &name)
{
    if (!name)
        return QStringLiteral("—");
    const QStringList parts = name->trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("?");
    QString out;
    for (int i = 0; i < parts.size() && i < 2; ++i)
        out += parts.at(i).left(1).toUpper();
    return out;
}

}  // namespace

// `user` is moved into the member, so the body must read user_ and never the parameter.
// `schoolName` is copied, because the details table below still reads the parameter.
SuperAdminUserDetailScreen::SuperAdminUserDetailScreen(FirestoreDoc user, QString schoolName, bool lockedAdmin, QWidget *parent)
    : QWidget(parent), user_(std::move(user)), locked_(lockedAdmin), schoolName_(schoolName)
{
    setObjectName(QStringLiteral("SuperAdminUserDetailScreen"));
    TopBar::Options options;
    options.showBack = true;
    auto *top = new TopBar(QStringLiteral("User Details"), options, this);
    QVBoxLayout *column = scrollingPage(this, top, {16, 16, 16, 32}, 10);
    // The layout's own widget becomes the parent of the labels, pills and buttons made below.
    QWidget *body = column->parentWidget();

    const QString role = user_.strOr(f::role);
    const QColor colour = superadmin::roleColor(role);
    auto *circle = new QLabel(detailInitials(user_.str(f::displayName)), body);
    circle->setObjectName(QStringLiteral("initials"));
    // The radius of 36 in the style sheet is half of this size, which makes the label a circle;
    // change both together.
    circle->setFixedSize(72, 72);
    circle->setAlignment(Qt::AlignCenter);
    // The background is written with its alpha (HexArgb), as the plain name() would drop the 15 %
    // opacity. The ink is first adjusted to be legible on the page's own background colour.
    circle->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:36px;font-size:22px;font-weight:700;")
                              .arg(AppColors::withOpacity(colour, 0.15).name(QColor::HexArgb),
                                   screen_kit::legibleOn(colour, AppTheme::color(ThemeRole::Scaffold)).name()));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    auto *name = group_kit::themedLabel(user_.strOr(f::displayName, QStringLiteral("—")), AppText::headlineMd(), body);
    name->setObjectName(QStringLiteral("displayName"));
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addWidget(group_kit::themedLabel(user_.strOr(f::email, QStringLiteral("—")), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), body),
                      0, Qt::AlignHCenter);
    // Only a stored boolean false makes an account inactive. A missing flag, or one of another
    // type, counts as active.
    const auto active = user_.data().value(f::active);
    const bool inactive = active.isBool() && !active.toBool();
    auto *pills = new QHBoxLayout;
    pills->addStretch(1);
    if (locked_) {
        auto *lock = screen_kit::iconLabel(superadmin::lockIcon(), 14, [] { return AppColors::amber(); }, body);
        lock->setObjectName(QStringLiteral("roleLock"));
        pills->addWidget(lock);
    }
    // The pill falls back to a dash for an account without a role, while the table further down
    // does the same through its blank check.
    auto *rolePill = new StatusPill(role.isEmpty() ? QStringLiteral("—") : role.toUpper(),
                                    colour, AppColors::withOpacity(colour, 0.12), body);
    rolePill->setObjectName(QStringLiteral("rolePill"));
    pills->addWidget(rolePill);
    const QColor statusColour = inactive ? AppColors::chartRed() : AppColors::green();
    auto *statusPill = new StatusPill(inactive ? QStringLiteral("INACTIVE") : QStringLiteral("ACTIVE"), statusColour,
                                      AppColors::withOpacity(statusColour, 0.12), body);
    statusPill->setObjectName(QStringLiteral("statusPill"));
    pills->addWidget(statusPill);
    pills->addStretch(1);
    column->addLayout(pills);

    column->addWidget(group_kit::themedLabel(QStringLiteral("Details"), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), body));
    auto *card = group_kit::borderedCard(body);
    auto *grid = new QGridLayout(card);
    // The rows appear in this order, and each label also becomes part of the object name of its
    // value.
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("School"), schoolName},
        {QStringLiteral("Role"), role},
        {QStringLiteral("Email"), user_.strOr(f::email)},
        {QStringLiteral("Status"), inactive ? QStringLiteral("Inactive") : QStringLiteral("Active")},
        {QStringLiteral("Member since"), group_kit::shortDate(user_.dateTime(f::createdAt))},
        {QStringLiteral("User ID"), user_.id()},
    };
    int r = 0;
    for (const auto &[label, value] : rows) {
        auto *l = group_kit::themedLabel(label, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
        l->setFixedWidth(120);
        grid->addWidget(l, r, 0);
        // A value that is already a dash is treated like an empty one, so both come out in the
        // same muted style.
        const bool blank = value.isEmpty() || value == QLatin1String("—");
        auto *v = group_kit::themedLabel(blank ? QStringLiteral("—") : value,
                                   blank ? AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant) : AppText::bodyMd(), card);
        // For the e-mail row this gives "value:Email"; changing a label therefore changes the name
        // by which its value is found.
        v->setObjectName(QStringLiteral("value:") + label);
        // Lets the operator select and copy a value such as the user ID.
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(v, r++, 1);
    }
    column->addWidget(card);

    if (locked_) {
        auto *note = group_kit::themedLabel(QStringLiteral("This is the school's locked admin. Their role cannot be changed."),
                                      AppText::bodyMd(), body);
        note->setObjectName(QStringLiteral("lockedNote"));
        note->setWordWrap(true);
        // The selector names this one label, so the border and padding do not spread to other
        // widgets.
        note->setStyleSheet(QStringLiteral("QLabel#lockedNote{background:%1;border:1px solid %2;border-radius:8px;padding:10px;}")
                                .arg(AppColors::withOpacity(AppColors::amber(), 0.08).name(QColor::HexArgb),
                                     AppColors::withOpacity(AppColors::amber(), 0.30).name(QColor::HexArgb)));
        column->addWidget(note);
    }

    column->addWidget(group_kit::themedLabel(QStringLiteral("Actions"), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), body));
    reset_ = new lorvane::BusyButton(QStringLiteral("Reset Password"), body, lorvane::BusyButton::Look::Muted);
    reset_->setObjectName(QStringLiteral("resetPassword"));
    reset_->setMinimumHeight(46);
    superadmin::styleOutlined(reset_, AppColors::blue());
    group_kit::setTintedIcon(reset_, superadmin::lockResetIcon(), [] { return AppColors::blue(); });
    column->addWidget(reset_);
    // Without mail, the reset link is handed over in person.
    const auto handOver = [&](const QString &label, const QString &name) {
        // Makes one of the two hand-over buttons, which differ only in label and object name. It
        // captures the constructor's locals by reference, so it must not be kept beyond the
        // constructor.
        auto *button = new lorvane::BusyButton(label, body, lorvane::BusyButton::Look::Muted);
        button->setObjectName(name);
        button->setMinimumHeight(46);
        superadmin::styleOutlined(button, AppColors::blue());
        column->addWidget(button);
        return button;
    };
    copyLink_ = handOver(QStringLiteral("Copy Reset Link"), QStringLiteral("copyResetLink"));
    printLetter_ = handOver(QStringLiteral("Print Reset Letter"), QStringLiteral("printResetLetter"));
    // The word passed here does two jobs: it is sent with the request and it decides what happens
    // with the link that comes back.
    connect(copyLink_, &QPushButton::clicked, this, [this] { handOverResetLink(QStringLiteral("copy")); });
    connect(printLetter_, &QPushButton::clicked, this, [this] { handOverResetLink(QStringLiteral("letter")); });
    role_ = new lorvane::BusyButton(QStringLiteral("Change Role"), body, lorvane::BusyButton::Look::Muted);
    role_->setObjectName(QStringLiteral("changeRole"));
    role_->setMinimumHeight(46);
    superadmin::styleOutlined(role_, locked_ ? AppColors::grey() : AppColors::brown());
    // The colour is worked out once and captured by value, so that the icon's colour function does
    // not refer to a local of this constructor.
    const QColor roleInk = locked_ ? AppColors::grey() : AppColors::brown();
    group_kit::setTintedIcon(role_, ShellIcons::manageAccounts(), [roleInk] { return roleInk; });
    // A locked admin's button is greyed out and disabled, and the click handler below checks the
    // lock once more.
    role_->setEnabled(!locked_);
    if (locked_)
        role_->setToolTip(QStringLiteral("Role cannot be changed for a locked admin"));
    column->addWidget(role_);
    column->addStretch(1);

    // An account without an e-mail has nowhere to send a reset to, so the click ends before the
    // button turns busy.
    connect(reset_, &QPushButton::clicked, this, [this] {
        const QString email = user_.strOr(f::email);
        if (email.isEmpty())
            return;
        // The header holds the buttons as plain QPushButton pointers. The cast is valid because
        // the constructor creates each of them as a BusyButton; a button of another class would
        // break it.
        static_cast<lorvane::BusyButton *>(reset_)->setBusy(true);
        QPointer<SuperAdminUserDetailScreen> self(this);
        // The result is ignored here: whether the reset worked or not, the button becomes usable
        // again.
        superadmin::resetPassword(this, email, [self](bool) {
            if (self)
                static_cast<lorvane::BusyButton *>(self->reset_)->setBusy(false);
        });
    });
    connect(role_, &QPushButton::clicked, this, [this] {
        if (locked_)
            return;
        QPointer<SuperAdminUserDetailScreen> self(this);
        // Two steps follow one another: the operator picks a role, then the change is requested.
        // Picking the role the account already has ends here without a request.
        superadmin::chooseRole(this, user_, [self](const QString &chosen) {
            if (!self || chosen == self->user_.strOr(f::role))
                return;
            // The button turns busy only now, so giving up in the role choice leaves nothing to
            // undo.
            static_cast<lorvane::BusyButton *>(self->role_)->setBusy(true);
            superadmin::changeRole(self, self->user_, chosen, [self](bool ok) {
                if (!self)
                    return;
                static_cast<lorvane::BusyButton *>(self->role_)->setBusy(false);
                // The page shows the old role: a changed account is shown afresh from the list.
                if (ok)
                    self->leave();
            });
        });
    });
}

// Closes the page that holds this widget; used once the role shown here is out of date.
void SuperAdminUserDetailScreen::leave()
{
    PageNavigator::closePageOf(this);
}

// Requests a reset link for this account and then either copies it or opens it in a printable
// letter. `use` is "copy" or "letter". The values needed later are copied into the callback, and
// the button stays busy until either the answer or the error handler runs.
void SuperAdminUserDetailScreen::handOverResetLink(const QString &use)
{
    // Anything other than "copy" is treated as the letter, here and again when the answer arrives.
    auto *button = static_cast<lorvane::BusyButton *>(use == QLatin1String("copy") ? copyLink_ : printLetter_);
    // A second click while a request is running is dropped, so one button never has two requests
    // open. The two buttons do not block each other.
    if (button->isBusy())
        return;
    button->setBusy(true);
    const QString name = user_.strOr(f::displayName);
    const QString email = user_.strOr(f::email);
    const QString role = user_.strOr(f::role);
    QPointer<SuperAdminUserDetailScreen> self(this);
    CloudFunctions::call(QStringLiteral("accountResetLink"), {{QStringLiteral("uid"), user_.id()}, {QStringLiteral("use"), use}})
        .then(this,
              [self, button, use, name, email, role](const cloud::ValueMap &answer) {
                  if (!self)
                      return;
                  // The button belongs to the page, so its raw pointer may be used only after the
                  // check that the page still exists.
                  button->setBusy(false);
                  const cloud::Value link = answer.value(QStringLiteral("link"));
                  const QString text = link.isString() ? link.toString() : QString();
                  if (use == QLatin1String("copy")) {
                      QGuiApplication::clipboard()->setText(text);
                      // An account without a display name is named by its e-mail in the message.
                      superadmin::notify(self, QStringLiteral("The password reset link for %1 is copied.")
                                                   .arg(name.isEmpty() ? email : name));
                      return;
                  }
                  // Without a known school name the letterhead keeps its default name.
                  SchoolLetterhead letterhead;
                  if (!self->schoolName_.isEmpty())
                      letterhead.name = self->schoolName_;
                  // The page is created without a parent, so this function has to hand it over or
                  // dispose of it; the branch below does one or the other.
                  auto *page = new DocumentPreviewPage(
                      QStringLiteral("Account Letter"),
                      documentFileName(QStringLiteral("Reset Letter"), {name, email}),
                      DocumentExport::accountLetterPdf(letterhead, name, email, group_kit::spacedKey(role), text, true));
                  // If this screen is not inside a navigator there is nowhere to show the letter,
                  // and the new page is deleted instead of being left without an owner.
                  if (PageNavigator *navigator = PageNavigator::of(self))
                      navigator->push(page);
                  else
                      page->deleteLater();
              })
        .onFailed(this, [self, button](const Error &e) {
            if (!self)
                return;
            // After a failure the page stays open with the button usable again, so the operator
            // can simply retry.
            button->setBusy(false);
            superadmin::notify(self, e.message(), true);
        });
}

}  // namespace lorvane
