/*
 * Builds the landing page of a student or a parent: the profile, the key figures, shortcuts to
 * other pages and the newest announcement meant for them. Each rebuild first brings the listeners
 * in line with the shown student, then redraws the page from the last results stored in members; a
 * new result stores itself and schedules the next rebuild. Grades and attendance depend on school
 * and class, settings and announcements on the school alone, so the two pairs are renewed
 * separately. As a redraw replaces the controls, the keyboard focus is noted before it and put
 * back after. The average follows the same fee lock as the grades page.
 */
#include "lib/screens/shared/family/home_view.h"

#include "lib/providers/provider_container.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/announcement_view.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/screens/shared/family/fee_position.h"
#include "lib/services/communication_service.h"
#include "lib/services/parent_data_service.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/responsive_action_grid.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/status_pill.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

using namespace family;
namespace f = records::field;

namespace {

// A square quick-action tile: the icon in a tinted square over the label.
class ActionTile : public QToolButton {
public:
    // The object name has to match the selector in the style sheet below, or the tile loses its
    // frame and colours. The label is also the accessible name, by which HomeView::refocus() finds
    // the tile again after a redraw.
    ActionTile(const QIcon &icon, const QString &label, QWidget *parent) : QToolButton(parent)
    {
        setObjectName(QStringLiteral("quickAction"));
        setText(label);
        setAccessibleName(label);
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setIconSize(QSize(28, 28));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Icon and colours are set together in this one function, so a theme change can't leave
        // one of them behind. The untinted icon is captured by copy, since the constructor's
        // argument is gone by the time the theme changes.
        AppTheme::follow(this, [this, icon] {
            setIcon(QIcon(tintedPixmap(icon, 28, AppTheme::color(ThemeRole::Primary), devicePixelRatioF())));
            setStyleSheet(QStringLiteral("QToolButton#quickAction { background: %1; border: 1px solid %2;"
                                         " border-radius: 12px; padding: 8px; color: %3; font-weight: 600; }"
                                         " QToolButton#quickAction:hover { border-color: %4; }")
                              .arg(AppTheme::color(ThemeRole::Card).name(), AppTheme::color(ThemeRole::CardBorder).name(),
                                   AppTheme::color(ThemeRole::OnSurface).name(),
                                   AppTheme::color(ThemeRole::Primary).name()));
        });
        setMinimumHeight(88);
    }
};

QString initialsOf(const FirestoreDoc &record)
{
    QString initials;
    for (const QString &name : {record.strOr(f::firstName), record.strOr(f::lastName)}) {
        if (!name.isEmpty())
            initials += name.left(1);
    }
    return initials.isEmpty() ? QStringLiteral("??") : initials.toUpper();
}


}  // namespace

// Takes the first of the three fields that holds text, in this order, so a title wins over a body.
// The fixed phrase at the end means the banner never lacks a line.
QString HomeView::bannerText(const FirestoreDoc &announcement)
{
    for (const QString &field : {f::title, f::body, QStringLiteral("content")}) {
        if (const auto value = announcement.str(field))
            return *value;
    }
    return QStringLiteral("New announcement");
}

// Compares no dates: it takes the first entry this role may see. With a staff-only notice first
// and one for parents second, a parent gets the second. When none is visible the result is empty
// and the home shows no banner.
std::optional<FirestoreDoc> HomeView::newestFor(const QList<FirestoreDoc> &announcements, const QString &role)
{
    // The list comes newest first; a staff-only announcement is never shown
    // to a student or a parent, as on the notifications page.
    for (const FirestoreDoc &doc : announcements) {
        if (AnnouncementView::fromDoc(doc).visibleTo(role))
            return doc;
    }
    return std::nullopt;
}

