/*
 * Shows the payment history of a school as a searchable list with a receipt button on each row.
 * bind() takes the live lists from FinanceStores, and each change of the payments runs refresh(),
 * which reuses unchanged rows and makes the others in slices. Typing in the search box hides or
 * shows the rows already made, without making new ones. rows_ follows the order of the list but
 * may be incomplete during a fill, so questions about the whole list go to payments_ instead.
 * Recording a payment and previewing a receipt open their own sheet and page.
 */
#include "lib/screens/accountant/payments_tab.h"
#include "lib/models/payment.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/accountant/receipt_preview_page.h"
#include "lib/screens/accountant/record_payment_sheet.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/document_export/document_export.h"
#include "lib/utils/formats.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/status_pill.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QAction>
#include <QFrame>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace lorvane::accountant {

namespace {

QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names and references come from records, so they are shown literally even if they contain
    // something that looks like markup.
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

QString subtitleOf(const Payment &payment)
{
    const std::optional<QString> &method = payment.method;
    // Class and method each fall back to a dash, while an empty reference is dropped with its
    // separator: a payment with none of the three reads "— · —".
    QString text = payment.className.value_or(QStringLiteral("—")) + QStringLiteral(" · ") +
                   (method ? finance::methodLabel(*method).value_or(QStringLiteral("—")) : QStringLiteral("—"));
    const QString reference = payment.reference.value_or(QString());
    if (!reference.isEmpty())
        text += QStringLiteral(" · ") + reference;
    return text;
}

}  // namespace

// A payment's row. It draws the rule above itself when a shown row comes
// before it, rather than a divider widget with its own style sheet between
// every two rows: half the widgets, and none restyled one by one.
class PaymentHistoryRow : public QWidget {
public:
    PaymentHistoryRow(const FirestoreDoc &payment, QWidget *parent) : QWidget(parent), payment_(payment) {}

    const FirestoreDoc &payment() const { return payment_; }
    void setRuled(bool ruled)
    {
        if (ruled_ == ruled)
            return;
        ruled_ = ruled;
        // Only the top line of pixels depends on the flag, so only that strip is repainted.
        update(0, 0, width(), 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!ruled_)
            return;
        QPainter painter(this);
        // The colour is looked up at each paint, so a repaint after a theme change uses the new
        // one.
        painter.fillRect(QRect(0, 0, width(), 1), AppTheme::color(ThemeRole::OutlineVariant));
    }

private:
    FirestoreDoc payment_;
    bool ruled_ = false;
};

namespace {

// Payment is used here only to fill the widgets. The row keeps the document itself, because
// refresh() compares its data and the filter reads it again.
PaymentHistoryRow *paymentRow(const FirestoreDoc &document, PaymentsTab *tab, QWidget *parent)
{
    const Payment payment = Payment::from(document);
    auto *row = new PaymentHistoryRow(document, parent);
    row->setObjectName(QStringLiteral("paymentRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 8, 10);
    line->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = plainLabel(payment.studentName.value_or(QStringLiteral("—")),
                             AppText::bodyLg().withWeight(QFont::DemiBold), row);
    title->setObjectName(QStringLiteral("paymentStudent"));
    texts->addWidget(title);
    auto *subtitle = plainLabel(subtitleOf(payment), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), row);
    subtitle->setObjectName(QStringLiteral("paymentDetails"));
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);

    auto *figures = new QVBoxLayout;
    figures->setSpacing(4);
    auto *amount = plainLabel(finance::fmtGhs(payment.amount), AppText::bodyLg().withWeight(QFont::Bold), row);
    amount->setObjectName(QStringLiteral("paymentAmount"));
    amount->setAccessibleName(QStringLiteral("Amount"));
    amount->setAccessibleDescription(amount->text());
    finance::setAccentText(amount, AppColors::green());
    figures->addWidget(amount, 0, Qt::AlignRight);
    // A payment without a status is shown as verified, the same rule that isVerifiedPayment()
    // states for payments from before statuses were kept.
    const QString status = payment.status.value_or(QStringLiteral("verified"));
    auto *pill = new StatusPill(status, finance::statusColor(status), row);
    pill->setObjectName(QStringLiteral("paymentStatus"));
    figures->addWidget(pill, 0, Qt::AlignRight);
    if (const auto created = payment.createdAtLocal()) {
        auto *date = plainLabel(formats::slashDate(*created), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant),
                                row);
        date->setObjectName(QStringLiteral("paymentDate"));
        figures->addWidget(date, 0, Qt::AlignRight);
    }
    line->addLayout(figures);

