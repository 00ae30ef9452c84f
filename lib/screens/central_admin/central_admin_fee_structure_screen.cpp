/*
 * Keeps an organisation's list of fee items and turns a chosen item into fee records on its
 * campuses. The screen follows the campus feed for the organisation id and, through follow(),
 * listens to that organisation's fee structure; each snapshot replaces items_ and rebuild()
 * redraws the list from it. Adding goes through AddFeeSheet and deleting through GroupService, and
 * neither touches items_, so the listener is the one source of the list. Pushing asks for a due
 * day in a dialog, sends the item with that day to OrgService, and holds pushing_ until the answer
 * comes.
 */
#include "lib/screens/central_admin/central_admin_fee_structure_screen.h"

#include "lib/services/org_service.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/central_admin/central_admin_feeds.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/group_service.h"
#include "lib/services/org_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// Keys as stored with an item. The first one is what a new sheet starts with, and categoryLabel()
// and studentsOf() compare against these exact spellings, so a new key needs a case in both.
const QStringList kCategories{QStringLiteral("all"), QStringLiteral("pre_school"), QStringLiteral("primary"),
                              QStringLiteral("jhs")};
// Unlike the categories, a term is stored exactly as it is shown.
const QStringList kTerms{QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3"),
                         QStringLiteral("Annual"), QStringLiteral("One-Time")};

// A field that is missing or holds something other than a string reads as empty, so one malformed
// item cannot upset the list.
QString feeText(const cloud::ValueMap &data, const QString &field)
{
    const auto it = data.constFind(field);
    return it != data.constEnd() && it->isString() ? it->toString() : QString();
}

// A missing or non-numeric amount counts as 0. Such an item is still listed, and adds nothing to
// the total.
double amountOf(const cloud::ValueMap &data)
{
    const auto it = data.constFind(f::amount);
    return it != data.constEnd() && it->isNumber() ? it->toDouble() : 0;
}

// Reads the profile at the moment of the call and gives an empty string without a profile or an
// organisation. Callers must handle the empty id before using it in a request.
QString orgIdNow()
{
    const auto profile = shell::currentProfile();
    return profile ? profile->organizationId.value_or(QString()) : QString();
}

// The students a pushed item bills: its level's only, or every level's.
QString studentsOf(const cloud::ValueMap &item)
{
    // "all", an unknown key and a missing category all fall through to the last line and read as
    // every active student.
    const QString category = feeText(item, f::category);
    if (category == QLatin1String("pre_school"))
        return QStringLiteral("every active pre-school student");
    if (category == QLatin1String("primary"))
        return QStringLiteral("every active primary student");
    if (category == QLatin1String("jhs"))
        return QStringLiteral("every active JHS student");
    return QStringLiteral("every active student");
}

// A level as people name it ("Pre-School", "JHS").
QString categoryLabel(const QString &key)
{
    if (key == QLatin1String("all"))
        return QStringLiteral("All Levels");
    if (key == QLatin1String("pre_school"))
        return QStringLiteral("Pre-School");
    if (key == QLatin1String("primary"))
        return QStringLiteral("Primary");
    if (key == QLatin1String("jhs"))
        return QStringLiteral("JHS");
    return group_kit::spacedKey(key);
}

// A due day typed as "yyyy-MM-dd" or as "dd/MM/yyyy" (how the day is
// written in Ghana), or an invalid date.
QDate typedDueDay(const QString &text)
{
    const QString typed = text.trimmed();
    // The first format that gives a real day wins. "2027-01-15" matches the first; "15/1/2027"
    // fails it and matches the second, day before month. "2027-02-30" has the right shape but is
    // no day, so it ends as an invalid date.
    for (const QString &format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("d/M/yyyy")}) {
        const QDate day = QDate::fromString(typed, format);
        if (day.isValid())
            return day;
    }
    return {};
}

