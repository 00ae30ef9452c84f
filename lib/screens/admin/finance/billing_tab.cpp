/*
 * Shows a school's fee records as cards, page by page, with three totals above and a search and
 * status filter. Each live delivery goes through index(), which works out entries and totals in
 * the pool and takes over only the newest result. From there rebuild(), applyFilter() and
 * showPage() run in that order: entries_ is narrowed to filtered_, and filtered_ is cut to the
 * page on show. A new search or filter enters at applyFilter() with page 1, and the pager buttons
 * enter at showPage(). The totals are set by deliveries alone, so filtering leaves them unchanged.
 */
#include "lib/screens/admin/finance/billing_tab.h"

#include "lib/screens/shared/billing_rows.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/finance_kit.h"
#include "lib/screens/admin/finance/sheet_parts.h"
#include "lib/services/pool_disposal.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::finance {

namespace f = records::field;
namespace v = records::value;
using academics::textLabel;

namespace {

// Red is the fallback as well as the colour for unpaid: an unknown status, or the dash
// recordCard() puts for a missing one, is red too.
QColor badgeColor(const QString &status)
{
    if (status == v::feePaid)
        return AppColors::green();
    if (status == v::feePartial)
        return AppColors::amber();
    return AppColors::chartRed();
}

// Builds a small caption with a number below it, for one column of a record card. Without an
// accent the number keeps the text style's own colour.
QWidget *figure(const QString &label, const QString &value, const std::optional<QColor> &accent, bool bold,
                QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(textLabel(label, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), box));
    const TextStyle style = AppText::bodyMd().withWeight(bold ? QFont::Bold : QFont::Medium);
    QLabel *number = accent ? accentLabel(value, style, *accent, box) : textLabel(value, style, box);
    exposeValue(number, label);
    column->addWidget(number);
    return box;
}

}  // namespace

