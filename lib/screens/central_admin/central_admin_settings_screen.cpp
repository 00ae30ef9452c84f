/*
 * Builds a scrolling settings page: an organisation card with a copyable group id, the linked
 * campuses, the theme choice, the signed-in account and a sign-out button. The constructor lays
 * the fixed frame once; what lies inside it is thrown away and built again by one routine, run at
 * the start, on the campus feed's change signal and on a profile change. Organisation data comes
 * from the feed and account data from the shell's current profile, and either may be missing when
 * the page is drawn. Values on the card are found again by object name, not through kept pointers.
 */
#include "lib/screens/central_admin/central_admin_settings_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/central_admin/central_admin_feeds.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/theme_toggle_tile.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

CentralAdminSettingsScreen::CentralAdminSettingsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CentralAdminSettingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    scroll->setWidget(body);
    outer->addWidget(scroll);
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(20, 20, 20, 20);
    content_->setSpacing(12);
    // content_ and feed_ must both be set before the first rebuild(), which uses them without a
    // null check. That first call draws whatever the feed holds at that moment; the two
    // subscriptions redraw the page later.
    feed_ = new central_admin::CampusFeed(true, this);
    connect(feed_, &central_admin::CampusFeed::changed, this, &CentralAdminSettingsScreen::rebuild);
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

// Searches by the object name that infoRow gives a value, so the label must match the shown text
// exactly: "Group ID" looks for "info:Group ID". An absent line and a line with an empty value
// both give an empty string.
QString CentralAdminSettingsScreen::infoValue(const QString &label) const
{
    auto *value = findChild<QLabel *>(QStringLiteral("info:") + label);
    return value ? value->text() : QString();
}

