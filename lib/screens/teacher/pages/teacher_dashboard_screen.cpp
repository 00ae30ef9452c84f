/*
 * Draws the teacher's home tab from three live queries: the profile, the grades and the
 * substitutions. A profile change reaches rebuild(), which replaces the top bar and, for another
 * school or user, empties the stored data, lays out a new body and subscribes again. Each query
 * callback stores its answer in a field and calls render(), which clears the upper part of the
 * column and draws it afresh. An accept or decline goes through answer(), which marks the request
 * in actions_ until the call ends, so a redraw in between shows its card as busy.
 */
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/screens/teacher/pages/teacher_dashboard_screen.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/school_icons.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/teacher/pages/class_results.h"
#include "lib/screens/teacher/pages/leave_section.h"
#include "lib/screens/teacher/pages/teacher_timetable_screen.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/pressable.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/charts/subject_submissions_bar.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_badge.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
namespace v = records::value;
using namespace lorvane::teacher;

namespace {

// Each limit belongs to the later greeting: 11 is still morning, 12 and 16 are afternoon, 17 is
// evening. The hours after midnight count as morning.
QString greetingAt(int hour)
{
    if (hour < 12)
        return QStringLiteral("Good morning");
    if (hour < 17)
        return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *label = textLabel(text, AppText::headlineMd(), parent);
    label->setObjectName(QStringLiteral("sectionTitle"));
    return label;
}

// The donut beside the bar chart from 620 pixels of width, above it below.
class ChartsRow : public QWidget {
public:
    ChartsRow(QWidget *first, QWidget *second, QWidget *parent) : QWidget(parent)
    {
        layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(12);
        first->setParent(this);
        second->setParent(this);
        layout_->addWidget(first, 1);
        layout_->addWidget(second, 1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // Follows the row's own width, not the window's: 620 puts the charts side by side, 619
        // stacks them. Qt sends a resize event before a widget is first shown, so the
        // constructor's direction is only a start value.
        layout_->setDirection(width() >= 620 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        QWidget::resizeEvent(event);
    }

private:
    QBoxLayout *layout_;
};

}  // namespace

TeacherDashboardScreen::TeacherDashboardScreen(QWidget *parent) : QWidget(parent), body_(this)
{
    setObjectName(QStringLiteral("TeacherDashboardScreen"));
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

// Works at two depths. The top bar is replaced on each call, the body and its subscriptions only
// when redrawFor() reports another school or user. A new display name alone therefore keeps the
// loaded data and the leave section.
void TeacherDashboardScreen::rebuild()
{
    const Session session = currentSession();
    const QString name = session.displayName.value_or(QStringLiteral("Teacher"));
    // The part before the first space: "Jane Doe" gives "Jane" and the avatar letter "J". An empty
    // name, or one that starts with a space, leaves this part empty and the avatar shows "?".
    const QString firstName = name.section(QLatin1Char(' '), 0, 0);
    const QString initial = firstName.isEmpty() ? QStringLiteral("?") : firstName.left(1).toUpper();

    // The old bar is hidden at once because deleteLater() removes it only when control is back in
    // the event loop. The new one goes in at index 0 to stay above the body, which PageBody
    // appends.
    if (topBar_) {
        body_.layout()->removeWidget(topBar_);
        topBar_->hide();
        topBar_->deleteLater();
    }
    TopBar::Options options;
    options.subtitle = QStringLiteral("Your classes, schedule, and student updates");
    options.onBell = [this] { NotificationsScreen::push(this); };
    options.avatarText = initial;
    topBar_ = new TopBar(QStringLiteral("Teacher Dashboard"), options, this);
    body_.layout()->insertWidget(0, topBar_);

    // Same school and user as before. leave_ is null while the waiting view is up, hence the
    // check; render() then returns at once because dynamic_ is null too.
    if (!body_.redrawFor(session)) {
        session_ = session;
        if (leave_)
            leave_->setTeacherName(name);
        render();
        return;
    }
    session_ = session;
    // The old subscriptions and their data go first, so that nothing of the previous user is drawn
    // for the next. The two pointers are cleared because replaceWithColumn() schedules the body
    // they point into for deletion.
    profileSub_.reset();
    gradesSub_.reset();
    substitutesSub_.reset();
    profile_.reset();
    grades_.clear();
    substitutes_.clear();
    leave_ = nullptr;
    dynamic_ = nullptr;
    QVBoxLayout *column = body_.replaceWithColumn(session_);
    // No column means that the session is not ready: the waiting view is up, dynamic_ stays null
    // and no query is started.
    if (!column)
        return;
    QWidget *content = column->parentWidget();
    // The redrawn part has a box of its own, so that render() can empty it while the leave section
    // below keeps its widget and state.
    auto *dynamicBox = new QWidget(content);
    dynamic_ = new QVBoxLayout(dynamicBox);
    dynamic_->setContentsMargins(0, 0, 0, 0);
    dynamic_->setSpacing(14);
    column->addWidget(dynamicBox);
    column->addWidget(sectionTitle(QStringLiteral("My Leave"), content));
    leave_ = new LeaveSection(LeaveSection::Host::Dashboard, session_.schoolId, session_.uid, name, content);
    column->addWidget(leave_);
    column->addStretch(1);

    // The subscriptions start only after dynamic_ exists, since an answer leads straight to
    // render(). All three work alike: an answer replaces the stored one whole, and an error
    // empties it, so a failed query looks the same as one without data. The answers may come in
    // any order.
    profileSub_ = TeacherDataService::teacherProfile(
        session_.schoolId, session_.uid, this,
        [this](const std::optional<FirestoreDoc> &profile) {
            profile_ = profile;
            render();
        },
        [this](const Error &) {
            profile_.reset();
            render();
        });
    gradesSub_ = TeacherDataService::teacherGrades(
        session_.schoolId, session_.uid, this,
        [this](const QList<FirestoreDoc> &docs) {
            grades_ = docs;
            render();
        },
        [this](const Error &) {
            grades_.clear();
            render();
        });
    substitutesSub_ = TeacherDataService::teacherSubstitutes(
        session_.schoolId, session_.uid, this,
        [this](const QList<FirestoreDoc> &docs) {
            substitutes_ = docs;
            render();
        },
        [this](const Error &) {
            substitutes_.clear();
            render();
        });
    // Draws without waiting for the queries: until they answer, My Classes shows a dash and both
    // grade counts show 0.
    render();
}

QWidget *TeacherDashboardScreen::statCard(const QString &label, const QString &value, const QString &caption,
                                          const QIcon &icon, bool tappable)
{
    auto *tile = new PressableFrame;
    tile->setProperty("lvCard", true);
    tile->setObjectName(QStringLiteral("statCard"));
    tile->setAccessibleName(label);
    // A blank value, such as the timetable card's single space, is left out of the description.
    // Otherwise the two are joined, as in "2, Awaiting admin review".
    tile->setAccessibleDescription(value.trimmed().isEmpty() ? caption : value + QStringLiteral(", ") + caption);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    column->addWidget(screen_kit::iconLabel(icon, 22, [] { return AppTheme::color(ThemeRole::Primary); }, tile));
    column->addWidget(textLabel(label.toUpper(), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), tile));
    auto *figure = textLabel(value, AppText::headlineLg(), tile);
    figure->setObjectName(QStringLiteral("statValue"));
    column->addWidget(figure);
    auto *note = textLabel(caption, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), tile);
    note->setObjectName(QStringLiteral("statCaption"));
    // A label that does not wrap asks for the full width of its text as its minimum. The explicit
    // 20 overrides that, so a long caption is cut off instead of forcing the tile wider.
    note->setMinimumWidth(20);
    column->addWidget(note);
    // The frame is pressable by type, so a plain figure gets the ordinary arrow and leaves the Tab
    // order; otherwise it would pass for a button that does nothing.
    if (!tappable) {
        tile->setCursor(Qt::ArrowCursor);
        tile->setFocusPolicy(Qt::NoFocus);
    } else {
        tile->setOnPress([this] {
            if (auto *navigator = PageNavigator::of(this))
                navigator->push(new NavShellPage(new TeacherTimetableScreen));
        });
    }
    return tile;
}

QWidget *TeacherDashboardScreen::substitutionCard(const FirestoreDoc &record)
{
    auto *frame = card(nullptr);
    frame->setObjectName(QStringLiteral("substitutionRequest"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->addWidget(screen_kit::iconLabel(ShellIcons::swapArrows(), 22, [] { return AppColors::brown(); }, frame));
    top->addWidget(textLabel(QStringLiteral("Substitute request pending your confirmation"),
                             AppText::bodyLg().withWeight(QFont::Bold), frame, true),
                   1);
    column->addLayout(top);
    auto *text = textLabel(QStringLiteral("You have been asked to cover ") + record.strOr(f::className) +
                               QStringLiteral(" on ") + record.strOr(f::date) +
                               QStringLiteral(". You will not have access to this class until you accept."),
                           AppText::bodyMd(), frame, true);
    text->setObjectName(QStringLiteral("substitutionText"));
    column->addWidget(text);
    const QString id = record.id();
    // Empty when no answer is under way, which leaves both buttons enabled with their plain
    // labels. With "confirming" the first button reads "Accepting…" and both are disabled, so the
    // request cannot be answered both ways.
    const QString action = actions_.value(id);
    auto *buttons = new QHBoxLayout;
    auto *accept = new QPushButton(action == QLatin1String("confirming") ? QStringLiteral("Accepting…")
                                                                        : QStringLiteral("Accept"),
                                   frame);
    accept->setObjectName(QStringLiteral("acceptSubstitute"));
    accept->setAccessibleName(QStringLiteral("Accept"));
    accept->setStyleSheet(QStringLiteral("QPushButton { background: #15803D; color: white; }"
                                         "QPushButton:disabled { background: #9CA3AF; color: white; }"));
    auto *decline = new QPushButton(action == QLatin1String("declining") ? QStringLiteral("Declining…")
                                                                         : QStringLiteral("Decline"),
                                    frame);
    decline->setObjectName(QStringLiteral("declineSubstitute"));
    decline->setAccessibleName(QStringLiteral("Decline"));
    decline->setProperty("lvVariant", QStringLiteral("outlined"));
    AppTheme::follow(decline, [decline] {
        decline->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; border-color: %1; }")
                                   .arg(finance::readableAccent(AppColors::red()).name()));
    });
    accept->setEnabled(action.isEmpty());
    decline->setEnabled(action.isEmpty());
    // The handlers hold a copy of the id, not the record, because the list with the record may be
    // replaced before the click.
    connect(accept, &QPushButton::clicked, this, [this, id] { answer(id, true); });
    connect(decline, &QPushButton::clicked, this, [this, id] { answer(id, false); });
    buttons->addWidget(accept);
    buttons->addWidget(decline);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return frame;
}

// Sends one answer per request at a time. The mark goes into actions_ before the call, so the
// redraw disables the card at once, and comes out on success and failure alike. For id "s1": mark
// "confirming", redraw as busy, call, remove the mark, redraw. The card then returns only if the
// list still has the request as pending.
void TeacherDashboardScreen::answer(const QString &id, bool accept)
{
    if (actions_.contains(id))
        return;
    actions_.insert(id, accept ? QStringLiteral("confirming") : QStringLiteral("declining"));
    render();
    QFuture<void> call = accept ? TeacherDataService::confirmSubstitute(session_.schoolId, id)
                                : TeacherDataService::declineSubstitute(session_.schoolId, id);
    // The answer's outcome is not shown: the live list brings the change, and
    // a failure leaves the card to be answered again.
    const auto done = [this, id] {
        actions_.remove(id);
        render();
    };
    // The first onFailed() takes an Error, the last, whose handler has no argument, any other
    // exception. Without it the mark would stay and the card would remain disabled. The context
    // argument runs the handlers in the page's thread and drops them once the page is destroyed.
    call.then(this, done).onFailed(this, [done](const Error &) { done(); }).onFailed(this, done);
}

void TeacherDashboardScreen::render()
{
    if (!dynamic_)
        return;
    clearLayout(dynamic_);
    QWidget *host = dynamic_->parentWidget();
    const Session session = session_;
    const QString name = session.displayName.value_or(QStringLiteral("Teacher"));
    const QString firstName = name.section(QLatin1Char(' '), 0, 0);
    // Read once, so that the greeting, the date line, the term and the search for today's covers
    // rest on the same moment, even around midnight.
    const QDateTime now = lorvane::clock().localNow();

    // Greeting.
    auto *greeting = new QWidget(host);
    auto *greetingColumn = new QVBoxLayout(greeting);
    greetingColumn->setContentsMargins(0, 0, 0, 0);
    greetingColumn->setSpacing(4);
    auto *hello = textLabel(greetingAt(now.time().hour()) + QStringLiteral(", ") + firstName, AppText::headlineLg(),
                            greeting, true);
    hello->setObjectName(QStringLiteral("greeting"));
    greetingColumn->addWidget(hello);
    auto *today = textLabel(formats::longDate(now.date()), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant),
                            greeting);
    today->setObjectName(QStringLiteral("todayLine"));
    greetingColumn->addWidget(today);
    auto *termPill = pill(termLabelOn(now.date()) + QStringLiteral(" — ") + academicYearOn(now.date()),
                          AppColors::navy(), greeting);
    termPill->setObjectName(QStringLiteral("termPill"));
    auto *pillRow = new QHBoxLayout;
    pillRow->addWidget(termPill);
    pillRow->addStretch(1);
    greetingColumn->addLayout(pillRow);
    dynamic_->addWidget(greeting);

