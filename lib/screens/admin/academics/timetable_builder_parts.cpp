/*
 * Draws the progress row and the bottom button bar that frame a builder step. The progress row is
 * built once from the step number and does not change afterwards, so showing another step takes a
 * new one. The button bar can change while shown: its primary button calls whatever function was
 * stored last, and storing a function also decides whether the button can be pressed.
 */
#include "lib/screens/admin/academics/timetable_builder_parts.h"

#include "lib/screens/admin/academics/academics_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::academics {

namespace {

// One numbered dot: dark when current or passed, a tick once passed.
class StepDot : public QWidget {
public:
    // Passed and current dots share the dark fill, so dark_ alone cannot tell them apart; done_
    // picks the tick over the number. With step 2, dot 1 is dark with a tick, dot 2 dark with "2"
    // and dot 3 pale with "3".
    StepDot(int number, bool current, bool done, QWidget *parent)
        : QWidget(parent), number_(number), dark_(current || done), done_(done)
    {
        setFixedSize(32, 32);
        setAccessibleName(QStringLiteral("Step %1").arg(number));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(dark_ ? AppTheme::color(ThemeRole::Primary) : AppTheme::color(ThemeRole::SurfaceContainerHigh));
        // The one-pixel inset keeps the smoothed edge of the circle inside the widget, where it is
        // not clipped.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QColor ink = dark_ ? AppTheme::color(ThemeRole::OnPrimary) : AppTheme::color(ThemeRole::OnSurfaceVariant);
        if (done_) {
            p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // These points are absolute and fit only the fixed 32 by 32 size set in the
            // constructor.
            const QPolygonF tick{{10, 16.5}, {14, 20.5}, {22, 12}};
            p.drawPolyline(tick);
            return;
        }
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
    bool dark_;
    bool done_;
};

// The line before a dot: dark once its step is reached.
class StepLine : public QWidget {
public:
    StepLine(bool dark, QWidget *parent) : QWidget(parent), dark_(dark)
    {
        setFixedHeight(32);
        setMinimumWidth(24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // At the fixed height of 32 the bar covers y 15 to 17, level with the centre of the
        // 32-pixel dots, and stops 4 pixels short of either end.
        p.fillRect(QRectF(4, height() / 2.0 - 1, width() - 8, 2),
                   dark_ ? AppTheme::color(ThemeRole::Primary) : AppTheme::color(ThemeRole::OutlineVariant));
    }

private:
    bool dark_;
};

}  // namespace

StepIndicator::StepIndicator(int step, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepIndicator"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(0);
    const QStringList labels{QStringLiteral("Streams"), QStringLiteral("Subjects"), QStringLiteral("Generate")};
    for (int n = 1; n <= labels.size(); ++n) {
        // The line before dot n belongs to step n, so the first dot has none. Aligning to the top
        // keeps it level with the dots instead of centring it on dot and label together.
        if (n > 1)
            row->addWidget(new StepLine(step >= n, this), 1, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(new StepDot(n, n == step, n < step, this), 0, Qt::AlignHCenter);
        TextStyle style = AppText::labelSm();
        if (n == step)
            style = style.withWeight(700);
        else
            style = style.withRole(ThemeRole::OnSurfaceVariant);
        QLabel *label = textLabel(labels.at(n - 1), style, this);
        label->setObjectName(n == step ? QStringLiteral("currentStepLabel") : QStringLiteral("stepLabel"));
        column->addWidget(label, 0, Qt::AlignHCenter);
        row->addLayout(column);
    }
}

NavBar::NavBar(std::function<void()> onBack, const QString &label, const QIcon &icon, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("builderNavBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 0);
    if (onBack) {
        auto *back = new IconBusyButton(QStringLiteral("Back"), icons::back(), QStringLiteral("outlined"), this);
        connect(back, &QPushButton::clicked, this, [onBack] { onBack(); });
        row->addWidget(back);
    }
    row->addStretch(1);
    primary_ = new IconBusyButton(label, icon.isNull() ? icons::forward() : icon, {}, this);
    // The click looks up onNext_ when it happens, so setNext can swap the action without
    // connecting again.
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (onNext_)
            onNext_();
    });
    row->addWidget(primary_);
    // The button starts disabled and stays so until setNext is given a function.
    setNext({});
}

void NavBar::setNext(std::function<void()> onNext)
{
    onNext_ = std::move(onNext);
    // The busy state is read only here, so a caller that changes both must call setBusy first and
    // setNext after it.
    primary_->setEnabled(bool(onNext_) && !primary_->isBusy());
}

}  // namespace lorvane::academics
