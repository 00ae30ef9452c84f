/*
 * Lays out the blue bar at the top of a page: an optional back button, the title, the bell and the
 * avatar, with an optional subtitle and tab row beneath. The constructor does nearly all the work,
 * from the options it is given, and fixes the bar's height at the end. That step comes last
 * because the height includes the tab bar's size hint, which is settled only once the tabs are
 * styled. Everything is drawn in white or left transparent over the colour that paintEvent fills
 * in.
 */
#include "lib/widgets/shell/top_bar.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/avatar_menu.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

constexpr int kHeight = 88;
constexpr int kHeightWithSubtitle = 108;

// A white icon button; `circle` puts it in a faint white circle (the bell).
class BarIconButton : public QToolButton {
public:
    // The button has no text, so the name serves both as tooltip and for screen readers.
    BarIconButton(const QIcon &icon, const QString &name, bool circle, QWidget *parent)
        : QToolButton(parent), icon_(icon), circle_(circle)
    {
        setAccessibleName(name);
        setToolTip(name);
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }
    // Set for a button without an action: it then shows no hover shade that would promise one.
    bool inert = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover shade adds to the circle's own: the bell goes from 0.10 to 0.18 opacity, the
        // back button from nothing to 0.08.
        const qreal hover = (!inert && underMouse()) ? 0.08 : 0.0;
        if (circle_ || hover > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::withOpacity(AppColors::white(), (circle_ ? 0.10 : 0.0) + hover));
            p.drawEllipse(QRectF(rect()));
        }
        if (hasFocus()) {
            p.setPen(QPen(AppColors::withOpacity(AppColors::white(), 0.6), 1));
            p.setBrush(Qt::NoBrush);
            // Moved in by half a pixel so that the one-pixel line is not cut at the widget's edge.
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        // The inset of 8 leaves a 20 × 20 icon in the 36 × 36 button.
        paintTintedIcon(p, icon_, QRectF(rect()).adjusted(8, 8, -8, -8), AppColors::white());
    }

private:
    QIcon icon_;
    bool circle_;
};

}  // namespace

