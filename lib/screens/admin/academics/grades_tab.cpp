#include "lib/screens/admin/academics/grades_tab.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/growing_column.h"
#include "lib/screens/admin/academics/scrolling_page.h"
#include "lib/services/academics_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_badge.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include <memory>

namespace lorvane {

namespace f = records::field;
namespace v = records::value;
using namespace academics;

namespace {

const QString kDash = QStringLiteral("—");
// A record line takes a few tenths of a millisecond to make and polish, and
// under a tenth of one to show or free: slices of a millisecond leave the
// rest of the frame to the turn's paint of the lines shown, or to the list
// laid out and painted again as a card opens or closes.
constexpr std::chrono::milliseconds kLineSlice{1};
const QString kAll = QStringLiteral("all");
const QStringList kStatuses = {v::gradePending, v::gradeApproved, v::gradePublished, v::gradeRejected};

QString capitalised(const QString &text) { return text.left(1).toUpper() + text.mid(1); }

// A flat button in the action's colour on a faint wash of it; while busy it turns
// a small ring in place of its label.
IconBusyButton *actionButton(const GradesTab::Action &action, QWidget *parent)
{
    // "&" would otherwise mark a shortcut letter.
    auto *button = new IconBusyButton(QString(action.label).replace(QLatin1Char('&'), QStringLiteral("&&")), QIcon(),
                                  QStringLiteral("text"), parent);
    button->setAccessibleName(action.label);
    button->setObjectName(QStringLiteral("gradeAction"));
    const QColor color = action.color;
    AppTheme::follow(button, [button, color] {
        const QColor wash = blended(AppTheme::color(ThemeRole::Card), color, 0.10);
        const QColor ink = readableOn(color, wash);
        button->setStyleSheet(QStringLiteral("QPushButton#gradeAction { background-color: %1; color: %2; border: none; "
                                             "border-radius: 6px; min-height: 32px; max-height: 32px; padding: 0 14px; "
                                             "font-weight: 700; }"
                                             "QPushButton#gradeAction:disabled { color: %3; }")
                                  .arg(wash.name(), ink.name(), AppTheme::color(ThemeRole::OnSurfaceVariant).name()));
    });
    return button;
}

// A grade on a tint of its band's colour. It is painted rather than given a
// style sheet of its own: a record line of a class of 170 holds one each, and
// a style sheet would cost every chip a polish of its own. Its colours come
// from the theme on screen when it paints, so they follow a change of theme;
// its palette carries the same ink, for whatever reads the label's colour.
class GradeChip : public QLabel {
public:
    GradeChip(const QString &grade, QWidget *parent) : QLabel(grade, parent)
    {
        setTextFormat(Qt::PlainText);
        setObjectName(QStringLiteral("gradeChip"));
        setAlignment(Qt::AlignCenter);
        setFont(AppText::labelSm().withWeight(700).font);
        setContentsMargins(8, 1, 8, 1);
        keepInk();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // A new theme's palette, or the style's polish, would put back another text colour.
        if (event->type() == QEvent::PaletteChange)
            keepInk();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const GradesTab::ChipStyle style = GradesTab::gradeChipStyle(text());
        const QColor back = fill(style);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        p.setPen(readableOn(style.foreground, back));
        p.setFont(font());
        p.drawText(contentsRect(), int(alignment()), text());
    }

private:
    // A tint is laid on the card, so that it reads in either theme. The style
    // is asked again each time: a chip without a grade takes the theme's roles.
    static QColor fill(const GradesTab::ChipStyle &style)
    {
        return style.background.alpha() < 255
                   ? blended(AppTheme::color(ThemeRole::Card), style.foreground, style.background.alphaF())
                   : style.background;
    }
    void keepInk()
    {
        const GradesTab::ChipStyle style = GradesTab::gradeChipStyle(text());
        const QColor ink = readableOn(style.foreground, fill(style));
        if (palette().color(QPalette::WindowText) == ink)
            return;
        QPalette inked = palette();
        inked.setColor(QPalette::WindowText, ink);
        setPalette(inked);
    }
};

// Shows `widget` at once, its layout and those around it (`held`, innermost
// first, up to the page's) held meanwhile: a line shown in an open card would
// otherwise lay out the card, the list and the page there and then. They are
// laid out once, on the next turn, whatever a slice showed.
void showHeld(QWidget *widget, std::initializer_list<QLayout *> held)
{
    for (QLayout *layout : held)
        layout->setEnabled(false);
    widget->show();
    for (QLayout *layout : held)
        layout->setEnabled(true);
    (*held.begin())->invalidate();
}

QWidget *recordLine(int index, const cloud::ValueMap &record, QWidget *parent)
{
    const auto field = [&record](const QString &key) {
        const auto it = record.constFind(key);
        return it == record.cend() || it->isNull() ? std::optional<QString>() : std::optional<QString>(valueText(*it));
    };
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("gradeRecord"));
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel *number = textLabel(QString::number(index + 1), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), line);
    number->setMinimumWidth(24);
    row->addWidget(number);
    row->addWidget(lineLabel(field(f::studentName).value_or(kDash), AppText::bodyMd(), line), 1);
    QLabel *score = textLabel(field(f::score).value_or(kDash), AppText::bodyMd().withWeight(600), line);
    score->setObjectName(QStringLiteral("gradeScore"));
    row->addWidget(score);
    const QString grade = field(f::grade).value_or(QString());
    if (grade.isEmpty())
        row->addWidget(textLabel(kDash, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), line));
    else
        row->addWidget(new GradeChip(grade, line));
    return line;
}

