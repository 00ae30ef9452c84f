/*
 * Shows the form that registers a school, checks it and sends it off. pressContinue asks fault()
 * for the first problem and, if there is none, calls submit(), which hands the fields to a
 * registration function set for the whole program or, without one, posts them as JSON to a web
 * service. Both ways end in takeAnswer() or fail(), and these set the form free again; a success
 * opens a dialog that leads to the sign-in page. The function, the address and the time limit are
 * globals shared by all signup screens and read at submission.
 */
#include "lib/screens/auth/signup_screen.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/screens/auth/ghana_districts.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/labelled_combo_box.h"
#include "platform/core/error.h"
#include "platform/prefs/preferences.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// These three are set through the static setters and read when a form is submitted, so a change
// also reaches a screen that is already open. An empty URL, an empty function or a limit of 0
// means "not set".
QUrl gRegistrationUrl;
SignupScreen::ServerRegistration gServerRegistration;
int gTimeoutMs = 0;

// Name of the property that the limit timer puts on a reply before aborting it. finishRequest
// reads it to tell a timeout from other transport failures, since an aborted reply finishes like
// any failed one.
const char *kTimedOut = "lvTimedOut";

// The navy panel beside the form in the wide layout.
class SignupBrandingPanel : public authui::BrandGradient {
public:
    explicit SignupBrandingPanel(QWidget *parent) : authui::BrandGradient(parent)
    {
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(40, 40, 40, 40);
        auto *column = new QWidget(this);
        column->setMaximumWidth(380);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        layout->addWidget(new authui::LogoBadge(80, authui::LogoBadge::Style::Faint, column), 0, Qt::AlignLeft);
        layout->addWidget(authui::styledLabel(QStringLiteral("Lorvane"), AppText::displayLg(AppColors::white()), column));
        layout->addWidget(authui::styledLabel(
            QStringLiteral("Digitize your school in minutes. GES-compliant grading, fee management, attendance, and "
                           "parent communication — all in one platform."),
            AppText::bodyLg(AppColors::white()), column));
        layout->addSpacing(8);
        const std::pair<authui::Icon, const char *> features[] = {
            {authui::Icon::School, "GES-compliant school management"},
            {authui::Icon::Payments, "Mobile money fee collection"},
            {authui::Icon::People, "Multi-role portals for all staff"},
        };
        for (const auto &[icon, label] : features) {
            auto *row = new QHBoxLayout;
            row->setSpacing(14);
            auto *circle = new QLabel(column);
            circle->setFixedSize(40, 40);
            circle->setAlignment(Qt::AlignCenter);
            // The radius is half of the 40 pixel side, which makes the square label a circle.
            circle->setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,0.1); border-radius: 20px;"));
            circle->setPixmap(authui::icon(icon, AppColors::white()).pixmap(22, 22));
            row->addWidget(circle);
            row->addWidget(authui::styledLabel(QString::fromUtf8(label), AppText::bodyMd(AppColors::white()), column), 1);
            layout->addLayout(row);
        }
        outer->addStretch(1);
        outer->addWidget(column, 0, Qt::AlignHCenter);
        outer->addStretch(1);
    }
};

// The success confirmation: it cannot be dismissed except by its one button.
class RegisteredDialog : public QDialog {
public:
    explicit RegisteredDialog(QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("School registered"));
        setObjectName(QStringLiteral("registeredDialog"));
        setModal(true);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(12);
        column->addWidget(authui::styledLabel(QStringLiteral("School registered"),
                                              AppText::headlineMd().withRole(ThemeRole::Primary), this));
        auto *text = authui::styledLabel(
            QStringLiteral("Your school has been registered. The administrator can now sign in with the email address "
                           "and password you just entered."),
            AppText::bodyMd(), this);
        text->setMinimumWidth(320);
        column->addWidget(text);
        auto *button = new QPushButton(QStringLiteral("Go to Sign In"), this);
        button->setAccessibleName(button->text());
        column->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this] {
            // accept() is not overridden, so it closes the dialog, while Escape and the window's
            // close go through reject(), which is empty below.
            accept();
            authui::go(QStringLiteral("/login"));
        });
    }
    // Escape and the window's close do nothing: the button is the way on.
    void reject() override {}
};

