/*
 * Lays out the sign-in page and runs its two ways of signing in. The width decides the layout:
 * wide shows the brand panel beside the form, narrow the form alone with its own logo. LoginForm
 * only builds the controls and shows or hides the password; LoginScreen reads them, calls
 * AuthService and continues on the returned future. Both ways follow one path: loading starts, the
 * old error is cleared, then either loading ends on success or the refusal is shown in the red box
 * and announced at a control. Success does not navigate from here.
 */
#include "lib/screens/auth/login_screen.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/services/auth_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/google_logo.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace login_detail {

// What a refused sign-in says. A wrong password and an unknown address give
// one answer, so the page never tells which addresses have accounts.
bool refusedCredentials(const Error &error)
{
    // The codes are matched exactly. The result steers two things: the wording in signInMessage()
    // and, in refuse(), whether the password field or the Sign In button gets the announcement.
    static const QStringList credentialCodes = {QStringLiteral("invalid-credential"), QStringLiteral("wrong-password"),
                                                QStringLiteral("user-not-found")};
    return credentialCodes.contains(error.code());
}

QString signInMessage(const Error &error, const QString &fallback)
{
    // The credential test comes first so that the error's own text for those codes, which could
    // tell them apart, is not shown. `fallback` is used only when another error carries no text.
    if (refusedCredentials(error))
        return QStringLiteral("The e-mail address or password is incorrect.");
    return error.message().isEmpty() ? fallback : error.message();
}

// The navy panel beside the form in the wide layout.
class BrandingPanel : public authui::BrandGradient {
public:
    explicit BrandingPanel(QWidget *parent) : authui::BrandGradient(parent)
    {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(40, 40, 40, 40);
        auto *column = new QWidget(this);
        column->setMaximumWidth(420);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        layout->addWidget(new authui::LogoBadge(88, authui::LogoBadge::Style::Faint, column), 0, Qt::AlignLeft);
        layout->addWidget(authui::styledLabel(QStringLiteral("Lorvane"), AppText::displayLg(AppColors::white()), column));
        layout->addWidget(authui::styledLabel(
            QStringLiteral("Multi-tenant school management, simplified — admissions, attendance, fees, grades and "
                           "parent communication in one platform."),
            AppText::bodyLg(AppColors::white()), column));
        layout->addSpacing(8);
        const std::pair<authui::Icon, const char *> features[] = {
            {authui::Icon::People, "Student Registry & Enrolment"},
            {authui::Icon::CheckCircle, "Attendance Tracking"},
            {authui::Icon::Payments, "Fee Management & Billing"},
            {authui::Icon::Assignment, "GES Report Cards"},
        };
        for (const auto &[icon, label] : features) {
            auto *row = new QHBoxLayout;
            row->setSpacing(14);
            auto *tile = new QLabel(column);
            tile->setFixedSize(40, 40);
            tile->setAlignment(Qt::AlignCenter);
            tile->setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,0.1); border-radius: 8px;"));
            tile->setPixmap(authui::icon(icon, AppColors::white()).pixmap(22, 22));
            row->addWidget(tile);
            row->addWidget(authui::styledLabel(QString::fromUtf8(label), AppText::bodyMd(AppColors::white()), column), 1);
            layout->addLayout(row);
        }
        // Equal stretches above and below keep the column in the middle of the panel's height.
        outer->addStretch(1);
        outer->addWidget(column, 0, Qt::AlignHCenter);
        outer->addStretch(1);
    }
};