// Builds the dialog without showing it, so the caller can connect to finished() before opening it.
// Accepted means Push was pressed with a valid day in the field named "pushDueDate", which the
// caller looks up by that name. The dialog deletes itself once closed.
QDialog *pushDialog(int campuses, const cloud::ValueMap &item, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("pushFeeDialog"));
    dialog->setWindowTitle(QStringLiteral("Push Fee to All Campuses?"));
    dialog->setModal(true);
    dialog->setMinimumWidth(340);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(group_kit::themedLabel(QStringLiteral("Push Fee to All Campuses?"), AppText::headlineMd(), dialog));
    // For an item in the "jhs" category and three campuses the sentence names every active JHS
    // student, and campusesText() words the number of campuses.
    auto *text = group_kit::themedLabel(QStringLiteral("This will create a fee record of GHS ") + group_kit::plainAmount(amountOf(item))
                                      + QStringLiteral(" for ") + studentsOf(item) + QStringLiteral(" across ")
                                      + central_admin::campusesText(campuses) + QLatin1Char('.'),
                                  AppText::bodyMd(), dialog);
    text->setObjectName(QStringLiteral("pushFeeText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    // Every bill needs the day it falls due, or it can never be overdue.
    const QString dueLabel = QStringLiteral("Due Date (YYYY-MM-DD)");
    layout->addWidget(group_kit::themedLabel(dueLabel, AppText::bodyMd().withWeight(600), dialog));
    auto *due = new QLineEdit(dialog);
    due->setObjectName(QStringLiteral("pushDueDate"));
    due->setAccessibleName(dueLabel);
    // Ten characters hold the longest form of either format, "2027-01-15" or "15/01/2027".
    due->setMaxLength(10);
    // The example is a day to come, a month from today.
    due->setPlaceholderText(QStringLiteral("e.g. ") + clock().today().addMonths(1).toString(QStringLiteral("yyyy-MM-dd")));
    // A due day stored with the item is offered as the starting value, but only if it can be read
    // as a day. Otherwise the field starts empty and Push starts disabled.
    if (const QString stored = feeText(item, f::dueDate); typedDueDay(stored).isValid())
        due->setText(stored);
    layout->addWidget(due);
    auto *dueHint = group_kit::themedLabel(QString(), AppText::labelSm().withRole(ThemeRole::Error), dialog);
    dueHint->setObjectName(QStringLiteral("pushDueHint"));
    dueHint->setWordWrap(true);
    dueHint->hide();
    layout->addWidget(dueHint);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *push = new QPushButton(QStringLiteral("Push"), dialog);
    push->setObjectName(QStringLiteral("pushConfirm"));
    // Push waits for a day; what is typed that is no day says so under the field.
    const auto judge = [push, due, dueHint] {
        const bool valid = typedDueDay(due->text()).isValid();
        push->setEnabled(valid);
        // Eight characters is the shortest complete day, "1/1/2027". Below that the user is
        // probably still typing, so "2027-01" only keeps Push disabled, while "2027-13-01" also
        // brings up the hint.
        const bool wrong = !valid && due->text().trimmed().size() >= 8;
        dueHint->setText(wrong ? QStringLiteral("Type the day as YYYY-MM-DD or DD/MM/YYYY, e.g. 2027-01-15 or 15/01/2027.")
                               : QString());
        dueHint->setVisible(wrong);
        // Gives a screen reader the same hint, and clears it again once the text is a day.
        due->setAccessibleDescription(dueHint->text());
    };
    QObject::connect(due, &QLineEdit::textChanged, dialog, judge);
    // The prefilled text was set before the connection existed, so the first verdict has to be
    // asked for here.
    judge();
    buttons->addWidget(cancel);
    buttons->addWidget(push);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(push, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

}  // namespace

namespace central_admin {

// The organisation id is fixed when the sheet is made. It may be empty: the sheet still opens and
// save() reports the problem.
AddFeeSheet::AddFeeSheet(GroupService &groups, const QString &orgId, QWidget *parent)
    : QWidget(parent), groups_(groups), orgId_(orgId)
{
    setObjectName(QStringLiteral("addFeeSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(10);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Add Fee Item"), AppText::headlineMd().withWeight(700), this));
    error_ = new QLabel(this);
    // Messages from a failed request are shown here too; plain text keeps any markup in them from
    // being interpreted.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setAccessibleName(QStringLiteral("Error"));
    AppText::bodyMd().withRole(ThemeRole::Error).applyTo(error_);
    error_->hide();
    column->addWidget(error_);

    column->addWidget(group_kit::themedLabel(QStringLiteral("Fee Name *"), AppText::bodyMd().withWeight(600), this));
    name_ = new QLineEdit(this);
    name_->setAccessibleName(QStringLiteral("Fee Name"));
    name_->setMaxLength(kMaxNameLength);
    column->addWidget(name_);
    column->addWidget(group_kit::themedLabel(QStringLiteral("Amount (GHS) *"), AppText::bodyMd().withWeight(600), this));
    amount_ = new QLineEdit(this);
    amount_->setAccessibleName(QStringLiteral("Amount (GHS)"));
    amount_->setMaxLength(15);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(amount_);

    auto *choices = new QHBoxLayout;
    choices->setSpacing(12);
    // Makes a labelled combo box, hands it out through `box` and returns the layout holding both.
    // The member pointers are therefore unset until the two calls below have run.
    const auto choice = [this](const QString &label, QComboBox **box) {
        auto *holder = new QVBoxLayout;
        holder->addWidget(group_kit::themedLabel(label, AppText::bodyMd().withWeight(600), this));
        *box = new QComboBox(this);
        (*box)->setAccessibleName(label);
        holder->addWidget(*box);
        return holder;
    };
    choices->addLayout(choice(QStringLiteral("Category"), &category_), 1);
    choices->addLayout(choice(QStringLiteral("Term"), &term_), 1);
    // The label is shown and the key is kept as item data, which save() reads. Adding the first
    // item to an empty combo box also selects it, so a new fee starts as "All Levels" and "Term
    // 1".
    for (const QString &key : kCategories)
        category_->addItem(categoryLabel(key), key);
    for (const QString &term : kTerms)
        term_->addItem(term, term);
    column->addLayout(choices);

    save_ = new QPushButton(QStringLiteral("Add Fee"), this);
    save_->setObjectName(QStringLiteral("addFeeSave"));
    save_->setMinimumHeight(44);
    connect(save_, &QPushButton::clicked, this, &AddFeeSheet::save);
    column->addWidget(save_);
}

QString AddFeeSheet::errorText() const
{
    // Asks whether the label was hidden explicitly, not whether it is on screen, so the answer is
    // right even before the sheet is shown.
    return error_->isHidden() ? QString() : error_->text();
}

void AddFeeSheet::showError(const QString &text)
{
    error_->setText(text);
    error_->show();
}

// Checks name, then amount, and reports only the first problem, with the focus moved to its field.
// After that the button is locked until the request fails; on success it stays locked, because
// saved() leads to the sheet being dismissed.
void AddFeeSheet::save()
{
    const QString name = name_->text().trimmed();
    const double amount = group_kit::typedAmount(amount_->text());
    if (name.isEmpty()) {
        showError(QStringLiteral("Fee name required."));
        name_->setFocus();
        return;
    }
    // Written as a negation so that a NaN is refused along with zero and negative amounts; `amount
    // <= 0` would let it through.
    if (!(amount > 0)) {
        showError(QStringLiteral("Enter a valid amount."));
        amount_->setFocus();
        return;
    }
    save_->setEnabled(false);
    save_->setText(QStringLiteral("Saving…"));
    error_->hide();
    QPointer<AddFeeSheet> self(this);
    // Undoes the locking above and shows the reason, so the user can try again. It serves both the
    // missing organisation below and a failed request, and holds only a guarded pointer because
    // the latter may arrive after the sheet is gone.
    const auto fail = [self](const QString &message) {
        if (!self)
            return;
        self->showError(message);
        self->save_->setEnabled(true);
        self->save_->setText(QStringLiteral("Add Fee"));
    };
    if (orgId_.isEmpty()) {
        // Nothing to add to: the same failure the store would give for a path without an organisation.
        fail(QStringLiteral("No organisation is assigned to this account."));
        return;
    }
    // The stored category key and term come from the item data, not from the displayed text.
    groups_.addFeeItem(orgId_, {name, amount, category_->currentData().toString(), term_->currentData().toString()})
        .then(this,
              [self](const QString &) {
                  if (self)
                      emit self->saved();
              })
        .onFailed(this, [fail](const Error &e) { fail(e.message()); });
}

}  // namespace central_admin

CentralAdminFeeStructureScreen::CentralAdminFeeStructureScreen(GroupService &groups, QWidget *parent)
    : QWidget(parent), groups_(groups)
{
    setObjectName(QStringLiteral("CentralAdminFeeStructureScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(12);
    MessageBanner *info = group_kit::messageBox(group_kit::BoxKind::Info, group_kit::icons::info(), this);
    info->setMessage(QStringLiteral("Template only — use \"Push\" to create fee records on campuses."),
                     group_kit::kNote);
    outer->addWidget(info);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    scroll->setWidget(body);
    list_ = new QVBoxLayout(body);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    outer->addWidget(scroll, 1);
    add_ = new QPushButton(QStringLiteral("Add Fee"), this);
    add_->setObjectName(QStringLiteral("addFeeButton"));
    group_kit::setTintedIcon(add_, group_kit::icons::add(), group_kit::onPrimary);
    add_->setMinimumHeight(44);
    add_->setCursor(Qt::PointingHandCursor);
    connect(add_, &QPushButton::clicked, this, &CentralAdminFeeStructureScreen::showAddSheet);
    outer->addWidget(add_, 0, Qt::AlignRight);

    feed_ = new central_admin::CampusFeed(false, this);
    connect(feed_, &central_admin::CampusFeed::changed, this, &CentralAdminFeeStructureScreen::follow);
    // The feed may already know the organisation, so this starts the listening, or draws the empty
    // state, without waiting for a change.
    follow();
}

// Runs on every change of the campus feed, most of which leave the organisation alone. A running
// listener for the same id is kept and the list merely redrawn. A new id, or no active listener,
// starts afresh.
void CentralAdminFeeStructureScreen::follow()
{
    const QString orgId = feed_->orgId();
    if (orgId != orgId_ || !listener_.isActive()) {
        orgId_ = orgId;
        // The old listener ends and its items go before the new one starts; otherwise one
        // organisation's fees could stay listed under another. With an empty id the list simply
        // remains empty.
        listener_.reset();
        items_.clear();
        if (!orgId_.isEmpty()) {
            listener_ = groups_.followFeeStructure(orgId_, this, [this](const cloud::QuerySnapshot &s) {
                // A snapshot carries the whole list, so it replaces items_ instead of being merged
                // into it.
                items_ = s.documents;
                rebuild();
            });
        }
    }
    rebuild();
}

// Throws away the rows and builds them again from items_ and pushing_. Anything that changes
// either must call this, since the rows keep no link to them.
void CentralAdminFeeStructureScreen::rebuild()
{
    group_kit::clearLayout(list_);
    QWidget *body = list_->parentWidget();
    if (items_.isEmpty()) {
        list_->addWidget(new EmptyStateWidget(ShellIcons::receiptLong(), QStringLiteral("No fee items yet."),
                                              QStringLiteral("Add fee items and push them to all campuses."), body),
                         1);
        return;
    }
    double total = 0;
    // Sums every item regardless of category and term: 150 for primary and 50 for JHS give a total
    // of 200.
    for (const auto &item : items_)
        total += amountOf(item.data);
    auto *summary = new QHBoxLayout;
    auto *count = group_kit::themedLabel(QString::number(items_.size()) + (items_.size() == 1 ? QStringLiteral(" fee item") : QStringLiteral(" fee items")), AppText::bodyMd(),
                                   body);
    count->setObjectName(QStringLiteral("feeCount"));
    summary->addWidget(count);
    summary->addStretch(1);
    auto *sum = group_kit::themedLabel(QStringLiteral("Total: GHS ") + group_kit::plainAmount(total),
                                 AppText::bodyMd().withWeight(700), body);
    sum->setObjectName(QStringLiteral("feeTotal"));
    summary->addWidget(sum);
    list_->addLayout(summary);

    for (const cloud::DocumentSnapshot &item : items_) {
        auto *card = group_kit::borderedCard(body);
        card->setObjectName(QStringLiteral("feeItem"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 8, 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A nameless item shows a dash, so its row can still be recognised, pushed and deleted.
        const QString name = feeText(item.data, f::feeName);
        auto *title = group_kit::themedLabel(name.isEmpty() ? QStringLiteral("—") : name, AppText::bodyMd().withWeight(600),
                                       card);
        title->setObjectName(QStringLiteral("feeName"));
        title->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(group_kit::themedLabel(categoryLabel(feeText(item.data, f::category)) + QStringLiteral(" · ")
                                              + feeText(item.data, f::term),
                                          AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card));
        row->addLayout(texts, 1);
        auto *amount = group_kit::themedLabel(QStringLiteral("GHS ") + group_kit::plainAmount(amountOf(item.data)),
                                        AppText::bodyMd().withWeight(700), card);
        row->addWidget(amount);
        auto *push = new QToolButton(card);
        push->setObjectName(QStringLiteral("pushFee"));
        push->setToolTip(QStringLiteral("Push to all campuses"));
        push->setAccessibleName(QStringLiteral("Push to all campuses"));
        push->setAutoRaise(true);
        // While one push runs, the push buttons of all rows are disabled, not just the one
        // pressed.
        push->setEnabled(!pushing_);
        if (!pushing_) {
            group_kit::setTintedIcon(push, group_kit::icons::upload(), [] {
                return screen_kit::legibleOn(AppColors::green(), AppTheme::color(ThemeRole::Card), 3.0);
            });
        }
        // The handler gets its own copy, because the next snapshot replaces items_ and a reference
        // into it would dangle.
        const cloud::ValueMap data = item.data;
        connect(push, &QToolButton::clicked, this, [this, data] { pushFee(data); });
        row->addWidget(push);
        auto *remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("deleteFee"));
        group_kit::setTintedIcon(remove, group_kit::icons::bin(), [] { return AppTheme::color(ThemeRole::Error); });
        remove->setToolTip(QStringLiteral("Delete"));
        // The visible icon is the same on each row; the name in the accessible text tells the rows
        // apart.
        remove->setAccessibleName(QStringLiteral("Delete ") + name);
        remove->setAutoRaise(true);
        const QString id = item.id();
        connect(remove, &QToolButton::clicked, this, [this, id] { deleteFee(id); });
        row->addWidget(remove);
        list_->addWidget(card);
    }
    list_->addStretch(1);
}

// A saved item is not handed back here: the sheet is dismissed and the list waits for the
// listener.
void CentralAdminFeeStructureScreen::showAddSheet()
{
    auto *sheet = new central_admin::AddFeeSheet(groups_, orgIdNow());
    BottomSheet *frame = BottomSheet::open(this, sheet);
    connect(sheet, &central_admin::AddFeeSheet::saved, frame, &BottomSheet::dismiss);
}

void CentralAdminFeeStructureScreen::deleteFee(const QString &itemId)
{
    const QString orgId = orgIdNow();
    if (orgId.isEmpty())
        return;
    // A failed delete leaves the item listed; the list is the only report.
    groups_.removeFeeItem(orgId, itemId);
}

// Asks for confirmation and a due day, then bills the item to the campuses. It returns as soon as
// the dialog is open; the real work happens in the finished() handler.
void CentralAdminFeeStructureScreen::pushFee(const cloud::ValueMap &item)
{
    if (pushing_)
        return;
    // Copied once at the click, so the number in the dialog, the campuses billed and the number in
    // the closing message agree even if the feed changes in between.
    const QList<SchoolSummary> campuses = feed_->campuses();
    QDialog *dialog = pushDialog(int(campuses.size()), item, this);
    QPointer<CentralAdminFeeStructureScreen> self(this);
    // Fetched before opening and held as a guarded pointer, because the dialog owns the field and
    // deletes itself after closing.
    QPointer<QLineEdit> due = dialog->findChild<QLineEdit *>(QStringLiteral("pushDueDate"));
    connect(dialog, &QDialog::finished, this, [self, item, campuses, due](int pushed) {
        // Cancel, or closing the dialog any other way, changes nothing.
        if (!self || pushed != QDialog::Accepted || !due)
            return;
        // The due day goes into a copy, so the template item stays as it is. Either typed form is
        // stored alike: "15/1/2027" becomes "2027-01-15", replacing any due day the item had.
        cloud::ValueMap billed = item;
        billed.insert(f::dueDate, typedDueDay(due->text()).toString(QStringLiteral("yyyy-MM-dd")));
        // Set and drawn before the request starts, so no second push can begin. Both outcomes
        // below clear it and rebuild; a path that forgot to would leave the push buttons disabled.
        self->pushing_ = true;
        self->rebuild();
        QStringList campusIds;
        for (const SchoolSummary &campus : campuses)
            campusIds.append(campus.id());
        const int count = int(campuses.size());
        OrgService::pushGroupFee(campusIds, billed)
            .then(self,
                  [self, count](int) {
                      // The number passed to this callback is not used; the message names the
                      // campuses counted at the click.
                      if (!self)
                          return;
                      self->pushing_ = false;
                      self->rebuild();
                      SnackBar::Options success;
                      success.kind = SnackBar::Kind::Success;
                      SnackBar::showMessage(self, QStringLiteral("Pushed to ") + central_admin::campusesText(count)
                                                      + QLatin1Char('.'),
                                            success);
                  })
            .onFailed(self, [self](const Error &e) {
                if (!self)
                    return;
                self->pushing_ = false;
                self->rebuild();
                SnackBar::Options failure;
                failure.kind = SnackBar::Kind::Error;
                SnackBar::showMessage(self, e.message(), failure);
            });
    });
    // Opens window-modal and does not block, which is why the result is taken from finished() and
    // not from a return value.
    dialog->open();
}

}  // namespace lorvane
