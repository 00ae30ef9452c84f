/*
 * Builds a horizontally scrolling strip of round, clickable avatars, one for each document passed
 * in. The constructor does all the work: it derives initials and name from the document, compares
 * its id with the selected one and wires the click to the caller's callback. Each avatar paints
 * itself from values fixed at construction, so a click changes nothing here by itself. To move the
 * ring, the caller builds a new strip with the new id.
 */
#include "lib/widgets/shell/child_switcher.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// Diameter of the white circle; the entry's width, ring, disc and text position all derive from
// it.
constexpr int kCircle = 56;

class ChildEntry : public QAbstractButton {
public:
    ChildEntry(const QString &initials, const QString &name, bool selected, QWidget *parent)
        : QAbstractButton(parent), initials_(initials), name_(name), selected_(selected)
    {
        // The whole name goes to screen readers, even where the painted one is cut short.
        setAccessibleName(name);
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics metrics(nameStyle().font);
        // The width follows the name between 60 and 96 pixels: a 30 pixel name gives 34, raised to
        // 60 so the circle fits, and a 120 pixel name is held at 96 and elided when painted. The
        // metrics need nameStyle(), which reads selected_, so that field must be set before this
        // runs.
        setFixedSize(qMax(kCircle + 4, qMin(96, metrics.horizontalAdvance(name) + 4)), 78);
    }
    bool isSelectedChild() const { return selected_; }
    QString initials() const { return initials_; }

protected:
    TextStyle nameStyle() const
    {
        return AppText::labelSm()
            .withRole(selected_ ? ThemeRole::Primary : ThemeRole::OnSurfaceVariant)
            .withWeight(700);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle((width() - kCircle) / 2.0, 1, kCircle, kCircle);
        // A faint shadow under the white circle.
        p.setPen(Qt::NoPen);
        // Two translucent ellipses, the larger first, both moved down one pixel: where they
        // overlap the shadow is darker, which softens its edge.
        for (int i = 2; i >= 1; --i) {
            p.setBrush(AppColors::withOpacity(QColor(Qt::black), 0.06));
            p.drawEllipse(circle.adjusted(-i * 0.5, -i * 0.5 + 1, i * 0.5, i * 0.5 + 1));
        }
        p.setBrush(AppTheme::color(ThemeRole::Card));
        p.drawEllipse(circle);
        // The ring, then the avatar disc inside it.
        if (selected_) {
            // A 2 pixel pen is centred on its path, so insetting by 1 keeps the ring's outer edge
            // on the circle's edge. The disc starts 4 pixels in, leaving a 2 pixel white gap.
            p.setPen(QPen(AppTheme::color(ThemeRole::Primary), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }
        const QRectF disc = circle.adjusted(4, 4, -4, -4);
        p.setPen(Qt::NoPen);
        p.setBrush(selected_ ? AppColors::orange() : AppTheme::color(ThemeRole::SurfaceContainerHigh));
        p.drawEllipse(disc);
        p.setFont(AppText::bodyMd().withWeight(700).font);
        p.setPen(selected_ ? AppColors::white() : AppTheme::color(ThemeRole::OnSurfaceVariant));
        p.drawText(disc, Qt::AlignCenter, initials_);
        const TextStyle style = nameStyle();
        p.setFont(style.font);
        p.setPen(style.resolvedColor());
        // The circle ends at 57, so the name takes 61 to 77 and just fits the fixed height of 78.
        // Change these numbers together.
        const QRectF nameRect(0, circle.bottom() + 4, width(), 16);
        p.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetricsF(style.font).elidedText(name_, Qt::ElideRight, nameRect.width()));
        if (hasFocus()) {
            p.setPen(QPen(AppTheme::color(ThemeRole::Primary), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(-2, -2, 2, 2));
        }
    }

private:
    QString initials_;
    QString name_;
    bool selected_;
};

}  // namespace

ChildSwitcher::ChildSwitcher(QList<FirestoreDoc> children, const QString &selectedId,
                             std::function<void(const QString &)> onSelect, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("Your Children"), this);
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(heading);
    column->addWidget(heading);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip fills the viewport when the entries are few; the stretch added after them then
    // keeps them at the left instead of spreading them.
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(78 + 4);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    for (const FirestoreDoc &child : children) {
        // An id that matches no child leaves all entries unselected.
        auto *entry = new ChildEntry(initials(child), displayName(child), child.id() == selectedId, strip);
        // The id and the callback are copied into the lambda, since the constructor's arguments
        // are gone by the time of a click.
        const QString id = child.id();
        connect(entry, &QAbstractButton::clicked, this, [onSelect, id] {
            if (onSelect)
                onSelect(id);
        });
        row->addWidget(entry);
        entries_.append(entry);
    }
    row->addStretch(1);
    // The scroll area takes ownership of the strip, and with it the entries; entries_ just refers
    // to them.
    scroll->setWidget(strip);
    column->addWidget(scroll);
}

QString ChildSwitcher::initials(const FirestoreDoc &child)
{
    const QString first = child.strOr(QStringLiteral("firstName"));
    const QString last = child.strOr(QStringLiteral("lastName"));
    // An empty name adds no letter: "ada" with no last name gives "A".
    const QString letters = (first.isEmpty() ? QString() : first.left(1)) + (last.isEmpty() ? QString() : last.left(1));
    return letters.isEmpty() ? QStringLiteral("??") : letters.toUpper();
}

QString ChildSwitcher::displayName(const FirestoreDoc &child)
{
    const QString first = child.strOr(QStringLiteral("firstName"));
    return first.isEmpty() ? QStringLiteral("Student") : first;
}

QList<QAbstractButton *> ChildSwitcher::entries() const
{
    return entries_;
}

}  // namespace lorvane