// Takes an open card's record lines away, and whatever of them was still to
// be made. Freeing a large class's lines at once would hold the window for
// several frames, so they go a slice at a time once out of sight.
void dropRecords(QWidget *box)
{
    box->hide();
    box->parentWidget()->layout()->removeWidget(box);
    box->setObjectName(QStringLiteral("gradeRecordsDropped"));
    const QList<QWidget *> lines = box->findChildren<QWidget *>(QStringLiteral("gradeRecord"), Qt::FindDirectChildrenOnly);
    fillInSlices(
        box, int(lines.size()), [lines](int i) { delete lines.at(i); }, [box] { box->deleteLater(); }, kLineSlice);
}

// Takes a card off the list, its record lines freed a slice at a time out of
// sight (an open large class's would hold the window if freed with the card).
void retireCard(QFrame *card, QLayout *list)
{
    card->hide();
    list->removeWidget(card);
    // Whatever its records were still making or freeing stops: the lines go here.
    for (QWidget *box : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (isFilling(box))
            fillInSlices(box, 0, {});
    const QList<QWidget *> lines = card->findChildren<QWidget *>(QStringLiteral("gradeRecord"));
    fillInSlices(
        card, int(lines.size()), [lines](int i) { delete lines.at(i); }, [card] { card->deleteLater(); }, kLineSlice);
}

// The first button of `widget` that keyboard focus may go to.
QAbstractButton *firstButton(QWidget *widget)
{
    if (!widget)
        return nullptr;
    for (QAbstractButton *button : widget->findChildren<QAbstractButton *>())
        if (button->isEnabled() && !button->isHidden() && (button->focusPolicy() & Qt::TabFocus))
            return button;
    return nullptr;
}

}  // namespace

QList<GradesTab::Action> GradesTab::actionsFor(const QString &status, const QString &workflow)
{
    const Action reject{QStringLiteral("Reject"), v::gradeRejected, AppColors::red()};
    if (status == v::gradePending) {
        if (workflow == QStringLiteral("2step"))
            return {{QStringLiteral("Approve"), v::gradeApproved, AppColors::green()}, reject};
        if (workflow == v::gradeWorkflowDirect)
            return {};
        return {{QStringLiteral("Approve & Publish"), v::gradePublished, AppColors::green()}, reject};
    }
    if (status == v::gradeApproved) {
        if (workflow == QStringLiteral("2step"))
            return {{QStringLiteral("Publish"), v::gradePublished, AppColors::navy()}, reject};
        return {};
    }
    if (status == v::gradeRejected)
        return {{QStringLiteral("Restore"), v::gradePending, AppColors::textSecondary()}};
    return {};
}

