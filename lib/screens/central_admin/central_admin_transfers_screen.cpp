/*
 * Shows an organisation's transfers in a list with a status filter, and the chosen one in a detail
 * pane beside it or, in a narrow window, in its place. A live query, opened again when the
 * organisation or the filter changes, fills the list; its results are kept in memory and the rows
 * are redrawn from them. Tapping a row copies that record into the selection, from which the pane
 * is made. The pane then watches its own record by id, so it stays current without the list.
 * Accepting or cancelling goes through the transfer service, and the new status comes back through
 * these watches.
 */
#include "lib/screens/central_admin/central_admin_transfers_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/central_admin/central_admin_initiate_transfer_screen.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/transfer_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/pressable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// The filter box offers the statuses in this order, after its "All statuses" entry.
constexpr TransferStatus::Value kStatuses[] = {TransferStatus::pending,   TransferStatus::accepted,
                                               TransferStatus::rejected,  TransferStatus::cancelled,
                                               TransferStatus::completed, TransferStatus::failed};

// The comparison is exact and case-sensitive; a type that matches none of the three gets the swap
// arrows.
QIcon entityIcon(const QString &entityType)
{
    if (entityType == QLatin1String("student"))
        return ShellIcons::school();
    if (entityType == QLatin1String("staff"))
        return ShellIcons::person();
    if (entityType == QLatin1String("admin"))
        return ShellIcons::adminPanel();
    return ShellIcons::swapArrows();
}

// The tint of the selected row, drawn over the page.
QColor selectedRowTint()
{
    return AppColors::withOpacity(
        screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Scaffold), 3.0), 0.07);
}

// `top` at its own opacity over the opaque `under`.
QColor laidOver(const QColor &under, const QColor &top)
{
    // Each channel is mixed as under × (1 − a) + top × a. With under 1.0, top 0.2 and a 0.5 the
    // result is 0.5 + 0.1 = 0.6. The returned colour is opaque, so it can serve as the under of
    // another call.
    const double a = top.alphaF();
    return QColor::fromRgbF(under.redF() * (1 - a) + top.redF() * a, under.greenF() * (1 - a) + top.greenF() * a,
                            under.blueF() * (1 - a) + top.blueF() * a);
}

// The pill's fill is its status colour at 12% opacity, so what lies beneath shows through. On a
// selected row the ink is therefore measured against three layers mixed in drawing order: page,
// row tint, pill fill.
StatusPill *statusChip(TransferStatus status, bool onSelectedRow, QWidget *parent)
{
    const QColor colour = group_kit::transferStatusColor(status);
    const QColor fill = AppColors::withOpacity(colour, 0.12);
    // On the selected row's tint the pill's text is darkened (or lightened) enough to read.
    const QColor ink =
        onSelectedRow
            ? screen_kit::legibleOn(colour, laidOver(laidOver(AppTheme::color(ThemeRole::Scaffold), selectedRowTint()), fill))
            : colour;
    auto *chip = new StatusPill(group_kit::transferStatusLabel(status), ink, fill, parent);
    chip->setObjectName(QStringLiteral("transferStatus"));
    return chip;
}

