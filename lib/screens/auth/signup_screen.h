#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace lorvane {

namespace authui {
class ErrorBanner;
class ProgressButton;
}  // namespace authui

// "/signup": registers a new school and its first administrator with the
// registration service (one JSON POST), then leads the administrator to "/login".
// The page itself writes nothing to the database or the identity service.
class SignupScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideLayoutWidth = 900;
    static constexpr int kRequestTimeoutMs = 30 * 1000;

    explicit SignupScreen(QWidget *parent = nullptr);
    ~SignupScreen() override;

    // Where registrations are posted: the address set here by the program (the
    // embedded default serves it on a loopback address), else the environment
    // variable LORVANE_REGISTRATION_URL, else the preference
    // "registration_service_url". Empty when none is set.
    static QUrl registrationServiceUrl();
    static void setRegistrationServiceUrl(const QUrl &url);
    // Against a school server the registration goes to that server, over the
    // program's own connection, whatever address is configured: the school
    // must be where its administrator then signs in. The program's start sets
    // this when it works against a server; an empty function (the default)
    // posts to the address above.
    using ServerRegistration = std::function<QFuture<QJsonObject>(const QJsonObject &request)>;
    static void setServerRegistration(ServerRegistration registration);
    // Tests shorten the 30-second limit; 0 restores it.
    static void setRequestTimeoutForTests(int milliseconds);

    // The acquisition sources as (key, label), in the picker's order.
    static const QList<std::pair<QString, QString>> &acquisitionSources();

    bool isLoading() const { return loading_; }
    QString errorText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void pressContinue();
    QString check() const;
    // The first problem of the form, and the field at fault.
    std::pair<QString, QWidget *> fault() const;
    void submit();
    void finishRequest(QNetworkReply *reply);
    void submitToServer(const QJsonObject &request);
    void takeAnswer(const QJsonObject &answer);
    void fail(const QString &text);
    void showSuccess();
    void setLoading(bool loading);
    void setError(const QString &text);
    void regionChosen();
    void sourceChosen();

    QString region() const;
    QString district() const;
    QString source() const;

    QWidget *branding_;
    QWidget *form_;
    authui::ErrorBanner *error_;
    QLineEdit *schoolName_;
    QComboBox *region_;
    QComboBox *district_;
    QLineEdit *adminName_;
    QLineEdit *adminEmail_;
    QLineEdit *password_;
    QLineEdit *confirm_;
    QComboBox *source_;
    QLabel *detailLabel_;
    QLineEdit *detail_;
    authui::ProgressButton *continue_;
    QNetworkAccessManager *network_;
    // The time limit of a registration sent to the school server; an answer
    // for an attempt other than the current one (timed out) is dropped.
    QTimer *serverLimit_;
    quint64 serverAttempt_ = 0;
    bool loading_ = false;
};

}  // namespace lorvane
