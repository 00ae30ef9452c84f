/*
 * Keeps a tab's top bar and body in step with the signed-in profile. start() subscribes to profile
 * changes and runs rebuild(), which compares the school and avatar letter with the stored ones. A
 * difference in either replaces the bar, while buildBody() runs only for another school or when no
 * body exists yet.
 */
#include "lib/screens/accountant/accountant_tab.h"

#include "lib/screens/shared/finance_cards.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/loading_ring.h"

#include <QVBoxLayout>

namespace lorvane::accountant {

QString avatarLetter()
{
    const auto profile = shell::currentProfile();
    const QString name = profile && profile->displayName ? *profile->displayName : QString();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

AccountantTab::AccountantTab(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

// Kept out of the constructor because rebuild() calls pure virtual methods, which cannot reach the
// subclass while the base is still being constructed.
void AccountantTab::start()
{
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

void AccountantTab::rebuild()
{
    const auto profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    const QString avatar = avatarLetter();
    if (built_ && schoolId == schoolId_ && avatar == avatar_)
        return;
    built_ = true;
    // Without the body_ test, a first run with no school would compare empty with empty and leave
    // the tab without a body.
    const bool schoolChanged = schoolId != schoolId_ || !body_;
    schoolId_ = schoolId;
    avatar_ = avatar;

    if (topBar_) {
        // The change may come from a click inside the old bar's menu.
        layout_->removeWidget(topBar_);
        // Deletion waits for the event loop, so hiding keeps the old bar from showing over the new
        // one until then.
        topBar_->hide();
        topBar_->deleteLater();
    }
    TopBar::Options options;
    options.subtitle = barSubtitle();
    options.avatarText = avatar;
    topBar_ = new TopBar(barTitle(), options, this);
    layout_->insertWidget(0, topBar_);
    if (schoolChanged)
        buildBody();
}

void AccountantTab::dropBody()
{
    if (!body_)
        return;
    layout_->removeWidget(body_);
    body_->hide();
    body_->deleteLater();
}

void AccountantTab::showLoadingBody()
{
    setBody(loadingPage(this));
}

void AccountantTab::setBody(QWidget *body)
{
    body_ = body;
    layout_->addWidget(body_, 1);
}

}  // namespace lorvane::accountant
