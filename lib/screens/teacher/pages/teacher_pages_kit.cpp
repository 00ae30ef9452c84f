/*
 * Holds what the teacher pages share: reading the session, small widget builders, pickers, the
 * print services and the line icons. A page asks PageBody::redrawFor() whether the school or user
 * has changed and, if so, calls replaceWithColumn() for a fresh column, or gets the waiting view
 * while the session is not ready. ClassResultsFeed joins two live queries for one class and term
 * and tells its owner whenever either list changes.
 */
#include "lib/screens/teacher/pages/teacher_pages_kit.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/providers/provider_container.h"
#include "lib/services/teacher_pages_data.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/svg_icons.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/loading_ring.h"

#include <QComboBox>
#include <QFrame>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane::teacher {

// A snapshot that does not follow later profile changes. Without a profile the session keeps its
// defaults, and a profile without a school gives an empty schoolId.
Session currentSession()
{
    Session session;
    if (const auto profile = shell::currentProfile()) {
        session.schoolId = profile->schoolId.value_or(QString());
        session.uid = profile->uid;
        session.displayName = profile->displayName;
        session.email = profile->email;
    }
    return session;
}

// Reads leniently: no document, or a field that is not a list, gives an empty list, and items that
// are not text are skipped. ["7A", 3, "7B"] gives "7A", "7B"; order and duplicates stay.
QStringList textEntries(const std::optional<FirestoreDoc> &doc, const QString &field)
{
    QStringList texts;
    if (!doc)
        return texts;
    const cloud::Value list = doc->data().value(field);
    if (!list.isList())
        return texts;
    for (const cloud::Value &item : list.toList())
        if (item.isString())
            texts.append(item.toString());
    return texts;
}

QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(text, parent);
    // Stored names and notes are shown literally; by default QLabel would render text that looks
    // like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    style.applyTo(label);
    return label;
}

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("lvCard", true);
    return frame;
}

QFrame *thinRule(QWidget *parent)
{
    auto *rule = new QFrame(parent);
    rule->setObjectName(QStringLiteral("rule"));
    rule->setFixedHeight(1);
    // The colour is read inside the callback, so a call after a theme change picks up the new one.
    AppTheme::follow(rule, [rule] {
        rule->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                .arg(AppTheme::color(ThemeRole::OutlineVariant).name()));
    });
    return rule;
}

QWidget *waitingView(QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("waiting"));
    auto *column = new QVBoxLayout(view);
    auto *ring = new LoadingRing(36, view);
    column->addStretch(1);
    column->addWidget(ring, 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

// Returns the area for the page to place and hands out the layout inside it through column. The
// content follows the area's width, and with no horizontal bar anything wider is cut off.
QScrollArea *scrollingColumn(QWidget *parent, QVBoxLayout **column, int margin)
{
    auto *area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(area);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(12);
    // Comes after the layout is installed: Qt does not show the content if its layout is added
    // later.
    area->setWidget(content);
    *column = layout;
    return area;
}

QWidget *pill(const QString &text, const QColor &accent, QWidget *parent)
{
    auto *p = new StatusPill(text, accent, parent);
    p->setObjectName(QStringLiteral("pill"));
    p->setAccessibleName(text);
    return p;
}

void fillPlainPicker(QComboBox *combo, const QStringList &values, const QString &current)
{
    QList<std::pair<QString, QString>> entries;
    for (const QString &value : values)
        entries.append({value, value});
    fillPicker(combo, entries, current);
}

// The stored value is the bare digit: "2" selects "Term 2", while the label text itself would
// match nothing.
void fillTermPicker(QComboBox *combo, const QString &term)
{
    fillPicker(combo, {{"Term 1", "1"}, {"Term 2", "2"}, {"Term 3", "3"}}, term);
}

void setTextOnTint(QLabel *label, const QColor &accent, qreal tint, ThemeRole base)
{
    QPointer<QLabel> guard(label);
    AppTheme::follow(label, [guard, accent, tint, base] {
        if (!guard)
            return;
        const QColor card = AppTheme::color(base);
        // Mixes card and accent per channel; tint runs from 0, the bare card, to 1, the full
        // accent. A card channel of 1.0, an accent of 0.2 and a tint of 0.1 give 1.0 + (0.2 - 1.0)
        // * 0.1 = 0.92.
        const QColor behind = QColor::fromRgbF(card.redF() + (accent.redF() - card.redF()) * tint,
                                               card.greenF() + (accent.greenF() - card.greenF()) * tint,
                                               card.blueF() + (accent.blueF() - card.blueF()) * tint);
        TextStyle style;
        // The style sets font and colour together, so the label's own font is passed back to keep
        // it.
        style.font = guard->font();
        style.color = screen_kit::legibleOn(accent, behind);
        style.applyTo(guard);
    });
}

QWidget *captionedPicker(const QString &caption, QComboBox **combo, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = textLabel(caption, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), box);
    column->addWidget(label);
    auto *picker = new QComboBox(box);
    picker->setAccessibleName(caption);
    label->setBuddy(picker);
    column->addWidget(picker);
    *combo = picker;
    return box;
}

