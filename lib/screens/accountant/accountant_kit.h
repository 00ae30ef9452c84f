#pragma once

#include "lib/widgets/clear_layout.h"
#include "lib/widgets/message_banner.h"

#include <QDate>
#include <QFrame>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;

// What the accountant's billing, statement and report screens share: the
// cedi texts of the billing screen, the outcome box of its sheets, the day
// and period pickers and the platform services for files.
namespace lorvane::accountant {

// "₵1250": the nearest whole cedi (halves away from zero), no separators.
QString cediWhole(double amount);
// "₵1250.00": two decimals, no separators.
QString cediFixed(double amount);
// `count` + " " + `word`, with "s" unless the count is exactly 1.
QString counted(qint64 count, const QString &word);

// The place a file goes to and comes from: the program installs the
// platform's file dialog and sharing; without them both fail with a message.
struct AccountantFileServices {
    // The chosen file's path, or an empty text when the person cancelled.
    std::function<QFuture<QString>(const QString &filterName, const QStringList &extensions)> pickFile;
    // Offers a written file with a short text; fails when it cannot.
    std::function<QFuture<void>(const QString &path, const QString &text)> shareFile;
};
void setFileServices(AccountantFileServices services);
const AccountantFileServices &fileServices();

// Writes `bytes` to `name` in the temporary folder, replacing a file of that
// name; returns the path, or an empty text when the file could not be written.
QString writeTemporaryFile(const QString &name, const QByteArray &bytes);
// Hands a finished export to the person: writes it to the temporary folder
// and offers it through sharing, which saves a copy where they choose. When
// any step fails (no bytes, no file, no sharing, a refused save) a message on
// `screen` says why. Returns the temporary path, or an empty text on failure.
QString offerExport(QWidget *screen, const QString &name, const QByteArray &bytes, const QString &shareText);
// Every run of characters other than ASCII letters and digits becomes one "_".
QString fileNameWords(const QString &text);

// A box with one outcome: green for a success, red otherwise; hidden without
// a message. A new message is scrolled into view and announced.
class OutcomeBox : public MessageBanner {
    Q_OBJECT
public:
    explicit OutcomeBox(QWidget *parent = nullptr);
    void setMessage(const std::optional<QString> &message, bool success);
    bool isSuccess() const { return kind() == Kind::Success; }
};

// A calendar in a small dialog; a picked day is handed to `picked` and the
// dialog closes. Cancelling changes nothing. `hint`, when given, says under
// the calendar (and to a screen reader on it) why some days take no click.
QDialog *openDayPicker(QWidget *parent, const QDate &first, const QDate &last, const QDate &initial,
                       std::function<void(const QDate &)> picked, const QString &hint = {});
// Two calendars for the first and the last day of a period; "Apply" hands
// both on (the earlier one first).
QDialog *openRangePicker(QWidget *parent, const QDate &first, const QDate &last,
                         const std::optional<std::pair<QDate, QDate>> &initial,
                         std::function<void(const QDate &, const QDate &)> picked);

using lorvane::clearLayout;

// A label holding plain text.
QLabel *plainLabel(const QString &text, QWidget *parent);

// A sheet's outlined "Cancel" button; a click runs `cancel`.
QPushButton *cancelButton(QWidget *parent, std::function<void()> cancel);
// The row of a sheet's buttons, kept under the scrolling form (BottomSheet's
// footer) so that they stay in the window however tall the form grows.
QHBoxLayout *sheetFooter(QWidget *owner, QWidget *&footer);

}  // namespace lorvane::accountant