QString GradesTab::workflowLabel(const QString &workflow)
{
    if (workflow == QStringLiteral("2step"))
        return QStringLiteral("2-Step (Approve → Publish)");
    if (workflow == QStringLiteral("1step"))
        return QStringLiteral("1-Step (Approve = Published)");
    if (workflow == v::gradeWorkflowDirect)
        return QStringLiteral("Direct (Teacher Publishes)");
    return workflow;
}

GradesTab::ChipStyle GradesTab::gradeChipStyle(const QString &grade)
{
    // No grade: a quiet pill of the theme on screen.
    if (grade.isEmpty() || grade == kDash)
        return {AppTheme::color(ThemeRole::SurfaceContainerHigh), AppTheme::color(ThemeRole::OnSurfaceVariant)};
    const QChar first = grade.front();
    const auto tinted = [](const QColor &c) { return ChipStyle{AppColors::withOpacity(c, 0.10), c}; };
    const auto whole = [&grade](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (grade == QLatin1String(name))
                return true;
        return false;
    };
    if (first == u'A' || first == u'1' || first == u'2' || whole({"Level 4", "Excellent"}))
        return tinted(AppColors::green());
    if (first == u'B' || first == u'3' || first == u'4' || whole({"Level 3", "Good"}))
        return tinted(AppColors::blue());
    if (first == u'C' || first == u'5' || whole({"Level 2", "Satisfactory"}))
        return tinted(AppColors::amber());
    return tinted(AppColors::red());
}

GradesTab::GradesTab(AcademicsService &academics, SchoolSettingsService &settings, const QString &schoolId,
                     QWidget *parent)
    : QWidget(parent), academics_(academics), settings_(settings), schoolId_(schoolId),
      workflow_(QStringLiteral("1step")), filter_(v::gradePending)
{
    setObjectName(QStringLiteral("GradesTab"));
    QVBoxLayout *column = scrollingColumn(this);
    column_ = column;
    QWidget *page = column->parentWidget();

    column->addWidget(textLabel(QStringLiteral("Grade Management"), AppText::headlineMd(), page));
    workflowLine_ = textLabel(QString(), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), page, true);
    workflowLine_->setObjectName(QStringLiteral("gradeWorkflowLine"));
    column->addWidget(workflowLine_);

    auto *filters = new QWidget(page);
    auto *chipRow = new FlowLayout(8, 8, filters);
    for (const QString &value : QStringList{kAll} + kStatuses) {
        auto *chip = new Chip(QString(), Chip::Kind::Choice, filters);
        chip->setOneOfSet(true);
        chip->setProperty("filterValue", value);
        connect(chip, &Chip::clicked, this, [this, value] { setFilter(value); });
        chipRow->addWidget(chip);
        chips_.append(chip);
    }
    column->addWidget(filters);

    auto *holder = new QWidget(page);
    // The list grows at its foot a slice at a time: growing, the page and the
    // list repaint only the strip they gain, not every card already on screen.
    page->setAttribute(Qt::WA_StaticContents);
    holder->setAttribute(Qt::WA_StaticContents);
    body_ = new GrowingColumn(holder);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(10);
    column->addWidget(holder);
    column->addStretch(1);

    showList();
    // A school document that has not arrived, or has no workflow, counts as one
    // step. Its other changes leave the list as it is.
    schoolListener_ = settings_.school(schoolId_, this, [this](const std::optional<FirestoreDoc> &school) {
        const QString workflow = school ? school->strOr(f::gradeWorkflow, QStringLiteral("1step")) : QStringLiteral("1step");
        if (workflow == workflow_)
            return;
        workflow_ = workflow;
        rebuild();
    });
    // A failed query shows as an empty list.
    gradesListener_ = academics_.grades(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            submissions_ = docs;
            showList();
        },
        [this](const Error &) {
            submissions_ = QList<FirestoreDoc>();
            showList();
        });
}

GradesTab::~GradesTab() = default;

void GradesTab::setFilter(const QString &filter)
{
    filter_ = filter;
    rebuild();
}

