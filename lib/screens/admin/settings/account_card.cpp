/*
 * Fills the account card with an e-mail row, a fixed role row and the sign-out button. The
 * constructor keeps the profile's address if there is one and builds the rows; followDocument then
 * writes the address, both at the end of construction and for each later school document. The
 * e-mail label is the only place the shown value is held, and email() reads it back from there.
 */
#include "lib/screens/admin/settings/account_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_services.h"
#include "records/school_records.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace settings;

namespace {

// A grey row: an icon, a small upper-case caption and the value under it.
QWidget *accountRow(const QIcon &icon, const QString &caption, const QString &value, QLabel **valueLabel)
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("accountRow"));
    AppTheme::follow(row, [row] {
        // The selector names the row, so the background and rounded corners do not spread to the
        // labels inside it.
        row->setStyleSheet(QStringLiteral("#accountRow { background-color: %1; border-radius: 10px; }")
                               .arg(AppTheme::color(ThemeRole::SurfaceContainerHigh).name()));
    });
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    auto *glyph = new QLabel(row);
    glyph->setFixedSize(20, 20);
    AppTheme::follow(glyph, [glyph, icon] {
        glyph->setPixmap(tintedPixmap(icon, 20, AppTheme::color(ThemeRole::OnSurfaceVariant), glyph->devicePixelRatioF()));
    });
    line->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *head = new QLabel(caption.toUpper(), row);
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(head);
    // The caption is drawn in capitals, but assistive tools get its original spelling.
    head->setAccessibleName(caption);
    auto *text = new QLabel(value, row);
    text->setObjectName(QStringLiteral("accountValue"));
    // Stored text is shown literally, even if it looks like markup.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    text->setAccessibleName(caption);
    text->setAccessibleDescription(value);
    AppText::bodyLg().withWeight(600).applyTo(text);
    texts->addWidget(head);
    texts->addWidget(text);
    line->addLayout(texts, 1);
    // Only a caller that will change the value later passes a pointer; the role row passes null.
    if (valueLabel)
        *valueLabel = text;
    return row;
}

}  // namespace

AccountCard::AccountCard(const std::optional<UserProfile> &profile, const FirestoreDoc &school, QWidget *parent)
    : SectionCard(settings_icons::personGear(), QStringLiteral("Account"), parent)
{
    // An empty address counts as none, so that the school's can take its place. The profile is
    // read only here, so this card does not follow a later change to it.
    if (profile && profile->email && !profile->email->isEmpty())
        profileEmail_ = profile->email;
    // The row starts empty and sets email_, which followDocument needs; the call at the end of the
    // constructor fills it in.
    body()->addWidget(accountRow(settings_icons::mail(), QStringLiteral("Email"), QString(), &email_));
    body()->addWidget(accountRow(settings_icons::shield(), QStringLiteral("Role"), QStringLiteral("Admin"), nullptr));
    signOut_ = new QPushButton(QStringLiteral("Sign Out"), this);
    signOut_->setObjectName(QStringLiteral("signOutButton"));
    signOut_->setAccessibleName(QStringLiteral("Sign Out"));
    signOut_->setProperty("lvVariant", QStringLiteral("outlined"));
    signOut_->setCursor(Qt::PointingHandCursor);
    signOut_->setFixedHeight(44);
    AppTheme::follow(signOut_, [this] {
        const QColor red = AppTheme::color(ThemeRole::Error);
        signOut_->setIcon(QIcon(tintedPixmap(settings_icons::logout(), 18, red, signOut_->devicePixelRatioF())));
        // One arg() call replaces both %1 markers, so text and border share the same red.
        signOut_->setStyleSheet(QStringLiteral("QPushButton#signOutButton { color: %1; border: 1px solid %1; "
                                               "border-radius: 10px; background: transparent; font-weight: 600; }")
                                    .arg(red.name()));
    });
    connect(signOut_, &QPushButton::clicked, this, [] { shell::signOut(); });
    body()->addWidget(signOut_);
    followDocument(school);
}

void AccountCard::followDocument(const FirestoreDoc &school)
{
    // The profile's address wins whenever there is one, and a new school document then changes
    // nothing on the card.
    const QString value = profileEmail_.value_or(storedText(school.data(), f::email));
    email_->setText(value);
    // The description repeats the value for assistive tools and has to change together with the
    // text.
    email_->setAccessibleDescription(value);
}

QString AccountCard::email() const { return email_->text(); }

}  // namespace lorvane