// Signals are blocked because clearing, adding the first item and selecting would each report a
// change the user did not make; callers must update their own state. A value that is not among the
// entries gives index -1, so nothing is selected.
void fillPicker(QComboBox *combo, const QList<std::pair<QString, QString>> &entries, const QString &current)
{
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const auto &[label, value] : entries)
        combo->addItem(label, value);
    combo->setCurrentIndex(combo->findData(current));
}

// Switches to another class or term, starting from empty lists. The two queries answer separately,
// so changed() may run with students present and submissions still empty. An error empties its
// list and looks like no results. The callbacks use this object, so it must stay in place while
// following.
void ClassResultsFeed::follow(const QString &schoolId, const QString &className, const QString &term,
                              QObject *context, const std::function<void()> &changed)
{
    stop();
    studentsSub_ = ProviderContainer::current().students().students(
        schoolId, context,
        [this, changed](const QList<FirestoreDoc> &docs) {
            students = docs;
            changed();
        },
        [this, changed](const Error &) {
            students.clear();
            changed();
        },
        className);
    gradesSub_ = TeacherPagesData::classPublishedGrades(
        schoolId, className, term, context,
        [this, changed](const QList<FirestoreDoc> &docs) {
            submissions = docs;
            changed();
        },
        [this, changed](const Error &) {
            submissions.clear();
            changed();
        });
}

// Empties the lists without calling changed(), so an owner that shows them has to redraw by
// itself.
void ClassResultsFeed::stop()
{
    studentsSub_.reset();
    gradesSub_.reset();
    students.clear();
    submissions.clear();
}

PageBody::PageBody(QWidget *page) : page_(page), layout_(new QVBoxLayout(page))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// Also records the session, so ask once per rebuild: the first call gives true, a repeat with only
// a new display name false, another uid true again.
bool PageBody::redrawFor(const Session &session)
{
    if (drawnFor_ && drawnFor_->schoolId == session.schoolId && drawnFor_->uid == session.uid)
        return false;
    drawnFor_ = session;
    return true;
}

// The old body is deleted later, from the event loop, so the page must drop its pointers into it.
// The new body must be a different widget; its stretch gives it the height the top bar leaves.
void PageBody::replace(QWidget *body)
{
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = body;
    layout_->addWidget(body_, 1);
}

// Null tells the caller to add nothing and start no queries. A column is valid until the next
// replacement.
QVBoxLayout *PageBody::replaceWithColumn(const Session &session)
{
    if (!session.ready()) {
        replace(waitingView(page_));
        return nullptr;
    }
    QVBoxLayout *column = nullptr;
    replace(scrollingColumn(page_, &column));
    return column;
}

namespace {

// Created on first use and shared by the whole process. A reference from printServices() also sees
// a set installed later, because the object is assigned to, not exchanged.
PrintServices &services()
{
    static PrintServices s;
    return s;
}

}  // namespace

void setPrintServices(PrintServices s)
{
    services() = std::move(s);
}

const PrintServices &printServices()
{
    return services();
}

}  // namespace lorvane::teacher

namespace lorvane::teacher_icons {

namespace {
// Takes bare SVG elements without a root. The drawings below stay between 3 and 21 on both axes; a
// new one should too, to match their size.
QIcon icon(const char *body) { return svg_icons::line(body); }
}  // namespace

QIcon print()
{
    return icon("<path d='M6 9V3h12v6'/><rect x='3' y='9' width='18' height='8' rx='2'/><path d='M6 14h12v7H6z'/>");
}
QIcon info() { return icon("<circle cx='12' cy='12' r='9'/><path d='M12 11v6M12 7.5v.5'/>"); }
QIcon send() { return icon("<path d='M3 11l18-8-8 18-2-8z'/>"); }
QIcon add() { return icon("<path d='M12 5v14M5 12h14'/>"); }
QIcon remove() { return icon("<path d='M5 12h14'/>"); }
QIcon chevronRight() { return icon("<path d='M9 6l6 6-6 6'/>"); }
QIcon save()
{
    return icon("<path d='M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z'/><path d='M7 3v6h8M7 21v-7h10v7'/>");
}
QIcon check() { return icon("<circle cx='12' cy='12' r='9'/><path d='M8 12l3 3 5-6'/>"); }
QIcon cancel() { return icon("<circle cx='12' cy='12' r='9'/><path d='M9 9l6 6M15 9l-6 6'/>"); }
QIcon hourglass() { return icon("<path d='M6 3h12M6 21h12M7 3c0 5 10 5 10 9s-10 4-10 9M17 3c0 5-10 5-10 9'/>"); }
QIcon document()
{
    return icon("<path d='M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z'/><path d='M14 3v6h6M8 13h8M8 17h5'/>");
}

}  // namespace lorvane::teacher_icons
