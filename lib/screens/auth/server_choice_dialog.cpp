/*
 * Lets the user point the program at a shared server or back at this computer, stores that choice
 * and then offers a restart. The dialog holds two pages in one layout, the form and the saved
 * notice, and shows one at a time. Both ways of saving meet in store, which switches pages only
 * after the settings were written. Picking a file and restarting go through replaceable functions
 * shared by all instances of the dialog, with a built-in restart when none is set. Each problem is
 * shown in the banner nearest to its cause, and the dialog stays open.
 */
#include "lib/screens/auth/server_choice_dialog.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/screens/auth/server_choice_settings.h"
#include "lib/theme/app_text.h"
#include "platform/core/error.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane {

namespace {

// One shared set for the whole program, created on first use with both functions empty. It is
// returned by reference, so setServices can replace it in place.
ServerChoiceDialog::Services &services()
{
    static ServerChoiceDialog::Services current;
    return current;
}

// The same program with the same arguments, less a server named on its
// command line; this run ends once the new one has started.
bool restartProgram()
{
    // The first argument is the program's own name and is cut off, because startDetached receives
    // the path separately: a list of program, a, b becomes a, b before it is filtered.
    const QStringList arguments = serverchoice::restartArguments(QCoreApplication::arguments().mid(1));
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        return false;
    // Quitting waits for the next turn of the event loop, so the caller can still close the dialog
    // after this returns true. It is reached only when the new process has started; otherwise this
    // run goes on.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    return true;
}

// A null variant leaves the style property unset, which gives the plain button used for Save and
// Restart now.
QPushButton *button(const QString &text, const char *variant, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setAccessibleName(text);
    made->setCursor(Qt::PointingHandCursor);
    if (variant)
        made->setProperty("lvVariant", QString::fromLatin1(variant));
    return made;
}

QLabel *help(const QString &text, QWidget *parent)
{
    return authui::styledLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).withSize(13), parent);
}

}  // namespace

void ServerChoiceDialog::setServices(Services services)
{
    // The qualified name is needed because the parameter has the same name as the function and
    // hides it.
    lorvane::services() = std::move(services);
}

