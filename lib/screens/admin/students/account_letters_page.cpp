/*
 * Lists the accounts that still wait for their owner's password and hands out a set-password link
 * for each, on the clipboard or in a printable letter. load() asks a cloud function for the
 * accounts, fillList() turns them into rows, and show() brings the matching page of the stack to
 * the front. The row buttons carry just a uid; copyLink() and printLetter() look the account up
 * and request its link at each click. A listener on the school keeps letterhead_ current for the
 * letters.
 */
#include "lib/screens/admin/students/account_letters_page.h"

#include "lib/screens/shared/people_kit.h"
#include "lib/screens/shared/document_preview_page.h"
#include "lib/utils/file_names.h"
#include "lib/services/cloud_functions.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
namespace kit = people_kit;

namespace {

// These are indexes into pages_. The constructor adds its pages in exactly this order, so a page
// added or moved there has to be matched here.
enum LettersPage { LettersLoading, LettersEmpty, LettersList, LettersFailed };

// A value of another type counts as empty, so an odd field in the answer blanks one text instead
// of stopping the whole list.
QString lettersText(const cloud::ValueMap &map, const QString &field)
{
    const cloud::Value value = map.value(field);
    return value.isString() ? value.toString() : QString();
}

// Loading, copying and printing all report through this, so the same failure reads alike
// everywhere: an Error gives its own message, any other exception its what().
QString lettersFailure(const std::exception &e)
{
    const auto *error = dynamic_cast<const Error *>(&e);
    return error ? error->message() : QString::fromLocal8Bit(e.what());
}

// The constructor gets the failure label back out of such a holder with findChild(), so a second
// label in here would make that lookup ambiguous.
QWidget *lettersNote(const QString &text, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 24, 16, 24);
    auto *label = kit::plainLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), holder);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch(1);
    return holder;
}

}  // namespace

AccountLettersPage::AccountLettersPage(SchoolSettingsService &settings, const QString &schoolId, QWidget *parent)
    : QWidget(parent), settings_(settings), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("AccountLettersPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Set-password links to hand over");
    options.showBack = true;
    bar_ = new TopBar(QStringLiteral("Accounts Awaiting a Password"), options, this);
    column->addWidget(bar_);

    auto *intro = new QWidget(this);
    auto *introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(16, 12, 16, 4);
    introColumn->setSpacing(6);
    auto *about = kit::plainLabel(
        QStringLiteral("Nobody has chosen a password for these accounts yet. Copy an account's link or print its letter "
                       "and hand it to the account's owner in person: the link opens the account. Each new link "
                       "replaces the account's earlier ones."),
        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), intro);
    about->setWordWrap(true);
    introColumn->addWidget(about);
    queuedNote_ = kit::plainLabel(
        QStringLiteral("No mail service is set up: the set-password mails of these accounts wait unsent."),
        AppText::bodyMd().withRole(ThemeRole::OnSurface).withWeight(600), intro);
    queuedNote_->setObjectName(QStringLiteral("mailQueuedNote"));
    queuedNote_->setWordWrap(true);
    // Stays hidden until an answer says that mails are only queued and there is at least one
    // account.
    queuedNote_->hide();
    introColumn->addWidget(queuedNote_);
    column->addWidget(intro);

    pages_ = new QStackedWidget(this);
    pages_->addWidget(lettersNote(QStringLiteral("Loading…"), pages_));
    pages_->addWidget(lettersNote(QStringLiteral("No account is waiting for its owner's password."), pages_));
    auto *scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(16, 8, 16, 16);
    rows_->setSpacing(8);
    // This stretch is a lasting item of rows_: it keeps the rows at the top, and fillList()
    // inserts before it and spares it when clearing.
    rows_->addStretch(1);
    scroll->setWidget(list);
    pages_->addWidget(scroll);
    // Starts without text; load() writes the reason into it before it shows the page.
    auto *failed = lettersNote(QString(), pages_);
    failure_ = failed->findChild<QLabel *>();
    failure_->setObjectName(QStringLiteral("lettersFailure"));
    pages_->addWidget(failed);
    column->addWidget(pages_, 1);

    // The letterhead may come after the list. An error leaves letterhead_ as it was, and
    // printLetter() takes whatever it holds at the time.
    schoolListener_ = settings_.school(
        schoolId_, this, [this](const std::optional<FirestoreDoc> &doc) { letterhead_ = SchoolLetterhead::fromDoc(doc); },
        [](const Error &) {});
    // Comes last because the answer works on pages_, rows_, queuedNote_ and failure_, which must
    // exist by then.
    load();
}

AccountLettersPage::~AccountLettersPage() = default;

QString AccountLettersPage::failureText() const
{
    return failure_->text();
}

