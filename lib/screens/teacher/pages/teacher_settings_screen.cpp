/*
 * Shows the signed-in teacher's profile card, leave section, sign-out button and app version.
 * rebuild() is the single way in, for the first drawing and for each profile change: it draws the
 * whole body when the account is another one, and otherwise only refreshes the name and the card.
 * The card joins two sources, the session for name and email and a listened-to teacher record for
 * classes and subjects, so showProfileCard() runs again whenever either changes. session_ and
 * profile_ must be up to date before it is called.
 */
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/screens/teacher/pages/teacher_settings_screen.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/teacher/pages/leave_section.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/app_version_footer.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace lorvane::teacher;

namespace {

// A caption over chips that wrap onto further lines when the width runs out. The object name comes
// from the caption, so "CLASSES" gives "classesRow".
QWidget *chipRow(const QString &caption, const QStringList &items, const QColor &accent, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(caption.toLower() + QStringLiteral("Row"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(textLabel(caption, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), box));
    auto *chips = new QWidget(box);
    auto *flow = new FlowLayout(8, 8, chips);
    for (const QString &item : items)
        flow->addWidget(pill(item, accent, chips));
    column->addWidget(chips);
    return box;
}

}  // namespace

TeacherSettingsScreen::TeacherSettingsScreen(QWidget *parent) : QWidget(parent), body_(this)
{
    setObjectName(QStringLiteral("TeacherSettingsScreen"));
    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage your account and app preferences");
    // Pushed over the portal: below 900 px no sidebar offers "Back", so the
    // bar's arrow is the way back to the tab the page was opened from.
    options.showBack = true;
    // Added before the first rebuild(), so that the bar stands above the body in the page's
    // column.
    body_.layout()->addWidget(new TopBar(QStringLiteral("Settings"), options, this));
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

// Chooses between a light refresh and a full redraw. The light one keeps the existing leave
// section and the profile listener, and is enough when the same account merely has a new display
// name.
void TeacherSettingsScreen::rebuild()
{
    const Session session = currentSession();
    const QString name = session.displayName.value_or(QStringLiteral("—"));
    // The question also changes state: redrawFor() remembers the account it is asked about, so
    // asking twice in one pass would answer false the second time.
    if (!body_.redrawFor(session)) {
        session_ = session;
        // Null while the page shows only the waiting ring, before there is a session to draw for.
        if (leave_)
            leave_->setTeacherName(name);
        showProfileCard();
        return;
    }
    session_ = session;
    // Ends the listener of the account shown before and forgets its record, so that its classes
    // and subjects cannot appear on the new card. The two pointers lead into the body about to be
    // replaced and are cleared before it goes.
    profileSub_.reset();
    profile_.reset();
    cardSlot_ = nullptr;
    leave_ = nullptr;
    QVBoxLayout *column = body_.replaceWithColumn(session_);
    // The session has no ids yet and the ring is showing. cardSlot_ and leave_ stay null, which
    // the light refresh and showProfileCard() both check for.
    if (!column)
        return;
    QWidget *content = column->parentWidget();
    // The card gets a slot of its own, so redrawing it leaves the leave section below untouched.
    auto *slot = new QWidget(content);
    cardSlot_ = new QVBoxLayout(slot);
    cardSlot_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(slot);
    leave_ = new LeaveSection(LeaveSection::Host::Settings, session_.schoolId, session_.uid, name, content);
    column->addWidget(leave_);
    auto *signOut = new QPushButton(QStringLiteral("Sign Out"), content);
    signOut->setObjectName(QStringLiteral("signOut"));
    signOut->setAccessibleName(QStringLiteral("Sign Out"));
    signOut->setMinimumHeight(44);
    signOut->setStyleSheet(QStringLiteral("QPushButton { background: #B91C1C; color: white; }"));
    finance::icons::setTintedIcon(signOut, ShellIcons::logout(), 18);
    // Signing out reports nothing here: the router leaves the portal once the
    // sign-in state changes.
    connect(signOut, &QPushButton::clicked, this, [] { shell::signOut(); });
    column->addWidget(signOut);
    column->addWidget(new AppVersionFooter(content));
    column->addStretch(1);

    // Each answer replaces profile_ and redraws the card. After a failed read the card stays, with
    // the name and email of the session but without classes and subjects.
    profileSub_ = TeacherDataService::teacherProfile(
        session_.schoolId, session_.uid, this,
        [this](const std::optional<FirestoreDoc> &profile) {
            profile_ = profile;
            showProfileCard();
        },
        [this](const Error &) {
            profile_.reset();
            showProfileCard();
        });
    // Draws name and email from the session without waiting for the teacher record.
    showProfileCard();
}

// Rebuilds the card from session_ and profile_. Does nothing while the page has no slot for it,
// that is, while it waits for a session.
void TeacherSettingsScreen::showProfileCard()
{
    if (!cardSlot_)
        return;
    clearLayout(cardSlot_);
    QWidget *host = cardSlot_->parentWidget();
    const QString name = session_.displayName.value_or(QStringLiteral("—"));
    const QString email = session_.email.value_or(QStringLiteral("—"));
    // "ama" gives "A"; a missing name, shown as a dash, and an empty one both give "?".
    const QString initial = name.isEmpty() || name == QStringLiteral("—") ? QStringLiteral("?") : name.left(1).toUpper();
    auto *frame = card(host);
    frame->setObjectName(QStringLiteral("profileCard"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    auto *avatar = textLabel(initial, AppText::headlineMd(QColor(Qt::white)), frame);
    avatar->setObjectName(QStringLiteral("profileInitial"));
    avatar->setFixedSize(56, 56);
    avatar->setAlignment(Qt::AlignCenter);
    // The radius is half of the 56-pixel side, which makes the square a circle.
    avatar->setStyleSheet(QStringLiteral("background: #001948; border-radius: 28px;"));
    top->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameLabel = textLabel(name, AppText::headlineMd(), frame, true);
    nameLabel->setObjectName(QStringLiteral("profileName"));
    texts->addWidget(nameLabel);
    auto *emailLabel = textLabel(email, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), frame, true);
    emailLabel->setObjectName(QStringLiteral("profileEmail"));
    texts->addWidget(emailLabel);
    texts->addWidget(textLabel(QStringLiteral("Teacher"), AppText::labelSm().withRole(ThemeRole::Primary), frame));
    top->addLayout(texts, 1);
    column->addLayout(top);
    const QStringList classes = textEntries(profile_, f::assignedClasses);
    const QStringList subjects = textEntries(profile_, f::teachingSubjects);
    // Without a record, or with both lists empty, the card ends after the name block; the divider
    // appears only when at least one row of chips follows it.
    if (!classes.isEmpty() || !subjects.isEmpty()) {
        auto *rule = thinRule(frame);
        rule->setObjectName(QStringLiteral("profileDivider"));
        column->addWidget(rule);
        if (!classes.isEmpty())
            column->addWidget(chipRow(QStringLiteral("CLASSES"), classes, AppColors::navy(), frame));
        if (!subjects.isEmpty())
            column->addWidget(chipRow(QStringLiteral("SUBJECTS"), subjects, AppColors::brown(), frame));
    }
    cardSlot_->addWidget(frame);
}

}  // namespace lorvane