// One transfer of the list: entity icon, name, the two schools and the status.
class TransferRow : public PressableRow {
public:
    // The selected state is fixed for the row's lifetime; a change of selection is shown by
    // building the rows again.
    TransferRow(const TransferModel &transfer, bool selected, std::function<void()> onTap, QWidget *parent)
        : PressableRow(std::move(onTap), parent), selected_(selected)
    {
        setObjectName(QStringLiteral("transferRow"));
        setAccessibleName(transfer.entityName());
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        row->addWidget(new group_kit::SchoolAvatar(std::nullopt, entityIcon(transfer.entityType()), 18, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = group_kit::themedLabel(transfer.entityName(), AppText::bodyMd().withWeight(600), this);
        title->setObjectName(QStringLiteral("transferTitle"));
        texts->addWidget(title);
        auto *subtitle = group_kit::themedLabel(transfer.fromSchoolName() + QStringLiteral(" → ") + transfer.toSchoolName(),
                                          AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this);
        subtitle->setObjectName(QStringLiteral("transferSchools"));
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(statusChip(transfer.status(), selected, this));
    }
    bool isSelected() const { return selected_; }

protected:
    // An unselected row paints nothing, which leaves the page behind it visible. The tint is read
    // at each paint, so a repaint after a theme change uses the new colours.
    void paintEvent(QPaintEvent *) override
    {
        if (!selected_)
            return;
        QPainter p(this);
        p.fillRect(rect(), selectedRowTint());
    }

private:
    bool selected_;
};

}  // namespace

namespace central_admin {

// Keeps its own copy of the transfer, so the pane does not depend on the list it was picked from,
// which is replaced with each new result.
TransferDetail::TransferDetail(const TransferModel &transfer, QWidget *parent) : QWidget(parent), transfer_(transfer)
{
    setObjectName(QStringLiteral("transferDetail"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    auto *heading = new QLabel(QStringLiteral("Transfer Details"), body);
    QPointer<QLabel> headingGuard(heading);
    AppTheme::follow(heading, [headingGuard] {
        if (headingGuard)
            AppText::headlineMd(screen_kit::legibleOn(AppColors::navy(), AppTheme::color(ThemeRole::Scaffold)))
                .applyTo(headingGuard);
    });
    column->addWidget(heading);

    // The detail lines have a layout of their own so that showLines() can clear and refill them
    // without disturbing the heading, the error or the buttons.
    lines_ = new QVBoxLayout;
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(10);
    column->addLayout(lines_);
    // Must come after lines_ has joined the column: showLines() takes the parent for its labels
    // from lines_->parentWidget(), which is null for a layout not yet placed under a widget.
    showLines();
    column->addSpacing(14);

    error_ = new QLabel(body);
    // The text comes from a failed call's message; plain text keeps any markup in it from being
    // interpreted.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setObjectName(QStringLiteral("transferError"));
    error_->setAccessibleName(QStringLiteral("Error"));
    QPointer<QLabel> errorGuard(error_);
    AppTheme::follow(error_, [errorGuard] {
        if (errorGuard)
            AppText::bodyMd(screen_kit::legibleOn(AppColors::chartRed(), AppTheme::color(ThemeRole::Scaffold)))
                .applyTo(errorGuard);
    });
    error_->hide();
    column->addWidget(error_);

    // Both buttons sit in one holder so that refreshActions() can show or hide them, and the space
    // they take, in one step.
    actions_ = new QWidget(body);
    auto *buttons = new QHBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    accept_ = new lorvane::BusyButton(QStringLiteral("Accept"), actions_, lorvane::BusyButton::Look::Muted);
    accept_->setObjectName(QStringLiteral("acceptTransfer"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), actions_);
    cancel_->setObjectName(QStringLiteral("cancelTransfer"));
    cancel_->setProperty("lvVariant", QStringLiteral("outlined"));
    cancel_->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(accept_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    column->addWidget(actions_);
    column->addStretch(1);
    connect(accept_, &QPushButton::clicked, this, [this] { act(true); });
    connect(cancel_, &QPushButton::clicked, this, [this] { act(false); });
    shell::onProfileChanged(this, [this] { refreshActions(); });
    // Sets the buttons' first state, and needs actions_, accept_ and cancel_ to exist already.
    refreshActions();
    // Accepting, rejecting or cancelling, here or elsewhere, changes what is shown
    // and offered; a record that went away keeps its last details.
    listener_ = TransferService::instance().watchTransfer(transfer_.id(), this,
                                                          [this](const std::optional<TransferModel> &now) {
                                                              if (!now)
                                                                  return;
                                                              // Replaced before the two calls below, since both
                                                              // read transfer_: one for the lines, the other for
                                                              // whether the buttons still apply.
                                                              transfer_ = *now;
                                                              showLines();
                                                              refreshActions();
                                                          });
}

// Builds the lines again from transfer_. The label serves both as the visible text and, with
// "line:" before it, as the value's object name, which lineValue() searches for; rewording a label
// changes that lookup too.
void TransferDetail::showLines()
{
    group_kit::clearLayout(lines_);
    QWidget *body = lines_->parentWidget();
    const TransferModel &transfer = transfer_;
    const auto line = [&](const QString &label, const QString &value) {
        auto *row = new QHBoxLayout;
        auto *labelWidget = group_kit::themedLabel(label, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
        labelWidget->setFixedWidth(130);
        row->addWidget(labelWidget, 0, Qt::AlignTop);
        auto *valueWidget = group_kit::themedLabel(value, AppText::bodyMd(), body);
        valueWidget->setObjectName(QStringLiteral("line:") + label);
        valueWidget->setWordWrap(true);
        valueWidget->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(valueWidget, 1, Qt::AlignTop);
        lines_->addLayout(row);
    };
    line(QStringLiteral("Entity"), transfer.entityName() + QStringLiteral(" (") + transfer.entityType() + u')');
    line(QStringLiteral("From"), transfer.fromSchoolName());
    line(QStringLiteral("To"), transfer.toSchoolName());
    line(QStringLiteral("Status"), group_kit::transferStatusLabel(transfer.status()));
    line(QStringLiteral("Reason"), transfer.reason());
    // Note, the two dates and the reject reason get a line when they are present. The other lines
    // are added even when their value is empty.
    if (!transfer.reasonNote().isEmpty())
        line(QStringLiteral("Note"), transfer.reasonNote());
    if (transfer.effectiveDate())
        line(QStringLiteral("Effective"), group_kit::paddedDate(*transfer.effectiveDate()));
    line(QStringLiteral("Initiated By"), transfer.initiatedByName());
    if (transfer.createdAt())
        line(QStringLiteral("Created"), group_kit::paddedDate(*transfer.createdAt()));
    if (transfer.rejectReason())
        line(QStringLiteral("Reject Reason"), *transfer.rejectReason());
}

// Tells an absent line from an empty one: a transfer without a note gives nullopt for "Note",
// while an empty reason gives an empty string for "Reason".
std::optional<QString> TransferDetail::lineValue(const QString &label) const
{
    // Replaced lines are hidden until they are deleted.
    for (QLabel *value : findChildren<QLabel *>(QStringLiteral("line:") + label)) {
        // isHidden() reports an explicit hide, so a current line is found even while the pane
        // itself is not on screen; isVisible() would miss it then.
        if (!value->isHidden())
            return value->text();
    }
    return std::nullopt;
}

QString TransferDetail::errorText() const
{
    // The label keeps its old text when hidden, so the hidden state, not the text, decides whether
    // there is an error.
    return error_->isHidden() ? QString() : error_->text();
}

void TransferDetail::refreshActions()
{
    const auto profile = shell::currentProfile();
    // The actions are offered while the transfer is pending and the signed-in profile is a central
    // admin's; with no profile they are hidden. Run again whenever the record, the profile or
    // busy_ changes.
    actions_->setVisible(transfer_.status() == TransferStatus::pending && profile && profile->isCentralAdmin());
    // The cast holds because the constructor makes accept_ as a BusyButton.
    static_cast<lorvane::BusyButton *>(accept_)->setBusy(busy_);
    cancel_->setEnabled(!busy_);
}

void TransferDetail::act(bool accept)
{
    // One call at a time: busy_ is set before the request starts and dropped when its result
    // arrives, so a second click in between, on either button, does nothing.
    if (busy_)
        return;
    busy_ = true;
    // Takes away the message of an earlier failed attempt before the new one begins.
    error_->hide();
    refreshActions();
    auto &service = TransferService::instance();
    QFuture<void> call = accept ? service.acceptTransfer(transfer_.id()) : service.cancelTransfer(transfer_.id());
    QPointer<TransferDetail> self(this);
    // A result that arrives after the pane has closed is dropped.
    call.then(this,
              [self] {
                  if (!self)
                      return;
                  // Success ends the busy state but leaves transfer_ alone; the new status reaches
                  // the pane through the watch opened in the constructor. When the call fails with
                  // an Error, this step is skipped and the handler below runs instead.
                  self->busy_ = false;
                  self->refreshActions();
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            self->busy_ = false;
            self->error_->setText(e.message());
            self->error_->show();
            self->refreshActions();
        });
}

}  // namespace central_admin

CentralAdminTransfersScreen::CentralAdminTransfersScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CentralAdminTransfersScreen"));
    root_ = new QHBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    listPane_ = new QWidget(this);
    auto *column = new QVBoxLayout(listPane_);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    filter_ = new QComboBox(listPane_);
    filter_->setAccessibleName(QStringLiteral("Status"));
    filter_->setToolTip(QStringLiteral("Status"));
    // -1 stands for no filter. The other entries carry their status as an int, which the change
    // handler casts back.
    filter_->addItem(QStringLiteral("All statuses"), -1);
    for (TransferStatus::Value status : kStatuses)
        filter_->addItem(group_kit::transferStatusLabel(status), int(status));
    toolbar->addWidget(filter_, 1);
    newTransfer_ = new QPushButton(QStringLiteral("Transfer"), listPane_);
    group_kit::setTintedIcon(newTransfer_, group_kit::icons::add(), group_kit::onPrimary);
    newTransfer_->setObjectName(QStringLiteral("newTransfer"));
    newTransfer_->setCursor(Qt::PointingHandCursor);
    toolbar->addWidget(newTransfer_);
    column->addLayout(toolbar);

    // The order of adding sets the page numbers rebuildList() relies on: 0 waiting, 1 empty text,
    // 2 the scrolling rows. A page inserted before the rows would break its setCurrentIndex(2).
    listStack_ = new QStackedWidget(listPane_);
    listStack_->addWidget(group_kit::waitingView(listStack_));
    empty_ = new QLabel(QStringLiteral("No transfers found."), listStack_);
    empty_->setAlignment(Qt::AlignCenter);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(empty_);
    listStack_->addWidget(empty_);
    auto *scroll = new QScrollArea(listStack_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *rowsHolder = new QWidget;
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(rowsHolder);
    listStack_->addWidget(scroll);
    column->addWidget(listStack_, 1);
    root_->addWidget(listPane_);
    divider_ = new QFrame(this);
    static_cast<QFrame *>(divider_)->setFrameShape(QFrame::VLine);
    divider_->setFixedWidth(1);
    divider_->hide();
    root_->addWidget(divider_);

    // Connected after the box is filled: adding the first item to an empty combo box already emits
    // currentIndexChanged, and the handler needs the stack, the rows and the divider, which are
    // made in between.
    connect(filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const int value = filter_->itemData(index).toInt();
        status_ = value < 0 ? std::nullopt : std::optional<TransferStatus>(TransferStatus::Value(value));
        // The chosen transfer may not match the new filter, so the selection is dropped and the
        // rebuildDetail() below closes its pane.
        selected_.reset();
        started_ = false;  // opens the query again with the new filter
        follow();
        rebuildDetail();
    });
    // In a wide window the list and an open pane stand side by side, so the pane is closed before
    // the new page goes on top. In a narrow one this button is hidden along with the list while a
    // pane is open.
    connect(newTransfer_, &QPushButton::clicked, this, [this] {
        if (wide()) {
            selected_.reset();
            rebuildList();
            rebuildDetail();
        }
        if (auto *navigator = PageNavigator::of(this))
            navigator->push(new NavShellPage(new CentralAdminInitiateTransferScreen(orgId_)));
    });
    // A profile change that leaves the organisation as it was costs nothing, as follow() then
    // returns early.
    shell::onProfileChanged(this, [this] { follow(); });
    follow();
}

// Measures the whole window, not this widget, which may share it with other parts of the shell.
// 900 counts as wide, 899 as narrow.
bool CentralAdminTransfersScreen::wide() const
{
    return window()->width() >= 900;
}

QString CentralAdminTransfersScreen::emptyText() const
{
    return listStack_->currentWidget() == empty_ ? empty_->text() : QString();
}

void CentralAdminTransfersScreen::follow()
{
    const auto profile = shell::currentProfile();
    const QString orgId = profile ? profile->organizationId.value_or(QString()) : QString();
    // Keeps the running query when the organisation is the same. started_ lets the first call
    // through even if the id is empty and so equals the initial orgId_, and the filter handler
    // clears it to force a new query.
    if (started_ && orgId == orgId_)
        return;
    started_ = true;
    orgId_ = orgId;
    // The old watch is let go and its results cleared before the new one opens, so rows of the
    // former organisation or filter do not stay on screen; with arrived_ false, rebuildList()
    // shows the waiting page.
    listener_.reset();
    arrived_ = false;
    transfers_.clear();
    rebuildList();
    listener_ = TransferService::instance().watchOrgTransfers(
        orgId_, status_, this,
        [this](const QList<TransferModel> &transfers) {
            transfers_ = transfers;
            arrived_ = true;
            // The selection is the record as now stored, for a later redraw of its pane.
            for (const TransferModel &t : transfers_) {
                // A selected transfer that is no longer in the result keeps its last copy: with
                // the filter on pending, accepting it removes its row, yet selected_ still holds
                // it and the pane stays open.
                if (selected_ && t.id() == selected_->id())
                    selected_ = t;
            }
            // Only the rows are redrawn. The open pane follows its record by itself, and making it
            // anew here would lose a request in progress or an error being shown.
            rebuildList();
        },
        [this](const Error &) {
            transfers_.clear();
            arrived_ = true;
            rebuildList();
        });
}

void CentralAdminTransfersScreen::select(const QString &transferId)
{
    // An id that is not in the current result leaves the selection as it was.
    for (const TransferModel &t : transfers_) {
        if (t.id() == transferId) {
            selected_ = t;
            break;
        }
    }
    // transferId belongs to the tapped row's callback, and this call discards that row, so the id
    // must not be used from here on.
    rebuildList();
    rebuildDetail();
}

void CentralAdminTransfersScreen::rebuildList()
{
    group_kit::clearLayout(rows_);
    if (!arrived_) {
        listStack_->setCurrentIndex(0);
        return;
    }
    if (transfers_.isEmpty()) {
        listStack_->setCurrentWidget(empty_);
        return;
    }
    listStack_->setCurrentIndex(2);
    QWidget *holder = rows_->parentWidget();
    // Puts a rule before each row but the first: three transfers get two rules, with none at the
    // top or bottom.
    bool first = true;
    for (const TransferModel &transfer : transfers_) {
        if (!first) {
            auto *rule = new QFrame(holder);
            rule->setFrameShape(QFrame::HLine);
            rule->setFixedHeight(1);
            rows_->addWidget(rule);
        }
        first = false;
        // Copied for the tap callback, which outlives this loop; transfers_ is replaced when the
        // next result arrives, so a reference into it would not last.
        const QString id = transfer.id();
        rows_->addWidget(new TransferRow(transfer, selected_ && selected_->id() == id, [this, id] { select(id); },
                                         holder));
    }
    rows_->addStretch(1);
}

// Removes the old pane and, if something is selected, makes a new one in the arrangement that
// suits the window's width. Callers set or reset selected_ first.
void CentralAdminTransfersScreen::rebuildDetail()
{
    if (detail_) {
        root_->removeWidget(detail_);
        // Hidden at once but deleted later, because this can run from a click on the pane's own
        // back button, which must survive until its signal has been handled.
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    const bool wideNow = wide();
    // Recorded before the early return below, so that resizeEvent() compares with the latest
    // arrangement even when no pane is open.
    lastWide_ = wideNow;
    if (!selected_) {
        divider_->hide();
        // Undoes setFixedWidth(380), which set both the minimum and the maximum, so the list can
        // fill the screen again.
        listPane_->setMinimumWidth(0);
        listPane_->setMaximumWidth(QWIDGETSIZE_MAX);
        listPane_->show();
        return;
    }
    detail_ = new central_admin::TransferDetail(*selected_, this);
    if (wideNow) {
        listPane_->setFixedWidth(380);
        listPane_->show();
        divider_->show();
        root_->addWidget(detail_, 1);
        return;
    }
    // Narrow: the details take the screen, with a way back to the list.
    listPane_->hide();
    divider_->hide();
    auto *back = new QPushButton(QStringLiteral("Back to transfers"), detail_);
    group_kit::setTintedIcon(back, ShellIcons::backArrow(), group_kit::primaryInk);
    back->setObjectName(QStringLiteral("backToTransfers"));
    back->setProperty("lvVariant", QStringLiteral("text"));
    // The cast relies on the pane's outermost layout being the QVBoxLayout its constructor makes.
    // Position 0 puts the button above the scroll area, so it stays in view while the details
    // scroll.
    static_cast<QVBoxLayout *>(detail_->layout())->insertWidget(0, back, 0, Qt::AlignLeft);
    connect(back, &QPushButton::clicked, this, [this] {
        selected_.reset();
        rebuildList();
        rebuildDetail();
    });
    root_->addWidget(detail_, 1);
}

void CentralAdminTransfersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds just when the width crosses the limit: from 1000 to 950 nothing happens, from 950
    // to 880 the pane takes the list's place. The new pane is made from selected_, which is why
    // the list's results keep that copy fresh.
    if (wide() != lastWide_)
        rebuildDetail();
}

}  // namespace lorvane