void GradesTab::showCounts()
{
    workflowLine_->setText(QStringLiteral("Workflow: ") + workflowLabel(workflow_));
    QMap<QString, int> counts;
    for (const FirestoreDoc &doc : submissions_.value_or(QList<FirestoreDoc>()))
        ++counts[doc.strOr(f::status, v::gradePending)];
    for (Chip *chip : chips_) {
        const QString value = chip->property("filterValue").toString();
        const QString text = value == kAll ? QStringLiteral("All")
                                           : capitalised(value) + QStringLiteral(" (") +
                                                 QString::number(counts.value(value)) + QLatin1Char(')');
        chip->setText(text);
        chip->setAccessibleName(text);
        chip->setChecked(value == filter_);
    }
}

void GradesTab::rebuild()
{
    QWidget *holder = body_->parentWidget();
    for (QWidget *records : holder->findChildren<QWidget *>(QStringLiteral("gradeRecords")))
        fillInSlices(records, 0, {});
    // Whatever the list had still to make is not wanted any more.
    fillInSlices(holder, 0, {});
    clearLayout(body_);
    placeholder_ = nullptr;  // gone with the rest, though freed only later
    cards_.clear();
    visible_.clear();
    showList();
}

void GradesTab::showPlaceholder(bool loading)
{
    QWidget *holder = body_->parentWidget();
    if (placeholder_ && (qobject_cast<LoadingRing *>(placeholder_.data()) != nullptr) == loading)
        return;
    dropPlaceholder();
    if (loading) {
        placeholder_ = new LoadingRing(32, holder);
        body_->addWidget(placeholder_, 0, Qt::AlignCenter);
    } else {
        const QString which = filter_ == kAll ? QString() : filter_ + QLatin1Char(' ');
        placeholder_ = emptyState(icons::grade(), QStringLiteral("No ") + which + QStringLiteral("grade submissions"), holder);
        body_->addWidget(placeholder_);
    }
}

void GradesTab::dropPlaceholder()
{
    if (!placeholder_)
        return;
    placeholder_->hide();
    body_->removeWidget(placeholder_);
    placeholder_->deleteLater();
    placeholder_ = nullptr;
}

void GradesTab::showList()
{
    showCounts();
    if (!submissions_) {
        showPlaceholder(true);
        return;
    }
    QList<FirestoreDoc> visible;
    QSet<QString> wanted;
    for (const FirestoreDoc &doc : *submissions_) {
        if (filter_ == kAll || doc.strOr(f::status, v::gradePending) == filter_) {
            visible.append(doc);
            wanted.insert(doc.id());
        }
    }
    visible_ = visible;
    // Top to bottom, so that focus leaving with a card finds the next one still there.
    for (int i = 0; i < body_->count(); ++i) {
        auto *card = qobject_cast<QFrame *>(body_->itemAt(i)->widget());
        const QString id = card ? card->property("submissionId").toString() : QString();
        if (card && cards_.contains(id) && !wanted.contains(id)) {
            removeCard(id);
            --i;
        }
    }
    if (visible.isEmpty()) {
        fillInSlices(body_->parentWidget(), 0, {});
        showPlaceholder(false);
        return;
    }
    dropPlaceholder();
    int at = 0;
    for (const FirestoreDoc &doc : visible) {
        const auto it = cards_.find(doc.id());
        if (it == cards_.end())
            continue;
        if (it->submission.data() != doc.data())
            updateCard(*it, doc);
        // A submission that moved in the order takes its card along.
        if (body_->indexOf(it->card) != at) {
            body_->removeWidget(it->card);
            body_->insertWidget(at, it->card);
            keepInTabOrder(it->card);
        }
        ++at;
    }
    makeMissingCards();
}

void GradesTab::makeMissingCards()
{
    // A card with its buttons takes a fraction of a millisecond to make, and a
    // large school's list holds a hundred or more: they are made a slice at a
    // time, so the window keeps answering while the list fills. The cards there
    // already are passed over; a new one goes in after those before it.
    QWidget *holder = body_->parentWidget();
    const auto placed = std::make_shared<int>(0);
    fillInSlices(
        holder, int(visible_.size()),
        [this, holder, visible = visible_, placed](int i) {
            const FirestoreDoc &doc = visible.at(i);
            if (!cards_.contains(doc.id())) {
                QFrame *card = gradeRow(doc, holder);
                cards_.insert(doc.id(), {card, doc});
                const bool last = *placed == body_->count();
                addShown(body_, card, *placed, column_);
                if (!last)
                    keepInTabOrder(card);
            }
            ++*placed;
        },
        {}, kShortSlice);
}