BillingTab::BillingTab(FinanceService &finance, const QString &schoolId, QWidget *parent)
    : QWidget(parent), finance_(finance), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("BillingTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Index 0 is the loading page and index 1 the content added near the end of the constructor;
    // rebuild() switches by these numbers. A read error adds its message as a further page.
    area_ = new QStackedWidget(this);
    area_->addWidget(loadingPage(area_));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    column->addWidget(textLabel(QStringLiteral("Student Billing"), AppText::headlineMd(), content));

    auto *summary = new QHBoxLayout;
    summary->setSpacing(10);
    const QList<std::pair<QString, QColor>> totals{{QStringLiteral("TOTAL RECEIVABLE"), AppColors::navy()},
                                                   {QStringLiteral("COLLECTED"), AppColors::green()},
                                                   {QStringLiteral("OUTSTANDING"), AppColors::chartRed()}};
    // The cards are appended in the order receivable, collected, outstanding, and index() fills
    // them by position, so both lists must keep the same order.
    for (const auto &[label, colour] : totals) {
        auto *card = academics::card(content, 12, 4);
        card->layout()->addWidget(textLabel(label, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card));
        auto *value = accentLabel(QString(), AppText::bodyLg().withWeight(QFont::Bold), colour, card);
        value->setObjectName(QStringLiteral("billingTotal"));
        value->setAccessibleName(label);
        card->layout()->addWidget(value);
        totals_.append(value);
        summary->addWidget(card, 1);
    }
    column->addLayout(summary);

    search_ = searchInput(QStringLiteral("billingSearch"), QStringLiteral("Search student…"), content);
    connect(search_, &QLineEdit::textChanged, this, [this] {
        // A new search changes which records match, so the old page number means nothing any more;
        // someone on page 4 starts again at page 1.
        page_ = 1;
        applyFilter();
    });
    column->addWidget(search_);

    auto *chipScroll = new QScrollArea(content);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *chipRow = new QWidget(chipScroll);
    auto *chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    const QList<std::pair<QString, std::optional<QString>>> choices{{QStringLiteral("All Status"), std::nullopt},
                                                                    {QStringLiteral("Paid"), v::feePaid},
                                                                    {QStringLiteral("Partial"), v::feePartial},
                                                                    {QStringLiteral("Unpaid"), v::feeUnpaid}};
    // The chips are appended in the order of these choices. setFilter() has a list of the same
    // statuses in the same order and compares by position, so a new choice has to be added in both
    // places.
    for (const auto &[label, status] : choices) {
        auto *chip = new Chip(label, Chip::Kind::Choice, chipRow);
        chip->setOneOfSet(true);
        chip->setAccessibleName(label);
        // The handler keeps its own copy of the status, since the list of choices is gone once the
        // constructor returns.
        connect(chip, &Chip::clicked, this, [this, status = status] { setFilter(status); });
        chips->addWidget(chip);
        chips_.append(chip);
    }
    chips->addStretch(1);
    chipScroll->setWidget(chipRow);
    // Measured after all chips are in the row, because the height follows from them. The row
    // scrolls sideways when the window is narrow, and the fixed height keeps the scroll area from
    // growing downwards.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 4);
    column->addWidget(chipScroll);

    listArea_ = new QStackedWidget(content);
    listHost_ = new QWidget(listArea_);
    listLayout_ = new QVBoxLayout(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(10);
    // The list is added first and the empty state second; showPage() switches between them by
    // index 0 and 1.
    listArea_->addWidget(listHost_);
    listArea_->addWidget(new EmptyStateWidget(ShellIcons::receiptLong(), QStringLiteral("No billing records found"),
                                              std::nullopt, listArea_));
    column->addWidget(listArea_);

    pager_ = new QWidget(content);
    pager_->setObjectName(QStringLiteral("billingPager"));
    auto *pagerLine = new QHBoxLayout(pager_);
    pagerLine->setContentsMargins(0, 0, 0, 0);
    previous_ = new QPushButton(QStringLiteral("Previous"), pager_);
    previous_->setObjectName(QStringLiteral("billingPrevious"));
    next_ = new QPushButton(QStringLiteral("Next"), pager_);
    next_->setObjectName(QStringLiteral("billingNext"));
    for (QPushButton *button : {previous_, next_}) {
        button->setProperty("lvVariant", QStringLiteral("outlined"));
        button->setAccessibleName(button->text());
    }
    showing_ = textLabel(QString(), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), pager_);
    showing_->setObjectName(QStringLiteral("billingShowing"));
    showing_->setAlignment(Qt::AlignCenter);
    pagerLine->addWidget(previous_);
    pagerLine->addWidget(showing_, 1);
    pagerLine->addWidget(next_);
    connect(previous_, &QPushButton::clicked, this, [this] {
        // The page number is changed without a check here: showPage() enables this button only
        // when there is an earlier page, and Next only when there is a later one.
        --page_;
        showPage();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        ++page_;
        showPage();
    });
    column->addWidget(pager_);
    column->addStretch(1);
    area_->addWidget(scrollPage(QStringLiteral("billingScroll"), content, area_));
    layout->addWidget(area_);
    // Checks the "All Status" chip. No entries exist yet, so applyFilter() returns at once. The
    // listener starts only after this, when every widget its callbacks touch has been made.
    setFilter(std::nullopt);

    // Every record, not the newest two hundred: a school's older bills are
    // still owed, and the totals must agree with the overview's.
    listener_ = finance_.allFeeRecords(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) { index(docs); },
        [this](const Error &error) {
            // A refused or failed read says so instead of loading for ever.
            auto *message = textLabel(QStringLiteral("The fee records could not be loaded. ") + error.message(),
                                      AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), area_, true);
            message->setObjectName(QStringLiteral("billingError"));
            message->setAlignment(Qt::AlignCenter);
            // The message becomes a page of its own in place of the loading page or the list, so a
            // failure cannot be mistaken for a school without bills.
            area_->addWidget(message);
            area_->setCurrentWidget(message);
        });
}

