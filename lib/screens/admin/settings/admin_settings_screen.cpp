/*
 * Shows the settings of the signed-in administrator's school, or a loading ring while there is no
 * school document to show. The screen follows the profile to learn the school id and listens to
 * that school; the first document builds a SettingsBody with its cards, and later ones are handed
 * to the existing cards. A change of school, or a failed stream, drops the body, and the next
 * document builds a new one. The body itself rearranges its cards when its width crosses a
 * threshold.
 */
#include "lib/screens/admin/settings/admin_settings_screen.h"

#include "lib/screens/admin/settings/account_card.h"
#include "lib/screens/admin/settings/workflow_card.h"
#include "lib/screens/admin/settings/id_config_card.h"
#include "lib/screens/admin/settings/image_policy_card.h"
#include "lib/screens/admin/settings/notifications_card.h"
#include "lib/screens/admin/settings/payment_config_card.h"
#include "lib/screens/admin/settings/school_info_card.h"
#include "lib/screens/admin/settings/security_card.h"
#include "lib/screens/admin/settings/term_dates_card.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/shell/app_version_footer.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/theme_toggle_tile.h"
#include "lib/widgets/shell/top_bar.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// The width from which the cards stand in pairs.
constexpr int kPairedWidth = 720;

// A centred turning arc while the page waits for the school: a 32-pixel
// circle drawn 3 pixels wide, turning slower than elsewhere.
QWidget *progress(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setAccessibleName(QStringLiteral("Loading"));
    auto *centre = new QVBoxLayout(page);
    auto *ring = new LoadingRing(38, page);
    ring->setStroke(3);
    ring->setStep(8);
    centre->addWidget(ring, 0, Qt::AlignCenter);
    return page;
}

// The cards of one school, arranged in pairs from 720 pixels and in one column
// below. Its inputs are filled from the first document only; later snapshots
// reach only what the cards read from the document directly.
class SettingsBody final : public QWidget {
public:
    // Creates the cards once, for one school; rearranging them later moves the same widgets, so
    // whatever has been typed into them survives a resize.
    SettingsBody(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                 const std::optional<UserProfile> &profile, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("settingsBody"));
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        content_ = new QWidget(scroll_);
        content_->setObjectName(QStringLiteral("settingsContent"));
        scroll_->setWidget(content_);
        outer->addWidget(scroll_);

        // In the order of the single column.
        cards_ = {
            new SchoolInfoCard(settings, schoolId, school, content_),
            new SecurityCard(content_),
            new NotificationsCard(settings, schoolId, school, content_),
            new AccountCard(profile, school, content_),
            new TermDatesCard(settings, schoolId, school, content_),
            new WorkflowCard(settings, schoolId, school, content_),
            new PaymentConfigCard(settings, schoolId, school, content_),
            new LogoCard(settings, schoolId, school, content_),
            new IdConfigCard(settings, schoolId, school, content_),
            new ImagePolicyCard(settings, schoolId, school, content_),
        };
        themeTile_ = new ThemeToggleTile(content_);
        footer_ = new AppVersionFooter(content_);
        // Starts with the single column, matching paired_; the first resize event switches to
        // pairs if the width allows it.
        arrange(false);
    }

    // Hands the document to every card, and each card's own followDocument decides what to take
    // from it.
    void follow(const FirestoreDoc &school)
    {
        for (settings::SectionCard *card : cards_)
            card->followDocument(school);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // A width of 719 gives one column and 720 gives pairs. The layout is rebuilt only when
        // this answer changes, not at every step of a drag.
        const bool paired = event->size().width() >= kPairedWidth;
        if (paired != paired_)
            arrange(paired);
    }

