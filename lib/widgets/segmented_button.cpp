/*
 * Draws a row of checkable buttons as one joined control and reports which is selected. A button
 * group keeps the selection exclusive and uses each label's position as the button's id, so ids
 * and indexes are the same number throughout. Clicks and setCurrentIndex() both end in the group's
 * toggle signal, which is the single source of currentIndexChanged().
 */
#include "lib/widgets/segmented_button.h"

#include "lib/theme/app_text.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace lorvane {
namespace {

class Segment : public QAbstractButton {
public:
    // Says which ends are rounded; inner edges stay square so that neighbours join.
    enum class Position { Only, First, Middle, Last };

    Segment(const QString &text, Position position, QWidget *parent) : QAbstractButton(parent), position_(position)
    {
        setText(text);
        setAccessibleName(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(AppText::labelSm().withSize(13).font);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The 22 pixels for the tick are counted even when unchecked, so the hint does not change
        // with the selection. A text 50.3 wide gives 51 + 24 + 22 = 97.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 2 * 12 + 22, 40};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = r.height() / 2;
        const bool roundLeft = position_ == Position::Only || position_ == Position::First;
        const bool roundRight = position_ == Position::Only || position_ == Position::Last;
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        // The path starts with both ends round; a rectangle one radius wide, joined to it, fills
        // the corners of an end that must be square.
        if (!roundLeft) {
            QPainterPath square;
            square.addRect(QRectF(r.left(), r.top(), radius, r.height()));
            path = path.united(square);
        }
        if (!roundRight) {
            QPainterPath square;
            square.addRect(QRectF(r.right() - radius, r.top(), radius, r.height()));
            path = path.united(square);
        }
        const QColor accent = pal.color(QPalette::Highlight);
        QColor fill = isChecked() ? accent : pal.color(QPalette::Base);
        if (isChecked()) {
            // Only a light wash of the accent, so the text stays readable; the opaque base painted
            // first shows through it.
            fill.setAlphaF(0.16f);
        }
        p.fillPath(path, pal.color(QPalette::Base));
        p.fillPath(path, fill);
        p.setPen(QPen(pal.color(QPalette::Dark), 1));
        p.drawPath(path);
        const QColor text = isEnabled() ? pal.color(QPalette::WindowText)
                                        : pal.color(QPalette::Disabled, QPalette::WindowText);
        p.setFont(font());
        p.setPen(text);
        const QFontMetricsF metrics(font());
        const qreal textWidth = metrics.horizontalAdvance(this->text());
        const qreal tickRoom = isChecked() ? 22 : 0;
        // Tick and text are centred as one block. In a width of 120 with a text of 50, a checked
        // segment starts the tick at 24 and the text at 46; an unchecked one starts its text at
        // 35.
        const qreal left = (width() - textWidth - tickRoom) / 2;
        if (isChecked()) {
            QPainterPath tick;
            const qreal y = height() / 2.0;
            tick.moveTo(left + 2, y);
            tick.lineTo(left + 6, y + 4);
            tick.lineTo(left + 14, y - 4);
            p.setPen(QPen(text, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tick);
            // Back from the tick's thick pen to the plain one for the text.
            p.setPen(text);
        }
        p.drawText(QRectF(left + tickRoom, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   this->text());
        // Drawn last, so the focus ring lies over the thin outline.
        if (hasFocus()) {
            p.setPen(QPen(accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }

private:
    Position position_;
};

}  // namespace

SegmentedButton::SegmentedButton(const QStringList &labels, int currentIndex, QWidget *parent)
    : QWidget(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        // A single label is tested first, since index 0 would otherwise make it First and leave
        // its right end square.
        Segment::Position position = labels.size() == 1 ? Segment::Position::Only
                                     : i == 0            ? Segment::Position::First
                                     : i == labels.size() - 1 ? Segment::Position::Last
                                                              : Segment::Position::Middle;
        auto *segment = new Segment(labels[i], position, this);
        group_->addButton(segment, i);
        row->addWidget(segment);
    }
    // An index without a button leaves nothing selected. This comes before the connection below,
    // so the first selection emits no signal.
    if (auto *initial = group_->button(currentIndex)) {
        initial->setChecked(true);
    }
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change toggles two buttons, the old one off and the new one on; only the second is
        // passed on.
        if (checked) {
            emit currentIndexChanged(id);
        }
    });
}

// -1 while nothing is selected.
int SegmentedButton::currentIndex() const { return group_->checkedId(); }

void SegmentedButton::setCurrentIndex(int index)
{
    // An unknown index is ignored, and checking the button already checked toggles nothing, so no
    // signal follows.
    if (auto *button = group_->button(index)) {
        button->setChecked(true);
    }
}

int SegmentedButton::count() const { return int(group_->buttons().size()); }

QString SegmentedButton::labelAt(int index) const
{
    auto *button = group_->button(index);
    return button ? button->text() : QString();
}

}  // namespace lorvane