// Tells a parent why the child's record is closed to changes and how long it can still be read.
// buildContent() calls it for an inactive child.
QString HomeView::readOnlyNotice(const LinkedChild &child)
{
    QString line = child.firstName() + QLatin1Char(' ') + deactivationLabel(child.deactivationReason())
                   + QStringLiteral(". ");
    const std::optional<qint64> days = ParentDataService::accessDaysRemaining(child);
    // An unknown number of days and one below 1 both read as ended. 1 gives "1 more day.", 3 gives
    // "3 more days."
    if (days && *days >= 1)
        line += QStringLiteral("Read-only access for %1 more day%2.").arg(*days).arg(*days == 1 ? "" : "s");
    else
        line += QStringLiteral("Read-only access has ended.");
    return line;
}

// The texts go to the base before config is moved into config_, as bases are initialised first.
// The content is left to rebuild(), so the constructor just connects the sources and shows the
// loading state.
HomeView::HomeView(FamilyRole role, SchoolSettingsService &settings, CommunicationService &communication,
                   Config config, QWidget *parent)
    : FamilyScreen(role, config.texts, false, parent), settings_(settings), communication_(communication),
      config_(std::move(config))
{
    fees_ = new FeePosition(this);
    connect(fees_, &FeePosition::changed, this, &HomeView::scheduleRebuild);
    // The profile store is reached through the provider container, so it is left alone when there
    // is none; displayName() makes the same test.
    if (ProviderContainer::exists())
        connect(&userProfileProvider(), &UserProfileStore::changed, this, &HomeView::scheduleRebuild);
    showLoading();
    scheduleRebuild();
}

// The name on the signed-in account, used for a student's own page. No container, no profile and
// no name in it all end in "Student". Parents get the child's name from the record instead.
QString HomeView::displayName() const
{
    const std::optional<UserProfile> profile =
        ProviderContainer::exists() ? userProfileProvider().profile() : std::nullopt;
    return profile && profile->displayName ? *profile->displayName : QStringLiteral("Student");
}

// Points the listeners at the shown student. It runs on every rebuild, so each group is renewed
// when its own key changes and otherwise left alone; without that test each result would subscribe
// again and clear the data it had just brought.
void HomeView::follow(const FamilySubject &subject)
{
    const bool ready = subject.phase == FamilySubject::Phase::Ready;
    // Empty outside Ready, so leaving that phase counts as a change: the old listeners and lists
    // go and no new ones are made.
    const QString key = ready ? subject.schoolId + QLatin1Char('\n') + subject.className : QString();
    if (key != key_) {
        // The key is stored and the lists are emptied before subscribing. Emptying them afterwards
        // would wipe a result that came at once, and keeping them would show the last class's
        // figures for the new one.
        key_ = key;
        gradesListener_ = {};
        daysListener_ = {};
        grades_.clear();
        days_.clear();
        // Each list counts as empty until its first result.
        if (ready) {
            // Brings the documents of the whole class; statsRow() picks out the student's own. The
            // page does not wait for them, so the tiles can show a dash at first.
            gradesListener_ = StudentDataService::classGrades(
                subject.schoolId, subject.className, this,
                [this](const QList<FirestoreDoc> &docs) {
                    grades_ = docs;
                    scheduleRebuild();
                },
                [](const Error &) {});
            daysListener_ = StudentDataService::classAttendance(
                subject.schoolId, subject.className, this,
                [this](const QList<FirestoreDoc> &docs) {
                    days_ = docs;
                    scheduleRebuild();
                },
                [](const Error &) {});
        }
    }
    // Going from a child in class 4A to a sibling in 6B of the same school changes key_ but not
    // this, so the announcements and the school's name stay on the page without a gap.
    const QString school = ready ? subject.schoolId : QString();
    if (school != schoolKey_) {
        schoolKey_ = school;
        announcementsListener_ = {};
        schoolListener_ = {};
        announcements_.clear();
        school_.reset();
        if (ready) {
            schoolListener_ = settings_.school(
                school, this,
                [this](const std::optional<FirestoreDoc> &doc) {
                    // The document may be absent. The profile card then leaves out the line with
                    // the school's name.
                    school_ = doc;
                    scheduleRebuild();
                },
                [](const Error &) {});
            announcementsListener_ = communication_.announcements(
                school, this,
                [this](const QList<FirestoreDoc> &docs) {
                    announcements_ = docs;
                    scheduleRebuild();
                },
                [](const Error &) {});
        }
    }
    // Called on each run with the ids of the moment; outside Ready both are empty, so the last
    // student's fees are not followed further.
    fees_->follow(ready ? subject.schoolId : QString(), ready ? subject.studentId() : QString());
}