QComboBox *dropdown(const QString &hint, const QString &name, QWidget *parent)
{
    installLabelledComboBoxes();
    auto *box = new QComboBox(parent);
    box->setPlaceholderText(hint);
    box->setAccessibleName(name);
    // The width follows the minimum of 8 characters and not the longest entry. Otherwise a long
    // district name could widen the form, which has no horizontal scroll bar.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    box->setMaxVisibleItems(12);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

QLineEdit *field(const QString &hint, const QString &name, int maxLength, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(name);
    edit->setMaxLength(maxLength);
    return edit;
}

// The eye button at the end of a password field.
void addEye(QLineEdit *edit)
{
    QAction *eye = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    // Sets echo mode, icon and text together, so they cannot drift apart. It is called once below
    // for the hidden state and again at each press of the eye.
    const auto show = [edit, eye](bool obscured) {
        edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
        eye->setIcon(authui::icon(obscured ? authui::Icon::Eye : authui::Icon::EyeOff,
                                  AppTheme::color(ThemeRole::OnSurfaceVariant)));
        eye->setText(obscured ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
        eye->setToolTip(eye->text());
    };
    show(true);
    letKeyboardReach(edit, eye);
    // The argument is the new state, not the present one: a hidden password gives show(false) and
    // becomes readable, a readable one gives show(true). The action belongs to the edit, so the
    // captured pointers live as long as this connection.
    QObject::connect(eye, &QAction::triggered, edit, [edit, show] { show(edit->echoMode() != QLineEdit::Normal ? false : true); });
}

// One JSON value as text, as QJsonDocument writes it.
QString jsonText(const QString &value)
{
    // A QJsonDocument holds an array or an object, not a bare string, so the value goes into an
    // array and the brackets are cut off: a"b is written as ["a\"b"], and "a\"b" remains, quotes
    // and escapes included.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The request with its keys in the documented order (QJsonObject would sort them).
QByteArray requestBody(const QList<std::pair<QString, QString>> &fields)
{
    // The parts keep the order of the list, so submit() decides the order of the keys. Keys and
    // values both pass through jsonText, so a quote in a school name cannot end its string early.
    QStringList parts;
    for (const auto &[key, value] : fields)
        parts.append(jsonText(key) + QLatin1Char(':') + jsonText(value));
    return (QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8();
}

// The message of a refusal in its text form, as the service sent it.
QString messageText(const QJsonValue &value)
{
    // A service may send something other than text as its message; arrays and objects are then
    // shown as compact JSON. Null and undefined would give an empty text, but takeAnswer puts its
    // own sentence in their place before calling.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble());
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// One of the two is filled: an answer with an empty failure, or no answer and the sentence to
// show.
struct Decoded {
    std::optional<QJsonObject> answer;
    QString failure;
};

// The response body as a JSON object, or the sentence that says why it is not one.
Decoded decodeJson(const QByteArray &body, int status)
{
    QJsonParseError error;
    // An empty body is a parse error and gets the first sentence; valid JSON such as [1] gets the
    // second. The status only goes into the text and is not judged here: an object sent with
    // status 400 is decoded like one sent with 200.
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt,
                QStringLiteral("Server returned an invalid response (status %1). Please try again.").arg(status)};
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("Unexpected response shape (status %1).").arg(status)};
    return {document.object(), QString()};
}

}  // namespace

// The first text of a pair is the key sent with the request, the second is what the box shows. The
// key "other" is also compared by name in sourceChosen(), fault() and submit(), so it has to
// change in all of them at once.
const QList<std::pair<QString, QString>> &SignupScreen::acquisitionSources()
{
    static const QList<std::pair<QString, QString>> sources = {
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("x_twitter"), QStringLiteral("X (Twitter)")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("snapchat"), QStringLiteral("Snapchat")},
        {QStringLiteral("telegram"), QStringLiteral("Telegram")},
        {QStringLiteral("friend"), QStringLiteral("Through a Friend")},
        {QStringLiteral("google"), QStringLiteral("Google Search")},
        {QStringLiteral("referral"), QStringLiteral("Referral Code")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return sources;
}

// The first source that is not empty wins: the URL set by the program, then the environment
// variable, then the stored preference. A malformed environment value is not passed over for the
// preference; it is returned, and submit() refuses it if the URL is invalid.
QUrl SignupScreen::registrationServiceUrl()
{
    if (!gRegistrationUrl.isEmpty())
        return gRegistrationUrl;
    const QString fromEnvironment = qEnvironmentVariable("LORVANE_REGISTRATION_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(fromEnvironment);
    return QUrl(prefs::Preferences().string(QStringLiteral("registration_service_url")));
}

void SignupScreen::setRegistrationServiceUrl(const QUrl &url)
{
    gRegistrationUrl = url;
}

// Once set, this takes the place of the web service altogether. An empty function brings the web
// service back.
void SignupScreen::setServerRegistration(ServerRegistration registration)
{
    gServerRegistration = std::move(registration);
}

// Holds for both ways of sending, from the next request on. Zero or less brings back
// kRequestTimeoutMs.
void SignupScreen::setRequestTimeoutForTests(int milliseconds)
{
    gTimeoutMs = milliseconds;
}

SignupScreen::SignupScreen(QWidget *parent)
    : QWidget(parent), network_(new QNetworkAccessManager(this)), serverLimit_(new QTimer(this))
{
    serverLimit_->setSingleShot(true);
    // Raising the counter makes the waiting attempt out of date before fail() frees the button. If
    // attempt 3 is waiting, the counter goes to 4, and an answer that arrives later is dropped
    // instead of being taken for a newer attempt's.
    connect(serverLimit_, &QTimer::timeout, this, [this] {
        ++serverAttempt_;
        fail(QStringLiteral("The registration service did not answer within 30 seconds. Please try again."));
    });
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    branding_ = new SignupBrandingPanel(this);
    root->addWidget(branding_, 4);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    form_ = new QWidget(holder);
    form_->setMaximumWidth(480);
    // The stretches take what the form's 480 pixels leave, which centres it.
    centre->addStretch(1);
    centre->addWidget(form_, 100);
    centre->addStretch(1);
    scroll->setWidget(holder);
    // With the panel shown, the weights 4 and 6 share the width, about 400 and 600 pixels out of
    // 1000 as far as the size limits allow. A hidden panel takes no room, so the form gets it all.
    root->addWidget(scroll, 6);

    auto *column = new QVBoxLayout(form_);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(0);
    column->addWidget(authui::styledLabel(QStringLiteral("Register Your School"),
                                          AppText::headlineLg().withRole(ThemeRole::Primary), form_));
    column->addSpacing(4);
    column->addWidget(authui::styledLabel(QStringLiteral("School & Admin Info"),
                                          AppText::bodyMd(), form_));
    column->addSpacing(20);
    error_ = new authui::ErrorBanner(form_);
    column->addWidget(error_);
    column->addSpacing(12);

    auto *card = new authui::FormCard(form_);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(6);
    // Puts a caption above its control and ties the two as buddies, so that the caption is known
    // as the control's label. The captures are by reference, which holds because it is called only
    // inside this constructor.
    const auto add = [&](const QString &label, QWidget *control) {
        QLabel *caption = authui::fieldLabel(label, card);
        caption->setBuddy(control);
        cardColumn->addWidget(caption);
        cardColumn->addWidget(control);
        cardColumn->addSpacing(10);
    };
    schoolName_ = field(QStringLiteral("e.g. Green Valley Basic School"), QStringLiteral("School Name"),
                        authui::kMaxNameLength, card);
    add(QStringLiteral("School Name"), schoolName_);
    region_ = dropdown(QStringLiteral("Select your region"), QStringLiteral("Region"), card);
    region_->addItems(regionNames());
    // Index -1 means that nothing is chosen: the box shows its hint and region() is empty, so
    // fault() asks for a choice instead of taking an entry the person did not pick. The other two
    // boxes follow the same rule.
    region_->setCurrentIndex(-1);
    add(QStringLiteral("Region"), region_);
    district_ = dropdown(QStringLiteral("Select a region first"), QStringLiteral("District"), card);
    district_->setEnabled(false);
    add(QStringLiteral("District"), district_);
    adminName_ = field(QStringLiteral("Full name of the school admin"), QStringLiteral("Administrator Name"),
                       authui::kMaxNameLength, card);
    add(QStringLiteral("Administrator Name"), adminName_);
    adminEmail_ = field(QStringLiteral("admin@greenvalley.edu.gh"), QStringLiteral("Admin Email"),
                        authui::kMaxEmailLength, card);
    adminEmail_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    add(QStringLiteral("Admin Email"), adminEmail_);
    password_ = field(QStringLiteral("At least 8 characters"), QStringLiteral("Password"),
                      authui::kMaxPasswordLength, card);
    addEye(password_);
    add(QStringLiteral("Password"), password_);
    confirm_ = field(QStringLiteral("Re-enter password"), QStringLiteral("Confirm Password"),
                     authui::kMaxPasswordLength, card);
    addEye(confirm_);
    add(QStringLiteral("Confirm Password"), confirm_);
    source_ = dropdown(QStringLiteral("Select an option"), QStringLiteral("Where did you hear about Lorvane?"), card);
    // The label is what the person sees; the key travels as the item's data, and source() reads it
    // back from there.
    for (const auto &[key, label] : acquisitionSources())
        source_->addItem(label, key);
    source_->setCurrentIndex(-1);
    add(QStringLiteral("Where did you hear about Lorvane?"), source_);
    // Built without the helper above because this caption is kept: sourceChosen() has to show and
    // hide it together with its field. Both stay hidden until "other" is chosen.
    detailLabel_ = authui::fieldLabel(QStringLiteral("Please specify"), card);
    detail_ = field(QStringLiteral("How did you hear about Lorvane?"), QStringLiteral("Please specify"),
                    authui::kMaxNameLength, card);
    detailLabel_->setBuddy(detail_);
    cardColumn->addWidget(detailLabel_);
    cardColumn->addWidget(detail_);
    detailLabel_->hide();
    detail_->hide();
    // The form refuses every one of them empty.
    for (QWidget *required : std::initializer_list<QWidget *>{schoolName_, region_, district_, adminName_, adminEmail_,
                                                              password_, confirm_, source_, detail_})
        markRequired(required);
    column->addWidget(card);
    column->addSpacing(20);

    continue_ = new authui::ProgressButton(QStringLiteral("Continue"), form_);
    AppTheme::follow(continue_, [button = continue_] {
        button->setTrailingIcon(authui::icon(authui::Icon::ArrowForward, authui::filledButtonForeground()));
    });
    column->addWidget(continue_);
    column->addSpacing(8);
    auto *signIn = new QPushButton(QStringLiteral("Already have an account? Sign in"), form_);
    signIn->setAccessibleName(signIn->text());
    signIn->setProperty("lvVariant", QStringLiteral("text"));
    signIn->setCursor(Qt::PointingHandCursor);
    column->addWidget(signIn, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Connected after all fields exist. regionChosen() uses district_ and sourceChosen() uses
    // detail_, which were not yet created when the region and source boxes were filled, and
    // filling a box can change its index.
    connect(region_, &QComboBox::currentIndexChanged, this, &SignupScreen::regionChosen);
    connect(source_, &QComboBox::currentIndexChanged, this, &SignupScreen::sourceChosen);
    connect(continue_, &QPushButton::clicked, this, &SignupScreen::pressContinue);
    connect(signIn, &QPushButton::clicked, this, [] { authui::go(QStringLiteral("/login")); });
    // Hidden until the first resize event, which comes before the screen is shown and decides by
    // the real width.
    branding_->setVisible(false);
}

SignupScreen::~SignupScreen() = default;

void SignupScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    branding_->setVisible(event->size().width() >= kWideLayoutWidth);
}

QString SignupScreen::region() const
{
    return region_->currentIndex() < 0 ? QString() : region_->currentText();
}

QString SignupScreen::district() const
{
    return district_->currentIndex() < 0 ? QString() : district_->currentText();
}

// Gives the stored key, such as "x_twitter", not the label. Empty means no choice, as with
// region() and district().
QString SignupScreen::source() const
{
    return source_->currentIndex() < 0 ? QString() : source_->currentData().toString();
}

QString SignupScreen::errorText() const
{
    return error_->message();
}

void SignupScreen::regionChosen()
{
    // Keeps the district box from reporting index changes while its list is rebuilt, when it may
    // be empty or hold entries without a choice.
    const QSignalBlocker blocker(district_);
    district_->clear();
    const QStringList districts = districtsOf(region());
    district_->addItems(districts);
    // A new region always drops the chosen district, so a district of the former region cannot be
    // sent with the new one.
    district_->setCurrentIndex(-1);
    district_->setEnabled(!districts.isEmpty());
    district_->setPlaceholderText(region().isEmpty() ? QStringLiteral("Select a region first")
                                                     : QStringLiteral("Select your district"));
}

void SignupScreen::sourceChosen()
{
    // Text typed for "other" is dropped at any change of source, so it does not come back if the
    // person returns to "other".
    detail_->clear();
    const bool other = source() == QLatin1String("other");
    detailLabel_->setVisible(other);
    detail_->setVisible(other);
}

QString SignupScreen::check() const { return fault().first; }

// Tests the fields from top to bottom and stops at the first problem, returning its sentence and
// the control it belongs to. With no problem the text is empty and the pointer null, so a caller
// has to look at the text before using the control.
std::pair<QString, QWidget *> SignupScreen::fault() const
{
    static const QRegularExpression emailForm(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    if (schoolName_->text().trimmed().isEmpty())
        return {QStringLiteral("School name is required."), schoolName_};
    if (region().isEmpty())
        return {QStringLiteral("Please select your region."), region_};
    if (district().isEmpty())
        return {QStringLiteral("Please select your district."), district_};
    if (adminName_->text().trimmed().isEmpty())
        return {QStringLiteral("Administrator name is required."), adminName_};
    if (!emailForm.match(adminEmail_->text().trimmed()).hasMatch())
        return {QStringLiteral("Enter a valid email address."), adminEmail_};
    // The password is not trimmed, here or in submit(), so spaces count and are sent as typed.
    // Trimming in one place alone could let a password pass here and arrive shorter.
    if (password_->text().size() < 8)
        return {QStringLiteral("Password must be at least 8 characters."), password_};
    if (confirm_->text() != password_->text())
        return {QStringLiteral("Passwords do not match."), confirm_};
    if (source().isEmpty())
        return {QStringLiteral("Please tell us where you heard about Lorvane."), source_};
    if (source() == QLatin1String("other") && detail_->text().trimmed().isEmpty())
        return {QStringLiteral("Please specify how you heard about Lorvane."), detail_};
    return {};
}

void SignupScreen::pressContinue()
{
    // A press while a request is under way is dropped, or the same school could be sent twice.
    if (loading_)
        return;
    const auto [problem, field] = fault();
    if (!problem.isEmpty()) {
        setError(problem);
        announceAtField(field, problem);
        return;
    }
    setError(QString());
    submit();
}

void SignupScreen::submit()
{
    // From here on every way out must reach fail() or takeAnswer(), which end the loading state. A
    // return without either would leave pressContinue() ignoring the button.
    setLoading(true);
    setError(QString());
    QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("schoolName"), schoolName_->text().trimmed()},
        {QStringLiteral("region"), region()},
        {QStringLiteral("district"), district()},
        {QStringLiteral("adminName"), adminName_->text().trimmed()},
        {QStringLiteral("adminEmail"), adminEmail_->text().trimmed()},
        {QStringLiteral("adminPassword"), password_->text()},
        {QStringLiteral("acquisitionSource"), source()},
    };
    const QString detail = detail_->text().trimmed();
    if (source() == QLatin1String("other") && !detail.isEmpty())
        fields.append({QStringLiteral("acquisitionSourceDetail"), detail});

    // The function goes before the web address, which is then not even looked up. It gets a
    // QJsonObject, so the order of the fields above matters to the web request alone.
    if (gServerRegistration) {
        QJsonObject request;
        for (const auto &[key, value] : fields)
            request.insert(key, value);
        submitToServer(request);
        return;
    }
    const QUrl url = registrationServiceUrl();
    if (!url.isValid() || url.isEmpty()) {
        fail(QStringLiteral("The registration service is not configured."));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(0);  // the whole request has its own limit below
    QNetworkReply *reply = network_->post(request, requestBody(fields));
    // As a child of the reply the timer is deleted with it, so it cannot fire for a reply that is
    // gone.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, reply, [reply] {
        // The mark comes first because abort() can emit finished before it returns, and
        // finishRequest() then looks for it at once.
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    limit->start(gTimeoutMs > 0 ? gTimeoutMs : kRequestTimeoutMs);
    // The reply belongs to this screen's network manager: closing the screen
    // aborts it and nothing below runs.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishRequest(reply); });
}

void SignupScreen::finishRequest(QNetworkReply *reply)
{
    // Deleted later, not now: this may run inside the reply's own signal or its abort(), and the
    // reply is still read below.
    reply->deleteLater();
    // Tested before the status, because an aborted reply may have none and would then show the
    // transport's text for a cancelled request.
    if (reply->property(kTimedOut).toBool()) {
        fail(QStringLiteral("The registration service did not answer within 30 seconds. Please try again."));
        return;
    }
    // A status is present for refusals such as 400 or 500 as well. Those go on to decodeJson, so
    // that the message in the service's answer is shown and not the transport's error.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP answer at all: the transport's own text.
        fail(reply->errorString());
        return;
    }
    const Decoded decoded = decodeJson(reply->readAll(), status.toInt());
    if (!decoded.answer) {
        fail(decoded.failure);
        return;
    }
    takeAnswer(*decoded.answer);
}

void SignupScreen::submitToServer(const QJsonObject &request)
{
    const quint64 attempt = ++serverAttempt_;
    QFuture<QJsonObject> answer;
    // The function may throw before it gives back a future. The limit timer is not yet running
    // then, so fail() is all there is to do.
    try {
        answer = gServerRegistration(request);
    } catch (const Error &error) {
        fail(error.message());
        return;
    }
    // Started before the handlers are attached, so that a handler for a finished future has a
    // running timer to stop.
    serverLimit_->start(gTimeoutMs > 0 ? gTimeoutMs : kRequestTimeoutMs);
    // An answer after the time limit, or for an attempt the screen gave up
    // on, is not this attempt's.
    const auto current = [this, attempt] {
        // An outdated answer leaves the timer alone, since it may belong to a newer attempt. If
        // attempt 4 times out, the counter becomes 5 and the next press makes it 6; a late answer
        // to 4 then must not stop the limit of 6.
        if (attempt != serverAttempt_)
            return false;
        serverLimit_->stop();
        return true;
    };
    // With this screen as context the handlers run in its thread, and not at all once it is
    // destroyed. The handler for Error has to stand before the one without a parameter, which
    // takes any exception and would hide the message. A cancelled future reaches none of them; the
    // limit timer then ends the wait.
    answer
        .then(this,
              [this, current](const QJsonObject &body) {
                  if (current())
                      takeAnswer(body);
              })
        .onFailed(this,
                  [this, current](const Error &error) {
                      if (current())
                          fail(error.message());
                  })
        .onFailed(this, [this, current] {
            if (current())
                fail(QStringLiteral("Signup failed."));
        });
}

void SignupScreen::takeAnswer(const QJsonObject &answer)
{
    const QJsonValue success = answer.value(QStringLiteral("success"));
    // Nothing but the JSON value true counts as success; the text "true", the number 1 or a
    // missing key is a refusal.
    if (!(success.isBool() && success.toBool())) {
        const QJsonValue message = answer.value(QStringLiteral("message"));
        const bool hasMessage = !message.isUndefined() && !message.isNull();
        fail(hasMessage ? messageText(message) : QStringLiteral("Signup failed."));
        return;
    }
    setLoading(false);
    showSuccess();
}

// The common end of a failed attempt. The typed values stay in the form, so the person can correct
// them and press again.
void SignupScreen::fail(const QString &text)
{
    QString shown = text;
    const qsizetype prefix = shown.indexOf(QLatin1String("Exception: "));
    // Takes out the words "Exception: ", 11 characters with the space, so "Exception: Email taken"
    // is shown as "Email taken".
    if (prefix >= 0)
        shown.remove(prefix, 11);
    setError(shown);
    setLoading(false);
    announceAtField(continue_, shown);
}

void SignupScreen::showSuccess()
{
    auto *dialog = new RegisteredDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and does not wait for the button, so the dialog lives on the heap. It
    // deletes itself when closed, or goes with this screen as its child.
    dialog->open();
}

void SignupScreen::setLoading(bool loading)
{
    // pressContinue() reads this flag, so it has to change together with the button's look.
    loading_ = loading;
    continue_->setLoading(loading);
}

void SignupScreen::setError(const QString &text)
{
    error_->setMessage(text);
}

}  // namespace lorvane
