/*
 * Draws a read-only summary of how far one class's published grades reach for a term and year, and
 * opens that class's report cards. Four live queries fill lists held by the tab; each callback
 * stores its list and calls redraw, which rebuilds the drop-downs, figures, notice and button from
 * that shared state. Published grades are held for the whole school and filtered in memory, while
 * students and attendance are queried per class by follow. A change that can alter the class in
 * effect therefore calls follow before redraw.
 */
#include "lib/screens/admin/academics/report_cards_tab.h"

#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/academics/scrolling_page.h"
#include "lib/services/academics_service.h"
#include "lib/services/students_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/class_order.h"
#include "lib/utils/formats.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/page_navigator.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <algorithm>

namespace lorvane {

namespace f = records::field;
using namespace academics;

namespace {

// Holds one page factory shared by all tabs. As a static inside the function it is made on first
// use, so the program may install a factory before any tab exists.
std::function<QWidget *(const ReportCardsTab::ClassCardsRequest &)> &classCardsFactory()
{
    static std::function<QWidget *(const ReportCardsTab::ClassCardsRequest &)> factory;
    return factory;
}

const QString kReportCardDash = QStringLiteral("—");

// The four drop-downs of the console, two to a row from 500 pixels of width.
class FilterGrid : public QWidget {
public:
    explicit FilterGrid(QWidget *parent) : QWidget(parent), grid_(new QGridLayout(this))
    {
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(10);
        grid_->setVerticalSpacing(10);
    }
    void addField(QWidget *field)
    {
        fields_.append(field);
        arrange(width() >= 500 ? 2 : 1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange(width() >= 500 ? 2 : 1);
    }

private:
    // Places the fields in reading order: with two columns the third field (index 2) lands at row
    // 1, column 0, with one column at row 2, column 0. It returns early when the column count is
    // unchanged and every field is already in the grid, so most resizes cost nothing.
    void arrange(int columns)
    {
        if (columns == columns_ && grid_->count() == fields_.size())
            return;
        columns_ = columns;
        for (QWidget *field : fields_)
            grid_->removeWidget(field);
        for (int i = 0; i < fields_.size(); ++i)
            grid_->addWidget(fields_.at(i), i / columns, i % columns);
        // In the one-column layout the second column loses its stretch; otherwise it would go on
        // taking a share of the width while empty.
        for (int c = 0; c < 2; ++c)
            grid_->setColumnStretch(c, c < columns ? 1 : 0);
    }

    QGridLayout *grid_;
    QList<QWidget *> fields_;
    int columns_ = 0;
};

// Tells an absent or null entry (nullopt) from an empty text. The year filter depends on the
// difference: a submission without a year counts for any year, one with an empty year for none.
std::optional<QString> textOf(const cloud::ValueMap &data, const QString &key)
{
    const auto it = data.constFind(key);
    if (it == data.cend() || it->isNull())
        return std::nullopt;
    return valueText(*it);
}

// Puts `items` (value, text) in a drop-down without announcing it as a choice,
// and shows `current` (nothing when it is not among them).
void fill(QComboBox *box, const QList<std::pair<QString, QString>> &items, const QString &current)
{
    // redraw refills the boxes from inside their own handlers, so the refill has to stay silent.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto &[value, text] : items)
        box->addItem(text, value);
    box->setCurrentIndex(box->findData(current));
}

// The notice in its tone (amber for missing grades, blue for none at all).
void styleNotice(QLabel *notice)
{
    // The tone is kept on the label itself so that a theme change can restyle the notice without a
    // redraw. An invalid tone goes with a hidden notice, whose old style is left alone.
    const QColor tone = notice->property("tone").value<QColor>();
    if (!tone.isValid())
        return;
    const QColor background = blended(AppTheme::color(ThemeRole::Scaffold), tone, 0.14);
    notice->setStyleSheet(QStringLiteral("QLabel#reportNotice { background-color: %1; color: %2; border: 1px solid %3; "
                                         "border-radius: 8px; }")
                              .arg(background.name(), readableOn(tone, background).name(), tone.name()));
}

}  // namespace

// The year turns over in September: 31 August 2025 has a start of 2024 and gives "2024/2025",
// while 1 September 2025 gives "2025/2026".
QString ReportCardsTab::academicYear(const QDate &date)
{
    const int start = date.month() >= 9 ? date.year() : date.year() - 1;
    return QString::number(start) + QLatin1Char('/') + QString::number(start + 1);
}

// Must write years exactly as academicYear does, because the drop-down finds the current year by
// its text. A start of 2024 gives "2022/2023" to "2025/2026".
QStringList ReportCardsTab::academicYearOptions(const QDate &date)
{
    const int start = date.month() >= 9 ? date.year() : date.year() - 1;
    QStringList options;
    for (int y = start - 2; y <= start + 1; ++y)
        options << QString::number(y) + QLatin1Char('/') + QString::number(y + 1);
    return options;
}

ReportCardsTab::ReportCardsTab(AcademicsService &academics, StudentsService &students, const QString &schoolId,
                               QWidget *parent)
    : QWidget(parent), academics_(academics), studentsService_(students), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("ReportCardsTab"));
    QVBoxLayout *column = scrollingColumn(this);
    QWidget *page = column->parentWidget();

