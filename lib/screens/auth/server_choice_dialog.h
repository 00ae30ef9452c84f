#pragma once

#include <QDialog>
#include <QFuture>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvane {

namespace authui {
class ErrorBanner;
}

// Opened from the welcome page: where this computer keeps its records from
// the next start — on a school server (its wss:// address and, for a server
// with a certificate of its own making, that certificate) or on this computer
// only. The choice is saved to the program's settings; the program then
// offers to restart, since the records in use cannot change mid-run.
class ServerChoiceDialog : public QDialog {
    Q_OBJECT
public:
    struct Services {
        // Asks for the certificate file; an empty path when none was chosen.
        std::function<QFuture<QString>()> pickCertificate;
        // Starts the program again and ends this run; false when it could not
        // start. Without one the program restarts itself.
        std::function<bool()> restart;
    };
    static void setServices(Services services);

    explicit ServerChoiceDialog(QWidget *parent = nullptr);

    // The message under the address field, under the certificate, and the
    // form's own (settings not saved, restart failed); empty when none.
    QString addressError() const;
    QString certificateError() const;
    QString formError() const;
    // The certificate file picked so far.
    QString certificate() const { return certificate_; }
    // Whether the form was saved and the restart offer is on show.
    bool isSaved() const;

protected:
    bool event(QEvent *event) override;

private:
    void pickCertificate();
    void setCertificate(const QString &path);
    void saveServer();
    void saveThisComputer();
    void store(const QStringList &addresses, const QString &certificate);
    void restartNow();

    QWidget *form_;
    QWidget *saved_;
    authui::ErrorBanner *formError_;
    QLineEdit *address_;
    authui::ErrorBanner *addressError_;
    QLabel *certificateName_;
    QPushButton *chooseCertificate_;
    QPushButton *removeCertificate_;
    authui::ErrorBanner *certificateError_;
    QLabel *savedText_;
    authui::ErrorBanner *restartError_;
    QPushButton *restart_;
    QString certificate_;
};

}  // namespace lorvane
