/*
 * Builds the form that sends one notice to every campus in the feed and reports how the sending
 * went. The constructor lays out the message boxes, chip rows, text fields and button, then
 * listens to the campus feed. What the screen shows depends on that feed and on sending_ and
 * sentShown_: refresh() turns them into texts, the button's state and the spinner, so a change to
 * either flag must be followed by refresh(). send() checks the title, gathers the campus ids and
 * passes them to GroupService::broadcast, whose outcome returns in one of two callbacks.
 */
#include "lib/screens/central_admin/central_admin_broadcast_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/screens/central_admin/central_admin_feeds.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/group_service.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// One chip of a row: `value` goes into the notice, `label` is what the user reads. Both are read
// as Latin-1, so plain ASCII keeps them intact.
struct Choice {
    const char *value;
    const char *label;
};

// Position counts here: typeIcon() picks the icon by index and the first entry is the starting
// choice. "payment" at index 1 reads "Fee Notice" and gets the receipt icon. The constructor
// passes the length as a literal 4, so a new entry needs that number raised as well.
constexpr Choice kTypes[] = {
    {"announcement", "Announcement"}, {"payment", "Fee Notice"}, {"grade", "Academic"}, {"system", "System"}};
constexpr Choice kAudiences[] = {
    {"all", "Everyone"}, {"parents", "Parents"}, {"students", "Students"}, {"teachers", "Teachers"}};

// Takes the index of an entry in kTypes. Index 3 and anything beyond the listed cases get the info
// icon.
QIcon typeIcon(int index)
{
    switch (index) {
    case 0:
        return ShellIcons::megaphone();
    case 1:
        return ShellIcons::receiptLong();
    case 2:
        return group_kit::icons::grade();
    default:
        return group_kit::icons::info();
    }
}

// Makes one exclusive chip per choice inside a holder widget of its own. The group is returned for
// reading and setting the choice; `row` receives the layout, through whose parentWidget() the
// caller reaches the holder to place it. `count` must be at least 1, because button 0 is checked
// without a test.
QButtonGroup *chipRow(const Choice *choices, int count, bool icons, QWidget *owner, QLayout **row)
{
    auto *group = new QButtonGroup(owner);
    group->setExclusive(true);
    auto *holder = new QWidget(owner);
    auto *flow = new FlowLayout(8, 8, holder);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
        auto *chip = new Chip(QString::fromLatin1(choices[i].label), Chip::Kind::Choice, holder);
        // The stored value travels on the chip itself, so checkedValue() and check() need neither
        // the table nor the index.
        chip->setProperty("value", QString::fromLatin1(choices[i].value));
        if (icons)
            chip->setLeadingIcon(typeIcon(i));
        flow->addWidget(chip);
        group->addButton(chip, i);
    }
    // An exclusive group starts with nothing checked. Checking the first chip here means the form
    // has a type and an audience even if the user touches neither row.
    group->button(0)->setChecked(true);
    *row = flow;
    return group;
}

QString checkedValue(const QButtonGroup *group)
{
    return group->checkedButton() ? group->checkedButton()->property("value").toString() : QString();
}

// Checking one chip unchecks the previous one, as the group is exclusive. A value that no chip
// carries leaves the choice as it was.
void check(QButtonGroup *group, const QString &value)
{
    for (QAbstractButton *b : group->buttons()) {
        if (b->property("value").toString() == value)
            b->setChecked(true);
    }
}

}  // namespace