    QFrame *console = card(page, 16, 12);
    console->setObjectName(QStringLiteral("filterConsole"));
    auto *consoleLayout = static_cast<QVBoxLayout *>(console->layout());
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(console);
    AppTheme::follow(icon, [icon] {
        icon->setPixmap(tintedPixmap(icons::filter(), 20, AppTheme::color(ThemeRole::Primary), icon->devicePixelRatioF()));
    });
    head->addWidget(icon);
    head->addWidget(textLabel(QStringLiteral("Filter and Query Console"), AppText::bodyLg().withWeight(700), console, true), 1);
    auto *reset = new IconBusyButton(QStringLiteral("Reset"), icons::refresh(), QStringLiteral("text"), console);
    connect(reset, &QPushButton::clicked, this, &ReportCardsTab::resetFilters);
    head->addWidget(reset);
    consoleLayout->addLayout(head);

    auto *grid = new FilterGrid(console);
    // Stores the new box through the reference into the tab's member, so the calls below must come
    // before anything that uses those members. Their order is also the order in the grid.
    const auto field = [&](const QString &label, QComboBox *&box) {
        auto *holder = new QWidget(grid);
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        QLabel *title = textLabel(label, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), holder);
        box = new QComboBox(holder);
        box->setAccessibleName(label);
        title->setBuddy(box);
        layout->addWidget(title);
        layout->addWidget(box);
        grid->addField(holder);
    };
    field(QStringLiteral("Class"), classBox_);
    field(QStringLiteral("Term"), termBox_);
    field(QStringLiteral("Academic Year"), yearBox_);
    field(QStringLiteral("Status"), statusBox_);
    classBox_->setPlaceholderText(QStringLiteral("All Classes"));
    consoleLayout->addWidget(grid);
    column->addWidget(console);

    // activated fires only for a choice by the user, so refilling in redraw cannot come back here.
    // Only the class needs follow; term, year and status apply to data already held.
    connect(classBox_, &QComboBox::activated, this, [this](int i) {
        chosenClass_ = classBox_->itemData(i).toString();
        follow();
        redraw();
    });
    connect(termBox_, &QComboBox::activated, this, [this](int i) {
        term_ = termBox_->itemData(i).toString();
        redraw();
    });
    connect(yearBox_, &QComboBox::activated, this, [this](int i) {
        chosenYear_ = yearBox_->itemData(i).toString();
        redraw();
    });
    connect(statusBox_, &QComboBox::activated, this, [this](int i) {
        status_ = statusBox_->itemData(i).toString();
        redraw();
    });

    openCards_ = new QPushButton(QStringLiteral("Open Report Cards"), page);
    openCards_->setObjectName(QStringLiteral("openReportCards"));
    openCards_->setAccessibleName(openCards_->text());
    openCards_->setToolTip(QStringLiteral("Preview, print or save the class's report cards"));
    connect(openCards_, &QPushButton::clicked, this, &ReportCardsTab::openClassCards);
    column->addWidget(openCards_, 0, Qt::AlignLeft);

    notice_ = textLabel(QString(), AppText::bodyMd().withWeight(600), page, true);
    notice_->setObjectName(QStringLiteral("reportNotice"));
    notice_->setContentsMargins(12, 10, 12, 10);
    AppTheme::follow(notice_, [this] { styleNotice(notice_); });
    column->addWidget(notice_);

    // The figures scroll sideways when the page is narrow.
    auto *strip = new QScrollArea(page);
    strip_ = strip;
    strip->setObjectName(QStringLiteral("reportFigures"));
    strip->setFrameShape(QFrame::NoFrame);
    // The row fills a wide strip but keeps its minimum width in a narrow one, which brings up the
    // sideways bar. redraw sets the height, so no vertical bar is needed.
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *row = new QWidget;
    figures_ = new QHBoxLayout(row);
    figures_->setContentsMargins(0, 0, 0, 4);
    figures_->setSpacing(10);
    strip->setWidget(row);
    column->addWidget(strip);

    empty_ = emptyState(icons::people(), QStringLiteral("No students found for this class"), page);
    column->addWidget(empty_);
    column->addStretch(1);

    // Shows filters and figures before any list has arrived. The callbacks below also redraw, so
    // every widget that redraw touches must exist by this point.
    redraw();
    // Lists that fail to arrive count as empty; there is no error display here.
    classesListener_ = academics_.schoolClasses(schoolId_, this, [this](const QStringList &classes) {
        classes_ = classes;
        // A class that has left the list can no longer be shown as chosen; the
        // figures would otherwise stay on it while the drop-down reads the hint.
        if (chosenClass_ && !classes_.contains(*chosenClass_))
            chosenClass_.reset();
        follow();
        redraw();
    });
    gradesListener_ = academics_.grades(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            published_ = docs;
            redraw();
        },
        {}, records::value::gradePublished);
    follow();
}