void BillingTab::index(const QList<FirestoreDoc> &fees)
{
    // The list on show stays until the newest delivery is ready.
    const quint64 generation = ++feesGeneration_;
    // The totals come from the same delivery as the list, by the money rules.
    struct Indexed {
        // Shared, so that entries_ can take over the finished list without copying a possibly long
        // list on the interface's thread.
        std::shared_ptr<QList<BillingEntry>> entries;
        BillingTotals totals;
    };
    // The pool works on its own copy of the documents and touches no widget; the widgets are
    // changed only in the continuation.
    runInPool([fees] { return Indexed{freedInPool(billingEntries(fees)), billingTotals(fees)}; })
        .then(this, [this, generation](const Indexed &indexed) {
            // Pool jobs may finish out of order. If delivery 1 takes longer than delivery 2,
            // feesGeneration_ is already 2 when 1 arrives, and its older figures are dropped
            // instead of covering the newer ones.
            if (generation != feesGeneration_)
                return;
            entries_ = indexed.entries;
            const QList<double> amounts{indexed.totals.receivable, indexed.totals.collected,
                                        indexed.totals.outstanding};
            for (int i = 0; i < totals_.size(); ++i) {
                totals_[i]->setText(wholeGhs(amounts[i]));
                totals_[i]->setAccessibleDescription(totals_[i]->text());
            }
            // The page number is not reset here, so a live update leaves the user on the page
            // being read, as far as pageOf() still grants it.
            rebuild();
        });
}

void BillingTab::setFilter(const std::optional<QString> &status)
{
    status_ = status;
    // A chosen chip chosen again stays chosen.
    static const QList<std::optional<QString>> values{std::nullopt, v::feePaid, v::feePartial, v::feeUnpaid};
    // Sets every chip from status_, not just the one clicked. This also turns a chip back on that
    // its own click has just switched off.
    for (int i = 0; i < chips_.size(); ++i)
        chips_[i]->setChecked(values.value(i) == status_);
    page_ = 1;
    applyFilter();
}

void BillingTab::rebuild()
{
    // Null means that no delivery has been indexed yet. A delivered list without records is not
    // null; it passes on and ends in the empty state.
    if (!entries_) {
        area_->setCurrentIndex(0);
        return;
    }
    area_->setCurrentIndex(1);
    applyFilter();
}

void BillingTab::applyFilter()
{
    if (!entries_)
        return;
    filtered_.clear();
    // The search text is trimmed and put in lower case once for all entries, so " Ab " looks for
    // "ab". A field holding only spaces gives an empty needle.
    const QString needle = search_->text().trimmed().toLower();
    for (const BillingEntry &entry : *entries_)
        if (billingMatches(entry, status_, needle))
            filtered_.append(entry.fee);
    // Runs even when nothing matched, since showPage() also clears the old cards and brings up the
    // empty state.
    showPage();
}

void BillingTab::showPage()
{
    // Cards are made for the page on show only, so a school of thousands of
    // records opens as fast as one of ten, and a slice at a time, so that
    // making, laying out and painting them never holds the screen for long.
    qDeleteAll(cards_);
    // The pointers must go together with the cards just deleted, or the next call would delete
    // them a second time.
    cards_.clear();
    const finance::BillingPage page = finance::pageOf(int(filtered_.size()), page_);
    // Takes back the page that pageOf() settled on, so that Previous and Next count from the page
    // really shown, and showingText() computes the same range.
    page_ = page.shown;
    // Positions in BillingPage count from 1 and those in the list from 0. A page from 11 to 20
    // gives mid(10, 10), the elements 10 to 19. A first position of 0 means there is nothing to
    // show.
    const QList<FirestoreDoc> shown = page.first > 0 ? filtered_.mid(page.first - 1, page.last - page.first + 1)
                                                     : QList<FirestoreDoc>();
    // The lambda holds its own copy of the page's records, because later slices may run after
    // filtered_ has been refilled.
    fillInSlices(listHost_, int(shown.size()), [this, shown](int i) {
        // Shown here rather than on the next turn, so that the slice also
        // pays for dressing it in its style.
        const finance::LayoutHold hold(listLayout_);
        QWidget *card = recordCard(shown.at(i), listHost_);
        listLayout_->addWidget(card);
        card->show();
        // Cards are recorded as they are made, so cards_ covers a half-filled page too and the
        // next showPage() can remove just those.
        cards_.append(card);
    });
    listArea_->setCurrentIndex(filtered_.isEmpty() ? 1 : 0);
    // A single page needs no pager, so the count text disappears with it.
    pager_->setVisible(page.pages > 1);
    previous_->setEnabled(page.shown > 1);
    next_->setEnabled(page.shown < page.pages);
    showing_->setText(showingText());
    showing_->setAccessibleDescription(showing_->text());
}