    auto *receipt = new QToolButton(row);
    receipt->setObjectName(QStringLiteral("receiptButton"));
    // One "Receipt" button per row tells a screen reader nothing: name whose and how much.
    const QString receiptName = QStringLiteral("Receipt for ") + payment.studentName.value_or(QStringLiteral("—")) +
                                QStringLiteral(", ") + finance::fmtGhs(payment.amount);
    receipt->setToolTip(receiptName);
    receipt->setAccessibleName(receiptName);
    receipt->setAutoRaise(true);
    receipt->setCursor(Qt::PointingHandCursor);
    finance::icons::setTintedIcon(receipt, finance::icons::receipt(), 22);
    // The document is captured by value, so the receipt shows the payment as this row does. With
    // the tab as context, the connection ends when the tab is destroyed.
    QObject::connect(receipt, &QToolButton::clicked, tab, [tab, document] { tab->showReceiptPreview(document); });
    line->addWidget(receipt, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

PaymentsTab::PaymentsTab(FinanceService &finance, const QString &schoolId, QWidget *parent)
    : QWidget(parent), finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("PaymentsTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *heading = plainLabel(QStringLiteral("Payment History"), AppText::headlineMd(), this);
    heading->setAccessibleName(heading->text());
    header->addWidget(heading, 1);
    auto *record = new QPushButton(QStringLiteral("Record"), this);
    record->setObjectName(QStringLiteral("recordPaymentButton"));
    record->setAccessibleName(QStringLiteral("Record"));
    record->setCursor(Qt::PointingHandCursor);
    finance::icons::setTintedIcon(record, finance::icons::addCircle(), 18);
    connect(record, &QPushButton::clicked, this, &PaymentsTab::openRecordPayment);
    header->addWidget(record);
    column->addLayout(header);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("paymentSearch"));
    search_->setPlaceholderText(QStringLiteral("Search student or reference…"));
    search_->setAccessibleName(QStringLiteral("Search student or reference"));
    search_->setMaxLength(finance::kMaxSearchLength);
    search_->setClearButtonEnabled(true);
    QAction *searchIcon = search_->addAction(finance::icons::search(), QLineEdit::LeadingPosition);
    QPointer<QAction> icon(searchIcon);
    AppTheme::follow(search_, [icon] {
        if (icon)
            icon->setIcon(
                QIcon(tintedPixmap(finance::icons::search(), 18, AppTheme::color(ThemeRole::OnSurfaceVariant))));
    });
    connect(search_, &QLineEdit::textChanged, this, &PaymentsTab::applyFilter);
    column->addWidget(search_);

    // The order of adding fixes the page numbers used by setCurrentIndex(): 0 is loading, 1 the
    // list and 2 the empty state. A page added in between would shift them.
    area_ = new QStackedWidget(this);
    area_->addWidget(loadingPage(area_));

    auto *scroll = new QScrollArea(area_);
    scroll->setObjectName(QStringLiteral("paymentList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 16);
    listLayout_->setSpacing(0);
    // The stretch stays last, since rows are inserted by index in front of it, and it keeps a
    // short list at the top.
    listLayout_->addStretch(1);
    scroll->setWidget(listHost_);
    area_->addWidget(scroll);

    area_->addWidget(new EmptyStateWidget(ShellIcons::payments(), QStringLiteral("No payments recorded yet"),
                                          std::nullopt, area_));
    column->addWidget(area_, 1);

    // This comes last because refresh() runs at once and uses search_, area_ and the list's
    // layout.
    bind();
}

void PaymentsTab::bind()
{
    payments_ = FinanceStores::payments(schoolId_);
    // The letterhead of a receipt is the school's document as held at the tap.
    school_ = FinanceStores::school(schoolId_);
    if (payments_)
        connect(payments_, &finance::LiveList::changed, this, &PaymentsTab::refresh);
    // The list may have delivered before this tab was made, and then no change signal need follow;
    // without this call the loading page could stay.
    refresh();
}

void PaymentsTab::refresh()
{
    // Every row on the list, also those of a fill that a change cut short.
    QHash<QString, PaymentHistoryRow *> made;
    // PaymentHistoryRow has no Q_OBJECT, so qobject_cast cannot pick it out; dynamic_cast does,
    // and skips the layout, which is also among the children.
    for (QObject *child : listHost_->children())
        if (auto *row = dynamic_cast<PaymentHistoryRow *>(child))
            made.insert(row->payment().id(), row);
    rows_.clear();
    if (!payments_ || !payments_->delivered()) {
        fillInSlices(listHost_, 0, {});
        qDeleteAll(made);
        area_->setCurrentIndex(0);
        return;
    }
    // A new payment brings one new row: the rows of payments still listed as
    // they were are kept, and only the others are made, a slice at a time, so
    // that neither the first list nor a change holds the screen.
    const QList<FirestoreDoc> docs = payments_->docs();
    QHash<QString, PaymentHistoryRow *> kept;
    // Take rows A, B and D, and a new list of A unchanged, B with other data and C. A is kept, B's
    // row is deleted to be made again, and C has no row, so the delete acts on null and does
    // nothing. D stays in made and is deleted after the loop.
    for (const FirestoreDoc &payment : docs)
        if (PaymentHistoryRow *row = made.take(payment.id()); row && row->payment().data() == payment.data())
            kept.insert(payment.id(), row);
        else
            delete row;
    qDeleteAll(made);
    // The page is chosen from the documents, so it need not wait for the first rows to be made.
    showEmptyOrList();
    // The list and the kept rows are captured by value, because slices run after this method has
    // returned and its locals are gone.
    fillInSlices(listHost_, int(docs.size()), [this, docs, kept](int i) {
        const finance::LayoutHold hold(listLayout_);
        const FirestoreDoc &payment = docs.at(i);
        PaymentHistoryRow *row = kept.value(payment.id());
        if (!row)
            row = paymentRow(payment, this, listHost_);
        // A kept row moves up from where it was; the rest of them follow it.
        listLayout_->insertWidget(i, row);
        // A row made now would come last to the Tab key, after the portal's
        // controls made since; a kept row would keep its old place. Each
        // follows the control above it, as shown.
        QWidget *above = rows_.isEmpty() ? static_cast<QWidget *>(search_)
                                         : rows_.constLast()->findChild<QToolButton *>(QStringLiteral("receiptButton"));
        if (auto *receipt = row->findChild<QToolButton *>(QStringLiteral("receiptButton")); receipt && above)
            setTabOrder(above, receipt);
        // The row has to be in rows_ before showRow(), which finds it and the rows above it by
        // index. A search text typed during the fill is applied to each new row here.
        rows_.append(row);
        showRow(rows_.size() - 1);
    });
}

// An empty text matches every payment, even one without a name. Names are compared without regard
// to case, references with it: "ama" finds a student "Ama", but "rec-1" does not find the
// reference "REC-1".
bool PaymentsTab::matches(const FirestoreDoc &document, const QString &text)
{
    if (text.isEmpty())
        return true;
    const Payment payment = Payment::from(document);
    if (payment.studentName.value_or(QString()).toLower().contains(text.toLower()))
        return true;
    return payment.reference.value_or(QString()).contains(text, Qt::CaseSensitive);
}

void PaymentsTab::applyFilter()
{
    // Before the first delivery the loading page has to stay, and showEmptyOrList() reads
    // payments_ without a test of its own.
    if (!payments_ || !payments_->delivered())
        return;
    const finance::LayoutHold hold(listLayout_);
    // Rows are gone through from the top because showRow() relies on the rows above being settled
    // already.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        showRow(i);
    showEmptyOrList();
}

void PaymentsTab::showRow(qsizetype at)
{
    PaymentHistoryRow *row = rows_.at(at);
    const QString text = search_->text();
    const bool shown = matches(row->payment(), text);
    // The rule sits between two shown rows: above this one when any row before it shows.
    bool anyBefore = false;
    if (shown) {
        // isHidden() tells whether the row itself was hidden; isVisible() would also be false
        // while the tab or its page is not on screen. With rows 0 to 2 and row 1 filtered out, row
        // 2 passes over row 1, finds row 0 shown and gets a rule. Row 0 has nothing above it and
        // gets none.
        for (qsizetype i = at - 1; i >= 0 && !anyBefore; --i)
            anyBefore = !rows_.at(i)->isHidden();
    }
    row->setRuled(shown && anyBefore);
    row->setVisible(shown);
}

// Callers make sure first that payments_ is there and has delivered. The test runs over the
// documents because a match may still lack its row during a fill, and looking at rows_ could then
// show the empty page wrongly.
void PaymentsTab::showEmptyOrList()
{
    const QString text = search_->text();
    const QList<FirestoreDoc> &docs = payments_->docs();
    const bool any = std::any_of(docs.cbegin(), docs.cend(), [&text](const FirestoreDoc &payment) {
        return matches(payment, text);
    });
    area_->setCurrentIndex(any ? 1 : 2);
}

// Works from the documents with the same test as the rows, so the result is complete and in list
// order even while rows are still being made.
QList<FirestoreDoc> PaymentsTab::shownPayments() const
{
    QList<FirestoreDoc> shown;
    if (!payments_ || !payments_->delivered())
        return shown;
    for (const FirestoreDoc &payment : payments_->docs())
        if (matches(payment, search_->text()))
            shown.append(payment);
    return shown;
}

void PaymentsTab::openRecordPayment()
{
    RecordPaymentSheet::open(this, finance_, schoolId_);
}

void PaymentsTab::showReceiptPreview(const FirestoreDoc &payment)
{
    // Until the school's document has been delivered, the letterhead is built from no document,
    // and the preview still opens.
    const SchoolLetterhead letterhead =
        SchoolLetterhead::fromDoc(school_ && school_->delivered() ? school_->doc() : std::nullopt);
    auto *page = new ReceiptPreviewPage(payment, letterhead);
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(page);
    else {
        // Without a navigator the page has no parent and opens as its own window, so closing it
        // has to delete it.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
    }
}

}  // namespace lorvane::accountant
