/*
 * Shows a school's transfers in two tabs and lets the administrator act on them. The screen builds
 * one IncomingList at a time, for the tab in view, and the list follows its query through
 * TransferService. Each result goes to showTransfers(), which matches transfers to tiles by id, so
 * a tile keeps its open or busy state across updates. A tile calls no service itself: it emits a
 * signal, and the list marks it busy, sends the request and reports the outcome. What a tile says
 * about its transfer changes through the query's next result, not through the request's answer.
 */
#include "lib/screens/admin/comms/admin_incoming_transfers_screen.h"

#include "lib/screens/admin/comms/comms_icons.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/transfer_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/error.h"
#include "lib/widgets/loading_ring.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace lorvane {

using people_kit::plainLabel;

namespace {

// The longest rejection reason sent with a rejection.
constexpr int kMaxReasonLength = 500;

// The day is taken after conversion to local time, so a moment late in the evening in UTC can show
// as the next day further east. The fixed English locale keeps month names the same on every
// system, as in "05 Mar 2025".
QString effectiveText(const QDateTime &moment)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(moment.toLocalTime().date(), QStringLiteral("dd MMM yyyy"));
}

QLabel *navyIcon(const QIcon &icon, QWidget *parent)
{
    // Navy on the light page; the scheme's primary (light blue) on the dark one.
    return comms::iconLabel(icon, 24, [] { return AppTheme::current().scheme.primary; }, parent);
}

// The pixmap has its tint and pixel density baked in, so it must be made anew whenever the state
// or the theme changes; setExpanded() and the constructor's theme hook both come here.
void paintChevron(QLabel *label, bool expanded)
{
    label->setPixmap(tintedPixmap(expanded ? comms::icons::expandLess() : comms::icons::expandMore(), 20,
                                  AppTheme::color(ThemeRole::OnSurfaceVariant), label->devicePixelRatioF()));
}

}  // namespace

// ---- Incoming tile ------------------------------------------------------------

IncomingTile::IncomingTile(const TransferModel &transfer, QWidget *parent)
    : QWidget(parent), transfer_(transfer)
{
    setObjectName(QStringLiteral("incomingTile"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new comms::ClickableRow(this);
    header_->setObjectName(QStringLiteral("incomingHeader"));
    auto *row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(14);
    row->addWidget(navyIcon(comms::icons::swap(), header_));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both labels start empty; refresh(), called at the end of the constructor, fills them, so
    // first display and later updates share one path.
    title_ = plainLabel(QString(), AppText::bodyMd().withWeight(600), header_);
    subtitle_ = plainLabel(QString(), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), header_);
    title_->setWordWrap(true);
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    chevron_ = new QLabel(header_);
    chevron_->setFixedSize(20, 20);
    row->addWidget(chevron_);
    // The ring and the chevron have the same size and take turns at the row's end: setBusy() shows
    // one and hides the other, so the texts keep their width.
    spinner_ = new LoadingRing(20, header_);
    spinner_->hide();
    row->addWidget(spinner_);
    connect(header_, &comms::ClickableRow::clicked, this, [this] { setExpanded(!expanded_); });
    column->addWidget(header_);

    details_ = new QWidget(this);
    details_->setObjectName(QStringLiteral("incomingDetails"));
    auto *detailColumn = new QVBoxLayout(details_);
    // The left margin lines the details up with the title: 16 of header margin, 24 of icon and 14
    // of spacing make 54. Change it together with those three.
    detailColumn->setContentsMargins(54, 0, 16, 14);
    detailColumn->setSpacing(4);
    // The text lines have a layout of their own so that refresh() can empty it without touching
    // the buttons below.
    detailLines_ = new QVBoxLayout;
    detailLines_->setSpacing(4);
    detailColumn->addLayout(detailLines_);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(8);
    accept_ = new QPushButton(QStringLiteral("Accept"), details_);
    accept_->setAccessibleName(QStringLiteral("Accept"));
    reject_ = new QPushButton(QStringLiteral("Reject"), details_);
    reject_->setAccessibleName(QStringLiteral("Reject"));
    reject_->setProperty("lvVariant", QStringLiteral("outlined"));
    // The style sheet holds the colour as a literal name, so it has to be written again for
    // another theme.
    AppTheme::follow(reject_, [this] {
        const QColor red = AppTheme::color(ThemeRole::Error);
        reject_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %1; }").arg(red.name()));
    });
    connect(accept_, &QPushButton::clicked, this, &IncomingTile::acceptRequested);
    connect(reject_, &QPushButton::clicked, this, &IncomingTile::rejectRequested);
    buttons->addWidget(accept_);
    buttons->addWidget(reject_);
    buttons->addStretch(1);
    detailColumn->addLayout(buttons);
    details_->hide();
    column->addWidget(details_);
    AppTheme::follow(chevron_, [this] { paintChevron(chevron_, expanded_); });
    refresh();
}

