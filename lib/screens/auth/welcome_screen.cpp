/*
 * Builds the page a signed-out user lands on: a navy part with the logo above a part with the
 * text, a drawn picture, the sign-in button and two lines about where records go. The constructor
 * lays everything out once and the page keeps no state of its own. The footer and the records line
 * both depend on whether ServerLink::address() is empty, read while the page is built, so a page
 * already on show keeps its wording. Of the two buttons, one goes to "/login" and the other opens
 * a dialog over the page.
 */
#include "lib/screens/auth/welcome_screen.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/screens/auth/server_choice_dialog.h"
#include "lib/services/server_link.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/dot_pattern.h"
#include "lib/widgets/elided_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef LORVANE_REGISTRATION_SITE
// A build may define this beforehand to show another address. It must be a string literal, since
// registrationSite wraps it in QStringLiteral.
#define LORVANE_REGISTRATION_SITE "register.lorvane.app"
#endif

namespace lorvane {

namespace {

// The faint picture behind the welcome text: a school building with pupils'
// books, drawn rather than shipped, fitted without cropping, enlarged 1.25
// times about its centre and shown at 20 % opacity.
class WelcomeIllustration : public QWidget {
public:
    explicit WelcomeIllustration(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumHeight(40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(0.2);
        // The drawing's own space is 400 x 240; fit it, then enlarge by 1.25.
        const QSizeF art(400, 240);
        const QSizeF fitted = art.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        // The enlargement goes past the fitted size, so the edges of the drawing can fall outside
        // the widget and be clipped. In a widget of 400 by 240 the scale is 1.25 and the part from
        // 40 to 360 across and 24 to 216 down stays visible, so shapes that matter belong inside
        // it.
        const qreal scale = fitted.width() / art.width() * 1.25;
        // The three transforms act on a point in reverse order: the drawing's centre (200, 120)
        // moves to the origin, is scaled there, and then lands on the centre of the widget.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.translate(-art.width() / 2, -art.height() / 2);

        const QColor navy = AppColors::navy();
        const QColor orange = AppColors::orange();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFFE7E8E9u));
        p.drawEllipse(QRectF(20, 200, 360, 30));
        // Building.
        p.setBrush(navy);
        QPainterPath roof;
        roof.moveTo(110, 90);
        roof.lineTo(200, 40);
        roof.lineTo(290, 90);
        roof.closeSubpath();
        p.drawPath(roof);
        p.drawRect(QRectF(120, 90, 160, 120));
        p.setBrush(Qt::white);
        // The windows start at 135, 185 and 235 across. The lower row ends at 169, one unit above
        // the top of the door at 170.
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(135 + col * 50, 105 + row * 40, 28, 24));
        }
        p.setBrush(orange);
        p.drawRect(QRectF(188, 170, 24, 40));
        p.drawEllipse(QPointF(200, 70), 9, 9);
        // Flag.
        p.setBrush(navy);
        p.drawRect(QRectF(296, 40, 3, 170));
        p.setBrush(orange);
        p.drawRect(QRectF(299, 42, 34, 20));
        // Books.
        const QColor books[3] = {orange, navy, AppColors::green()};
        for (int i = 0; i < 3; ++i) {
            p.setBrush(books[i]);
            // Each book lies 14 units above the last and is 6 narrower, so the widths are 56, 50
            // and 44; a thickness of 12 leaves a gap of 2 between them.
            p.drawRoundedRect(QRectF(40, 186 - i * 14, 56 - i * 6, 12), 2, 2);
        }
        // A pencil.
        p.save();
        p.translate(330, 190);
        // The pencil is described lying flat along the x axis and the painter tilts it; the
        // negative angle lifts its tip.
        p.rotate(-30);
        p.setBrush(orange);
        p.drawRect(QRectF(0, 0, 50, 8));
        p.setBrush(navy);
        QPainterPath tip;
        tip.moveTo(50, 0);
        tip.lineTo(62, 4);
        tip.lineTo(50, 8);
        tip.closeSubpath();
        p.drawPath(tip);
        p.restore();
    }
};

}  // namespace

QString WelcomeScreen::registrationSite()
{
    return QStringLiteral(LORVANE_REGISTRATION_SITE);
}

QString WelcomeScreen::footerText()
{
    // A school server keeps the schools that register with it: the sign-up
    // page sends the registration there, over this program's connection.
    if (!ServerLink::address().isEmpty())
        return QStringLiteral("New school? Choose Sign In, then Register your school, to register it with this school server.");
    return QStringLiteral("New school? Visit ") + registrationSite() + QStringLiteral(" to register.");
}

