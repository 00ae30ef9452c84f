#include "lib/screens/accountant/finance_list_tab.h"

#include "lib/screens/accountant/accountant_icons.h"
#include "lib/screens/accountant/finance_stores.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/shell/shell_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::accountant {

FinanceListTab::FinanceListTab(const QString &schoolId, const Texts &texts, QWidget *parent)
    : QWidget(parent), schoolId_(schoolId)
{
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
    icons::setTintedIcon(add, icons::add(), 18);
    connect(add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    header->addWidget(add);
    column_->addLayout(header);

    area_ = new QStackedWidget(this);
    area_->addWidget(loadingView(area_));
    auto *scroll = new QScrollArea(area_);
    scroll->setObjectName(texts.listName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(listHost_);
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

void FinanceListTab::follow(QPointer<LiveList> list)
{
    list_ = list;
    if (list_)
        connect(list_, &LiveList::changed, this, &FinanceListTab::refresh);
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
    if (!delivered) {
        fillInSlices(listHost_, 0, {});
        area_->setCurrentIndex(0);
        return;
    }
    area_->setCurrentIndex(docs.isEmpty() ? 2 : 1);
    fillInSlices(listHost_, int(docs.size()), [this, docs, kept](int i) {
        const LayoutHold hold(listLayout_);
        const FirestoreDoc &doc = docs.at(i);
        QFrame *card = kept.value(doc.id());
        if (!card) {
            FinanceCardContent content = cardFor(doc);
            content.onEdit = [this, doc] { openForm(doc); };
            card = financeCard(content, listHost_);
            cards_.append({doc, card});
        }
        // A kept card moves up from where it was; the rest of them follow it.
        listLayout_->insertWidget(i, card);
        card->show();
    }, {}, kLongSlice);
}

}  // namespace lorvane::accountant
