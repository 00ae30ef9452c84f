/*
 * Builds the pieces the teacher tabs share: the signed-in teacher, a tab's frame, labels and
 * notices that follow the theme, and short texts for names, dates and counts. A screen passes the
 * result of signedInTeacher() to TabFrame::drawnFor and, when that is false, to redraw, which
 * returns the column to fill or null while the school or uid is still missing. Colours are worked
 * out inside AppTheme::follow callbacks from the theme current at that moment, so a colour must
 * not be computed once and kept.
 */
#include "lib/screens/teacher/teacher_kit.h"
#include "lib/theme/app_colors.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/teacher/score_rules.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "records/school_records.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "lib/widgets/loading_ring.h"

#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace lorvane::teacher {

// Without a profile both ids stay empty, so ready() is false and TabFrame draws its waiting page.
// A missing or empty display name leaves the struct's default, "Teacher".
SignedInTeacher signedInTeacher()
{
    SignedInTeacher who;
    const auto profile = shell::currentProfile();
    if (!profile)
        return who;
    who.schoolId = profile->schoolId.value_or(QString());
    who.uid = profile->uid;
    if (profile->displayName && !profile->displayName->isEmpty())
        who.name = *profile->displayName;
    return who;
}

TopBar *tabTopBar(const QString &title, const QString &subtitle, const QString &avatar, QWidget *screen)
{
    TopBar::Options options;
    options.subtitle = subtitle;
    options.avatarText = avatar;
    // The bell's callback is stored in the options, so it holds the screen through a QPointer and
    // does nothing once the screen has been destroyed.
    QPointer<QWidget> from(screen);
    options.onBell = [from] {
        if (from)
            NotificationsScreen::push(from);
    };
    return new TopBar(title, options, screen);
}

// The layout is installed on `screen` itself, so the screen must not already have one: a QWidget
// keeps its first layout. Zero margins let the top bar reach the edges; redraw gives the page its
// own 16 pixel margins.
TabFrame::TabFrame(QWidget *screen, QString title, QString subtitle)
    : screen_(screen), layout_(new QVBoxLayout(screen)), title_(std::move(title)), subtitle_(std::move(subtitle))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// False until the first redraw. Only the school and uid are compared, so a changed name or avatar
// keeps the page and what was typed on it.
bool TabFrame::drawnFor(const SignedInTeacher &who) const
{
    return drawnFor_ && drawnFor_->schoolId == who.schoolId && drawnFor_->uid == who.uid;
}

QVBoxLayout *TabFrame::redraw(const SignedInTeacher &who, const QString &scrollName)
{
    // Recorded before the ready check, so a waiting frame also counts as drawn for that teacher
    // and is not rebuilt until an id changes.
    drawnFor_ = who;
    // Both pointers are null on the first call. Later the old widgets are hidden at once, so they
    // don't show beside the new ones, but deleted only from the event loop, because a redraw may
    // be running inside a signal from one of them.
    for (QWidget *old : {static_cast<QWidget *>(topBar_), static_cast<QWidget *>(body_)}) {
        if (!old)
            continue;
        layout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    topBar_ = tabTopBar(title_, subtitle_, who.avatar, screen_);
    layout_->addWidget(topBar_);
    if (!who.ready()) {
        body_ = loadingPage(screen_);
        layout_->addWidget(body_, 1);
        return nullptr;
    }
    auto *scroll = new QScrollArea(screen_);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent: setWidget hands its ownership to the scroll area, so the page goes
    // when body_ is deleted.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    scroll->setWidget(page);
    body_ = scroll;
    layout_->addWidget(body_, 1);
    return column;
}

// Qt reports -1 for the unit a font was not sized in, hence the two branches. At factor 0.85 a 10
// point font becomes 8.5 points and a 20 pixel font 17 pixels. Pixel sizes are whole numbers and
// must stay above 0, so they are rounded and held at 1 or more.
QFont scaledFont(QFont font, double factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    return font;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = scaledFont(label->font(), 0.85);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    AppTheme::follow(label, [label] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::color(ThemeRole::OnSurfaceVariant).name()));
    });
    return label;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void retireInSlices(QWidget *outer, QWidget *rows)
{
    if (!outer)
        return;
    // Hidden where it stands: moved out from under its parent, every
    // widget in it would be restyled at once.
    outer->hide();
    if (!rows) {
        outer->deleteLater();
        return;
    }
    // The direct children are listed up front and each takes its own descendants along. The list
    // holds QPointers because a row may be destroyed between slices; its pointer is then null, and
    // deleting null does nothing.
    QList<QPointer<QWidget>> made;
    for (QWidget *row : rows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        made.append(row);
    const QPointer<QWidget> gone(outer);
    fillInSlices(
        rows, int(made.size()), [made](int i) { delete made.at(i).data(); },
        [gone] {
            if (gone)
                gone->deleteLater();
        });
}

QString currentAcademicYear() { return academicYearOn(lorvane::clock().today()); }

// Two passes, because a name is known to be shared only after the whole list is counted. With two
// pupils "GYAMFI, Nii" the count is 2 and each gets its own admission number; one without a number
// keeps the bare name. The result has one entry per student, so indexes match `students`.
QStringList classListNames(const QList<FirestoreDoc> &students)
{
    namespace f = records::field;
    QStringList names;
    names.reserve(students.size());
    QHash<QString, int> count;
    for (const FirestoreDoc &student : students) {
        names.append(fmtName(student.strOr(f::firstName), student.strOr(f::lastName), student.strOr(f::otherNames)));
        ++count[names.back()];
    }
    for (qsizetype i = 0; i < students.size(); ++i) {
        const QString admission = students[i].strOr(f::admissionNumber).trimmed();
        if (count.value(names[i]) > 1 && !admission.isEmpty())
            names[i] += QStringLiteral(" · ") + admission;
    }
    return names;
}

NoticeBox::NoticeBox(Kind kind, const QString &text, QWidget *parent) : QLabel(text, parent), kind_(kind)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAccessibleName(text);
    AppTheme::follow(this, [this] { restyle(); });
}

