#include "lib/screens/accountant/finance_list_tab.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/growing_column.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/loading_ring.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

namespace lorvane::accountant {

namespace {

// Cards are laid out in groups of this many, each group a widget of its own
// in the list. Fitting its scroll bar, the list's scroll area asks the
// list's height at a dozen widths in a row each time the list changes, and
// a loose card answers by wrapping its texts again at each: every turn of
// the fill took a little longer than the last. A group keeps its height at
// each width asked until one of its cards changes, so a turn wraps only the
// cards of the group being filled.
constexpr int kCardsPerGroup = 5;

const QString kGroupName = QStringLiteral("financeCardGroup");

class CardGroupLayout : public GrowingColumn {
public:
    using GrowingColumn::GrowingColumn;

    int heightForWidth(int width) const override { return heightsAt(width).first; }
    int minimumHeightForWidth(int width) const override { return heightsAt(width).second; }
    void invalidate() override
    {
        heights_.clear();
        QVBoxLayout::invalidate();
    }

private:
    // The height and the least height at `width`.
    std::pair<int, int> heightsAt(int width) const
    {
        auto it = heights_.constFind(width);
        if (it == heights_.cend()) {
            const int height = QVBoxLayout::heightForWidth(width);
            // The box layout's least height asks for the height first,
            // which is then the one just worked out.
            heights_.insert(width, {height, height});
            const int least = QVBoxLayout::minimumHeightForWidth(width);
            it = heights_.insert(width, {height, least});
        }
        return *it;
    }

    mutable QHash<int, std::pair<int, int>> heights_;
};

}  // namespace

FinanceListTab::FinanceListTab(const QString &schoolId, const Texts &texts, QWidget *parent)
    : QWidget(parent), schoolId_(schoolId)
{
    fillStart_ = new QTimer(this);
    fillStart_->setSingleShot(true);
    fillStart_->setInterval(0);
    connect(fillStart_, &QTimer::timeout, this, [this] {
        if (pendingFill_)
            std::exchange(pendingFill_, {})();
    });

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 0);
    column_->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *heading = new QLabel(texts.heading, this);
    heading->setTextFormat(Qt::PlainText);
    AppText::headlineMd().applyTo(heading);
    header->addWidget(heading, 1);
    auto *add = new QPushButton(QStringLiteral("New"), this);
    add->setObjectName(QStringLiteral("newButton"));
    add->setAccessibleName(QStringLiteral("New"));
    add->setCursor(Qt::PointingHandCursor);
    finance::icons::setTintedIcon(add, finance::icons::add(), 18);
    connect(add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    header->addWidget(add);
    column_->addLayout(header);

    area_ = new QStackedWidget(this);
    area_->addWidget(loadingPage(area_));
    auto *scroll = new QScrollArea(area_);
    scroll->setObjectName(texts.listName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    // The list grows at its foot on every turn of a fill: only what a resize
    // uncovers is painted, not every card on screen again.
    listHost_->setAttribute(Qt::WA_StaticContents);
    listLayout_ = new GrowingColumn(listHost_);
    listLayout_->setContentsMargins(0, 0, 0, 16);
    listLayout_->setSpacing(8);
    listLayout_->addStretch(1);
    scroll->setWidget(listHost_);
    area_->addWidget(scroll);
    area_->addWidget(new EmptyStateWidget(ShellIcons::receiptLong(), texts.emptyTitle, texts.emptyHint, area_));
    column_->addWidget(area_, 1);
}

void FinanceListTab::addAboveList(QWidget *widget)
{
    column_->insertWidget(column_->indexOf(area_), widget);
}

void FinanceListTab::follow(QPointer<finance::LiveList> list)
{
    list_ = list;
    if (list_)
        connect(list_, &finance::LiveList::changed, this, &FinanceListTab::refresh);
    refresh();
}

void FinanceListTab::refresh()
{
    listChanged(list_);
    const bool delivered = list_ && list_->delivered();
    const QList<FirestoreDoc> docs = delivered ? list_->docs() : QList<FirestoreDoc>();
    // A change remakes only the cards of records that came or changed; the
    // others stay as they are, also those a cut-short fill made.
    QHash<QString, QFrame *> kept;
    QHash<QString, FirestoreDoc> now;
    for (const FirestoreDoc &doc : docs)
        now.insert(doc.id(), doc);
    const auto made = std::exchange(cards_, {});
    for (const auto &[doc, card] : made) {
        if (!card)
            continue;
        const auto it = now.constFind(doc.id());
        if (it != now.cend() && it->data() == doc.data() && !kept.contains(doc.id())) {
            kept.insert(doc.id(), card);
            cards_.append({doc, card});
        } else {
            delete card.data();
        }
    }
    groups_ = 0;
    inLastGroup_ = 0;
    // What an earlier fill had still to make goes, with the cards it would
    // have moved.
    fillInSlices(listHost_, 0, {});
    pendingFill_ = {};
    if (!delivered) {
        dropEmptyGroups();
        area_->setCurrentIndex(0);
        return;
    }
    area_->setCurrentIndex(docs.isEmpty() ? 2 : 1);
    auto fill = [this, docs, kept] { fillCards(docs, kept); };
    if (isVisible()) {
        fill();
        return;
    }
    // A tab not shown yet, as one just made, is shown in this turn: its
    // first slice of cards waits for the next, as the two together held
    // the screen for more than a frame.
    pendingFill_ = std::move(fill);
    fillStart_->start();
}

void FinanceListTab::fillCards(const QList<FirestoreDoc> &docs, const QHash<QString, QFrame *> &kept)
{
    fillInSlices(
        listHost_, int(docs.size()),
        [this, docs, kept](int i) {
            QWidget *group = groupForNext();
            auto *groupLayout = static_cast<QVBoxLayout *>(group->layout());
            const finance::LayoutHold hold(groupLayout);
            const FirestoreDoc &doc = docs.at(i);
            QFrame *card = kept.value(doc.id());
            if (!card) {
                finance::FinanceCardContent content = cardFor(doc);
                content.onEdit = [this, doc] { openForm(doc); };
                card = finance::financeCard(content, group);
                cards_.append({doc, card});
            } else if (card->parentWidget() != group) {
                // A kept card moves up from the group it was in; the rest
                // of them follow it.
                card->setParent(group);
            }
            groupLayout->addWidget(card);
            card->show();
            ++inLastGroup_;
        },
        [this] { dropEmptyGroups(); });
}

QWidget *FinanceListTab::groupForNext()
{
    if (groups_ > 0 && inLastGroup_ < kCardsPerGroup)
        return listLayout_->itemAt(groups_ - 1)->widget();
    auto *group = new QWidget(listHost_);
    group->setObjectName(kGroupName);
    auto *layout = new CardGroupLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(listLayout_->spacing());
    // Below this fill's groups, above those of earlier fills, whose kept
    // cards are still to move up.
    listLayout_->insertWidget(groups_++, group);
    group->show();
    inLastGroup_ = 0;
    return group;
}

void FinanceListTab::dropEmptyGroups()
{
    for (QWidget *group : listHost_->findChildren<QWidget *>(kGroupName, Qt::FindDirectChildrenOnly)) {
        if (!group->findChild<QFrame *>(QStringLiteral("financeCard"), Qt::FindDirectChildrenOnly))
            delete group;
    }
}

}  // namespace lorvane::accountant