void HomeView::rebuild()
{
    const FamilySubject &subject = source()->subject();
    // Comes before the phase is looked at, because the phases that return early also need their
    // old listeners dropped.
    follow(subject);
    switch (subject.phase) {
    case FamilySubject::Phase::Waiting:
        face_ = Face::Loading;
        showLoading();
        return;
    case FamilySubject::Phase::NoChild:
        face_ = Face::Empty;
        clearBody();
        return;
    case FamilySubject::Phase::NotLinked:
        face_ = Face::NotLinked;
        clearBody();
        // A student without a link has no record to draw a card from, so the heading is the
        // account's name. A parent does have the child's record and gets the card.
        if (role() == FamilyRole::Student) {
            addToBody(text(displayName(), AppText::headlineLg().withRole(ThemeRole::Primary), nullptr, true));
            addToBody(notice(QStringLiteral("Your portal account hasn't been linked to your student profile yet. Grades "
                                            "and attendance will appear once your administrator links your account.")));
        } else {
            // False leaves out the class chip, as there is no class to name yet.
            addToBody(profileCard(false));
            addToBody(notice(QStringLiteral("This child's profile hasn't been linked to a class yet. Grades and "
                                            "attendance will appear once your administrator links the profile.")));
        }
        addStretch();
        return;
    case FamilySubject::Phase::Ready:
        break;
    }
    buildContent();
}

// Draws the whole page anew. The order at the top matters: the previous face is read before it is
// overwritten, and the focus before clearBody() takes the focused control away.
void HomeView::buildContent()
{
    // Until now the page showed no control (a spinner, or a student's account
    // not linked yet) and sat on its top bar.
    const bool arriving = face_ != Face::Content;
    // A figure or a notice that changes rebuilds the page under the user: the
    // control they were on is made again, and they stay on it.
    const QWidget *focused = QApplication::focusWidget();
    const bool focusInBody = focused && bodyHost()->isAncestorOf(focused);
    // The name is copied and not the pointer, because the control itself does not outlast the
    // redraw. Focus outside the body, such as on the top bar, is left where it is.
    const QString focusedName = focusInBody ? focused->accessibleName() : QString();
    face_ = Face::Content;
    clearBody();
    const FamilySubject &subject = source()->subject();
    addToBody(profileCard(true));
    if (role() == FamilyRole::Parent && subject.child && !subject.child->active()) {
        QFrame *readOnly = notice(readOnlyNotice(*subject.child), nullptr, family_icons::lockClock());
        readOnly->setObjectName(QStringLiteral("readOnlyNotice"));
        // The frame's style sheet selects it by object name. With the name changed above, the
        // selector has to change too, or the notice loses its styling.
        readOnly->setStyleSheet(readOnly->styleSheet().replace(QStringLiteral("familyNotice"),
                                                               QStringLiteral("readOnlyNotice")));
        addToBody(readOnly);
    }
    addToBody(statsRow());
    addSwitcherIfMany();
    addToBody(text(QStringLiteral("Quick Actions"), AppText::headlineMd().withRole(ThemeRole::Primary)));
    addToBody(quickActions());
    // The local variable hides the method of the same name, hence the this-> in its own
    // initialiser.
    const QString role = this->role() == FamilyRole::Student ? QStringLiteral("student") : QStringLiteral("parent");
    if (const std::optional<FirestoreDoc> newest = newestFor(announcements_, role))
        addToBody(banner(*newest));
    addStretch();
    if (arriving)
        focusContentFromFrame(bodyHost());
    // Runs last, so a control the user was already on wins over the general move into the content.
    if (focusInBody)
        refocus(focusedName);
}