// Leaves expanded_ and busy_ as they are, so an update from the query neither folds an open tile
// nor ends its wait for an answer.
void IncomingTile::setTransfer(const TransferModel &transfer)
{
    transfer_ = transfer;
    refresh();
}

void IncomingTile::setExpanded(bool expanded)
{
    expanded_ = expanded;
    details_->setVisible(expanded);
    paintChevron(chevron_, expanded);
}

// Disabling both buttons keeps a second request from being sent while the first is under way. The
// header stays clickable, so the details can still be folded; setExpanded() then repaints the
// hidden chevron, which is right again when it returns.
void IncomingTile::setBusy(bool busy)
{
    busy_ = busy;
    chevron_->setVisible(!busy);
    spinner_->setVisible(busy);
    accept_->setEnabled(!busy);
    reject_->setEnabled(!busy);
}

void IncomingTile::refresh()
{
    title_->setText(transfer_.entityName());
    subtitle_->setText(transfer_.entityType() + QStringLiteral(" from ") + transfer_.fromSchoolName());
    header_->setAccessibleName(transfer_.entityName());
    // takeAt() hands over the layout item but not the widget, which details_ still owns, so both
    // are deleted here. The lines are made anew because their number varies: reason and initiator
    // are there for every transfer, date and note just when present, which gives two to four.
    while (QLayoutItem *item = detailLines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const TextStyle body = AppText::bodyMd();
    const auto addLine = [&](const QString &text, const TextStyle &style, const char *name) {
        auto *label = plainLabel(text, style, details_);
        label->setWordWrap(true);
        label->setObjectName(QLatin1String(name));
        detailLines_->addWidget(label);
    };
    if (transfer_.effectiveDate())
        addLine(QStringLiteral("Effective: ") + effectiveText(*transfer_.effectiveDate()), body, "transferEffective");
    addLine(QStringLiteral("Reason: ") + transfer_.reason(), body, "transferReason");
    if (!transfer_.reasonNote().isEmpty())
        addLine(QStringLiteral("Note: ") + transfer_.reasonNote(), body.withRole(ThemeRole::OnSurfaceVariant),
                "transferNote");
    addLine(QStringLiteral("By: ") + transfer_.initiatedByName(), body, "transferBy");
}

// ---- Outgoing tile ------------------------------------------------------------

OutgoingTile::OutgoingTile(const TransferModel &transfer, QWidget *parent)
    : QWidget(parent), transfer_(transfer)
{
    setObjectName(QStringLiteral("outgoingTile"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(14);
    row->addWidget(navyIcon(comms::icons::forward(), this));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = plainLabel(QString(), AppText::bodyMd().withWeight(600), this);
    subtitle_ = plainLabel(QString(), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), this);
    title_->setWordWrap(true);
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAccessibleName(QStringLiteral("Cancel"));
    cancel_->setProperty("lvVariant", QStringLiteral("text"));
    AppTheme::follow(cancel_, [this] {
        cancel_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(AppTheme::color(ThemeRole::Error).name()));
    });
    connect(cancel_, &QPushButton::clicked, this, &OutgoingTile::cancelRequested);
    row->addWidget(cancel_);
    spinner_ = new LoadingRing(20, this);
    spinner_->hide();
    row->addWidget(spinner_);
    refresh();
}

// The switch has no default, so a compiler can warn when a status is added without a label. The
// return after it serves a value outside the enumerators.
QString OutgoingTile::statusLabel(TransferStatus status)
{
    switch (status) {
    case TransferStatus::pending: return QStringLiteral("Pending");
    case TransferStatus::accepted: return QStringLiteral("Accepted");
    case TransferStatus::rejected: return QStringLiteral("Rejected");
    case TransferStatus::cancelled: return QStringLiteral("Cancelled");
    case TransferStatus::completed: return QStringLiteral("Completed");
    case TransferStatus::failed: return QStringLiteral("Failed");
    }
    return QStringLiteral("Pending");
}

void OutgoingTile::setTransfer(const TransferModel &transfer)
{
    transfer_ = transfer;
    refresh();
}

void OutgoingTile::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

// Computes the whole look from transfer_ and busy_, so setTransfer() and setBusy() may come in
// either order.
void OutgoingTile::refresh()
{
    title_->setText(transfer_.entityName());
    subtitle_->setText(QStringLiteral("\u2192 ") + transfer_.toSchoolName() + QStringLiteral(" \u2022 ")
                       + statusLabel(transfer_.status()));
    setAccessibleName(transfer_.entityName());
    const bool pending = transfer_.status() == TransferStatus::pending;
    // Both widgets depend on the pending status. A pending tile shows the button, or the ring
    // while busy; once the query brings another status both vanish, even if the request has not
    // been answered yet.
    cancel_->setVisible(pending && !busy_);
    spinner_->setVisible(pending && busy_);
}

// ---- Lists --------------------------------------------------------------------

IncomingList::IncomingList(Direction direction, const QString &schoolId, QWidget *parent)
    : QWidget(parent), direction_(direction)
{
    setObjectName(direction == Direction::Incoming ? QStringLiteral("incomingList") : QStringLiteral("outgoingList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The order of adding fixes the page numbers that showTransfers() uses: 0 is the loading ring,
    // 1 the empty line, 2 the scrolled list. The ring stays until the first result or failure.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(comms::centred(new LoadingRing(36), pages_));
    empty_ = plainLabel(direction == Direction::Incoming ? QStringLiteral("No pending incoming transfers.")
                                                         : QStringLiteral("No outgoing transfers."),
                        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), pages_);
    empty_->setObjectName(QStringLiteral("transfersEmpty"));
    pages_->addWidget(comms::centred(empty_, pages_));
    auto *scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // Tiles go into an inner widget with a stretch below it, so a short list stays at the top, and
    // listLayout_ holds nothing but tiles and separator lines.
    list_ = new QWidget(holder);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    holderLayout->addWidget(list_);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    pages_->addWidget(scroll);
    layout->addWidget(pages_);

    auto &service = TransferService::instance();
    const auto deliver = [this](const QList<TransferModel> &transfers) { showTransfers(transfers); };
    // A failed query shows the empty line.
    const auto failed = [this](const Error &) { showTransfers({}); };
    // Subscribing comes last because the callbacks use pages_ and listLayout_. The registration is
    // a member, so it lives as long as the list does.
    listener_ = direction == Direction::Incoming
                    ? service.watchIncomingTransfers(schoolId, this, deliver, failed)
                    : service.watchOutgoingTransfers(schoolId, this, deliver, failed);
}

IncomingList::~IncomingList() = default;

// Walks the layout instead of tiles_, because a hash has no order: the result runs from top to
// bottom as shown. The casts leave out the separator lines.
QList<QWidget *> IncomingList::tiles() const
{
    QList<QWidget *> list;
    for (int i = 0; i < listLayout_->count(); ++i) {
        QWidget *widget = listLayout_->itemAt(i)->widget();
        if (widget && (qobject_cast<IncomingTile *>(widget) || qobject_cast<OutgoingTile *>(widget)))
            list << widget;
    }
    return list;
}

void IncomingList::showTransfers(const QList<TransferModel> &transfers)
{
    if (transfers.isEmpty()) {
        // Deleting a tile also removes its item from the layout. Separator lines may stay behind,
        // unseen under the empty page, until the next result with transfers clears them.
        for (const QPointer<QWidget> &tile : std::as_const(tiles_))
            delete tile.data();
        tiles_.clear();
        pages_->setCurrentIndex(1);
        return;
    }
    // Take every row out, keep the tiles still listed, and lay them out again
    // in the new order with a thin line between two rows.
    while (QLayoutItem *item = listLayout_->takeAt(0)) {
        // Tiles are not deleted here: they remain children of list_ and are still found through
        // tiles_. Separators belong to a position, not to a transfer, so they are thrown away and
        // made again.
        if (QWidget *widget = item->widget(); widget && widget->objectName() == QLatin1String("transferLine"))
            delete widget;
        delete item;
    }
    QHash<QString, QPointer<QWidget>> kept;
    for (const TransferModel &transfer : transfers) {
        // take() moves each listed tile out of tiles_, so what is left after the loop belongs to
        // transfers that are gone. With A, B, C shown and C, A, D arriving, C and A are updated, D
        // gives a null pointer and gets a new tile, and B is left over and deleted.
        QWidget *tile = tiles_.take(transfer.id()).data();
        if (auto *incoming = qobject_cast<IncomingTile *>(tile))
            incoming->setTransfer(transfer);
        else if (auto *outgoing = qobject_cast<OutgoingTile *>(tile))
            outgoing->setTransfer(transfer);
        else
            tile = tileFor(transfer);
        // kept is empty just before the first tile, so a line goes between rows and not above the
        // first: three tiles get two lines.
        if (!kept.isEmpty()) {
            auto *line = new QFrame(list_);
            line->setObjectName(QStringLiteral("transferLine"));
            line->setFixedHeight(1);
            AppTheme::follow(line, [line] {
                line->setStyleSheet(QStringLiteral("QFrame#transferLine { background: %1; border: none; }")
                                        .arg(AppTheme::color(ThemeRole::OutlineVariant).name()));
            });
            listLayout_->addWidget(line);
            line->show();
        }
        listLayout_->addWidget(tile);
        tile->show();
        kept.insert(transfer.id(), tile);
    }
    for (const QPointer<QWidget> &gone : std::as_const(tiles_))
        delete gone.data();
    tiles_ = kept;
    pages_->setCurrentIndex(2);
}

// The handlers may hold the bare tile pointer because the tile is also the sender: its connections
// end when it is destroyed.
QWidget *IncomingList::tileFor(const TransferModel &transfer)
{
    if (direction_ == Direction::Incoming) {
        auto *tile = new IncomingTile(transfer, list_);
        connect(tile, &IncomingTile::acceptRequested, this, [this, tile] { accept(tile); });
        connect(tile, &IncomingTile::rejectRequested, this, [this, tile] { askReject(tile); });
        return tile;
    }
    auto *tile = new OutgoingTile(transfer, list_);
    connect(tile, &OutgoingTile::cancelRequested, this, [this, tile] { cancel(tile); });
    return tile;
}

void IncomingList::report(const QString &text, bool failed)
{
    SnackBar::Options options;
    options.kind = failed ? SnackBar::Kind::Error : SnackBar::Kind::Success;
    options.durationMs = 4000;
    SnackBar::showMessage(this, text, options);
}

// The outcome is reported while the list is shown, also when the transfer has
// already left it: the server's change may reach the list before its answer.
void IncomingList::accept(IncomingTile *tile)
{
    tile->setBusy(true);
    // A new result can delete the tile before the answer comes; the guarded pointer is null by
    // then and the tile is left alone. Passing this as the context ties both handlers to the list,
    // so after a change of tab they do not run.
    QPointer<IncomingTile> guard(tile);
    TransferService::instance()
        .acceptTransfer(tile->transfer().id())
        .then(this,
              [this, guard] {
                  if (guard)
                      guard->setBusy(false);
                  report(QStringLiteral("Transfer accepted."), false);
              })
        .onFailed(this, [this, guard](const Error &error) {
            if (guard)
                guard->setBusy(false);
            report(QStringLiteral("Error: ") + error.message(), true);
        });
}

// Asks for a reason and, on confirmation, hands over to reject(). The dialog does not block:
// open() returns at once and the rest happens in the accepted handler. Closing it in another way
// sends nothing.
void IncomingList::askReject(IncomingTile *tile)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("rejectTransferDialog"));
    dialog->setWindowTitle(QStringLiteral("Reject Transfer"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(360);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    column->addWidget(plainLabel(QStringLiteral("Reject Transfer"), AppText::headlineMd(), dialog));
    auto *reason = people_kit::lineEdit(QStringLiteral("Reason for rejection"), kMaxReasonLength, dialog);
    reason->setPlaceholderText(QStringLiteral("Reason for rejection"));
    column->addWidget(reason);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *confirm = new QPushButton(QStringLiteral("Reject"), dialog);
    confirm->setAccessibleName(QStringLiteral("Reject"));
    people_kit::styleToneButton(confirm, people_kit::Tone::Error);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    QPointer<IncomingTile> guard(tile);
    // The list can change while the dialog is open, so the tile is guarded; if it is gone,
    // confirming does nothing. The field can still be read here, since WA_DeleteOnClose defers the
    // deletion. The text is trimmed, "  duplicate  " becoming "duplicate", and an empty reason is
    // passed on as well.
    connect(dialog, &QDialog::accepted, this, [this, guard, reason] {
        if (guard)
            reject(guard, reason->text().trimmed());
    });
    dialog->open();
    reason->setFocus();
}

// Runs the same course as accept(): busy first, then the request, with the tile guarded until the
// answer.
void IncomingList::reject(IncomingTile *tile, const QString &reason)
{
    tile->setBusy(true);
    QPointer<IncomingTile> guard(tile);
    TransferService::instance()
        .rejectTransfer(tile->transfer().id(), reason)
        .then(this,
              [this, guard] {
                  if (guard)
                      guard->setBusy(false);
                  report(QStringLiteral("Transfer rejected."), false);
              })
        .onFailed(this, [this, guard](const Error &error) {
            if (guard)
                guard->setBusy(false);
            report(QStringLiteral("Error: ") + error.message(), true);
        });
}

// The busy state swaps the button for the ring. If the new status has arrived before the answer,
// clearing busy brings nothing back, because refresh() shows the button for a pending transfer
// alone.
void IncomingList::cancel(OutgoingTile *tile)
{
    tile->setBusy(true);
    QPointer<OutgoingTile> guard(tile);
    TransferService::instance()
        .cancelTransfer(tile->transfer().id())
        .then(this,
              [this, guard] {
                  if (guard)
                      guard->setBusy(false);
                  report(QStringLiteral("Transfer cancelled."), false);
              })
        .onFailed(this, [this, guard](const Error &error) {
            if (guard)
                guard->setBusy(false);
            report(QStringLiteral("Error: ") + error.message(), true);
        });
}

// ---- Screen -------------------------------------------------------------------

AdminIncomingTransfersScreen::AdminIncomingTransfersScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdminIncomingTransfersScreen"));
    // Read once, here; the lists built later by showTab() all use this value. Without a profile or
    // a school in it the id stays empty.
    if (const auto profile = shell::currentProfile())
        schoolId_ = profile->schoolId.value_or(QString());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabs_ = new QTabBar;
    tabs_->setObjectName(QStringLiteral("topBarTabs"));
    tabs_->addTab(QStringLiteral("Incoming"));
    tabs_->addTab(QStringLiteral("Outgoing"));
    tabs_->setExpanding(true);
    TopBar::Options options;
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    options.tabBar = tabs_;
    topBar_ = new TopBar(QStringLiteral("Transfers"), options, this);
    column->addWidget(topBar_);
    body_ = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body_, 1);
    // QTabBar emits currentChanged when its first tab is added, so connecting before body_ exists
    // would run showTab() too early. Connected here, that first signal has passed unheard, and the
    // first list needs the explicit call below.
    connect(tabs_, &QTabBar::currentChanged, this, &AdminIncomingTransfersScreen::showTab);
    showTab(0);
}

AdminIncomingTransfersScreen::~AdminIncomingTransfersScreen() = default;

void AdminIncomingTransfersScreen::showTab(int index)
{
    // Only the list in view follows its query; leaving a tab drops it.
    delete list_.data();
    // Index 0 is the incoming list by the order of the addTab() calls above. The list is built
    // from nothing at each change of tab, so open and busy states do not outlast it.
    list_ = new IncomingList(index == 0 ? IncomingList::Direction::Incoming : IncomingList::Direction::Outgoing,
                             schoolId_, body_);
    body_->layout()->addWidget(list_);
    list_->show();
}

}  // namespace lorvane