private:
    // Builds the whole layout anew for the given mode. The cards, the theme tile and the footer
    // are children of content_, not of the layout, so they outlive it.
    void arrange(bool paired)
    {
        paired_ = paired;
        // A widget keeps its first layout and refuses a second one, so the old one has to go
        // before the new one is made. Its nested rows go with it.
        delete content_->layout();
        auto *column = new QVBoxLayout(content_);
        const int margin = paired ? 20 : 14;
        column->setContentsMargins(margin, margin, margin, margin);
        column->setSpacing(16);
        if (paired) {
            // Cards 0 to 7 form the rows (0, 1), (2, 3), (4, 5) and (6, 7), while 8 and 9 take the
            // full width. These indexes are fixed, so adding, removing or reordering cards in the
            // constructor means adjusting them here too.
            for (int i = 0; i < 8; i += 2) {
                auto *row = new QHBoxLayout;
                row->setSpacing(16);
                row->addWidget(cards_[i], 1, Qt::AlignTop);
                row->addWidget(cards_[i + 1], 1, Qt::AlignTop);
                column->addLayout(row);
            }
            column->addWidget(cards_[8]);
            column->addWidget(cards_[9]);
        } else {
            for (settings::SectionCard *card : cards_)
                column->addWidget(card);
        }
        column->addWidget(themeTile_);
        column->addWidget(footer_);
        // Takes the spare height, so the cards stay at the top of a tall window.
        column->addStretch(1);
    }

    QScrollArea *scroll_;
    QWidget *content_;
    QList<settings::SectionCard *> cards_;
    ThemeToggleTile *themeTile_;
    AppVersionFooter *footer_;
    bool paired_ = false;
};

}  // namespace

// Builds the top bar and a stack that holds only the loading ring at first; the body joins it when
// a school document arrives.
AdminSettingsScreen::AdminSettingsScreen(SchoolSettingsService &settings, QWidget *parent)
    : QWidget(parent), settings_(settings)
{
    setObjectName(QStringLiteral("AdminSettingsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.subtitle = QStringLiteral("Manage school information, terms, and account settings");
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    topBar_ = new TopBar(QStringLiteral("Settings"), options, this);
    column->addWidget(topBar_);
    auto *holder = new QWidget(this);
    stack_ = new QStackedLayout(holder);
    loading_ = progress(holder);
    stack_->addWidget(loading_);
    column->addWidget(holder, 1);
    shell::onProfileChanged(this, [this] { followProfile(); });
    // Handles the profile that may already be there, since the line above only registers for
    // changes.
    followProfile();
}

AdminSettingsScreen::~AdminSettingsScreen() = default;

// Null while the loading ring is shown.
QWidget *AdminSettingsScreen::body() const { return body_; }

// Moves the listener to the current profile's school. Without a profile or a school id the screen
// stays on the loading ring.
void AdminSettingsScreen::followProfile()
{
    const std::optional<UserProfile> profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    // Nothing to do if the school is the same and its listener still runs, or if there is no
    // school at all. With the same id but an inactive listener it goes on and subscribes again.
    if (schoolId == schoolId_ && (schoolListener_.isActive() || schoolId.isEmpty()))
        return;
    schoolId_ = schoolId;
    // The old registration is given up and the old body removed before the new subscription, so
    // one school's cards do not stay up while another's document is awaited.
    schoolListener_ = {};
    showDocument(std::nullopt);
    if (schoolId_.isEmpty())
        return;
    // The callbacks hold a guarded pointer and do nothing once the screen has been destroyed.
    QPointer<AdminSettingsScreen> self(this);
    schoolListener_ = settings_.school(
        schoolId_, this,
        [self](const std::optional<FirestoreDoc> &school) {
            if (self)
                self->showDocument(school);
        },
        [self](const Error &) {
            // A failed stream leaves the progress indicator, without a message.
            if (self)
                self->showDocument(std::nullopt);
        });
}

// No document brings back the loading ring, a first document builds the body, and a further one
// only updates it, so that the inputs are not refilled while someone is typing.
void AdminSettingsScreen::showDocument(const std::optional<FirestoreDoc> &school)
{
    if (!school) {
        if (body_) {
            stack_->removeWidget(body_);
            // Deletion waits for the event loop, as one of the body's own handlers might still be
            // running. Clearing body_ makes the next document build a new body.
            body_->deleteLater();
            body_ = nullptr;
        }
        stack_->setCurrentWidget(loading_);
        return;
    }
    // The cast holds because body_ is only ever set to a SettingsBody, at the end of this method,
    // or to null.
    if (auto *body = static_cast<SettingsBody *>(body_)) {
        body->follow(*school);
        return;
    }
    body_ = new SettingsBody(settings_, schoolId_, *school, shell::currentProfile(), this);
    stack_->addWidget(body_);
    stack_->setCurrentWidget(body_);
}

}  // namespace lorvane