QFrame *GradesTab::gradeRow(const FirestoreDoc &submission, QWidget *parent)
{
    QFrame *frame = card(parent, 14, 6);
    frame->setObjectName(QStringLiteral("gradeCard"));
    frame->setProperty("submissionId", submission.id());
    addFace(submission, frame);
    if (expandedId_ == submission.id() && !submission.listOfMaps(f::records).isEmpty())
        addRecordLines(submission, frame);
    return frame;
}

// Everything of a card above its record lines, put at the top of the card;
// returns the row of buttons, if it has one.
QWidget *GradesTab::addFace(const FirestoreDoc &submission, QFrame *frame)
{
    const QString className = submission.strOr(f::className, kDash);
    frame->setAccessibleName(className);
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    int at = 0;
    const QString status = submission.strOr(f::status, v::gradePending);
    const QList<cloud::ValueMap> records = submission.listOfMaps(f::records);

    auto *head = new QHBoxLayout;
    QLabel *title = lineLabel(className, AppText::bodyLg().withWeight(700), frame);
    title->setObjectName(QStringLiteral("gradeClass"));
    head->addWidget(title, 1);
    head->addWidget(new StatusBadge(status, frame), 0, Qt::AlignTop);
    layout->insertLayout(at++, head);

    QLabel *what = lineLabel(submission.strOr(f::subject, kDash) + QStringLiteral(" · Term ") +
                                 submission.strOr(f::term, QStringLiteral("-")) + QStringLiteral(" · ") +
                                 submission.strOr(f::academicYear, kDash),
                             AppText::bodyMd(), frame);
    what->setObjectName(QStringLiteral("gradeSubject"));
    layout->insertWidget(at++, what);
    QLabel *who = lineLabel(submission.strOr(f::teacherName, kDash) + QStringLiteral(" · ") +
                                QString::number(records.size()) + QStringLiteral(" student(s)"),
                            AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), frame);
    who->setObjectName(QStringLiteral("gradeTeacher"));
    layout->insertWidget(at++, who);

    auto *buttons = new QWidget(frame);
    auto *buttonRow = new FlowLayout(8, 8, buttons);
    const QString id = submission.id();
    const QList<Action> actions = actionsFor(status, workflow_);
    for (int i = 0; i < actions.size(); ++i) {
        const Action action = actions.at(i);
        IconBusyButton *button = actionButton(action, buttons);
        // Only the step forward (or back to pending) shows the work; Reject stays free.
        if (i == 0 && action.status != v::gradeRejected) {
            button->setProperty("showsWork", true);
            button->setBusy(busyId_ == id);
        }
        connect(button, &QPushButton::clicked, this, [this, id, action] { act(id, action.status); });
        buttonRow->addWidget(button);
    }
    if (!records.isEmpty()) {
        const bool expanded = expandedId_ == id;
        auto *toggle = new IconBusyButton(expanded ? QStringLiteral("Hide") : QStringLiteral("View"),
                                      expanded ? icons::collapse() : icons::expand(), QStringLiteral("text"), buttons);
        toggle->setObjectName(QStringLiteral("gradeToggle"));
        toggle->setStyleSheet(QStringLiteral("QPushButton { min-height: 32px; max-height: 32px; }"));
        connect(toggle, &QPushButton::clicked, this, [this, id] { toggleRecords(id); });
        buttonRow->addWidget(toggle);
    }
    if (buttonRow->count() == 0) {
        delete buttons;
        return nullptr;
    }
    layout->insertWidget(at++, buttons);
    return buttons;
}

