/*
 * Lets the administrator choose how grades are reviewed, as a column of large tiles of which one
 * at most is chosen. WorkflowCard holds the choice in workflow_ and creates a WorkflowTile for
 * each option. A click runs choose(), which stores the value and sets the tiles to match, and
 * saveWorkflow() sends it to the settings service. A tile draws its frame in paintEvent(), while
 * restyle() prepares the badge and tick images shown in its labels.
 */
#include "lib/screens/admin/settings/workflow_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lorvane {

using namespace settings;

namespace {

// Moves each channel from `from` towards `to` by `amount`: 0 gives `from`, 1 gives `to`, and a
// channel going from 1.0 to 0.0 at 0.08 ends at 0.92. The result is opaque, as alpha is not
// carried over.
QColor blend(const QColor &from, const QColor &to, double amount)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

// The icon on a round badge: the primary colour under the on-primary icon when
// chosen, a light grey under a grey icon otherwise.
QPixmap badgePixmap(const QIcon &icon, bool chosen, qreal dpr)
{
    constexpr int kSize = 40;
    // The pixmap has real screen pixels but is drawn in logical units: at a ratio of 2 it is 80 by
    // 80 pixels, and the circle below is still given as 40 by 40.
    QPixmap pixmap(QSize(kSize, kSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chosen ? AppTheme::color(ThemeRole::Primary) : AppTheme::color(ThemeRole::SurfaceContainerHigh));
    painter.drawEllipse(QRectF(0, 0, kSize, kSize));
    // A 20-unit icon placed at 10 sits in the centre of the 40-unit badge.
    paintTintedIcon(painter, icon, QRectF(10, 10, 20, 20),
                    chosen ? AppTheme::color(ThemeRole::OnPrimary) : AppTheme::color(ThemeRole::OnSurfaceVariant));
    return pixmap;
}

}  // namespace

WorkflowTile::WorkflowTile(const GradeWorkflowOption &option, QWidget *parent)
    : QAbstractButton(parent), value_(option.value), icon_(option.icon)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(option.title);
    setAccessibleDescription(option.description);
    setText(option.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    badge_ = new QLabel(this);
    badge_->setFixedSize(40, 40);
    row->addWidget(badge_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(option.title, this);
    title_->setObjectName(QStringLiteral("workflowTitle"));
    title_->setTextFormat(Qt::PlainText);
    AppText::bodyLg().withWeight(600).applyTo(title_);
    auto *description = new QLabel(option.description, this);
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(description);
    texts->addWidget(title_);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    tick_ = new QLabel(this);
    tick_->setFixedSize(24, 24);
    row->addWidget(tick_, 0, Qt::AlignVCenter);
    // Lets clicks on the labels reach the button beneath. It has to come after all four labels are
    // created, since findChildren() finds only those that exist.
    for (QLabel *label : findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The badge and tick are images with their colours painted in, so a theme change needs them
    // drawn anew and not just a repaint.
    AppTheme::follow(this, [this] { restyle(); });
}

// The checked state is the tile's only record of being chosen; restyle() and paintEvent() both
// read it, so it is set first.
void WorkflowTile::setChosen(bool chosen)
{
    setChecked(chosen);
    restyle();
}

void WorkflowTile::restyle()
{
    const bool chosen = isChecked();
    const qreal dpr = devicePixelRatioF();
    badge_->setPixmap(badgePixmap(icon_, chosen, dpr));
    if (chosen) {
        QPixmap tick(QSize(24, 24) * dpr);
        tick.setDevicePixelRatio(dpr);
        tick.fill(Qt::transparent);
        QPainter painter(&tick);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::color(ThemeRole::Primary));
        painter.drawEllipse(QRectF(0, 0, 24, 24));
        paintTintedIcon(painter, settings_icons::tick(), QRectF(5, 5, 14, 14), AppTheme::color(ThemeRole::OnPrimary));
        // The painter must finish before the pixmap is handed on, as a pixmap should not be copied
        // while it is being painted.
        painter.end();
        tick_->setPixmap(tick);
    } else {
        tick_->clear();
    }
    update();
}

void WorkflowTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool chosen = isChecked();
    const QColor primary = AppTheme::color(ThemeRole::Primary);
    const QColor card = AppTheme::color(ThemeRole::Card);
    QPainterPath path;
    // The inset of 1 leaves room for the outline: a 1.5 wide line reaches 0.75 beyond the path and
    // would otherwise be cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    painter.fillPath(path, chosen ? blend(card, primary, 0.08) : card);
    painter.setPen(QPen(chosen ? primary : AppTheme::color(ThemeRole::OutlineVariant), chosen ? 1.5 : 1.0));
    painter.drawPath(path);
    // The dotted ring lies inside the outline, so keyboard focus can be seen on chosen and
    // unchosen tiles alike.
    if (hasFocus()) {
        painter.setPen(QPen(primary, 2, Qt::DotLine));
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 10, 10);
    }
}

WorkflowCard::WorkflowCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                            QWidget *parent)
    : SectionCard(settings_icons::schoolBuilding(), QStringLiteral("Academics — Grade Workflow"), parent),
      settings_(settings), schoolId_(schoolId)
{
    workflow_ = storedText(school.data(), QStringLiteral("gradeWorkflow"), QStringLiteral("1step"));
    banner_ = new Banner(this);
    body()->addWidget(banner_);
    body()->addWidget(
        helpText(QStringLiteral("Choose how teacher-submitted grades are reviewed before students can see them."), this));
    auto *tiles = new QVBoxLayout;
    tiles->setSpacing(10);
    for (const GradeWorkflowOption &option : GradeWorkflowOption::all()) {
        auto *tile = new WorkflowTile(option, this);
        // The value is copied into the lambda, because `option` is only a reference for this loop
        // pass.
        connect(tile, &QAbstractButton::clicked, this, [this, value = option.value] { choose(value); });
        tiles->addWidget(tile);
        tiles_.append(tile);
    }
    body()->addLayout(tiles);
    save_ = new SaveButton(QStringLiteral("Save Workflow"), this);
    connect(save_, &QPushButton::clicked, this, &WorkflowCard::saveWorkflow);
    body()->addWidget(save_);
    // A stored value that is none of the options chooses no tile and is saved back as it is.
    for (WorkflowTile *tile : tiles_)
        tile->setChosen(tile->value() == workflow_);
}

// Sets all tiles and not just the clicked one. That clears the earlier choice, and it checks a
// chosen tile again after a second click has switched it off, since a checkable button toggles on
// each click.
void WorkflowCard::choose(const QString &value)
{
    workflow_ = value;
    for (WorkflowTile *tile : tiles_)
        tile->setChosen(tile->value() == workflow_);
}

void WorkflowCard::saveWorkflow()
{
    // A call during a running save is dropped. The tiles stay usable meanwhile, and a choice made
    // then is not part of the save already sent.
    if (save_->isBusy())
        return;
    save_->setBusy(true);
    banner_->setMessage(QString(), false);
    whenSaved(this, settings_.updateSchool(schoolId_, {{QStringLiteral("gradeWorkflow"), workflow_}}),
              [this](std::optional<QString> failure) {
                  banner_->setMessage(failure.value_or(QStringLiteral("Workflow updated.")), !failure);
                  save_->setBusy(false);
              });
}

}  // namespace lorvane
