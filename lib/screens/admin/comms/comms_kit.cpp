#include "lib/screens/admin/comms/comms_kit.h"

#include "lib/screens/admin/students/students_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/accessible_controls.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lorvane::comms {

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
        label->setPixmap(tintedPixmap(icon, size, color(), label->devicePixelRatioF()));
    });
    return label;
}

QLabel *fadedIcon(const QIcon &icon, int size, QWidget *parent, qreal opacity)
{
    return iconLabel(icon, size,
                     [opacity] { return AppColors::withOpacity(AppTheme::color(ThemeRole::Outline), opacity); }, parent);
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("commsHeading"));
    AppText::bodyLg().withWeight(700).applyTo(label);
    return label;
}

RowBox::RowBox(QWidget *parent) : QFrame(parent)
{
    setProperty("lvCard", true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(1, 1, 1, 1);
    column_->setSpacing(0);
}

void RowBox::addRow(QWidget *row)
{
    if (rows_ > 0) {
        auto *line = new QFrame(this);
        line->setFixedHeight(1);
        line->setAutoFillBackground(false);
        line->setObjectName(QStringLiteral("rowLine"));
        AppTheme::follow(line, [line] {
            line->setStyleSheet(QStringLiteral("QFrame#rowLine { background: %1; border: none; }")
                                    .arg(AppTheme::color(ThemeRole::OutlineVariant).name()));
        });
        column_->addWidget(line);
    }
    row->setParent(this);
    column_->addWidget(row);
    ++rows_;
}

ClickableRow::ClickableRow(QWidget *parent) : QWidget(parent)
{
    setProperty(kPressable, true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void ClickableRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickableRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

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
    auto *label = students_kit::plainLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), box);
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

LiveListPage::LiveListPage(QWidget *parent, int margin) : QWidget(parent), margin_(margin)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    auto *spinner = new students_kit::Spinner(36);
    pages_->addWidget(centred(spinner, pages_));
    scroll_ = new QScrollArea(pages_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    holder_ = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(margin_, margin_, margin_, margin_);
    scroll_->setWidget(holder_);
    pages_->addWidget(scroll_);
    layout->addWidget(pages_);
    resetColumn();
    showColumn();
}

bool LiveListPage::isLoaded() const { return pages_->currentIndex() == 1; }

void LiveListPage::setLoaded() { pages_->setCurrentIndex(1); }

QVBoxLayout *LiveListPage::resetColumn()
{
    scrolled_ = scroll_->verticalScrollBar()->value();
    delete column_;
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

void LiveListPage::showColumn()
{
    column_->show();
    holder_->layout()->activate();
    scroll_->verticalScrollBar()->setValue(scrolled_);
}

}  // namespace lorvane::comms