void NoticeBox::setKind(Kind kind)
{
    kind_ = kind;
    restyle();
}

// The accessible name doesn't follow the label's text by itself, so both are set; otherwise a
// screen reader would go on reading the previous message.
void NoticeBox::setMessage(const QString &text)
{
    setText(text);
    setAccessibleName(text);
}

void NoticeBox::restyle()
{
    const Theme &theme = AppTheme::current();
    QColor accent;
    switch (kind_) {
    case Kind::Error: accent = AppColors::red(); break;
    case Kind::Warning: accent = AppColors::deepAmber(); break;
    case Kind::Info: accent = AppColors::cobalt(); break;
    case Kind::Success: accent = AppColors::forest(); break;
    }
    const QColor page = theme.color(ThemeRole::Card);
    QColor fill = accent;
    // A stronger tint is used on dark cards. The flattening below mixes each channel: in a light
    // theme, a card channel of 1.0 with an accent channel of 0.2 gives 1.0 × 0.9 + 0.2 × 0.1 =
    // 0.92.
    fill.setAlphaF(theme.isDark() ? 0.22 : 0.10);
    // The tint over the card, flattened, is what the text is read against.
    const QColor flat = QColor::fromRgbF(page.redF() * (1 - fill.alphaF()) + accent.redF() * fill.alphaF(),
                                         page.greenF() * (1 - fill.alphaF()) + accent.greenF() * fill.alphaF(),
                                         page.blueF() * (1 - fill.alphaF()) + accent.blueF() * fill.alphaF());
    const QColor text = screen_kit::legibleOn(accent, flat);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                                 " padding: 10px 12px; }")
                      .arg(flat.name(), text.name(), accent.name()));
}

QColor onPage(const QColor &accent)
{
    // Readable on the page and on a card alike, so one colour serves both.
    const QColor onCard = screen_kit::legibleOn(accent, AppTheme::color(ThemeRole::Card));
    return screen_kit::legibleOn(onCard, AppTheme::color(ThemeRole::Scaffold));
}

// The callback keeps the original accent and adjusts it afresh on each run, so repeated theme
// switches don't pile up corrections. It replaces the label's whole style sheet.
void paintText(QLabel *label, const QColor &accent)
{
    AppTheme::follow(label, [label, accent] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(onPage(accent).name()));
    });
}

// The C locale keeps the day name in English whatever the system language.
QString weekdayDate(const QDate &date)
{
    return QLocale::c().dayName(date.dayOfWeek(), QLocale::ShortFormat) + QStringLiteral(", ")
           + formats::dayMonthYear(date);
}

QString dayMonth(const QDate &date)
{
    return QString::number(date.day()) + QLatin1Char(' ') + QLocale::c().monthName(date.month(), QLocale::ShortFormat);
}

// Entries that are not strings are dropped, so positions in the result need not match positions in
// the stored list.
QStringList textItems(const FirestoreDoc &doc, const QString &key)
{
    QStringList items;
    const auto it = doc.data().constFind(key);
    if (it == doc.data().cend() || !it->isList())
        return items;
    for (const cloud::Value &item : it->toList())
        if (item.isString())
            items.append(item.toString());
    return items;
}

QString failureText(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

// Only an "s" is added, so `singular` must be a word with a regular plural. Zero takes the plural:
// "0 students".
QString countOf(int n, const QString &singular)
{
    return QString::number(n) + QLatin1Char(' ') + singular + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace lorvane::teacher