// Finds the control again by its accessible name: a user on the "Latest announcement" banner lands
// on the new banner, even when its text is different. If nothing matches, say because the banner
// is gone, the first control takes the focus. Of several controls with one name, the first found
// is taken.
void HomeView::refocus(const QString &name)
{
    for (QWidget *w : bodyHost()->findChildren<QWidget *>()) {
        // The controls of the page before are hidden, on their way out.
        if (w->isVisibleTo(bodyHost()) && (w->focusPolicy() & Qt::TabFocus) && w->accessibleName() == name) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    focusFirstControl(bodyHost());
}

// One card for both roles: a parent gets the navy panel with initials and the child's recorded
// name, a student the plain card with the account's name. The caller passes false for withClass
// when the child has no class.
QWidget *HomeView::profileCard(bool withClass)
{
    const FamilySubject &subject = source()->subject();
    const FirestoreDoc &record = subject.record;
    const bool parent = role() == FamilyRole::Parent;
    QFrame *frame = parent ? navyCard() : card(nullptr, 20, 6);
    frame->setObjectName(QStringLiteral("profileCard"));
    // The panel's style sheet names it "navyCard"; as the object is renamed, the selector is
    // rewritten to match, or the navy background would be lost.
    if (parent)
        frame->setStyleSheet(frame->styleSheet().replace(QStringLiteral("navyCard"), QStringLiteral("profileCard")));
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    static_cast<QVBoxLayout *>(frame->layout())->addLayout(row);
    if (parent) {
        auto *avatar = text(initialsOf(record), AppText::headlineMd(AppColors::navy()), frame);
        avatar->setObjectName(QStringLiteral("childAvatar"));
        avatar->setAlignment(Qt::AlignCenter);
        // Half of 52 is the 26 used as the corner radius, which makes the square a circle. Change
        // both together.
        avatar->setFixedSize(52, 52);
        avatar->setStyleSheet(QStringLiteral("#childAvatar { background: %1; border-radius: 26px; }")
                                  .arg(AppColors::orange().name()));
        row->addWidget(avatar);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    const QString name = parent ? fmtName(record.strOr(f::firstName), record.strOr(f::lastName),
                                          record.strOr(f::otherNames))
                                : displayName();
    column->addWidget(text(name, parent ? AppText::headlineMd(AppColors::white())
                                        : AppText::headlineLg().withRole(ThemeRole::Primary),
                           frame, true));
    auto *details = new QHBoxLayout;
    details->setSpacing(10);
    if (withClass && parent) {
        // On the navy panel the chip is white on a white tint.
        auto *chip = text(subject.className, AppText::labelSm(AppColors::white()).withWeight(600), frame);
        chip->setObjectName(QStringLiteral("classChip"));
        // HexArgb keeps the opacity in the colour's text. The default form of name() is #rrggbb,
        // which would turn the faint tint into solid white.
        chip->setStyleSheet(QStringLiteral("#classChip { background: %1; border-radius: 10px; padding: 3px 10px; }")
                                .arg(AppColors::withOpacity(AppColors::white(), 0.15).name(QColor::HexArgb)));
        details->addWidget(chip);
    } else if (withClass) {
        details->addWidget(new StatusPill(subject.className, AppColors::navy(), frame));
    }
    const QString admission = record.strOr(f::admissionNumber);
    if (!admission.isEmpty())
        details->addWidget(text(QStringLiteral("ID: ") + admission,
                                parent ? AppText::labelSm(AppColors::withOpacity(AppColors::white(), 0.85))
                                       : AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant),
                                frame));
    details->addStretch(1);
    column->addLayout(details);
    // Children of one family may sit at different schools of a group.
    if (const QString schoolName = school_ ? school_->strOr(f::name).trimmed() : QString(); !schoolName.isEmpty()) {
        QLabel *school = text(schoolName,
                              parent ? AppText::labelSm(AppColors::withOpacity(AppColors::white(), 0.85))
                                     : AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant),
                              frame, true);
        school->setObjectName(QStringLiteral("childSchool"));
        column->addWidget(school);
    }
    row->addLayout(column, 1);
    // A subject without a linked child counts as active; just a child marked otherwise gets the
    // amber dot and "Inactive".
    const bool active = !subject.child || subject.child->active();
    const QColor dotColor = active ? AppColors::green() : AppColors::amber();
    auto *dot = new QLabel(frame);
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(dotColor.name()));
    row->addWidget(dot);
    const QString word = active ? QStringLiteral("Active") : QStringLiteral("Inactive");
    QLabel *status = parent ? text(word, AppText::labelSm(dotColor).withWeight(600), frame)
                            : accentText(word, AppText::labelSm().withWeight(600), dotColor, frame);
    status->setObjectName(QStringLiteral("childStatus"));
    row->addWidget(status);
    return frame;
}

