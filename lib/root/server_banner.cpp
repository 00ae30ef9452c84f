/*
 * Turns what ServerLink reports into one strip of text, a wait before it appears and an alert for
 * screen readers. News of the link and of writes ends in refresh(), which rewrites the labels and
 * then decides whether to wait, show or hide; a settled write passes through settled() first,
 * which keeps the worst verdict. Showing is left to reveal(), reached from the grace timer or
 * straight from refresh(). The state of the link is asked of ServerLink each time, while verdict_
 * is kept here until dismissed.
 */
#include "lib/root/server_banner.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/services/server_link.h"
#include "lib/theme/app_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// Screen readers meet the strip as an alert, as they do the forms' error boxes.
QAccessibleInterface *alertFactory(const QString &className, QObject *object)
{
    // Qt passes the class name of the meta-object, namespace included, so renaming the class or
    // its namespace without changing this string would silently lose the alert role.
    if (className == QLatin1String("lorvane::ServerBanner") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::AlertMessage);
    // Null leaves the object to the other factories.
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

QString ServerBanner::notKnownYetTitle() { return QStringLiteral("Not known yet whether your save was stored"); }

QString ServerBanner::notKnownYetExplanation()
{
    return QStringLiteral("Don't enter it again: Lorvane is asking the school server and will say whether it was saved.");
}

QString ServerBanner::notKnownYetLine(int saves)
{
    // The singular text carries no number. Zero would take the plural, but showTexts() asks for
    // this line only when the count is above zero.
    return saves == 1 ? QStringLiteral("One save is not known yet to have been stored: don't enter it again. Lorvane "
                                       "will say whether it was saved once the server can be reached.")
                      : QStringLiteral("%1 saves are not known yet to have been stored: don't enter them again. "
                                       "Lorvane will say whether they were saved once the server can be reached.")
                            .arg(saves);
}

QString ServerBanner::outcomeTitle(ServerLink::WriteOutcome outcome)
{
    switch (outcome) {
    case ServerLink::WriteOutcome::Saved: return QStringLiteral("Saved");
    case ServerLink::WriteOutcome::NotSaved: return QStringLiteral("Not saved");
    // Leaves the switch for the text below it. With no default label, the compiler can still warn
    // about an enumerator added later.
    case ServerLink::WriteOutcome::Unknowable: break;
    }
    return QStringLiteral("Not known whether it was saved");
}

QString ServerBanner::outcomeExplanation(ServerLink::WriteOutcome outcome)
{
    switch (outcome) {
    case ServerLink::WriteOutcome::Saved:
        return QStringLiteral("The save the school server had not answered reached it and is stored.");
    case ServerLink::WriteOutcome::NotSaved:
        return QStringLiteral("The save the school server had not answered did not reach it. Enter it again.");
    case ServerLink::WriteOutcome::Unknowable: break;
    }
    return QStringLiteral("The school server was out of reach too long to tell. Look whether it is there before "
                          "entering it again.");
}

ServerBanner::ServerBanner(QWidget *parent) : QFrame(parent)
{
    // A static local runs its initialiser once, so the factory is installed a single time however
    // many strips are made.
    static const bool roleInstalled = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(roleInstalled);
    setObjectName(QStringLiteral("serverBanner"));
    setAccessibleName(title());
    setAccessibleDescription(explanation());
    // The Maximum policy keeps the strip from growing taller than its size hint when the layout
    // has height to spare.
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
    // This label and the next start empty; showTexts() fills them and hides them whenever they
    // have nothing to say.
    writes_ = authui::styledLabel(QString(), text.withSize(13), this);
    writes_->setObjectName(QStringLiteral("savesNotKnownYet"));
    server_ = authui::styledLabel(QString(), text.withSize(13), this);
    server_->setObjectName(QStringLiteral("serverInUse"));
    // The address is shown as it is, never read as markup.
    server_->setTextFormat(Qt::PlainText);
    texts->addWidget(title_);
    texts->addWidget(explanation_);
    texts->addWidget(writes_);
    texts->addWidget(server_);
    row->addLayout(texts, 1);
    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
    dismiss_->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss_->setCursor(Qt::PointingHandCursor);
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    connect(dismiss_, &QPushButton::clicked, this, [this] {
        // The verdict has to go before refresh(), which would otherwise find it still to be told
        // and keep the strip up.
        verdict_.reset();
        refresh();
    });
    AppTheme::follow(this, [this, mark] {
        // The selector confines the style to the strip itself and has to equal the object name set
        // above. The icon below is a pixmap in a fixed colour, so it is drawn again along with the
        // sheet.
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
    ServerLink::followWrites(this, [this](std::optional<ServerLink::WriteOutcome> outcome) {
        if (outcome)
            settled(*outcome);
        else
            refresh();
    });
    // Without an explicit hide the strip would appear together with its parent, and the isHidden()
    // test in refresh() could fail from the start.
    setVisible(false);
    refresh();
}

void ServerBanner::settled(ServerLink::WriteOutcome outcome)
{
    // A save not stored outweighs one that cannot be told, which outweighs one stored.
    const auto weight = [](ServerLink::WriteOutcome o) {
        return o == ServerLink::WriteOutcome::NotSaved ? 2 : o == ServerLink::WriteOutcome::Unknowable ? 1 : 0;
    };
    // Saved followed by NotSaved gives NotSaved (2 > 0); an Unknowable after that changes nothing
    // (1 < 2).
    if (!verdict_ || weight(outcome) > weight(*verdict_))
        verdict_ = outcome;
    refresh();
    // refresh() calls reveal() only for a hidden strip, so new words on a visible one are
    // announced from here.
    if (isVisible()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

namespace {

bool serverLost()
{
    // Without a server address nothing counts as lost, whatever the two flags say.
    return !ServerLink::address().isEmpty() && (!ServerLink::isReachable() || !ServerLink::isStoreReachable());
}

}  // namespace

void ServerBanner::showTexts()
{
    // A server out of reach says nothing of its database: that comes first.
    const bool linkLost = !ServerLink::isReachable();
    const int unsettled = ServerLink::unsettledWrites();
    // The order is a ranking: a lost server, then unsettled saves, then a verdict. When none
    // holds, the old texts stay, as refresh() is about to hide the strip.
    if (serverLost()) {
        title_->setText(linkLost ? title() : storeTitle());
        explanation_->setText(linkLost ? explanation() : storeExplanation());
    } else if (unsettled > 0) {
        title_->setText(notKnownYetTitle());
        explanation_->setText(notKnownYetExplanation());
    } else if (verdict_) {
        title_->setText(outcomeTitle(*verdict_));
        explanation_->setText(outcomeExplanation(*verdict_));
    }
    // With the link lost and two saves open, the title tells of the link and this line of the
    // saves. Once the link is back, the title speaks of the saves and the line goes.
    writes_->setText(serverLost() && unsettled > 0 ? notKnownYetLine(unsettled) : QString());
    writes_->setVisible(!writes_->text().isEmpty());
    // The other messages end by themselves when the state changes; a verdict stays until it is
    // dismissed.
    dismiss_->setVisible(!serverLost() && unsettled == 0 && verdict_.has_value());
    const QString address = ServerLink::address();
    server_->setText(address.isEmpty() ? QString() : serverInUse(address));
    server_->setVisible(!address.isEmpty());
    setAccessibleName(title_->text());
    setAccessibleDescription(writes_->text().isEmpty() ? explanation_->text()
                                                       : explanation_->text() + QLatin1Char(' ') + writes_->text());
}

void ServerBanner::refresh()
{
    // The labels come first, so that a strip revealed below is announced with its new words.
    showTexts();
    if (serverLost()) {
        // A running timer is left alone: starting it again at each refresh would put the strip off
        // for as long as news keeps coming.
        if (isHidden() && !grace_->isActive())
            grace_->start();
        return;
    }
    // A link back after 400 ms stops the 1000 ms wait, and that loss is never shown.
    grace_->stop();
    // What became of a save is told at once, the server being back.
    const bool toTell = ServerLink::unsettledWrites() > 0 || verdict_.has_value();
    if (toTell && isHidden())
        reveal();
    else if (!toTell)
        hide();
}

void ServerBanner::reveal()
{
    // Asked again at the moment of showing, as the state may have moved on while the timer ran.
    if (!serverLost() && ServerLink::unsettledWrites() == 0 && !verdict_)
        return;
    show();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

}  // namespace lorvane