QString AccountLettersPage::roleName(const QString &role)
{
    if (role == QLatin1String("parent"))
        return QStringLiteral("Parent");
    if (role == QLatin1String("student"))
        return QStringLiteral("Student");
    if (role == QLatin1String("teacher"))
        return QStringLiteral("Teacher");
    if (role == QLatin1String("accountant"))
        return QStringLiteral("Accountant");
    if (role == QLatin1String("admin"))
        return QStringLiteral("Administrator");
    // An unlisted role is shown as stored rather than left blank.
    return role;
}

// Each call takes the next number and its answer counts only while that number is the newest. If
// two calls get 5 and 6, the answer to 5 finds generation_ at 6 and is dropped, be it a list or a
// failure.
void AccountLettersPage::load()
{
    // The list keeps showing while it is read again; only the latest answer counts.
    const quint64 generation = ++generation_;
    if (state_ != State::List)
        show(State::Loading);
    CloudFunctions::call(QStringLiteral("accountsAwaitingPassword"), {})
        .then(this,
              [this, generation](const cloud::ValueMap &answer) {
                  if (generation != generation_)
                      return;
                  // Cleared only now that an answer is in, so the row buttons still find their
                  // accounts while a reload is running.
                  accounts_.clear();
                  for (const cloud::Value &entry : answer.value(QStringLiteral("accounts")).toList()) {
                      const cloud::ValueMap account = entry.toMap();
                      accounts_.append({lettersText(account, QStringLiteral("uid")),
                                        lettersText(account, f::displayName), lettersText(account, f::email),
                                        lettersText(account, f::role)});
                  }
                  queuedOnly_ = answer.value(QStringLiteral("mailQueuedOnly")).toBool();
                  // The note speaks of "these accounts", so it stays hidden when the list is
                  // empty, even if mails are queued.
                  queuedNote_->setVisible(queuedOnly_ && !accounts_.isEmpty());
                  // The rows are rebuilt before the switch, so the list page does not come up with
                  // the old ones.
                  fillList();
                  show(accounts_.isEmpty() ? State::Empty : State::List);
              })
        .onFailed(this, [this, generation](const std::exception &e) {
            if (generation != generation_)
                return;
            // A failed reload also takes a shown list off the screen. As state_ is then no longer
            // List, the next load() starts with the loading note.
            failure_->setText(lettersFailure(e));
            show(State::Failed);
        });
}

void AccountLettersPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; they cause no reload.
    if (event->spontaneous())
        return;
    // The constructor has already started a load, so the first showing skips it; each later one
    // reads again, since owners may have set their passwords in the meantime.
    if (shownBefore_)
        load();
    shownBefore_ = true;
}

// Changes state_ and the visible page together, so that load() can tell from state_ what the user
// sees. Inside this class the name hides QWidget::show(), which has to be called with its class
// name.
void AccountLettersPage::show(State state)
{
    state_ = state;
    switch (state) {
    case State::Loading: pages_->setCurrentIndex(LettersLoading); break;
    case State::Empty: pages_->setCurrentIndex(LettersEmpty); break;
    case State::List: pages_->setCurrentIndex(LettersList); break;
    case State::Failed: pages_->setCurrentIndex(LettersFailed); break;
    }
}