CentralAdminAnnouncementsScreen::CentralAdminAnnouncementsScreen(GroupService &groups, QWidget *parent)
    : QWidget(parent), groups_(groups)
{
    setObjectName(QStringLiteral("CentralAdminAnnouncementsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    info_ = group_kit::messageBox(group_kit::BoxKind::Info, group_kit::icons::hub(), body);
    column->addWidget(info_);
    sent_ = group_kit::messageBox(group_kit::BoxKind::Success, group_kit::icons::check(), body);
    column->addWidget(sent_);
    error_ = group_kit::messageBox(group_kit::BoxKind::Error, group_kit::icons::info(), body);
    column->addWidget(error_);

    column->addWidget(group_kit::heading(QStringLiteral("Type"), body));
    // Filled by chipRow() and needed only to find the holder widget that goes into the column.
    QLayout *typeRow = nullptr;
    types_ = chipRow(kTypes, 4, true, body, &typeRow);
    column->addWidget(typeRow->parentWidget());

    column->addWidget(group_kit::themedLabel(QStringLiteral("Title *"), AppText::bodyMd().withWeight(600), body));
    title_ = new QLineEdit(body);
    title_->setPlaceholderText(QStringLiteral("e.g. End of Term Notice"));
    title_->setAccessibleName(QStringLiteral("Title"));
    title_->setMaxLength(kMaxTitleLength);
    column->addWidget(title_);
    column->addWidget(
        group_kit::themedLabel(QStringLiteral("Message (optional)"), AppText::bodyMd().withWeight(600), body));
    message_ = people_kit::textArea(QStringLiteral("Message"), kMaxMessageLength, 4, body);
    message_->setPlaceholderText(QStringLiteral("Additional details…"));
    column->addWidget(message_);

    column->addWidget(group_kit::heading(QStringLiteral("Send to"), body));
    QLayout *audienceRow = nullptr;
    audiences_ = chipRow(kAudiences, 4, false, body, &audienceRow);
    column->addWidget(audienceRow->parentWidget());

    send_ = new QPushButton(QStringLiteral("Broadcast to All Campuses"), body);
    group_kit::setTintedIcon(send_, group_kit::icons::send(), group_kit::onPrimary);
    send_->setCursor(Qt::PointingHandCursor);
    spinner_ = new LoadingRing(16, send_);
    // The ring is a child of the button, so it is placed by hand: 14 from the top centres a 16
    // pixel ring in the 44 pixel minimum height, since (44 - 16) / 2 = 14.
    spinner_->move(14, 14);
    spinner_->hide();
    send_->setObjectName(QStringLiteral("broadcastButton"));
    send_->setMinimumHeight(44);
    connect(send_, &QPushButton::clicked, this, &CentralAdminAnnouncementsScreen::send);
    column->addWidget(send_);
    column->addStretch(1);

    feed_ = new central_admin::CampusFeed(false, this);
    connect(feed_, &central_admin::CampusFeed::changed, this, &CentralAdminAnnouncementsScreen::refresh);
    // Must come last: refresh() uses the message boxes, the button, the spinner and the feed. This
    // first call fills the screen without waiting for the feed to report a change.
    refresh();
}

QString CentralAdminAnnouncementsScreen::chosenType() const { return checkedValue(types_); }
QString CentralAdminAnnouncementsScreen::chosenAudience() const { return checkedValue(audiences_); }
void CentralAdminAnnouncementsScreen::chooseType(const QString &type) { check(types_, type); }
void CentralAdminAnnouncementsScreen::chooseAudience(const QString &audience) { check(audiences_, audience); }
QString CentralAdminAnnouncementsScreen::infoText() const { return info_->text(); }
QString CentralAdminAnnouncementsScreen::sentText() const { return sent_->message(); }
QString CentralAdminAnnouncementsScreen::errorText() const { return error_->message(); }

void CentralAdminAnnouncementsScreen::refresh()
{
    // One campus gives "1 campus", without "all" and "simultaneously"; other counts go through
    // campusesText().
    const int campuses = int(feed_->campuses().size());
    const QString info = campuses == 1
                             ? QStringLiteral("This notification will be sent to 1 campus.")
                             : QStringLiteral("This notification will be sent to all ")
                                   + central_admin::campusesText(campuses) + QStringLiteral(" simultaneously.");
    info_->setMessage(info, group_kit::kNote);
    // The count follows the live list, in the sent box too.
    sent_->setMessage(sentShown_ ? QStringLiteral("Broadcast sent to ") + central_admin::campusesText(campuses)
                                       + QLatin1Char('!')
                                 : QString(),
                      MessageBanner::Kind::Success);
    // With no campus in the feed the button stays off, so a click cannot start a broadcast to an
    // empty list.
    send_->setEnabled(!sending_ && campuses > 0);
    send_->setText(sending_ ? QStringLiteral("Sending…") : QStringLiteral("Broadcast to All Campuses"));
    spinner_->setVisible(sending_);
}

void CentralAdminAnnouncementsScreen::send()
{
    // A second call during a running broadcast would send the notice twice, so it ends here
    // whatever the button's state.
    if (sending_)
        return;
    // A title of spaces alone counts as empty. Nothing has changed state yet at this point, so the
    // early return leaves the button usable.
    const QString title = title_->text().trimmed();
    if (title.isEmpty()) {
        title_->setFocus();
        error_->setMessage(QStringLiteral("Title is required."));
        return;
    }
    // Raised before the request starts, so refresh() locks the button first. The old error and the
    // old success text are cleared together, so neither stands beside the new attempt.
    sending_ = true;
    error_->setMessage(QString());
    sentShown_ = false;
    refresh();

    const auto profile = shell::currentProfile();
    const QString displayName = profile ? profile->displayName.value_or(QString()) : QString();
    QStringList campusIds;
    // The ids are collected once, here; a campus that joins the feed while the broadcast runs is
    // not part of it.
    for (const SchoolSummary &campus : feed_->campuses())
        campusIds.append(campus.id());
    // Type and audience are the stored values, such as "grade" and "parents", not the chip labels.
    // Without a profile the sender's uid is empty; a missing or empty display name becomes
    // "Central Admin".
    const GroupService::Notice notice{title,
                                      message_->toPlainText().trimmed(),
                                      chosenType(),
                                      chosenAudience(),
                                      profile ? profile->uid : QString(),
                                      displayName.isEmpty() ? QStringLiteral("Central Admin") : displayName};
    // The callbacks run later, when the screen may be gone, so they reach it through a guarded
    // pointer.
    QPointer<CentralAdminAnnouncementsScreen> self(this);
    groups_.broadcast(campusIds, notice)
        .then(this,
              [self] {
                  if (!self)
                      return;
                  self->sending_ = false;
                  self->sentShown_ = true;
                  // Only success empties the fields; the chosen type and audience stay.
                  self->title_->clear();
                  self->message_->clear();
                  self->refresh();
              })
        .onFailed(this, [self](const Error &e) {
            if (!self)
                return;
            // Title and message are kept, so the user can press the button again without retyping.
            self->sending_ = false;
            self->error_->setMessage(e.message());
            self->refresh();
        });
}

}  // namespace lorvane
