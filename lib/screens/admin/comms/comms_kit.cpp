#include "lib/screens/admin/comms/comms_kit.h"

#include "lib/screens/shared/people_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/loading_ring.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QHash>
#include <QTimer>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace lorvane::comms {

namespace {

// The thin line between two rows of a RowBox. Painted rather than styled: a
// style sheet of its own per line costs a parse and a polish for every row of
// a long list.
class CommsRowLine : public QWidget {
public:
    explicit CommsRowLine(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("rowLine"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), AppTheme::color(ThemeRole::OutlineVariant));
    }
};

// Tinted icons by icon, size, colour and pixel ratio: the rows of a list show
// the same few icons over and over.
QPixmap cachedTintedPixmap(const QIcon &icon, int size, const QColor &color, qreal ratio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(icon.cacheKey()).arg(size).arg(color.rgba()).arg(ratio);
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        // Themes and ratios are few; the bound only guards against a surprise.
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, tintedPixmap(icon, size, color, ratio));
    }
    return *it;
}

// Rows one under another, each as tall as its width asks. Unlike a box
// layout it never squeezes or stretches them to the height the list is
// given, so a row added below the others lays out only itself, not every row
// above it again until the list has grown.
class CommsStackLayout : public QLayout {
public:
    CommsStackLayout(QWidget *parent, int spacing) : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(spacing);
    }
    ~CommsStackLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem *item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= items_.size())
            return nullptr;
        invalidate();
        return items_.takeAt(index);
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        return std::max(stackHeight(width - m.left() - m.right(), nullptr), reserved_) + m.top() + m.bottom();
    }
    // Keeps the rows at least this tall until it is set back to 0.
    void reserve(int height)
    {
        reserved_ = height;
        invalidate();
    }
    QSize sizeHint() const override
    {
        const int width = widest(&QLayoutItem::sizeHint);
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override
    {
        const QMargins m = contentsMargins();
        return {widest(&QLayoutItem::minimumSize), m.top() + m.bottom()};
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        const QRect inner = rect.marginsRemoved(contentsMargins());
        stackHeight(inner.width(), &inner);
    }

private:
    // The widest of the rows' sizes `size` gives, with the margins.
    int widest(QSize (QLayoutItem::*size)() const) const
    {
        int width = 0;
        for (const QLayoutItem *item : items_) {
            if (!item->isEmpty())
                width = std::max(width, (item->*size)().width());
        }
        const QMargins m = contentsMargins();
        return width + m.left() + m.right();
    }

    // The height of the rows at `width`; with `place`, puts them there too.
    int stackHeight(int width, const QRect *place) const
    {
        int y = 0;
        bool first = true;
        for (QLayoutItem *item : items_) {
            if (item->isEmpty())
                continue;
            if (!first)
                y += spacing();
            first = false;
            const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            if (place)
                item->setGeometry(QRect(place->x(), place->y() + y, width, height));
            y += height;
        }
        return y;
    }

    QList<QLayoutItem *> items_;
    int reserved_ = 0;
};

class CommsIconMark : public QWidget {
public:
    CommsIconMark(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent)
        : QWidget(parent), icon_(icon), size_(size), color_(std::move(color))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).drawPixmap(0, 0, cachedTintedPixmap(icon_, size_, color_(), devicePixelRatioF()));
    }

private:
    QIcon icon_;
    int size_;
    std::function<QColor()> color_;
};

class CommsOneLineLabel : public ElidedLabel {
public:
    CommsOneLineLabel(const QString &text, const TextStyle &style, QWidget *parent) : ElidedLabel(text, style, 1, parent)
    {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(false);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return false; }
};

}  // namespace

QWidget *centred(QWidget *content, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QLabel *iconLabel(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    AppTheme::follow(label, [label, icon, size, color = std::move(color)] {
        label->setPixmap(cachedTintedPixmap(icon, size, color(), label->devicePixelRatioF()));
    });
    return label;
}

QWidget *iconMark(const QIcon &icon, int size, std::function<QColor()> color, QWidget *parent)
{
    return new CommsIconMark(icon, size, std::move(color), parent);
}

QLabel *fadedIcon(const QIcon &icon, int size, QWidget *parent, qreal opacity)
{
    return iconLabel(icon, size,
                     [opacity] { return AppColors::withOpacity(AppTheme::color(ThemeRole::Outline), opacity); }, parent);
}

ElidedLabel *oneLineLabel(const QString &text, const TextStyle &style, QWidget *parent)
{
    return new CommsOneLineLabel(text, style, parent);
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("commsHeading"));
    AppText::bodyLg().withWeight(700).applyTo(label);
    return label;
}

RowList::RowList(QWidget *parent, int spacing) : QFrame(parent)
{
    column_ = new CommsStackLayout(this, spacing);
}

void RowList::addRow(QWidget *row)
{
    row->setParent(this);
    place(row, column_, rows_ == 0);
    ++rows_;
}

