/*
 * Shows the last builder step: a Generate button, a body that depends on the state, and a bar with
 * Back and Save. The widget generates and saves nothing itself; clicks go out through the
 * callbacks, and the results come back through setState, which throws the body away and rebuilds
 * it. The body holds a summary line, the warnings if there are some, and then either a hint or one
 * preview grid for each selected class.
 */
#include "lib/screens/admin/academics/timetable_generate_step.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/timetable_builder_parts.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/elided_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::academics {

namespace {

// A cell of the preview: the header (on the brand's navy), a muted one, or a
// plain one; fixed-slot rows are shaded.
class PreviewCell : public QWidget {
public:
    enum class Kind { Header, Muted, Plain };
    PreviewCell(const QString &text, Kind kind, bool shaded, QWidget *parent) : QWidget(parent), kind_(kind), shaded_(shaded)
    {
        // The text sits in a child label, while the background and the bottom rule are painted by
        // the cell itself beneath it.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        TextStyle style = AppText::labelSm();
        if (kind == Kind::Header)
            style = AppText::labelSm(AppColors::white()).withWeight(700).withSize(13);
        else if (kind == Kind::Muted)
            style = style.withRole(ThemeRole::OnSurfaceVariant);
        auto *label = new ElidedLabel(text, style, 2, this);
        label->setObjectName(QStringLiteral("previewCell"));
        // The full text stays available to assistive tools even when the label shows a shortened
        // form.
        label->setAccessibleName(text);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The header test comes first, so a header cell is navy whatever its shaded flag says.
        if (kind_ == Kind::Header)
            p.fillRect(rect(), AppColors::navy());
        else if (shaded_)
            p.fillRect(rect(), AppTheme::color(ThemeRole::SurfaceContainer));
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::color(ThemeRole::OutlineVariant));
    }

private:
    Kind kind_;
    bool shaded_;
};

}  // namespace

// Builds the grid from the whole result but reads only the entries under classId. A class without
// entries still gets a full grid, with a dash in its teaching slots.
QWidget *timetablePreviewGrid(const timetable::GeneratedTimetable &result, const QString &classId, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("previewGrid"));
    scroll->setAccessibleName(classId);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *table = new QWidget;
    // 70 for the slot names plus 90 for each of five days gives 520 pixels; in a narrower area the
    // table scrolls sideways instead of squeezing its columns.
    table->setMinimumWidth(70 + 5 * 90);
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnMinimumWidth(0, 70);
    grid->addWidget(new PreviewCell(QStringLiteral("SLOT"), PreviewCell::Kind::Header, false, table), 0, 0);
    // Headings come from shortDays() and the cells below from days(), matched by index alone, so
    // both lists must keep the same order and length.
    for (int d = 0; d < timetable::shortDays().size(); ++d) {
        grid->addWidget(new PreviewCell(timetable::shortDays().at(d), PreviewCell::Kind::Header, false, table), 0, d + 1);
        grid->setColumnStretch(d + 1, 1);
    }
    for (int slot = 0; slot < timetable::dayPlan().size(); ++slot) {
        const timetable::DaySlot &plan = timetable::dayPlan().at(slot);
        auto *name = new PreviewCell(plan.name, PreviewCell::Kind::Plain, plan.isFixed, table);
        name->setFixedWidth(70);
        grid->addWidget(name, slot + 1, 0);
        for (int d = 0; d < timetable::days().size(); ++d) {
            QString text;
            PreviewCell::Kind kind = PreviewCell::Kind::Plain;
            // Fixed slots never consult the schedule. A name containing "Assembly" shows that
            // word, and every other fixed slot shows "Break".
            if (plan.isFixed) {
                text = plan.name.contains(QStringLiteral("Assembly")) ? QStringLiteral("Assembly") : QStringLiteral("Break");
                kind = PreviewCell::Kind::Muted;
            } else {
                // The lookup goes by day name, then by index in the day plan, then by class id.
                // value() yields an empty default for an absent day or slot, so gaps end up as a
                // dash and not as an error.
                const auto classes = result.schedule.value(timetable::days().at(d)).value(slot);
                const auto cell = classes.constFind(classId);
                if (cell != classes.cend()) {
                    text = cell->subject;
                } else {
                    text = QStringLiteral("—");
                    kind = PreviewCell::Kind::Muted;
                }
            }
            grid->addWidget(new PreviewCell(text, kind, plan.isFixed, table), slot + 1, d + 1);
        }
    }
    scroll->setWidget(table);
    // The vertical bar is switched off, so the area must be tall enough for all rows. The hint is
    // read after the grid is filled, and the extra 14 pixels leave space for a horizontal bar.
    scroll->setMinimumHeight(table->sizeHint().height() + 14);
    return scroll;
}