ServerChoiceDialog::ServerChoiceDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("serverChoiceDialog"));
    setWindowTitle(QStringLiteral("Connect to a school server"));
    setModal(true);
    // A fixed width, and a height that follows the wrapped texts and the
    // messages as they come and go.
    setFixedWidth(480);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The form.
    auto *form = new QWidget(this);
    // The form sits in a widget of its own, so store can hide the whole page with one call.
    form_ = form;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(8);
    column->addWidget(authui::styledLabel(QStringLiteral("Connect to a school server"),
                                          AppText::headlineMd().withRole(ThemeRole::Primary), form));
    column->addWidget(authui::styledLabel(
        QStringLiteral("Lorvane keeps its records on this computer unless it is connected to the server that the "
                       "school's computers share. Ask whoever runs the server for its address; for a server with "
                       "several replicas, list all of their addresses, separated by commas."),
        AppText::bodyMd(), form));
    formError_ = new authui::ErrorBanner(form);
    column->addWidget(formError_);
    column->addSpacing(8);

    QLabel *addressCaption = authui::fieldLabel(QStringLiteral("Server address"), form);
    column->addWidget(addressCaption);
    address_ = new QLineEdit(form);
    address_->setAccessibleName(QStringLiteral("Server address"));
    address_->setPlaceholderText(QStringLiteral("wss://school-server:7443"));
    address_->setMaxLength(serverchoice::kMaxAddressesLength);
    address_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    addressCaption->setBuddy(address_);
    column->addWidget(address_);
    addressError_ = new authui::ErrorBanner(form);
    addressError_->setObjectName(QStringLiteral("addressError"));
    column->addWidget(addressError_);
    column->addSpacing(8);

    column->addWidget(authui::fieldLabel(QStringLiteral("Server certificate (optional)"), form));
    column->addWidget(help(QStringLiteral("Needed when the server uses a certificate it made for itself: the file "
                                          "server.crt from the server's data folder."),
                           form));
    auto *certificateRow = new QHBoxLayout;
    certificateRow->setSpacing(8);
    certificateName_ = authui::styledLabel(QString(), AppText::bodyMd(), form);
    // A file name can hold characters that look like markup. Plain text shows them as they are,
    // where the label's default would guess the format.
    certificateName_->setTextFormat(Qt::PlainText);
    certificateName_->setObjectName(QStringLiteral("certificateName"));
    certificateRow->addWidget(certificateName_, 1);
    chooseCertificate_ = button(QStringLiteral("Choose file…"), "outlined", form);
    certificateRow->addWidget(chooseCertificate_);
    removeCertificate_ = button(QStringLiteral("Remove"), "text", form);
    removeCertificate_->setAccessibleName(QStringLiteral("Remove certificate"));
    certificateRow->addWidget(removeCertificate_);
    column->addLayout(certificateRow);
    certificateError_ = new authui::ErrorBanner(form);
    certificateError_->setObjectName(QStringLiteral("certificateError"));
    column->addWidget(certificateError_);
    column->addSpacing(8);
    column->addWidget(help(QStringLiteral("The choice takes effect when Lorvane starts again."), form));
    column->addSpacing(8);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto *thisComputer = button(QStringLiteral("This computer only"), "text", form);
    actions->addWidget(thisComputer);
    actions->addStretch(1);
    auto *cancel = button(QStringLiteral("Cancel"), "outlined", form);
    actions->addWidget(cancel);
    auto *save = button(QStringLiteral("Save"), nullptr, form);
    // Makes Enter in the address field act as Save, until store passes the default on to the
    // restart button.
    save->setDefault(true);
    actions->addWidget(save);
    column->addLayout(actions);
    outer->addWidget(form);

    // After saving: the offer to restart.
    auto *saved = new QWidget(this);
    saved_ = saved;
    auto *savedColumn = new QVBoxLayout(saved);
    savedColumn->setContentsMargins(24, 24, 24, 20);
    savedColumn->setSpacing(12);
    savedColumn->addWidget(authui::styledLabel(QStringLiteral("Saved"),
                                               AppText::headlineMd().withRole(ThemeRole::Primary), saved));
    savedText_ = authui::styledLabel(QString(), AppText::bodyMd(), saved);
    // The text includes the addresses the user typed, so it is not to be read as markup.
    savedText_->setTextFormat(Qt::PlainText);
    savedText_->setObjectName(QStringLiteral("savedText"));
    savedColumn->addWidget(savedText_);
    restartError_ = new authui::ErrorBanner(saved);
    savedColumn->addWidget(restartError_);
    savedColumn->addSpacing(8);
    auto *savedActions = new QHBoxLayout;
    savedActions->addStretch(1);
    auto *later = button(QStringLiteral("Later"), "outlined", saved);
    savedActions->addWidget(later);
    auto *restart = button(QStringLiteral("Restart now"), nullptr, saved);
    restart_ = restart;
    savedActions->addWidget(restart);
    savedColumn->addLayout(savedActions);
    outer->addWidget(saved);
    // Hidden explicitly, because isSaved reads this flag to tell which page is on show.
    saved->hide();

    // Starts from the stored choice, so reopening the dialog and saving keeps what was set. Two
    // stored addresses a and b appear as "a, b", the comma-separated form the user is asked to
    // type.
    const serverchoice::Choice current = serverchoice::saved();
    address_->setText(current.addresses.join(QStringLiteral(", ")));
    // Has to come after the certificate label, the remove button and the certificate banner have
    // been created, since setCertificate writes to all three.
    setCertificate(current.certificate);

    connect(chooseCertificate_, &QPushButton::clicked, this, &ServerChoiceDialog::pickCertificate);
    connect(removeCertificate_, &QPushButton::clicked, this, [this] { setCertificate(QString()); });
    // textEdited reports only the user's typing, so the old message goes at the first change,
    // while text set by the program does not trigger it.
    connect(address_, &QLineEdit::textEdited, this, [this] { addressError_->setMessage(QString()); });
    connect(save, &QPushButton::clicked, this, &ServerChoiceDialog::saveServer);
    connect(thisComputer, &QPushButton::clicked, this, &ServerChoiceDialog::saveThisComputer);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The choice is already stored when this button can be seen, so it only closes the dialog and
    // leaves the running program as it is.
    connect(later, &QPushButton::clicked, this, &QDialog::accept);
    connect(restart, &QPushButton::clicked, this, &ServerChoiceDialog::restartNow);
}

// A layout request arrives when a banner appears, a text changes its height or a page is swapped.
// The base class handles the event first, then the dialog shrinks or grows to fit; as the width is
// fixed, only the height moves. The base class's answer is passed on unchanged.
bool ServerChoiceDialog::event(QEvent *event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        adjustSize();
    return handled;
}

QString ServerChoiceDialog::addressError() const { return addressError_->message(); }

QString ServerChoiceDialog::certificateError() const { return certificateError_->message(); }

QString ServerChoiceDialog::formError() const
{
    // Each page has its own banner, so the one belonging to the page on show is read.
    return isSaved() ? restartError_->message() : formError_->message();
}

// Tests the page's own hidden flag instead of isVisible, which would also be false while the
// dialog itself is not on screen.
bool ServerChoiceDialog::isSaved() const { return !saved_->isHidden(); }