void RowList::place(QWidget *row, QLayout *layout, bool) { layout->addWidget(row); }

void RowList::fillRows(int count, std::function<QWidget *(int)> make, std::function<void()> done)
{
    batch_ = nullptr;
    fillInSlices(
        this, count,
        [this, count, make = std::move(make)](int i) {
            // A row shown by itself in a shown list lays the whole list out
            // again. A slice's rows go into a hidden batch instead, shown as
            // one at the start of the next slice, so that showing and laying
            // it out counts in that slice's time.
            if (batch_ && batchSealed_)
                showBatch();
            if (!batch_) {
                batch_ = new QWidget(this);
                batch_->hide();
                new CommsStackLayout(batch_, column_->spacing());
                column_->addWidget(batch_);
                batchSealed_ = false;
                // Runs before the next slice: the batch is then complete. A
                // timer like the slices, started before the next one, so it
                // comes first; a posted call can come after that slice.
                auto *seal = new QTimer(batch_);
                seal->setSingleShot(true);
                connect(seal, &QTimer::timeout, this, [this] { batchSealed_ = true; });
                seal->start(0);
            }
            QWidget *row = make(i);
            row->setParent(batch_);
            const bool first = rows_ == 0;
            place(row, batch_->layout(), first);
            // Polished here, in the slice's time, rather than when shown.
            row->ensurePolished();
            ++rows_;
            if (first) {
                // The list takes about the room of all its rows at once, so
                // that each batch shown below the others neither moves the
                // scroll bar nor repaints the rows above it.
                const int pitch = row->sizeHint().height() + column_->spacing() + (rowLines() ? 1 : 0);
                static_cast<CommsStackLayout *>(column_)->reserve(pitch * count);
            }
        },
        [this, done = std::move(done)] {
            // The last batch on a turn of its own, the list its true height.
            QTimer::singleShot(0, this, [this] {
                showBatch();
                static_cast<CommsStackLayout *>(column_)->reserve(0);
            });
            if (done)
                done();
        });
}

void RowList::showBatch()
{
    QWidget *batch = std::exchange(batch_, nullptr);
    if (!batch)
        return;
    batch->show();
    emit rowsShown();
}

RowBox::RowBox(QWidget *parent) : RowList(parent)
{
    setProperty("lvCard", true);
    layout()->setContentsMargins(1, 1, 1, 1);
}

bool RowBox::rowLines() const { return true; }

void RowBox::place(QWidget *row, QLayout *layout, bool first)
{
    if (!first) {
        auto *line = new CommsRowLine(row->parentWidget());
        layout->addWidget(line);
    }
    layout->addWidget(row);
}

ClickableRow::ClickableRow(QWidget *parent) : PressableRow([this] { emit clicked(); }, parent) {}

void ClickableRow::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setPen(QPen(AppTheme::color(ThemeRole::Primary), 2));
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

QFrame *emptyBox(const QIcon &icon, const QString &text, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setProperty("lvCard", true);
    box->setObjectName(QStringLiteral("emptyBox"));
    box->setAccessibleName(text);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(12);
    column->addWidget(fadedIcon(icon, 48, box), 0, Qt::AlignHCenter);
    auto *label = people_kit::plainLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), box);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return box;
}

ChipRow::ChipRow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip_ = new QWidget;
    auto *row = new QHBoxLayout(strip_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    scroll_->setWidget(strip_);
    layout->addWidget(scroll_);
}

void ChipRow::setChips(const QStringList &labels, int chosen)
{
    auto *row = static_cast<QHBoxLayout *>(strip_->layout());
    for (Chip *chip : std::as_const(chips_))
        delete chip;
    chips_.clear();
    for (int i = 0; i < labels.size(); ++i) {
        auto *chip = new Chip(labels.at(i), Chip::Kind::Choice, strip_);
        chip->setOneOfSet(true);
        chip->setChecked(i == chosen);
        connect(chip, &QAbstractButton::clicked, this, [this, chip, i] {
            // The chosen chip stays chosen when tapped again.
            chip->setChecked(true);
            emit this->chosen(i);
        });
        row->insertWidget(i, chip);
        chips_.append(chip);
    }
    // Tall enough for the chips and, when they overflow, the sideways bar.
    const int chipHeight = chips_.isEmpty() ? 32 : chips_.first()->sizeHint().height();
    scroll_->setFixedHeight(chipHeight + scroll_->horizontalScrollBar()->sizeHint().height() + 4);
}

LiveListPage::LiveListPage(QWidget *parent, int margin)
    : QWidget(parent), margin_(margin), reaper_(new QObject(this)), reapTimer_(new QTimer(this))
{
    reapTimer_->setSingleShot(true);
    reapTimer_->setInterval(0);
    connect(reapTimer_, &QTimer::timeout, this, &LiveListPage::reap);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    auto *spinner = new LoadingRing(36);
    pages_->addWidget(centred(spinner, pages_));
    scroll_ = new QScrollArea(pages_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    holder_ = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(margin_, margin_, margin_, margin_);
    scroll_->setWidget(holder_);
    QScrollBar *bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (restoring_)
            restoreScroll();
    });
    // Once the user scrolls, the position is theirs.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { restoring_ = false; });
    pages_->addWidget(scroll_);
    layout->addWidget(pages_);
    resetColumn();
    showColumn();
}

