/*
 * Listens to the attendance registers of the shown student's class and draws that student's share
 * of them. A change of subject or new documents lead to rebuild(), which renews the listener if
 * school or class changed, then shows the not-ready, loading or finished state. The finished body
 * is drawn afresh from the entries: a rate banner, counts by status, then one card for each month.
 * The documents cover the whole class, so the student is picked out at each rebuild and not when
 * they arrive.
 */
#include "lib/screens/shared/family/attendance_view.h"

#include "lib/screens/shared/family/family_icons.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/error.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace lorvane {

using namespace family;

namespace {

const QString kPresent = QStringLiteral("present");
const QString kAbsent = QStringLiteral("absent");
const QString kLate = QStringLiteral("late");

// A register's date as an ISO 8601 date or date-time; invalid when it is neither.
QDate parsedDate(const QString &text)
{
    // Each further format is tried just while no valid date has been found. Text that fits none
    // gives an invalid date, which callers must test before use.
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate).date();
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODateWithMs).date();
    return date;
}

// The match is exact and case-sensitive; a status other than the three known ones gets the neutral
// text colour and is still shown by its own name.
QColor attendanceColor(const QString &status)
{
    if (status == kPresent)
        return AppColors::green();
    if (status == kAbsent)
        return AppColors::red();
    if (status == kLate)
        return AppColors::amber();
    return AppColors::textSecondary();
}

qsizetype countOf(const QList<StudentAttendanceEntry> &entries, const QString &status)
{
    return std::count_if(entries.cbegin(), entries.cend(),
                         [&status](const StudentAttendanceEntry &e) { return e.status == status; });
}

QWidget *dayRow(const StudentAttendanceEntry &entry, QWidget *parent)
{
    // A fixed English locale keeps the weekday in the language of the other texts, whatever the
    // computer is set to.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDate date = parsedDate(entry.date);
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(12);
    auto *tile = new QWidget(row);
    // The fixed size keeps the texts of all rows lined up, even when the tile stays empty for want
    // of a valid date.
    tile->setFixedSize(40, 40);
    auto *tileColumn = new QVBoxLayout(tile);
    tileColumn->setContentsMargins(0, 0, 0, 0);
    tileColumn->setSpacing(0);
    if (date.isValid()) {
        auto *weekday = text(english.toString(date, QStringLiteral("ddd")).toUpper(),
                             AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), tile);
        weekday->setAlignment(Qt::AlignCenter);
        auto *day = text(QString::number(date.day()), AppText::bodyMd().withWeight(700).withRole(ThemeRole::Primary),
                         tile);
        day->setAlignment(Qt::AlignCenter);
        tileColumn->addWidget(weekday);
        tileColumn->addWidget(day);
    }
    line->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(date.isValid() ? formats::dayMonthYear(date) : entry.date, AppText::bodyMd(), row));
    if (!entry.note.isEmpty())
        texts->addWidget(text(entry.note, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), row, true));
    line->addLayout(texts, 1);
    line->addWidget(new StatusPill(entry.status, attendanceColor(entry.status), row));
    return row;
}

}  // namespace

QString AttendanceView::verdict(qint64 rate)
{
    // Both limits are inclusive and tested from the top: 90 is excellent, 89 and 75 are good, 74
    // needs improvement.
    if (rate >= 90)
        return QStringLiteral("Excellent attendance!");
    if (rate >= 75)
        return QStringLiteral("Good, keep it up!");
    return QStringLiteral("Needs improvement — aim for 90%+");
}

// The base class is initialised before config_, so config.texts is read before config is moved
// from.
AttendanceView::AttendanceView(FamilyRole role, Config config, bool asPage, QWidget *parent)
    : PhasedScreen(role, config.texts, asPage, parent), config_(std::move(config))
{
    showLoading();
    scheduleRebuild();
}

void AttendanceView::rebuild()
{
    const FamilySubject &subject = source()->subject();
    // The key names the class being listened to and is empty while the subject is not ready. The
    // line break keeps the two parts apart, so school "a1" with class "2" differs from school "a"
    // with class "12".
    const QString key = subject.phase == FamilySubject::Phase::Ready
                            ? subject.schoolId + QLatin1Char('\n') + subject.className
                            : QString();
    // Two children in the same class share a key, so switching between them keeps the listener and
    // its documents; just the choice of student further down changes.
    if (key != key_) {
        key_ = key;
        listener_ = {};
        // Documents of the former class must go at once, or they would be searched for the new
        // subject. No value means nothing has arrived yet, which differs from an empty list, a
        // class without registers.
        days_.reset();
        if (!key.isEmpty()) {
            listener_ = StudentDataService::classAttendance(
                subject.schoolId, subject.className, this,
                [this](const QList<FirestoreDoc> &docs) {
                    days_ = docs;
                    scheduleRebuild();
                },
                [](const Error &) {});
        }
    }
    // Comes after the key check, so a subject that stops being ready also gives up its listener
    // and documents.
    if (showUnready(subject, config_.notLinked, face_))
        return;
    if (!days_) {
        face_ = Face::Loading;
        showLoading();
        return;
    }
    buildBody(StudentDataService::myAttendance(*days_, subject.studentId()));
}