    // Figures.
    const QStringList classes = textEntries(profile_, f::assignedClasses);
    const QStringList subjects = textEntries(profile_, f::teachingSubjects);
    // Grades with another status count in neither figure but still reach the subject chart and the
    // submissions list. Five grades, two pending and one published, give 2 and 1, while the chart
    // gets all five.
    int pending = 0;
    int published = 0;
    for (const FirestoreDoc &g : grades_) {
        const QString status = g.strOr(f::status);
        if (status == v::gradePending)
            ++pending;
        else if (status == v::gradePublished)
            ++published;
    }
    const QList<QWidget *> cards = {
        statCard(QStringLiteral("My Classes"), classes.isEmpty() ? QStringLiteral("—") : QString::number(classes.size()),
                 classes.isEmpty() ? QStringLiteral("Not yet assigned") : QStringLiteral("Assigned to you"),
                 ShellIcons::classBook(), false),
        statCard(QStringLiteral("Pending Approval"), QString::number(pending), QStringLiteral("Awaiting admin review"),
                 school_icons::pendingActions(), false),
        statCard(QStringLiteral("Published Grades"), QString::number(published), QStringLiteral("This academic year"),
                 school_icons::verified(), false),
        statCard(QStringLiteral("Timetable"), QStringLiteral(" "), QStringLiteral("View weekly schedule"),
                 school_icons::calendar(), true),
    };
    dynamic_->addWidget(new ResponsiveKpiGrid(cards, host));