bool BillingTab::isFillingCards() const
{
    return isFilling(listHost_);
}

QString BillingTab::showingText() const
{
    // Reads page_ after showPage() has corrected it. For records 11 to 20 out of 43 the text is
    // "Showing 11–20 of 43", where 43 counts the filtered records, not all of them.
    const finance::BillingPage page = finance::pageOf(int(filtered_.size()), page_);
    return QStringLiteral("Showing ") + QString::number(page.first) + QStringLiteral("–") +
           QString::number(page.last) + QStringLiteral(" of ") + QString::number(filtered_.size());
}

QList<FirestoreDoc> BillingTab::shownRecords() const
{
    // Returns the records on all pages of the current filter, not only those that have cards.
    return filtered_;
}

QStringList BillingTab::totalTexts() const
{
    QStringList texts;
    for (const QLabel *label : totals_)
        texts << label->text();
    return texts;
}

QWidget *BillingTab::recordCard(const FirestoreDoc &fee, QWidget *parent) const
{
    auto *card = academics::card(parent, 14, 10);
    card->setObjectName(QStringLiteral("billingCard"));
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    const QString name = fee.strOr(f::studentName);
    // front() may not be called on an empty string, so a record without a name gets a question
    // mark as its initial.
    top->addWidget(new InitialsAvatar(name.isEmpty() ? QStringLiteral("?") : QString(name.front()), 36, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *student = textLabel(fee.str(f::studentName).value_or(QStringLiteral("—")),
                              AppText::bodyMd().withWeight(QFont::DemiBold), card, true);
    student->setObjectName(QStringLiteral("billingStudent"));
    texts->addWidget(student);
    texts->addWidget(textLabel(fee.str(f::className).value_or(QStringLiteral("—")),
                               AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card));
    top->addLayout(texts, 1);
    const QString status = fee.str(f::status).value_or(QStringLiteral("—"));
    auto *badge = new StatusPill(status, badgeColor(status), card);
    badge->setObjectName(QStringLiteral("billingStatus"));
    badge->setAccessibleName(QStringLiteral("Status"));
    badge->setAccessibleDescription(status);
    top->addWidget(badge, 0, Qt::AlignTop);
    // QLayout itself offers no addLayout(), hence the cast. It relies on academics::card() giving
    // the card a vertical box layout.
    static_cast<QVBoxLayout *>(card->layout())->addLayout(top);

    const double amount = money::billed(fee);
    const double paid = money::paid(fee);
    auto *figures = new QHBoxLayout;
    figures->addWidget(figure(QStringLiteral("Owed"), wholeGhs(amount), std::nullopt, false, card), 1);
    figures->addWidget(figure(QStringLiteral("Paid"), wholeGhs(paid), AppColors::green(), false, card), 1);
    // The balance is asked of money::owed() and not subtracted here, so the card adds no rule of
    // its own about what remains to be paid.
    figures->addWidget(figure(QStringLiteral("Balance"), wholeGhs(money::owed(fee)), std::nullopt, true, card), 1);
    static_cast<QVBoxLayout *>(card->layout())->addLayout(figures);
    return card;
}

}  // namespace lorvane::finance
