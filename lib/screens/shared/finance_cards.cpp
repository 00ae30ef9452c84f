#include "lib/screens/shared/finance_cards.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::finance {

namespace {

// The rule between a card's texts and its buttons: a line of the layout that
// takes its place and spacing as a widget of one pixel's height would.
class RuleItem : public QSpacerItem {
public:
    RuleItem() : QSpacerItem(0, 1, QSizePolicy::Expanding, QSizePolicy::Fixed) {}

    // A spacer is left out of the layout's spacing; the rule is not.
    bool isEmpty() const override { return false; }
};

// A card that paints its own rule, in the theme's colour of the moment: one
// widget fewer to make, polish and lay out per card, two hundred fewer in a
// list's fill.
class FinanceCardFrame : public QFrame {
public:
    FinanceCardFrame(QWidget *parent, RuleItem *rule) : QFrame(parent), rule_(rule) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.fillRect(rule_->geometry(), AppTheme::color(ThemeRole::OutlineVariant));
    }

private:
    RuleItem *rule_;
};

}  // namespace

QFrame *financeCard(const FinanceCardContent &content, QWidget *parent)
{
    auto *rule = new RuleItem;
    auto *card = new FinanceCardFrame(parent, rule);
    card->setObjectName(QStringLiteral("financeCard"));
    card->setProperty("lvCard", true);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 8);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(content.title, card);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(title);
    texts->addWidget(title);
    if (!content.caption.isEmpty()) {
        auto *caption = new QLabel(content.caption, card);
        caption->setObjectName(QStringLiteral("cardCaption"));
        caption->setTextFormat(Qt::PlainText);
        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(caption);
        texts->addWidget(caption);
    }
    top->addLayout(texts, 1);
    auto *amount = new QLabel(content.amount, card);
    amount->setObjectName(QStringLiteral("cardAmount"));
    amount->setTextFormat(Qt::PlainText);
    amount->setAccessibleName(QStringLiteral("Amount"));
    amount->setAccessibleDescription(content.amount);
    AppText::bodyLg().withWeight(QFont::Bold).applyTo(amount);
    setAccentText(amount, content.amountAccent);
    top->addWidget(amount, 0, Qt::AlignTop);
    column->addLayout(top);

    if (!content.description.isEmpty()) {
        auto *description = new QLabel(content.description, card);
        description->setObjectName(QStringLiteral("cardDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(description);
        column->addWidget(description);
    }

    column->addItem(rule);
    auto *actions = new QHBoxLayout;
    auto *edit = new QPushButton(QStringLiteral("Edit"), card);
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setAccessibleName(QStringLiteral("Edit ") + content.title);
    edit->setProperty("lvVariant", QStringLiteral("text"));
    edit->setCursor(Qt::PointingHandCursor);
    QObject::connect(edit, &QPushButton::clicked, card, content.onEdit);
    actions->addWidget(edit, 1);
    auto *remove = new QPushButton(QStringLiteral("Delete"), card);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setAccessibleName(QStringLiteral("Delete ") + content.title);
    remove->setProperty("lvVariant", QStringLiteral("text"));
    remove->setCursor(Qt::PointingHandCursor);
    // Red text on a text button: the theme's error role reads on the card.
    QPointer<QPushButton> guard(remove);
    AppTheme::follow(remove, [guard] {
        if (guard)
            guard->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                     .arg(AppTheme::color(ThemeRole::Error).name()));
    });
    QObject::connect(remove, &QPushButton::clicked, card, content.onDelete);
    actions->addWidget(remove, 1);
    column->addLayout(actions);
    return card;
}

namespace {

// Painted in the theme's colour of the moment: no style sheet of its own,
// which a list of cards would otherwise pay for once per card.
class ThemedRule : public QFrame {
public:
    explicit ThemedRule(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::color(ThemeRole::OutlineVariant));
    }
};

}  // namespace

QFrame *themedDivider(QWidget *parent)
{
    auto *rule = new ThemedRule(parent);
    rule->setObjectName(QStringLiteral("divider"));
    rule->setFixedHeight(1);
    return rule;
}

LayoutHold::LayoutHold(QLayout *layout) : layout_(layout)
{
    layout_->setEnabled(false);
}

LayoutHold::~LayoutHold()
{
    layout_->setEnabled(true);
    layout_->invalidate();
}

}  // namespace lorvane::finance