void ServerChoiceDialog::pickCertificate()
{
    certificateError_->setMessage(QString());
    const auto &pick = lorvane::services().pickCertificate;
    // There is no built-in picker to fall back on, unlike the restart, so an unset function ends
    // in a message.
    if (!pick) {
        certificateError_->setMessage(QStringLiteral("Files cannot be chosen here."));
        return;
    }
    // Keeps a second pick from being started while one is open. The handlers below enable the
    // button again before they do anything else with the result.
    chooseCertificate_->setEnabled(false);
    // The dialog may be closed and deleted while the file is being chosen, so each handler checks
    // this pointer before touching a widget.
    QPointer<ServerChoiceDialog> self(this);
    pick()
        .then(this,
              [self](const QString &path) {
                  if (!self)
                      return;
                  self->chooseCertificate_->setEnabled(true);
                  // An empty path means the user backed out, and the certificate chosen before
                  // stays in force.
                  if (path.isEmpty())
                      return;
                  // The file is checked before it is taken over, so a rejected one leaves the
                  // earlier certificate in place and only adds a message.
                  const QString problem = serverchoice::certificateProblem(path);
                  if (!problem.isEmpty()) {
                      self->certificateError_->setMessage(problem);
                      return;
                  }
                  self->setCertificate(path);
              })
        .onFailed(this,
                  [self](const Error &error) {
                      if (!self)
                          return;
                      self->chooseCertificate_->setEnabled(true);
                      self->certificateError_->setMessage(error.message());
                  })
        .onFailed(this, [self] {
            // Reached for failures that are not an Error and so carry no message fit to show.
            if (!self)
                return;
            self->chooseCertificate_->setEnabled(true);
            self->certificateError_->setMessage(QStringLiteral("The file could not be chosen."));
        });
}

// Keeps the stored path and its display in step, so changes to the certificate should go through
// here. The full path is kept and shown as the tooltip, while the label has only the name:
// "/media/usb/server.crt" reads "server.crt". An empty path means no certificate and also hides
// the remove button.
void ServerChoiceDialog::setCertificate(const QString &path)
{
    certificate_ = path;
    certificateError_->setMessage(QString());
    certificateName_->setText(path.isEmpty() ? QStringLiteral("No file chosen") : QFileInfo(path).fileName());
    certificateName_->setToolTip(path);
    removeCertificate_->setVisible(!path.isEmpty());
}

// Checks the address list first and then the certificate, and stops at the first problem, so
// nothing is stored unless both pass.
void ServerChoiceDialog::saveServer()
{
    formError_->setMessage(QString());
    const serverchoice::AddressListCheck check = serverchoice::checkAddresses(address_->text());
    if (!check.ok()) {
        addressError_->setMessage(check.error);
        address_->setFocus();
        return;
    }
    addressError_->setMessage(QString());
    // A file chosen in an earlier run may have gone since.
    if (!certificate_.isEmpty()) {
        const QString problem = serverchoice::certificateProblem(certificate_);
        if (!problem.isEmpty()) {
            certificateError_->setMessage(problem);
            return;
        }
    }
    // Writes the list back as the check returned it, so the field shows exactly what is about to
    // be stored, even if storing then fails.
    address_->setText(check.addresses.join(QStringLiteral(", ")));
    store(check.addresses, certificate_);
}

// An empty address list stands for keeping the records here. The address field is neither checked
// nor cleared, so a half-typed address cannot block this choice and is still there if saving
// fails.
void ServerChoiceDialog::saveThisComputer()
{
    formError_->setMessage(QString());
    addressError_->setMessage(QString());
    certificateError_->setMessage(QString());
    store({}, QString());
}

void ServerChoiceDialog::store(const QStringList &addresses, const QString &certificate)
{
    // On failure the form stays up with its contents, and the user can try again or cancel.
    if (!serverchoice::save({addresses, certificate})) {
        formError_->setMessage(QStringLiteral("The choice could not be saved: the program's settings file cannot be "
                                              "written."));
        return;
    }
    // The wording follows the list: empty names this computer, otherwise the addresses are joined
    // with commas.
    savedText_->setText(addresses.isEmpty()
                            ? QStringLiteral("From the next start, Lorvane keeps its records on this computer.")
                            : QStringLiteral("From the next start, Lorvane keeps its records on the school server %1.")
                                  .arg(addresses.join(QStringLiteral(", "))));
    // The swap goes one way: the dialog does not return to the form, and what remains is to
    // restart now or later.
    form_->hide();
    saved_->show();
    // Save is hidden now, so Enter has to move to the restart button, along with the focus.
    restart_->setDefault(true);
    restart_->setFocus();
    adjustSize();
}

void ServerChoiceDialog::restartNow()
{
    restartError_->setMessage(QString());
    const auto &restart = lorvane::services().restart;
    // A supplied function takes precedence, and the built-in restart runs only when none is set.
    // On false the dialog stays open with a message, and the stored choice still applies at the
    // next start.
    if (restart ? restart() : restartProgram()) {
        accept();
        return;
    }
    restartError_->setMessage(QStringLiteral("Lorvane could not start again. Close it and open it again."));
}

}  // namespace lorvane