// Only exactly one class takes the singular: 1 gives "1 class selected", while 0 gives "0 classes
// selected".
QString TimetableGenerateStep::summary(qsizetype classes, bool oneIctClassAtATime)
{
    return QString::number(classes) + QStringLiteral(" class") + (classes == 1 ? QString() : QStringLiteral("es"))
           + QStringLiteral(" selected · ")
           + (oneIctClassAtATime ? QStringLiteral("ICT lab restricted") : QStringLiteral("ICT lab unrestricted"));
}

// The parameter is moved into callbacks_ first, so the body must use the member; the parameter no
// longer holds the functions.
TimetableGenerateStep::TimetableGenerateStep(Callbacks callbacks, QWidget *parent)
    : QWidget(parent), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("generateStep"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(textLabel(QStringLiteral("Generate & Save"), AppText::bodyLg().withWeight(700), this), 1);
    auto *generate = new IconBusyButton(QStringLiteral("Generate"), icons::generate(), QStringLiteral("outlined"), this);
    connect(generate, &QPushButton::clicked, this, [this] {
        if (callbacks_.generate)
            callbacks_.generate();
    });
    titleRow->addWidget(generate);
    column->addLayout(titleRow);
    // The changing part has a holder of its own, so setState can clear it without touching the
    // title row or the bar.
    auto *bodyHolder = new QWidget(this);
    body_ = new QVBoxLayout(bodyHolder);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(12);
    column->addWidget(bodyHolder);
    // An empty back callback leaves the bar without a Back button. Save stays disabled until
    // setState offers it.
    nav_ = new NavBar(callbacks_.back, QStringLiteral("Save Timetable"), icons::save(), this);
    column->addWidget(nav_);
    column->addStretch(1);
}

// Takes the complete state on each call and compares nothing with the previous one, so the caller
// must pass every value again even if only saving has changed.
void TimetableGenerateStep::setState(const QList<timetable::Stream> &selected, bool oneIctClassAtATime,
                                     const std::optional<timetable::GeneratedTimetable> &result, bool saving)
{
    clearLayout(body_);
    QWidget *holder = body_->parentWidget();
    QLabel *line = textLabel(summary(selected.size(), oneIctClassAtATime),
                             AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), holder);
    line->setObjectName(QStringLiteral("generateSummary"));
    body_->addWidget(line);

    if (result && !result->warnings.isEmpty()) {
        QFrame *box = card(holder, 12, 4);
        box->setObjectName(QStringLiteral("warningBox"));
        // The colours are written into the style sheet as fixed values, so they have to be set
        // again for another theme. The object name in the selector matters: QLabel is itself a
        // QFrame, and a plain QFrame rule would put the border around each warning line too.
        AppTheme::follow(box, [box] {
            box->setStyleSheet(QStringLiteral("QFrame#warningBox { background-color: %1; border: 1px solid %2; border-radius: 8px; }")
                                   .arg(AppTheme::color(ThemeRole::ErrorContainer).name(),
                                        AppTheme::color(ThemeRole::ErrorBorder).name()));
        });
        const qsizetype n = result->warnings.size();
        const TextStyle ink = AppText::bodyMd().withRole(ThemeRole::OnErrorContainer);
        QLabel *header = textLabel(QString::number(n) + QStringLiteral(" warning") + (n == 1 ? QString() : QStringLiteral("s")),
                                   ink.withWeight(700), box);
        header->setObjectName(QStringLiteral("warningHeader"));
        box->layout()->addWidget(header);
        for (const QString &warning : result->warnings) {
            QLabel *item = textLabel(QStringLiteral("• ") + warning, ink, box, true);
            item->setObjectName(QStringLiteral("warningLine"));
            box->layout()->addWidget(item);
        }
        body_->addWidget(box);
    }

    if (!result) {
        body_->addWidget(textLabel(QStringLiteral("Tap Generate to build the timetable."), AppText::bodyMd(), holder));
    } else {
        for (const timetable::Stream &stream : selected) {
            QLabel *name = textLabel(stream.name, AppText::bodyMd().withWeight(700), holder);
            name->setObjectName(QStringLiteral("previewClassName"));
            body_->addWidget(name);
            body_->addWidget(timetablePreviewGrid(*result, stream.id, holder));
        }
    }

    nav_->primary()->setLabel(saving ? QStringLiteral("Saving…") : QStringLiteral("Save Timetable"));
    // Busy must be set before setNext, which reads it. When a save ends, the reverse order would
    // find the button still busy and leave it disabled.
    nav_->primary()->setBusy(saving);
    // Saving is offered only with a result at hand and no save under way; otherwise the empty
    // function disables the button.
    nav_->setNext(result && !saving ? callbacks_.save : std::function<void()>());
}

}  // namespace lorvane::academics