void CentralAdminSettingsScreen::rebuild()
{
    group_kit::clearLayout(content_);
    // Clearing the layout discards the widgets these two point at, so they stay null until new
    // buttons are made below.
    copy_ = nullptr;
    signOut_ = nullptr;
    QWidget *body = content_->parentWidget();
    const auto &organisation = feed_->organisation();

    auto *card = group_kit::borderedCard(body);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 14, 16, 14);
    cardColumn->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new group_kit::SchoolAvatar(std::nullopt, group_kit::icons::hub(), 22, card));
    auto *titles = new QVBoxLayout;
    auto *name = group_kit::themedLabel(organisation ? organisation->name() : QStringLiteral("School Group"),
                                  AppText::bodyLg().withWeight(700), card);
    name->setObjectName(QStringLiteral("orgName"));
    name->setWordWrap(true);
    titles->addWidget(name);
    auto *kind = group_kit::themedLabel(organisation && organisation->type() == QLatin1String("branch")
                                      ? QStringLiteral("Multi-Branch Network")
                                      : QStringLiteral("School Group"),
                                  AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
    kind->setObjectName(QStringLiteral("orgKind"));
    titles->addWidget(kind);
    head->addLayout(titles, 1);
    cardColumn->addLayout(head);
    auto *rule = new QFrame(card);
    rule->setFixedHeight(1);
    // A plain frame paints no background of its own; with auto-fill on, the one-pixel strip is
    // filled in the palette's Mid colour and shows as a line.
    rule->setAutoFillBackground(true);
    rule->setBackgroundRole(QPalette::Mid);
    cardColumn->addWidget(rule);
    // Adds one line to the card. With copy set it also makes the button and stores it in copy_, so
    // a single line per rebuild may ask for it: a second would overwrite the pointer.
    const auto infoRow = [&](const QString &label, const QString &value, bool copy) {
        auto *row = new QHBoxLayout;
        auto *labelWidget = group_kit::themedLabel(label, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card);
        labelWidget->setFixedWidth(130);
        row->addWidget(labelWidget);
        auto *valueWidget = group_kit::themedLabel(value, AppText::bodyMd().withWeight(600), card);
        valueWidget->setObjectName(QStringLiteral("info:") + label);
        valueWidget->setTextInteractionFlags(Qt::TextSelectableByMouse);
        valueWidget->setWordWrap(true);
        row->addWidget(valueWidget, 1);
        if (copy) {
            copy_ = new QToolButton(card);
            copy_->setObjectName(QStringLiteral("copyGroupId"));
            group_kit::setTintedIcon(copy_, group_kit::icons::copy(), [] { return AppTheme::color(ThemeRole::OnSurfaceVariant); });
            copy_->setAutoRaise(true);
            copy_->setToolTip(QStringLiteral("Copy"));
            copy_->setAccessibleName(QStringLiteral("Copy ") + label);
            // The text is captured by value because the click comes long after the reference
            // passed to infoRow has gone.
            connect(copy_, &QToolButton::clicked, this, [value] { QApplication::clipboard()->setText(value); });
            row->addWidget(copy_);
        }
        cardColumn->addLayout(row);
    };
    infoRow(QStringLiteral("Group ID"), feed_->orgId(), true);
    // The id line is shown even without an organisation; these two need one. The number counts the
    // ids in the organisation's record, while the cards below come from the feed's campus list, so
    // the two can differ.
    if (organisation) {
        infoRow(QStringLiteral("Type"), organisation->type(), false);
        infoRow(QStringLiteral("Linked Campuses"), QString::number(organisation->schoolIds().size()), false);
    }
    content_->addWidget(card);

    content_->addWidget(group_kit::heading(QStringLiteral("Linked Campuses"), body));
    if (feed_->campuses().isEmpty()) {
        content_->addWidget(group_kit::centredNote(QStringLiteral("No campuses linked."), body));
    } else {
        for (const SchoolSummary &campus : feed_->campuses())
            content_->addWidget(group_kit::campusCard(campus, false, body));
    }

    content_->addWidget(group_kit::heading(QStringLiteral("Appearance"), body));
    content_->addWidget(new ThemeToggleTile(body));

    content_->addWidget(group_kit::heading(QStringLiteral("Account"), body));
    const auto profile = shell::currentProfile();
    const QString email = profile ? profile->email.value_or(QString()) : QString();
    QString shownName = profile ? profile->displayName.value_or(QString()) : QString();
    if (shownName.isEmpty())
        shownName = email.isEmpty() ? QStringLiteral("Central Admin") : email;
    auto *account = new QHBoxLayout;
    account->setSpacing(12);
    account->addWidget(new group_kit::SchoolAvatar(std::nullopt, ShellIcons::person(), 20, body));
    auto *accountTexts = new QVBoxLayout;
    auto *accountName = group_kit::themedLabel(shownName, AppText::bodyMd().withWeight(600), body);
    accountName->setObjectName(QStringLiteral("accountName"));
    accountTexts->addWidget(accountName);
    auto *accountEmail = group_kit::themedLabel(email, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), body);
    accountEmail->setObjectName(QStringLiteral("accountEmail"));
    accountTexts->addWidget(accountEmail);
    account->addLayout(accountTexts, 1);
    content_->addLayout(account);

    signOut_ = new QPushButton(QStringLiteral("Sign Out"), body);
    signOut_->setObjectName(QStringLiteral("settingsSignOut"));
    group_kit::setTintedIcon(signOut_, ShellIcons::logout(), [] {
        return screen_kit::legibleOn(AppColors::signOut(), AppTheme::color(ThemeRole::Scaffold));
    });
    signOut_->setMinimumHeight(44);
    signOut_->setCursor(Qt::PointingHandCursor);
    // The theme callback holds a guarded pointer because each rebuild replaces this button; once
    // the old one is deleted, the guard is null and the callback returns without touching it.
    QPointer<QPushButton> guard(signOut_);
    AppTheme::follow(signOut_, [guard] {
        if (!guard)
            return;
        const QColor red = screen_kit::legibleOn(AppColors::signOut(), AppTheme::color(ThemeRole::Scaffold));
        guard->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                            "border-radius: 10px; }")
                                 .arg(red.name()));
    });
    // No confirmation, as the sidebar's; through the application's sign-out so the login session closes.
    connect(signOut_, &QPushButton::clicked, this, [] { shell::signOut(); });
    content_->addWidget(signOut_);
    content_->addStretch(1);
}

}  // namespace lorvane