void GradesTab::updateCard(Shown &shown, const FirestoreDoc &submission)
{
    QFrame *frame = shown.card;
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    QList<QLayoutItem *> oldFace;
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i)->widget() == nullptr || layout->itemAt(i)->widget()->objectName() != QStringLiteral("gradeRecords"))
            oldFace.append(layout->itemAt(i));
    QWidget *focused = window()->focusWidget();
    const bool hadFocus = focused && frame->isAncestorOf(focused);
    const QString focusedName = hadFocus ? focused->accessibleName() : QString();

    QWidget *buttons = addFace(submission, frame);
    // Shown at once, not on the next turn as a layout would, so that focus can go to them.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (oldFace.contains(item))
            continue;
        if (QLayout *inner = item->layout()) {
            for (int j = 0; j < inner->count(); ++j)
                if (QWidget *part = inner->itemAt(j)->widget())
                    part->show();
        } else if (QWidget *part = item->widget(); part && part->objectName() != QStringLiteral("gradeRecords")) {
            part->show();
        }
    }
    // Focus stays on the card's button of the same name, or its first one,
    // before the old buttons go: a focused button hidden would pass focus on
    // through the scroll area, which scrolls to wherever it lands.
    if (hadFocus) {
        QAbstractButton *same = nullptr;
        for (QAbstractButton *b : buttons ? buttons->findChildren<QAbstractButton *>() : QList<QAbstractButton *>())
            if (!same && b->isEnabled()
                && (b->accessibleName() == focusedName || IconBusyButton::workingName(b->accessibleName()) == focusedName))
                same = b;
        if (QWidget *next = same ? same : firstButton(buttons))
            next->setFocus(Qt::OtherFocusReason);
        else
            focusAwayFrom(frame);
    }
    for (QLayoutItem *item : oldFace) {
        layout->removeItem(item);
        if (QLayout *inner = item->layout()) {
            clearLayout(inner);
            delete inner;
        } else {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            delete item;
        }
    }
    if (buttons)
        keepInTabOrder(frame);

    const bool recordsChanged = !(shown.submission.data().value(f::records) == submission.data().value(f::records));
    shown.submission = submission;
    if (expandedId_ == submission.id() && recordsChanged)
        showRecords(submission.id(), true);
}

void GradesTab::removeCard(const QString &submissionId)
{
    const Shown shown = cards_.take(submissionId);
    focusAwayFrom(shown.card);
    retireCard(shown.card, body_);
}

// Keyboard focus in a card that leaves goes to the next card's first button,
// or an earlier card's, or the chosen filter: never to nowhere, nor through
// the scroll area, which would scroll to wherever it lands.
void GradesTab::focusAwayFrom(QFrame *leaving)
{
    QWidget *focused = window()->focusWidget();
    if (!focused || !leaving->isAncestorOf(focused))
        return;
    const int at = body_->indexOf(leaving);
    QWidget *next = nullptr;
    for (int i = at + 1; i < body_->count() && !next; ++i)
        next = firstButton(body_->itemAt(i)->widget());
    for (int i = at - 1; i >= 0 && !next; --i)
        next = firstButton(body_->itemAt(i)->widget());
    for (Chip *chip : chips_)
        if (!next && chip->isChecked())
            next = chip;
    if (next)
        next->setFocus(Qt::OtherFocusReason);
    else
        focused->clearFocus();
}

// Buttons made later join the window's tab chain at its end: a card put
// between others, or given new buttons, takes its place in the list's order.
void GradesTab::keepInTabOrder(QFrame *frame)
{
    const QList<QAbstractButton *> buttons = frame->findChildren<QAbstractButton *>();
    if (buttons.isEmpty())
        return;
    QWidget *before = chips_.last();
    for (int i = body_->indexOf(frame) - 1; i >= 0; --i) {
        QWidget *earlier = body_->itemAt(i)->widget();
        const QList<QAbstractButton *> inEarlier = earlier ? earlier->findChildren<QAbstractButton *>() : QList<QAbstractButton *>();
        if (!inEarlier.isEmpty()) {
            before = inEarlier.last();
            break;
        }
    }
    for (QAbstractButton *button : buttons) {
        QWidget::setTabOrder(before, button);
        before = button;
    }
}