ReportCardsTab::~ReportCardsTab() = default;

void ReportCardsTab::setClassCardsPage(std::function<QWidget *(const ClassCardsRequest &)> factory)
{
    classCardsFactory() = std::move(factory);
}

// The user's choice wins; without one the first class in the order received stands in, which need
// not be the first in the sorted drop-down. Empty means that no class is known.
QString ReportCardsTab::effectiveClass() const
{
    if (chosenClass_)
        return *chosenClass_;
    return classes_.isEmpty() ? QString() : classes_.first();
}

QString ReportCardsTab::effectiveYear() const
{
    return chosenYear_ ? *chosenYear_ : academicYear(lorvane::clock().today());
}

// Points the student and attendance queries at the class in effect, and does nothing when they are
// there already, so it may be called freely. followedClass_ starts unset, which differs even from
// an empty class name, so the first call goes through. It does not draw: the caller redraws, or
// the new lists do so on arrival.
void ReportCardsTab::follow()
{
    const QString className = effectiveClass();
    if (followedClass_ == className)
        return;
    followedClass_ = className;
    // The old class's rows go at once, so that a redraw before the new lists arrive cannot count
    // them under the new class.
    students_.clear();
    days_.clear();
    // An empty class follows the whole school's students.
    studentsListener_ = studentsService_.students(
        schoolId_, this,
        [this](const QList<FirestoreDoc> &docs) {
            students_ = docs;
            redraw();
        },
        {}, className);
    daysListener_ = {};
    if (!className.isEmpty())
        daysListener_ = academics_.attendance(schoolId_, className, this, [this](const QList<FirestoreDoc> &docs) {
            days_ = docs;
            redraw();
        });
}

// These values repeat the members' initial ones in the header and must be kept equal to them.
// Dropping the choice can change the class in effect, hence follow before redraw.
void ReportCardsTab::resetFilters()
{
    chosenClass_.reset();
    term_ = QStringLiteral("1");
    chosenYear_.reset();
    status_ = QStringLiteral("all");
    follow();
    redraw();
}

void ReportCardsTab::refreshFilters()
{
    QList<std::pair<QString, QString>> classItems;
    for (const QString &name : sortByGesOrder(classes_))
        classItems.append({name, name});
    fill(classBox_, classItems, effectiveClass());
    fill(termBox_, {{"1", "Term 1"}, {"2", "Term 2"}, {"3", "Term 3"}}, term_);
    QList<std::pair<QString, QString>> years;
    for (const QString &year : academicYearOptions(lorvane::clock().today()))
        years.append({year, year});
    fill(yearBox_, years, effectiveYear());
    fill(statusBox_, {{"all", "All Students"}, {"complete", "With Grades"}, {"missing", "Missing Grades"}}, status_);
}