// Works out the figures from the stored lists and lays them out as equal tiles. Each one has a
// dash for "not known", so the row is complete from the first draw.
QWidget *HomeView::statsRow()
{
    const FamilySubject &subject = source()->subject();
    // The term the school's bills and grades go by.
    const QString term = StudentDataService::currentTerm(school_, clock().today());
    // Limited to the current term, whereas the grades page averages whatever term is chosen there,
    // so the two figures can differ.
    const std::optional<qint64> average =
        StudentDataService::computeTermAverage(StudentDataService::myGrades(grades_, subject.studentId()), term);
    const std::optional<qint64> rate =
        StudentDataService::computeAttendanceRate(StudentDataService::myAttendance(days_, subject.studentId()));
    const std::optional<FeeBalance> &balance = fees_->balance();
    // Guards the reads below: the balance is dereferenced only when it is present and holds money
    // data. Otherwise the tile shows a dash, in the green that also stands for nothing owed.
    const bool money = balance && balance->hasMoneyData();
    const QString balanceText = money ? StudentDataService::fmtGHS(balance->outstanding()) : QStringLiteral("—");
    const QColor balanceColor = money && balance->owes() ? AppColors::brown() : AppColors::green();

    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // A parent's row has a fourth tile, for the term, so its figures are set smaller to fit.
    const int size = role() == FamilyRole::Student ? 22 : 18;
    // Adds one tile to the row. Without an accent the value keeps the theme's primary colour. The
    // caption becomes the value's accessible name and the value its description, so a screen
    // reader says which figure it is.
    const auto tile = [&](const QString &caption, const QString &value, std::optional<QColor> accent) {
        QFrame *frame = card(holder, 12, 4);
        frame->setObjectName(QStringLiteral("statTile"));
        auto *column = static_cast<QVBoxLayout *>(frame->layout());
        column->addWidget(text(caption, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), frame));
        const TextStyle style = AppText::headlineMd().withSize(size).withWeight(700).withRole(ThemeRole::Primary);
        QLabel *shown = accent ? accentText(value, style, *accent, frame) : text(value, style, frame);
        shown->setObjectName(QStringLiteral("statValue"));
        shown->setAccessibleName(caption);
        shown->setAccessibleDescription(value);
        column->addWidget(shown);
        row->addWidget(frame, 1);
    };
    // The average is a grade: while the Grades page is locked by what is
    // due, or until the fees are known, the home tells it neither.
    QString averageText = QStringLiteral("—");
    // The lock is tested before the average. Fees unknown gives a dash even if the average is 78;
    // fees known and locking gives "Locked"; known and not locking gives "78%", or a dash without
    // grades.
    if (fees_->ready() && fees_->locksGrades())
        averageText = QStringLiteral("Locked");
    else if (fees_->ready() && average)
        averageText = formats::integerText(*average) + QLatin1Char('%');
    tile(QStringLiteral("TERM AVG"), averageText, std::nullopt);
    tile(QStringLiteral("ATTENDANCE"), rate ? formats::integerText(*rate) + QLatin1Char('%') : QStringLiteral("—"),
         std::nullopt);
    tile(QStringLiteral("FEE BAL"), balanceText, balanceColor);
    if (role() == FamilyRole::Parent)
        tile(QStringLiteral("TERM"), term, std::nullopt);
    return holder;
}

