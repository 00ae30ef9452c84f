/*
 * Shows the program's name and version under a thin line once the version is known. The
 * constructor builds everything hidden and queues readVersion() for the next turn of the event
 * loop; that call fills in the text and reveals it, or leaves the footer blank.
 */
#include "lib/widgets/shell/app_version_footer.h"

#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/shell/shell_services.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

AppVersionFooter::AppVersionFooter(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The contents sit in a child of their own, so they can be hidden while the footer itself
    // stays in its parent's layout.
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto *layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(4);
    auto *divider = new QFrame(content_);
    divider->setFixedHeight(1);
    // A style sheet holds a fixed colour, so it is written again whenever the theme changes.
    AppTheme::follow(divider, [divider] {
        divider->setStyleSheet(
            QStringLiteral("background: %1; border: none;").arg(AppTheme::color(ThemeRole::CardBorder).name()));
    });
    layout->addWidget(divider);
    layout->addSpacing(12);
    auto *name = new QLabel(QStringLiteral("Lorvane"), content_);
    name->setAlignment(Qt::AlignCenter);
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).withWeight(700).withLetterSpacing(0.5).applyTo(name);
    line_ = new QLabel(content_);
    line_->setObjectName(QStringLiteral("versionLine"));
    line_->setAlignment(Qt::AlignCenter);
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(line_);
    layout->addWidget(name);
    layout->addWidget(line_);
    content_->hide();
    // Asked once, when the footer is created; an answer after it is gone is dropped.
    QTimer::singleShot(0, this, &AppVersionFooter::readVersion);
}

QString AppVersionFooter::versionLine() const
{
    return line_->text();
}

void AppVersionFooter::readVersion()
{
    const auto version = shell::appVersion();
    // With no version, or an empty one, nothing is shown, not even the name and the divider.
    if (!version || version->version.isEmpty())
        return;
    version_ = version->version;
    build_ = version->build;
    // Version 2.1 with build 45 reads "Version 2.1 (Build 45)".
    line_->setText(QStringLiteral("Version ") + version_ + QStringLiteral(" (Build ") + build_ + QStringLiteral(")"));
    content_->show();
}

bool AppVersionFooter::isShowingVersion() const
{
    // Asks about the contents' own hidden state, so the answer holds even while the window is not
    // on show.
    return !content_->isHidden();
}

}  // namespace lorvane