// Works everything out again from the held lists instead of patching what is shown, so it can
// follow any change. Status does not narrow the figures; it only decides which notice may appear.
void ReportCardsTab::redraw()
{
    refreshFilters();
    const QString className = effectiveClass();
    const QString year = effectiveYear();

    QList<FirestoreDoc> selected;
    for (const FirestoreDoc &submission : published_) {
        const cloud::ValueMap &data = submission.data();
        const std::optional<QString> submissionYear = textOf(data, f::academicYear);
        // A submission without a year is accepted for any year, but one without a term compares
        // unequal to every term and is left out.
        if (textOf(data, f::className).value_or(QString()) == className && (!submissionYear || *submissionYear == year) &&
            textOf(data, f::term) == term_)
            selected.append(submission);
    }
    // Records from several submissions collect under one student id, so a student found in three
    // submissions has three records but counts once as graded.
    QHash<QString, QList<cloud::ValueMap>> byStudent;
    for (const FirestoreDoc &submission : selected)
        for (const cloud::ValueMap &record : submission.listOfMaps(f::records))
            byStudent[textOf(record, f::studentId).value_or(QString())].append(record);

    const int total = int(students_.size());
    int graded = 0;
    double sum = 0;
    int scores = 0;
    for (const FirestoreDoc &student : students_) {
        // Going through the class's students, not the records, leaves out records whose id is not
        // in the list. One record is enough to count as graded, even if its score is blank.
        const auto it = byStudent.constFind(student.id());
        if (it == byStudent.cend() || it->isEmpty())
            continue;
        ++graded;
        for (const cloud::ValueMap &record : *it) {
            bool ok = false;
            const double score = textOf(record, f::score).value_or(QString()).trimmed().toDouble(&ok);
            if (ok && std::isfinite(score)) {
                sum += score;
                ++scores;
            }
        }
    }
    const QString share =
        total == 0 ? QStringLiteral("0%")
                   : QString::number(formats::roundToInteger(double(graded) / total * 100.0)) + QLatin1Char('%');
    // The mean is over scores, not over students: one student with 80 and 60 and another with 40
    // give 180 / 3 = 60.0, not the 55.0 of averaging 70 and 40.
    const QString average = scores == 0 ? kReportCardDash : formats::fixed(sum / scores, 1) + QLatin1Char('%');

    clearLayout(figures_);
    QWidget *row = figures_->parentWidget();
    const auto figure = [&](const QString &label, const QString &value, const QString &caption, const QColor &color) {
        QFrame *kpi = kpiCard(label, value, color, row, caption);
        kpi->setMinimumWidth(150);
        figures_->addWidget(kpi);
    };
    figure(QStringLiteral("Total Students"), QString::number(total), QStringLiteral("In class"), AppColors::navy());
    figure(QStringLiteral("With Grades"), QString::number(graded), share, AppColors::green());
    figure(QStringLiteral("Avg Score"), average, QStringLiteral("Class average"), AppColors::blue());
    figure(QStringLiteral("Grade Batches"), QString::number(selected.size()), QStringLiteral("Published"), AppColors::amber());
    figure(QStringLiteral("Att. Records"), QString::number(days_.size()), QStringLiteral("Days logged"), AppColors::brown());
    figures_->addStretch(1);
    int tallest = 0;
    // The closing stretch has no widget and is passed over. The 4 added to the tallest card below
    // matches the row's bottom margin.
    for (int i = 0; i < figures_->count(); ++i)
        if (QWidget *card = figures_->itemAt(i)->widget())
            tallest = std::max(tallest, card->sizeHint().height());
    // Room for the cards and for the sideways scroll bar under them.
    strip_->setFixedHeight(tallest + 4 + strip_->horizontalScrollBar()->sizeHint().height());

    const int missing = total - graded;
    QString notice;
    QColor tone;
    if (status_ == QStringLiteral("missing") && missing > 0) {
        notice = QString::number(missing) + QStringLiteral(" student") + (missing == 1 ? QString() : QStringLiteral("s")) +
                 QStringLiteral(" have no published grades for Term ") + term_ + QLatin1Char('.');
        tone = AppColors::amber();
    } else if (status_ == QStringLiteral("complete") && graded == 0) {
        notice = QStringLiteral("No students have published grades yet for this selection.");
        tone = AppColors::blue();
    }
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    // The tone has to be stored before styleNotice runs, since that is where it reads the colour
    // from.
    notice_->setProperty("tone", tone);
    styleNotice(notice_);
    empty_->setVisible(students_.isEmpty());
    // Cards come from published grades: a class without them has none to show.
    openCards_->setEnabled(!selected.isEmpty());
}

// Applies the same year and term rule as redraw, and the two must stay in step: redraw's selection
// enables the button, but openClassCards looks for the class in this list. Each class appears
// once, however many submissions it has.
QStringList ReportCardsTab::publishedClasses() const
{
    const QString year = effectiveYear();
    QStringList classes;
    for (const FirestoreDoc &submission : published_) {
        const cloud::ValueMap &data = submission.data();
        const std::optional<QString> submissionYear = textOf(data, f::academicYear);
        const QString className = textOf(data, f::className).value_or(QString());
        if (!className.isEmpty() && (!submissionYear || *submissionYear == year) && textOf(data, f::term) == term_
            && !classes.contains(className))
            classes.append(className);
    }
    return sortByGesOrder(classes);
}

// Checks the class again and does not rely on the button: with no class in effect, submissions
// lacking a class name can still enable it.
void ReportCardsTab::openClassCards()
{
    const QString className = effectiveClass();
    QStringList classes = publishedClasses();
    if (className.isEmpty() || !classes.contains(className))
        return;
    const ClassCardsRequest request{schoolId_, classes, className, term_, effectiveYear()};
    emit classCardsRequested(request);
    if (!classCardsFactory())
        return;
    // The page is made only once a navigator is found, so none is built without something to
    // receive it.
    if (PageNavigator *navigator = PageNavigator::of(this))
        navigator->push(classCardsFactory()(request));
}

}  // namespace lorvane