bool LiveListPage::isLoaded() const { return pages_->currentIndex() == 1; }

void LiveListPage::setLoaded() { pages_->setCurrentIndex(1); }

QVBoxLayout *LiveListPage::resetColumn()
{
    // A column still filling has not reached the position it was to come
    // back to; that position stands.
    if (!restoring_)
        scrolled_ = scroll_->verticalScrollBar()->value();
    pendingRows_ = {};
    if (column_) {
        // Out of sight and out of the layout now; fills of rows into it
        // stop. A long list's widgets take more than a frame to delete: they
        // go a few at a time on later turns (see reap).
        for (QObject *object : column_->findChildren<QObject *>()) {
            if (isFilling(object))
                fillInSlices(object, 0, {});
        }
        column_->hide();
        holder_->layout()->removeWidget(column_);
        // In small whole parts, a row at a time, then what held the rows:
        // no row is ever left half deleted. Backwards, each widget comes
        // after everything inside it.
        constexpr int kSmallPart = 40;
        const QList<QWidget *> widgets = column_->findChildren<QWidget *>();
        QHash<const QWidget *, int> sizes;
        for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
            const int size = sizes[*it] += 1;
            sizes[(*it)->parentWidget()] += size;
        }
        for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
            const QWidget *parent = (*it)->parentWidget();
            if (sizes.value(*it) > kSmallPart || parent == column_ || sizes.value(parent) > kSmallPart)
                doomed_.append(*it);
        }
        doomed_.append(column_);
        // On a turn of its own, not in the one making the new column: a
        // timer, as a posted call can run in the same turn.
        reapTimer_->start();
    }
    column_ = new QWidget(holder_);
    column_->hide();
    auto *layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *holderLayout = static_cast<QVBoxLayout *>(holder_->layout());
    holderLayout->insertWidget(0, column_);
    if (holderLayout->count() == 1)
        holderLayout->addStretch(1);
    return layout;
}

void LiveListPage::reap()
{
    // A part at a time, each before what holds it, so that each delete is
    // small. A column replaced meanwhile joins the end; the fill starts
    // again over the whole list, passing the ones already gone.
    const int count = int(doomed_.size());
    fillInSlices(
        reaper_, count,
        [this](int i) {
            // Not a widget moved out of its column since (to the new column,
            // or away from the page).
            QWidget *top = doomed_.at(i);
            while (top && top->parentWidget() != holder_)
                top = top->parentWidget();
            if (top && top != column_)
                delete doomed_.at(i).data();
        },
        [this, count] {
            // A column replaced since has its own turn to come.
            if (doomed_.size() != count)
                return;
            doomed_.clear();
            if (pendingRows_)
                QTimer::singleShot(0, reaper_, std::exchange(pendingRows_, {}));
        });
}

void LiveListPage::showColumn()
{
    column_->show();
    holder_->layout()->activate();
    // The scroll bar learns the column's height from a posted request; taken
    // now, so that the position is restored against the new height.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    restoreScroll();
}

void LiveListPage::restoreScroll()
{
    QScrollBar *bar = scroll_->verticalScrollBar();
    bar->setValue(scrolled_);
    restoring_ = bar->value() < scrolled_;
}

void LiveListPage::fillRows(RowList *list, int count, std::function<QWidget *(int)> make, std::function<void()> done)
{
    showColumn();
    // What is still to come for a list the page no longer shows is dropped:
    // its column waits a turn to be deleted.
    const auto shown = [this, list] { return column_->isAncestorOf(list); };
    const auto start = [this, list, shown, count, make = std::move(make), done = std::move(done)]() mutable {
        if (!shown())
            return;
        list->fillRows(count, std::move(make), [this, list, shown, done = std::move(done)] {
            // After the last batch is shown: a list shorter than the old one
            // never reaches its position, and the next rebuild keeps where
            // this one ends instead.
            QTimer::singleShot(0, list, [this, shown] {
                if (!shown() || !restoring_)
                    return;
                holder_->layout()->activate();
                restoreScroll();
                restoring_ = false;
            });
            if (done)
                done();
        });
    };
    // The rows start once the replaced columns are deleted, on a turn after
    // this one, which has made and shown the new column: deleting and making
    // rows in the same turns would make each of them twice as long.
    if (doomed_.isEmpty())
        QTimer::singleShot(0, list, std::move(start));
    else
        pendingRows_ = [list = QPointer<RowList>(list), start = std::move(start)]() mutable {
            if (list)
                start();
        };
}

}  // namespace lorvane::comms