WelcomeScreen::WelcomeScreen(QWidget *parent) : QWidget(parent)
{
    // The page's title, which a screen reader says as the focus enters it.
    setAccessibleName(QStringLiteral("Welcome"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Upper part: navy with the dot pattern and the logo in the middle.
    auto *upper = new QWidget(this);
    upper->setAutoFillBackground(true);
    QPalette navy = upper->palette();
    navy.setColor(QPalette::Window, AppColors::navy());
    upper->setPalette(navy);
    auto *upperGrid = new QGridLayout(upper);
    upperGrid->setContentsMargins(0, 0, 0, 0);
    // The pattern and the badge share one grid cell and so overlap; the badge is created second
    // and therefore stacks above the pattern.
    upperGrid->addWidget(new DotPattern(upper), 0, 0);
    upperGrid->addWidget(new authui::LogoBadge(112, authui::LogoBadge::Style::Faint, upper), 0, 0, Qt::AlignCenter);
    // The stretch factors 38 and 62 divide the height: 800 pixels become 304 and 496 as long as
    // the minimum sizes allow it.
    root->addWidget(upper, 38);

    // Lower part: white, the text over the faint illustration, the button and the footer.
    auto *lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("welcomeLower"));
    lower->setAttribute(Qt::WA_StyledBackground);
    // The colour is read inside the callback, so each run takes the theme's value of that moment.
    // The id selector keeps the background off the child widgets.
    AppTheme::follow(lower, [lower] {
        lower->setStyleSheet(
            QStringLiteral("#welcomeLower { background-color: %1; }").arg(AppTheme::color(ThemeRole::Card).name()));
    });
    auto *column = new QVBoxLayout(lower);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);

    auto *flexible = new QWidget(lower);
    auto *flexibleGrid = new QGridLayout(flexible);
    flexibleGrid->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(12);
    auto *title = authui::styledLabel(QStringLiteral("Welcome to a\nSmarter School"), AppText::displayLg(), flexible);
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    auto *subtitle = authui::styledLabel(
        QStringLiteral("Empowering Ghanaian schools with a single digital platform for attendance, grades, fees, and "
                       "communication."),
        AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), flexible);
    subtitle->setAlignment(Qt::AlignHCenter);
    texts->addWidget(subtitle);
    auto *illustration = new WelcomeIllustration(flexible);
    // The stretch gives the picture the height that the title and subtitle leave over, so the
    // picture gives way first in a low window.
    texts->addWidget(illustration, 1);
    flexibleGrid->addLayout(texts, 0, 0);
    column->addWidget(flexible, 1);

    auto *signIn = new authui::ProgressButton(QStringLiteral("Sign In"), lower);
    signIn->setObjectName(QStringLiteral("signInButton"));
    AppTheme::follow(signIn, [signIn] {
        signIn->setTrailingIcon(authui::icon(authui::Icon::Login, authui::filledButtonForeground()));
    });
    column->addWidget(signIn);
    connect(signIn, &QPushButton::clicked, this, [] { authui::go(QStringLiteral("/login")); });

    TextStyle small = AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).withSize(12);
    auto *footer = authui::styledLabel(footerText(), small, lower);
    footer->setObjectName(QStringLiteral("welcomeFooter"));
    footer->setAlignment(Qt::AlignHCenter);
    footer->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(footer);

    // Where the records of this run are kept, and the way to keep them on a
    // school server from the next start.
    auto *records = new QHBoxLayout;
    records->setSpacing(4);
    records->addStretch(1);
    const QString server = ServerLink::address();
    const QString where = QStringLiteral("Records: ") + (server.isEmpty() ? QStringLiteral("this computer") : server);
    auto *location = new ElidedLabel(where, small, 1, lower);
    location->setObjectName(QStringLiteral("recordsLocation"));
    // A server address can be longer than the line has room for, so the accessible name and the
    // tooltip carry the whole text.
    location->setAccessibleName(where);
    location->setToolTip(where);
    records->addWidget(location, 0, Qt::AlignVCenter);
    auto *connectServer = new QPushButton(QStringLiteral("Connect to a school server"), lower);
    connectServer->setAccessibleName(connectServer->text());
    connectServer->setProperty("lvVariant", QStringLiteral("text"));
    connectServer->setCursor(Qt::PointingHandCursor);
    AppTheme::follow(connectServer, [connectServer] {
        connectServer->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 12px; font-weight: 700; "
                                                    "padding: 4px 8px; min-height: 0px; }")
                                         .arg(authui::headingColor().name()));
    });
    records->addWidget(connectServer, 0, Qt::AlignVCenter);
    records->addStretch(1);
    column->addLayout(records);
    connect(connectServer, &QPushButton::clicked, this, [this] {
        // open() returns at once, so the dialog has to outlive this click: it lives on the heap
        // and deletes itself on closing, or goes with the page that is its parent.
        auto *dialog = new ServerChoiceDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    root->addWidget(lower, 62);
}

}  // namespace lorvane