void GradesTab::addRecordLines(const FirestoreDoc &submission, QFrame *card)
{
    auto *box = new QWidget(card);
    box->setObjectName(QStringLiteral("gradeRecords"));
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 6, 0, 0);
    lines->setSpacing(4);
    box->hide();
    auto *cardLayout = static_cast<QBoxLayout *>(card->layout());
    cardLayout->addWidget(box);
    // A class's records are a line of labels each, 170 of them in a large
    // class: far more than a frame's work when a card opens. The lines are
    // made and polished out of sight a slice at a time, then shown a slice at
    // a time: shown as they were made, each slice would lay out and paint the
    // list again besides.
    const QList<cloud::ValueMap> records = submission.listOfMaps(f::records);
    const int count = int(records.size());
    // The lines' heights, summed as they are made.
    const auto height = std::make_shared<int>(0);
    const auto show = [this, box, lines, cardLayout, count, height] {
        // The box takes the height of all its lines at once, the lines it
        // waits for kept below those shown by a stretch: the card, the list
        // and the page are laid out and painted again once, and each slice
        // after paints only the lines it shows.
        const QMargins margins = lines->contentsMargins();
        lines->addStretch(1);
        box->setFixedHeight(*height + margins.top() + margins.bottom() + lines->spacing() * (count - 1));
        showHeld(box, {cardLayout, body_, column_});
        fillInSlices(
            box, count, [lines](int i) { showHeld(lines->itemAt(i)->widget(), {lines}); },
            [box] {
                box->setMinimumHeight(0);
                box->setMaximumHeight(QWIDGETSIZE_MAX);
            },
            kLineSlice);
    };
    fillInSlices(
        box, count,
        [box, lines, records, height](int i) {
            QWidget *line = recordLine(i, records.at(i), box);
            line->hide();
            lines->addWidget(line);
            line->ensurePolished();
            *height += line->sizeHint().height();
        },
        show, kLineSlice);
}

QFrame *GradesTab::cardOf(const QString &submissionId) const
{
    return cards_.value(submissionId).card;
}

void GradesTab::toggleRecords(const QString &submissionId)
{
    const std::optional<QString> was = expandedId_;
    expandedId_ = was == submissionId ? std::nullopt : std::optional<QString>(submissionId);
    // Only the cards that close or open change; the rest of the list stays as it is.
    if (was)
        showRecords(*was, false);
    if (expandedId_)
        showRecords(*expandedId_, true);
}

void GradesTab::showRecords(const QString &submissionId, bool shown)
{
    // A card the list has not made yet is made as expandedId_ says.
    QFrame *card = cardOf(submissionId);
    if (!card)
        return;
    if (auto *toggle = card->findChild<IconBusyButton *>(QStringLiteral("gradeToggle"))) {
        toggle->setLabel(shown ? QStringLiteral("Hide") : QStringLiteral("View"));
        toggle->setSourceIcon(shown ? icons::collapse() : icons::expand());
    }
    if (auto *open = card->findChild<QWidget *>(QStringLiteral("gradeRecords"), Qt::FindDirectChildrenOnly))
        dropRecords(open);
    if (shown && !cards_.value(submissionId).submission.listOfMaps(f::records).isEmpty())
        addRecordLines(cards_.value(submissionId).submission, card);
}

void GradesTab::setBusyShown(const QString &submissionId, bool busy)
{
    if (QFrame *card = cardOf(submissionId))
        for (IconBusyButton *button : card->findChildren<IconBusyButton *>(QStringLiteral("gradeAction")))
            if (button->property("showsWork").toBool())
                button->setBusy(busy);
}

void GradesTab::act(const QString &submissionId, const QString &status)
{
    // One card shows the work at a time, and only its button changes.
    if (busyId_)
        setBusyShown(*busyId_, false);
    busyId_ = submissionId;
    setBusyShown(submissionId, true);
    // A refused change shows only as the unchanged card. The card may have
    // been updated or taken off meanwhile: it is looked up again.
    const auto done = [this, submissionId] {
        if (busyId_ != submissionId)
            return;
        busyId_.reset();
        setBusyShown(submissionId, false);
    };
    academics_.updateGradeStatus(schoolId_, submissionId, status).then(this, done).onFailed(this, done);
}

}  // namespace lorvane