    if (!grades_.isEmpty()) {
        dynamic_->addWidget(sectionTitle(QStringLiteral("Grade Analytics"), host));
        auto *charts = new ChartsRow(new GradeStatusDonut(pending, published), new SubjectSubmissionsBar(grades_), host);
        charts->setObjectName(QStringLiteral("gradeCharts"));
        dynamic_->addWidget(charts);
    }

    // Classes and subjects share one flow and differ by colour, navy and brown. Only the classes
    // are checked, so subjects show once at least one class is assigned.
    if (!classes.isEmpty()) {
        dynamic_->addWidget(sectionTitle(QStringLiteral("My Classes"), host));
        auto *chips = new QWidget(host);
        chips->setObjectName(QStringLiteral("classChips"));
        auto *flow = new FlowLayout(8, 8, chips);
        for (const QString &c : classes)
            flow->addWidget(pill(c, AppColors::navy(), chips));
        for (const QString &s : subjects)
            flow->addWidget(pill(s, AppColors::brown(), chips));
        dynamic_->addWidget(chips);
    }

    // Compared as text with the record's date, so both have to be written year-month-day with
    // leading zeros.
    const QString todayText = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    QStringList coveredToday;
    // A pending request gets a card at once, whatever its date, while confirmed covers for today
    // are collected for a single banner. That is added after the loop and so stands below the
    // cards.
    for (const FirestoreDoc &s : substitutes_) {
        const QString status = s.strOr(f::status);
        if (status == v::substitutePending)
            dynamic_->addWidget(substitutionCard(s));
        else if (status == v::substituteConfirmed && s.strOr(f::date) == todayText)
            coveredToday.append(s.strOr(f::className));
    }
    if (!coveredToday.isEmpty()) {
        auto *banner = new QFrame(host);
        banner->setObjectName(QStringLiteral("substitutionBanner"));
        // QLabel is a QFrame too, so a rule without the object name would style the labels inside
        // the banner as well.
        banner->setStyleSheet(QStringLiteral("QFrame#substitutionBanner { background: %1; border-radius: 10px; }")
                                  .arg(AppColors::cobalt().name()));
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 10, 14, 10);
        row->addWidget(screen_kit::iconLabel(ShellIcons::swapArrows(), 20, [] { return QColor(Qt::white); }, banner));
        auto *lead = textLabel(QStringLiteral("Substituting today: "), AppText::bodyMd(QColor(Qt::white)), banner);
        row->addWidget(lead);
        auto *text = textLabel(coveredToday.join(QStringLiteral(", ")),
                               AppText::bodyMd(QColor(Qt::white)).withWeight(QFont::Bold), banner, true);
        text->setObjectName(QStringLiteral("bannerClasses"));
        row->addWidget(text, 1);
        dynamic_->addWidget(banner);
    }

    if (!grades_.isEmpty()) {
        dynamic_->addWidget(sectionTitle(QStringLiteral("Recent Grade Submissions"), host));
        auto *list = card(host);
        list->setObjectName(QStringLiteral("recentSubmissions"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(14, 4, 14, 4);
        rows->setSpacing(0);
        // Takes the first five in the order of the list; nothing is sorted here. Eight grades give
        // five rows with four rules between them, three give three rows with two.
        for (int i = 0; i < std::min<int>(5, int(grades_.size())); ++i) {
            const FirestoreDoc &g = grades_.at(i);
            if (i > 0) {
                auto *rule = thinRule(list);
                rows->addWidget(rule);
            }
            auto *line = new QWidget(list);
            line->setObjectName(QStringLiteral("submissionRow"));
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(0, 8, 0, 8);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(textLabel(g.strOr(f::className), AppText::bodyMd().withWeight(QFont::Bold), line));
            texts->addWidget(textLabel(g.strOr(f::subject) + QStringLiteral(" · Term ") + g.strOr(f::term),
                                       AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), line));
            row->addLayout(texts, 1);
            row->addWidget(new StatusBadge(g.str(f::status).value_or(QStringLiteral("pending")), line));
            rows->addWidget(line);
        }
        dynamic_->addWidget(list);
    }
}

}  // namespace lorvane