// Makes a tile per configured action. The tiles start without a parent and are handed to the grid
// at the end.
QWidget *HomeView::quickActions()
{
    QList<QWidget *> tiles;
    for (const QuickAction &action : std::as_const(config_.actions)) {
        auto *tile = new ActionTile(action.icon, action.label, nullptr);
        // Copied, because action is a reference that ends with the loop while the click handler
        // lives as long as the tile.
        const auto make = action.screen;
        QPointer<HomeView> self(this);
        connect(tile, &QAbstractButton::clicked, this, [self, make] {
            if (!self || !make)
                return;
            // Looked up before the page is made, so that a page with nowhere to go is never
            // created and left without an owner.
            PageNavigator *navigator = PageNavigator::of(self);
            if (!navigator)
                return;
            QWidget *page = make();
            // The notices are those of the shown child's school.
            if (auto *notices = qobject_cast<NotificationsScreen *>(page))
                notices->showSchool(self->source()->subject().schoolId);
            navigator->push(new NavShellPage(page));
        });
        tiles.append(tile);
    }
    return new ResponsiveActionGrid(tiles);
}

// The whole strip is one button, so it is a single stop for the keyboard and opens the
// notifications from wherever it is clicked.
QWidget *HomeView::banner(const FirestoreDoc &announcement)
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("announcementBanner"));
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A tool button sizes itself by its own text and icon, and this one has neither; the layout
    // inside is not counted. Without the minimum the two lines and the badge would be squeezed.
    button->setMinimumHeight(72);
    // The same for every announcement, which lets refocus() find the banner again when a newer one
    // replaces the text.
    button->setAccessibleName(QStringLiteral("Latest announcement"));
    button->setStyleSheet(QStringLiteral("QToolButton#announcementBanner { background: %1; border: none; border-radius: 14px; }")
                              .arg(AppColors::navy().name()));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *badge = new QLabel(button);
    badge->setObjectName(QStringLiteral("megaphoneBadge"));
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("#megaphoneBadge { background: %1; border-radius: 10px; }")
                             .arg(AppColors::orange().name()));
    // Drawn for the screen's pixel ratio, so the icon stays sharp on a dense display.
    badge->setPixmap(tintedPixmap(family_icons::megaphone(), 22, AppColors::white(), button->devicePixelRatioF()));
    row->addWidget(badge);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(text(QStringLiteral("LATEST ANNOUNCEMENT"), AppText::labelCaps(AppColors::orange()), button));
    auto *line = new ElidedLabel(bannerText(announcement), AppText::bodyMd(AppColors::white()).withWeight(600), 1, button);
    line->setObjectName(QStringLiteral("bannerText"));
    column->addWidget(line);
    row->addLayout(column, 1);
    auto *chevron = new QLabel(button);
    chevron->setPixmap(tintedPixmap(family_icons::chevronRight(), 22, AppColors::white(), button->devicePixelRatioF()));
    row->addWidget(chevron);
    QPointer<HomeView> self(this);
    // As with the tiles, the school is read at the click, so the list opens for the child shown
    // then.
    connect(button, &QToolButton::clicked, this, [self] {
        if (self)
            NotificationsScreen::push(self, self->source()->subject().schoolId);
    });
    return button;
}

}  // namespace lorvane