// The form: title, the card with the fields and buttons, registration and
// "Forgot password?".
class LoginForm : public QWidget {
public:
    explicit LoginForm(QWidget *parent) : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 32, 24, 32);
        column->setSpacing(0);

        // Shown only in the narrow layout; the wide one has a logo in the brand panel already.
        // applyLayout() switches it.
        logo = new authui::LogoBadge(96, authui::LogoBadge::Style::White, this);
        logo->setObjectName(QStringLiteral("formLogo"));
        column->addWidget(logo, 0, Qt::AlignHCenter);
        column->addSpacing(20);
        auto *title = authui::styledLabel(QStringLiteral("Welcome back"),
                                          AppText::headlineLg().withRole(ThemeRole::Primary).withSize(28), this);
        column->addWidget(title);
        column->addSpacing(4);
        column->addWidget(authui::styledLabel(QStringLiteral("Access your educational dashboard"),
                                              AppText::bodyMd(), this));
        column->addSpacing(24);

        auto *card = new authui::FormCard(this);
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(24, 24, 24, 24);
        cardColumn->setSpacing(8);
        error = new authui::ErrorBanner(card);
        cardColumn->addWidget(error);

        QLabel *emailLabel = authui::fieldLabel(QStringLiteral("ID Number"), card);
        cardColumn->addWidget(emailLabel);
        email = new QLineEdit(card);
        emailLabel->setBuddy(email);
        email->setPlaceholderText(QStringLiteral("Enter your ID Number"));
        email->setAccessibleName(QStringLiteral("ID Number"));
        email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        email->setMaxLength(authui::kMaxEmailLength);
        cardColumn->addWidget(email);
        cardColumn->addSpacing(8);

        QLabel *passwordLabel = authui::fieldLabel(QStringLiteral("Password"), card);
        cardColumn->addWidget(passwordLabel);
        password = new QLineEdit(card);
        passwordLabel->setBuddy(password);
        password->setPlaceholderText(QStringLiteral("Enter your password"));
        password->setAccessibleName(QStringLiteral("Password"));
        password->setEchoMode(QLineEdit::Password);
        password->setMaxLength(authui::kMaxPasswordLength);
        eye = password->addAction(QIcon(), QLineEdit::TrailingPosition);
        cardColumn->addWidget(password);
        cardColumn->addSpacing(16);
        markRequired(email);
        markRequired(password);

        signIn = new authui::ProgressButton(QStringLiteral("Sign In"), card);
        // The button is captured by pointer under its own name, since a member cannot be captured
        // directly without `this`. The icon has its colour drawn in, so a change of theme needs a
        // new one.
        AppTheme::follow(signIn, [button = signIn] {
            button->setTrailingIcon(authui::icon(authui::Icon::Login, authui::filledButtonForeground()));
        });
        cardColumn->addWidget(signIn);

        // The other way in, with its "OR"; left out where the identity service
        // has no Google sign-in (a school server), rather than offered only to
        // be refused.
        auto *alternative = new QWidget(card);
        alternative->setObjectName(QStringLiteral("googleSignIn"));
        auto *alternativeColumn = new QVBoxLayout(alternative);
        alternativeColumn->setContentsMargins(0, 8, 0, 0);
        alternativeColumn->setSpacing(0);
        auto *divider = new QHBoxLayout;
        // Makes a new rule at each call; one goes on either side of "OR", with equal stretch so
        // the word stays in the middle.
        const auto line = [card = alternative] {
            auto *rule = new QFrame(card);
            rule->setFixedHeight(1);
            AppTheme::follow(rule, [rule] {
                rule->setStyleSheet(QStringLiteral("background-color: %1; border: none;")
                                        .arg(AppTheme::color(ThemeRole::CardBorder).name()));
            });
            return rule;
        };
        divider->addWidget(line(), 1);
        auto *orLabel =
            authui::styledLabel(QStringLiteral("OR"), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), alternative);
        orLabel->setWordWrap(false);
        divider->addWidget(orLabel);
        divider->addWidget(line(), 1);
        alternativeColumn->addLayout(divider);
        alternativeColumn->addSpacing(8);

        // The button carries no text of its own: the mark and the label lie in a layout on top of
        // it. Hence the explicit accessible name, and the mouse transparency of both children,
        // which lets clicks and hovering go straight to the button.
        google = new QPushButton(alternative);
        google->setProperty("lvVariant", QStringLiteral("outlined"));
        google->setAccessibleName(QStringLiteral("Continue with Google"));
        google->setCursor(Qt::PointingHandCursor);
        auto *googleRow = new QHBoxLayout(google);
        googleRow->setContentsMargins(16, 0, 16, 0);
        googleRow->setSpacing(10);
        googleRow->addStretch(1);
        auto *mark = new GoogleLogo(google);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        googleRow->addWidget(mark);
        auto *googleText = authui::styledLabel(QStringLiteral("Continue with Google"),
                                               AppText::bodyMd().withWeight(600), google);
        googleText->setWordWrap(false);
        googleText->setAttribute(Qt::WA_TransparentForMouseEvents);
        googleRow->addWidget(googleText);
        googleRow->addStretch(1);
        alternativeColumn->addWidget(google);
        cardColumn->addWidget(alternative);
        // Hides the divider and the button together; the card then ends with Sign In.
        alternative->setVisible(AuthService::offersGoogleSignIn());
        column->addWidget(card);
        column->addSpacing(16);

        // The desktop has no phone verification: the school registration stands
        // in place of the phone-code option.
        registerSchool = new QPushButton(QStringLiteral("Register your school"), this);
        registerSchool->setAccessibleName(QStringLiteral("Register your school"));
        registerSchool->setProperty("lvVariant", QStringLiteral("outlined"));
        registerSchool->setIconSize(QSize(20, 20));
        registerSchool->setCursor(Qt::PointingHandCursor);
        column->addWidget(registerSchool);
        column->addSpacing(8);

        forgot = new QPushButton(QStringLiteral("Forgot password?"), this);
        forgot->setAccessibleName(QStringLiteral("Forgot password?"));
        forgot->setProperty("lvVariant", QStringLiteral("text"));
        // One callback restyles both buttons from the heading colour, so they stay in step with
        // each other and the theme. The school icon has to be drawn again, as its colour is part
        // of the picture.
        AppTheme::follow(this, [this] {
            const QString navy = authui::headingColor().name();
            registerSchool->setIcon(authui::icon(authui::Icon::School, authui::headingColor()));
            // The colour set for the normal state would also hold while disabled, so the grey is
            // spelled out; setLoading() disables this button. `%1` stands twice and a single arg()
            // fills both.
            registerSchool->setStyleSheet(
                QStringLiteral("QPushButton { border: 1px solid %1; color: %1; }"
                               "QPushButton:disabled { border-color: rgba(117,119,128,0.4); color: rgba(117,119,128,0.8); }")
                    .arg(navy));
            forgot->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 700; }").arg(navy));
        });
        column->addWidget(forgot, 0, Qt::AlignHCenter);
        column->addStretch(1);

        // Passes the current state rather than true, so a password being shown stays shown when
        // the theme is applied again.
        AppTheme::follow(password, [this] { setObscured(obscured); });
        QObject::connect(eye, &QAction::triggered, this, [this] { setObscured(!obscured); });
        letKeyboardReach(password, eye);
    }

    // The one place that keeps echo mode, icon, text and tooltip in step with `obscured`. While it
    // is true the action reads "Show password"; a press then passes false, which gives readable
    // text, the crossed-out eye and "Hide password".
    void setObscured(bool value)
    {
        obscured = value;
        password->setEchoMode(value ? QLineEdit::Password : QLineEdit::Normal);
        // An open eye while hidden, a crossed-out eye while shown.
        eye->setIcon(authui::icon(value ? authui::Icon::Eye : authui::Icon::EyeOff,
                                  AppTheme::color(ThemeRole::OnSurfaceVariant)));
        eye->setText(value ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
        eye->setToolTip(eye->text());
    }

    // Pointers without ownership: each object belongs to its Qt parent. LoginScreen uses them
    // directly for its connections, texts and states.
    QWidget *logo;
    authui::ErrorBanner *error;
    QLineEdit *email;
    QLineEdit *password;
    QAction *eye;
    bool obscured = true;
    authui::ProgressButton *signIn;
    QPushButton *google;
    QPushButton *registerSchool;
    QPushButton *forgot;
};

}  // namespace login_detail