void AttendanceView::buildBody(const QList<StudentAttendanceEntry> &entries)
{
    // The body is rebuilt whole, so the old widgets must go first or each update would add a
    // second set.
    clearBody();
    addSwitcherIfMany();

    // No value means there is nothing to compute a rate from; the banner then says so instead of
    // showing 0% with a poor verdict.
    const std::optional<qint64> rate = StudentDataService::computeAttendanceRate(entries);
    QFrame *banner = navyCard();
    banner->setObjectName(QStringLiteral("rateBanner"));
    // The card is renamed, so the name inside its style sheet must change too; a selector for the
    // old name would no longer match this frame.
    banner->setStyleSheet(banner->styleSheet().replace(QStringLiteral("navyCard"), QStringLiteral("rateBanner")));
    // The cast is unchecked and relies on navyCard() supplying a QVBoxLayout.
    auto *bannerColumn = static_cast<QVBoxLayout *>(banner->layout());
    const QString caption = role() == FamilyRole::Parent
                                ? source()->subject().firstName().toUpper() + QStringLiteral(" · CUMULATIVE")
                                : QStringLiteral("CUMULATIVE");
    bannerColumn->addWidget(text(caption, AppText::labelCaps(AppColors::withOpacity(AppColors::white(), 0.85)), banner));
    if (!rate) {
        bannerColumn->addWidget(text(QStringLiteral("No attendance records yet."), AppText::bodyLg(AppColors::white()),
                                     banner));
    } else {
        auto *value = text(formats::integerText(*rate) + QLatin1Char('%'), AppText::displayLg(AppColors::white()), banner);
        value->setObjectName(QStringLiteral("attendanceRate"));
        bannerColumn->addWidget(value);
        bannerColumn->addWidget(text(QStringLiteral("Attendance Rate"), AppText::bodyMd(AppColors::white()), banner));
        bannerColumn->addWidget(text(verdict(*rate), AppText::bodyMd(AppColors::orange()).withWeight(600), banner));
    }
    addToBody(banner);

    if (!entries.isEmpty()) {
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(8, 8, chips);
        const auto chip = [&](qsizetype count, const QString &label, const QColor &color) {
            // "1 Day Absent", "2 Days Absent", "1 Total Day".
            QString named = label;
            // Just the count 1 takes the singular; zero keeps the plural, as in "0 Days Late".
            if (count == 1)
                named.replace(QStringLiteral("Days"), QStringLiteral("Day"));
            auto *pill = new StatusPill(QString::number(count) + QLatin1Char(' ') + named, color, chips);
            pill->setObjectName(QStringLiteral("summaryChip"));
            flow->addWidget(pill);
        };
        chip(countOf(entries, kPresent), QStringLiteral("Days Present"), AppColors::green());
        chip(countOf(entries, kAbsent), QStringLiteral("Days Absent"), AppColors::red());
        chip(countOf(entries, kLate), QStringLiteral("Days Late"), AppColors::amber());
        // The total counts entries of any status, so it can exceed the sum of the three chips
        // before it: 18 present, 1 absent, 1 late and 1 of another status give 21.
        chip(entries.size(), QStringLiteral("Total Days"), AppColors::navy());
        addToBody(chips);
    }

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // A QHash has no order of its own, so this list records each month when it first appears. The
    // months therefore follow the order of the entries.
    QStringList months;
    QHash<QString, QList<StudentAttendanceEntry>> byMonth;
    for (const StudentAttendanceEntry &e : entries) {
        const QDate date = parsedDate(e.date);
        // An entry without a readable date belongs to no month and is left out of the cards,
        // though it was counted in the chips above.
        if (!date.isValid())
            continue;
        // The year is part of the label, so March of two different years makes two groups.
        const QString label = english.toString(date, QStringLiteral("MMM yyyy"));
        if (!byMonth.contains(label))
            months.append(label);
        byMonth[label].append(e);
    }
    // Also reached when there are entries but none has a readable date; the chips then stand above
    // the empty card.
    if (months.isEmpty()) {
        face_ = Face::Empty;
        addToBody(emptyCard(family_icons::calendar(), QStringLiteral("No attendance records found"), config_.emptyHint));
        addStretch();
        return;
    }
    face_ = Face::Days;
    for (const QString &month : std::as_const(months)) {
        const QList<StudentAttendanceEntry> days = byMonth.value(month);
        QList<QWidget *> rows;
        auto *header = new QWidget;
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        headerRow->addWidget(text(month, AppText::bodyMd().withWeight(700), header), 1);
        // The second number is all of the month's entries, not just absences: 18 present, 1 absent
        // and 1 late read "18 present / 20 days".
        headerRow->addWidget(text(QStringLiteral("%1 present / %2 days").arg(countOf(days, kPresent)).arg(days.size()),
                                  AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), header));
        for (const StudentAttendanceEntry &e : days)
            rows.append(dayRow(e, nullptr));
        addToBody(sectionCard(header, rows));
    }
    addStretch();
}

}  // namespace lorvane