void AccountLettersPage::fillList()
{
    // Stops at one item, the trailing stretch. takeAt() releases just the layout item, so the row
    // widget has to be deleted separately, and its buttons go with it.
    while (rows_->count() > 1) {
        QLayoutItem *item = rows_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The pointers in here went stale with the deleted rows; they must be gone before setRowBusy()
    // or the tab order walks the list.
    buttons_.clear();
    for (const Account &account : std::as_const(accounts_)) {
        auto *row = new QFrame(rows_->parentWidget());
        row->setObjectName(QStringLiteral("account:") + account.uid);
        row->setFrameShape(QFrame::StyledPanel);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        auto *who = new QVBoxLayout;
        who->setSpacing(2);
        const QString name = account.name.isEmpty() ? QStringLiteral("—") : account.name;
        who->addWidget(kit::plainLabel(name, AppText::bodyMd().withRole(ThemeRole::OnSurface).withWeight(600), row));
        who->addWidget(kit::plainLabel(account.email + QStringLiteral(" · ") + roleName(account.role),
                                       AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row));
        line->addLayout(who, 1);
        auto *copy = new QPushButton(QStringLiteral("Copy Link"), row);
        // The uid after the colon is more than a label: setRowBusy() finds a row's buttons by this
        // ending, so both buttons need it.
        copy->setObjectName(QStringLiteral("copy:") + account.uid);
        copy->setProperty("lvVariant", QStringLiteral("outlined"));
        copy->setAccessibleName(QStringLiteral("Copy link for ") + name);
        auto *print = new QPushButton(QStringLiteral("Print Letter"), row);
        print->setObjectName(QStringLiteral("print:") + account.uid);
        print->setAccessibleName(QStringLiteral("Print letter for ") + name);
        // The handlers keep the uid and not the account, because the next answer clears accounts_
        // and a reference into it would dangle.
        const QString uid = account.uid;
        connect(copy, &QPushButton::clicked, this, [this, uid] { copyLink(uid); });
        connect(print, &QPushButton::clicked, this, [this, uid] { printLetter(uid); });
        line->addWidget(copy);
        line->addWidget(print);
        buttons_ << copy << print;
        // Inserts just before the stretch, which keeps the order of the answer: with two rows
        // present the count is 3, and the new row goes in at index 2.
        rows_->insertWidget(rows_->count() - 1, row);
    }
    // Made after the portal's sidebar around the page, the rows would come
    // after it to the Tab key: they follow the page's top bar, as shown.
    QWidget *previous = nullptr;
    // Ends on the last widget found in the top bar that the Tab key can reach. If there is none,
    // previous stays null and the first button keeps its place.
    for (QWidget *w : bar_->findChildren<QWidget *>())
        if (w->focusPolicy() & Qt::TabFocus)
            previous = w;
    // buttons_ holds Copy and Print row by row, so the Tab key finishes one row before it enters
    // the next.
    for (QPushButton *button : std::as_const(buttons_)) {
        if (previous)
            setTabOrder(previous, button);
        previous = button;
    }
}

// The pointer leads into accounts_ and lasts only until the next answer clears that list. Callers
// copy what they need before they send a request; null means the account is no longer listed.
const AccountLettersPage::Account *AccountLettersPage::find(const QString &uid) const
{
    for (const Account &account : accounts_)
        if (account.uid == uid)
            return &account;
    return nullptr;
}

void AccountLettersPage::setRowBusy(const QString &uid, bool busy)
{
    // The colon is part of the comparison, so that uid "b1" does not match "copy:ab1". A uid
    // without a row changes nothing.
    for (QPushButton *button : std::as_const(buttons_))
        if (button->objectName().endsWith(QLatin1Char(':') + uid))
            button->setEnabled(!busy);
}

void AccountLettersPage::copyLink(const QString &uid)
{
    const Account *account = find(uid);
    if (!account)
        return;
    const QString name = account->name;
    // Blocks both buttons of the row: a new link replaces the earlier ones, so a second request
    // would make the link of the first useless.
    setRowBusy(uid, true);
    CloudFunctions::call(QStringLiteral("accountPasswordLink"), {{QStringLiteral("uid"), uid}, {QStringLiteral("use"), QStringLiteral("copy")}})
        .then(this,
              [this, uid, name](const cloud::ValueMap &answer) {
                  setRowBusy(uid, false);
                  QGuiApplication::clipboard()->setText(lettersText(answer, QStringLiteral("link")));
                  SnackBar::Options options;
                  options.kind = SnackBar::Kind::Success;
                  SnackBar::showMessage(this, QStringLiteral("The set-password link for %1 is copied.").arg(name), options);
                  // Sent after the clipboard is set, so a receiver can already read the link
                  // there.
                  emit linkCopied(uid);
              })
        .onFailed(this, [this, uid](const std::exception &e) {
            setRowBusy(uid, false);
            SnackBar::Options options;
            options.kind = SnackBar::Kind::Error;
            SnackBar::showMessage(this, lettersFailure(e), options);
        });
}

void AccountLettersPage::printLetter(const QString &uid)
{
    const Account *found = find(uid);
    if (!found)
        return;
    // Copied whole, since the pointer may be stale when the answer comes. The letter thus bears
    // the name and address as of the click, but the letterhead as of the answer.
    const Account account = *found;
    setRowBusy(uid, true);
    CloudFunctions::call(QStringLiteral("accountPasswordLink"), {{QStringLiteral("uid"), uid}, {QStringLiteral("use"), QStringLiteral("letter")}})
        .then(this,
              [this, account](const cloud::ValueMap &answer) {
                  setRowBusy(account.uid, false);
                  auto *page = new DocumentPreviewPage(
                      QStringLiteral("Account Letter"),
                      documentFileName(QStringLiteral("Account Letter"), {account.name, account.email}),
                      DocumentExport::accountLetterPdf(letterhead_, account.name, account.email, roleName(account.role),
                                                       lettersText(answer, QStringLiteral("link"))));
                  // The page is made without a parent, so if there is no navigator to push it to,
                  // it has to be released here.
                  if (PageNavigator *navigator = PageNavigator::of(this))
                      navigator->push(page);
                  else
                      page->deleteLater();
              })
        .onFailed(this, [this, uid](const std::exception &e) {
            // The row is freed on failure too; otherwise its buttons would stay disabled until the
            // list is next rebuilt.
            setRowBusy(uid, false);
            SnackBar::Options options;
            options.kind = SnackBar::Kind::Error;
            SnackBar::showMessage(this, lettersFailure(e), options);
        });
}

}  // namespace lorvane