using login_detail::BrandingPanel;
using login_detail::LoginForm;
using login_detail::refusedCredentials;
using login_detail::signInMessage;

LoginScreen::LoginScreen(QWidget *parent) : QWidget(parent)
{
    // The page's title, which a screen reader says as the focus enters it.
    setAccessibleName(QStringLiteral("Sign in"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    branding_ = new BrandingPanel(this);
    // Stretch 5 against 6: at 1100 pixels about 500 go to the panel and 600 to the form. With the
    // panel hidden the form takes the whole width.
    root->addWidget(branding_, 5);

    auto *scroll = new QScrollArea(this);
    // Lets the column fill the viewport, so the stretches around the form have room to divide;
    // when the window is too low the column keeps its least height and scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formColumn_ = new QWidget(scroll);
    auto *centre = new QHBoxLayout(formColumn_);
    centre->setContentsMargins(0, 0, 0, 0);
    form_ = new LoginForm(formColumn_);
    // The stretches take what the form's width limit leaves, which centres it.
    centre->addStretch(1);
    // With 100 against 1 and 1 the form takes nearly everything until it meets its limit: in 510
    // pixels it gets about 500, while with the wide layout's limit of 440 in 640 pixels the
    // stretches share 200, 100 on each side.
    centre->addWidget(form_, 100);
    centre->addStretch(1);
    scroll->setWidget(formColumn_);
    root->addWidget(scroll, 6);

    connect(form_->signIn, &QPushButton::clicked, this, &LoginScreen::signInWithEmail);
    // The field stays usable while a sign-in runs, and Return does not go through the disabled
    // button, so the check stands here.
    connect(form_->password, &QLineEdit::returnPressed, this, [this] {
        if (!loading_)
            signInWithEmail();
    });
    connect(form_->google, &QPushButton::clicked, this, &LoginScreen::signInWithGoogle);
    connect(form_->registerSchool, &QPushButton::clicked, this, [] { authui::push(QStringLiteral("/signup")); });
    // Password recovery has no flow of its own yet; the button is shown for its place.
    applyLayout(false);
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout(event->size().width() >= kWideLayoutWidth);
}

void LoginScreen::applyLayout(bool wide)
{
    // Every resize calls this, so work is done only when the mode changes. `layoutApplied_` lets
    // the constructor's first call through even if `wide_` already equals its argument.
    if (layoutApplied_ && wide == wide_)
        return;
    layoutApplied_ = true;
    wide_ = wide;
    branding_->setVisible(wide);
    form_->logo->setVisible(!wide);
    form_->setMaximumWidth(wide ? 440 : QWIDGETSIZE_MAX);
}

void LoginScreen::setLoading(bool loading)
{
    // Kept besides the buttons' own state because two ways in stay open meanwhile: Return in the
    // password field, and the Google button when it has the focus. Both check this flag.
    loading_ = loading;
    form_->signIn->setLoading(loading);
    // The Google button pressed keeps the focus while its sign-in runs (a
    // second press is refused): disabled, it would send the focus on to
    // "Forgot password?" and the outcome would be heard there.
    form_->google->setEnabled(!loading || form_->google->hasFocus());
    form_->registerSchool->setEnabled(!loading);
}

void LoginScreen::setError(const QString &text)
{
    form_->error->setMessage(text);
}

void LoginScreen::refuse(const Error &error)
{
    const QString message = signInMessage(error, QStringLiteral("Sign in failed"));
    setError(message);
    // Loading ends before the announcement because a disabled button cannot take the focus, and
    // the Sign In button may be the target.
    setLoading(false);
    // A refused address or password is retyped in the password field; any
    // other refusal is heard where the user pressed.
    announceAtField(refusedCredentials(error) ? static_cast<QWidget *>(form_->password) : form_->signIn, message);
}

void LoginScreen::signInWithEmail()
{
    // Nothing typed is not a badly formatted address: ask for what is missing.
    if (form_->email->text().trimmed().isEmpty() || form_->password->text().isEmpty()) {
        const QString message = QStringLiteral("Enter your e-mail address and password.");
        setError(message);
        // With both fields empty the focus goes to the address.
        announceAtField(form_->email->text().trimmed().isEmpty() ? static_cast<QWidget *>(form_->email)
                                                                 : form_->password,
                        message);
        return;
    }
    setLoading(true);
    setError(QString());
    QFuture<AccountInfo> signIn;
    // The service may throw before it returns a future; the continuations below see only failures
    // that arrive through the future. An Error ends in refuse() either way.
    try {
        // The address is trimmed, but the password is sent as typed, since spaces can belong to
        // it.
        signIn = AuthService::instance().signInWithEmail(form_->email->text().trimmed(), form_->password->text());
    } catch (const Error &error) {
        refuse(error);
        return;
    }
    // Continuations are bound to the screen: once the router has replaced it,
    // nothing here runs.
    signIn.then(this, [this](const AccountInfo &) { setLoading(false); })
        .onFailed(this,
                  [this](const Error &error) { refuse(error); })
        .onFailed(this, [this] { setLoading(false); });
}

void LoginScreen::signInWithGoogle()
{
    // The Google button can still be pressed while its own sign-in runs, as setLoading() leaves it
    // enabled when it has the focus.
    if (loading_)
        return;
    setLoading(true);
    setError(QString());
    // A refusal is heard at the button pressed, which keeps the focus.
    const auto refuseGoogle = [this](const QString &message) {
        setError(message);
        setLoading(false);
        announceAtField(form_->google, message);
    };
    QFuture<std::optional<AccountInfo>> signIn;
    try {
        signIn = AuthService::instance().signInWithGoogle();
    } catch (const Error &error) {
        refuseGoogle(error.message().isEmpty() ? QStringLiteral("Google sign-in failed") : error.message());
        return;
    }
    // A success skips both handlers. An empty optional is treated like an account: the page
    // becomes usable again without a message. The handlers are tried in order, so the one for
    // Error must stand before the one without an argument, which takes whatever other exception
    // arrives.
    signIn.then(this, [this](const std::optional<AccountInfo> &) { setLoading(false); })
        .onFailed(this,
                  [refuseGoogle](const Error &error) {
                      refuseGoogle(error.message().isEmpty() ? QStringLiteral("Google sign-in failed")
                                                             : error.message());
                  })
        .onFailed(this, [refuseGoogle] { refuseGoogle(QStringLiteral("Google sign-in failed. Please try again.")); });
}

}  // namespace lorvane