TopBar::TopBar(const QString &title, Options options, QWidget *parent) : QWidget(parent), options_(std::move(options))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A page that opens gives the focus to its content, not to this bar.
    setProperty(kPageChrome, true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *content = new QVBoxLayout;
    // The back button has 8 of empty space around its icon, so with a margin of 8 the arrow starts
    // 16 from the edge; a title without it starts at 20.
    content->setContentsMargins(options_.showBack ? 8 : 20, 0, 16, 0);
    content->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    if (options_.showBack) {
        back_ = new BarIconButton(ShellIcons::backArrow(), QStringLiteral("Back"), false, this);
        // The bar passes itself and leaves it to the navigator to find the page, so it needs no
        // pointer to that page.
        connect(back_, &QToolButton::clicked, this, [this] { PageNavigator::closePageOf(this); });
        row->addWidget(back_);
    }
    title_ = new ElidedLabel(title, AppText::headlineLgMobile(AppColors::white()).withSize(24), 1, this);
    title_->setObjectName(QStringLiteral("topBarTitle"));
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
    auto *bell = new BarIconButton(ShellIcons::bell(), QStringLiteral("Notifications"), true, this);
    // The bell is shown even without a handler, so the row looks the same on each page; it is then
    // inert and not connected.
    bell->inert = !options_.onBell;
    bell_ = bell;
    if (options_.onBell)
        connect(bell_, &QToolButton::clicked, this, [this] { options_.onBell(); });
    row->addSpacing(4);
    row->addWidget(bell_);
    avatar_ = new AvatarMenu(options_.avatarText, this);
    row->addWidget(avatar_);
    content->addLayout(row);
    if (options_.subtitle) {
        auto *subtitle = new ElidedLabel(*options_.subtitle,
                                         AppText::bodyMd(AppColors::withOpacity(AppColors::white(), 0.70)), 1, this);
        subtitle->setObjectName(QStringLiteral("topBarSubtitle"));
        content->addSpacing(0);
        auto *subtitleRow = new QHBoxLayout;
        // 44 is the back button's width of 36 plus the row's spacing of 8, which puts the subtitle
        // right under the title.
        subtitleRow->setContentsMargins(options_.showBack ? 44 : 0, 0, 0, 0);
        subtitleRow->addWidget(subtitle);
        content->addLayout(subtitleRow);
    }

    const int barHeight = options_.subtitle ? kHeightWithSubtitle : kHeight;
    auto *block = new QWidget(this);
    block->setFixedHeight(barHeight);
    block->setLayout(new QVBoxLayout);
    block->layout()->setContentsMargins(0, 8, 0, 8);
    // The equal stretches above and below keep the content in the middle of the fixed height, with
    // or without a subtitle.
    static_cast<QVBoxLayout *>(block->layout())->addStretch(1);
    static_cast<QVBoxLayout *>(block->layout())->addLayout(content);
    static_cast<QVBoxLayout *>(block->layout())->addStretch(1);
    column->addWidget(block);

    if (options_.tabBar) {
        QTabBar *tabs = options_.tabBar;
        // The bar becomes the parent, so the tab bar passed in is deleted together with it.
        tabs->setParent(this);
        tabs->setDrawBase(false);
        // Tabs keep the width of their names instead of sharing out the whole row; the stretch
        // after them holds them to the left.
        tabs->setExpanding(false);
        tabs->setDocumentMode(true);
        tabs->setObjectName(QStringLiteral("topBarTabs"));
        // Polished before it is styled, the bar takes the sheet's padding and fonts at once: styled
        // first, it kept its plain size until shown, and the row and this bar's height made for
        // that size cut the last tabs' names or hid them behind scroll arrows.
        tabs->ensurePolished();
        // The chosen tab's heavier font widens it: the row is told, or the bar keeps its old width
        // and scrolls ("…ades", "Timetab…") however much room it has.
        connect(tabs, &QTabBar::currentChanged, tabs, [tabs] { tabs->updateGeometry(); });
        // Flat tabs: no pressed shading, the current one underlined.
        tabs->setStyleSheet(QStringLiteral(
            "QTabBar#topBarTabs { background: transparent; }"
            "QTabBar#topBarTabs::tab { background: transparent; color: rgba(255,255,255,178); border: none;"
            " padding: 10px 16px; font-family: Inter; font-size: 14px; font-weight: 500;"
            " border-bottom: 3px solid transparent; }"
            "QTabBar#topBarTabs::tab:selected { color: #FFFFFF; font-weight: 600; border-bottom: 3px solid #FE8028; }"
            "QTabBar#topBarTabs::tab:hover { color: #FFFFFF; }"));
        auto *tabRow = new QHBoxLayout;
        tabRow->setContentsMargins(8, 0, 8, 0);
        tabRow->addWidget(tabs);
        tabRow->addStretch(1);
        column->addLayout(tabRow);
    }
    // Taken once, here: whatever affects the height of the tabs has to be set before this line.
    setFixedHeight(preferredHeight());
}

int TopBar::preferredHeight() const
{
    const int base = options_.subtitle ? kHeightWithSubtitle : kHeight;
    // With a subtitle and tabs whose hint is 40 high this gives 108 + 40 = 148; with neither, 88.
    return base + (options_.tabBar ? options_.tabBar->sizeHint().height() : 0);
}

QSize TopBar::sizeHint() const
{
    // The width is only a starting wish, as the size policy lets the bar expand; the height is the
    // one already fixed.
    return {400, preferredHeight()};
}

QString TopBar::title() const
{
    return title_->text();
}

void TopBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The tab sheet has a transparent background, so this one fill also colours the tab row.
    p.fillRect(rect(), AppColors::deepBlue());
}

}  // namespace lorvane
