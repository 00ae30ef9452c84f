#include "lib/root/server_banner.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/services/server_link.h"
#include "lib/theme/app_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// Screen readers meet the strip as an alert, as they do the forms' error boxes.
QAccessibleInterface *alertFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("lorvane::ServerBanner") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    return nullptr;
}

}  // namespace

QString ServerBanner::title() { return QStringLiteral("Cannot reach the school server"); }

QString ServerBanner::explanation()
{
    return QStringLiteral("Changes you make now are not saved. Lorvane keeps trying to reconnect.");
}

QString ServerBanner::storeTitle() { return QStringLiteral("The school server cannot reach its database"); }

QString ServerBanner::storeExplanation()
{
    return QStringLiteral("Changes you make now are not saved. The school server keeps trying to reach it.");
}

QString ServerBanner::serverInUse(const QString &address)
{
    return QStringLiteral("School server in use: %1").arg(address);
}

ServerBanner::ServerBanner(QWidget *parent) : QFrame(parent)
{
    static const bool roleInstalled = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(roleInstalled);
    setObjectName(QStringLiteral("serverBanner"));
    setAccessibleName(title());
    setAccessibleDescription(explanation());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    auto *mark = new QLabel(this);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const TextStyle text = AppText::bodyMd().withRole(ThemeRole::OnErrorContainer);
    title_ = authui::styledLabel(title(), text.withWeight(700), this);
    explanation_ = authui::styledLabel(explanation(), text.withSize(13), this);
    server_ = authui::styledLabel(QString(), text.withSize(13), this);
    server_->setObjectName(QStringLiteral("serverInUse"));
    // The address is shown as it is, never read as markup.
    server_->setTextFormat(Qt::PlainText);
    texts->addWidget(title_);
    texts->addWidget(explanation_);
    texts->addWidget(server_);
    row->addLayout(texts, 1);
    AppTheme::follow(this, [this, mark] {
        setStyleSheet(QStringLiteral("#serverBanner { background-color: %1; border: none; border-bottom: 1px solid %2; }")
                          .arg(AppTheme::color(ThemeRole::ErrorContainer).name(),
                               AppTheme::color(ThemeRole::ErrorBorder).name()));
        mark->setPixmap(authui::icon(authui::Icon::Error, AppTheme::color(ThemeRole::OnErrorContainer)).pixmap(20, 20));
    });

    grace_ = new QTimer(this);
    grace_->setSingleShot(true);
    grace_->setInterval(kGraceMs);
    connect(grace_, &QTimer::timeout, this, &ServerBanner::reveal);
    ServerLink::follow(this, [this] { refresh(); });
    setVisible(false);
    refresh();
}

namespace {

bool serverLost()
{
    return !ServerLink::address().isEmpty() && (!ServerLink::isReachable() || !ServerLink::isStoreReachable());
}

}  // namespace

void ServerBanner::showTexts()
{
    // A server out of reach says nothing of its database: that comes first.
    const bool linkLost = !ServerLink::isReachable();
    title_->setText(linkLost ? title() : storeTitle());
    explanation_->setText(linkLost ? explanation() : storeExplanation());
    const QString address = ServerLink::address();
    server_->setText(address.isEmpty() ? QString() : serverInUse(address));
    server_->setVisible(!address.isEmpty());
    setAccessibleName(title_->text());
    setAccessibleDescription(explanation_->text());
}

void ServerBanner::refresh()
{
    showTexts();
    if (!serverLost()) {
        grace_->stop();
        hide();
    } else if (isHidden() && !grace_->isActive()) {
        grace_->start();
    }
}

void ServerBanner::reveal()
{
    if (!serverLost())
        return;
    show();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace lorvane
