/*
 * Formats amounts and counts, hands finished exports to the person, and builds the small dialogs,
 * labels and buttons of the accountant's sheets. An export goes from its bytes through a temporary
 * file to the installed sharing function, and a step that fails ends in a snack bar. The file
 * functions live in one static object, so they have to be installed before a screen exports. The
 * pickers open without blocking and answer through a callback.
 */
#include "lib/screens/accountant/accountant_kit.h"

#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/formats.h"
#include "lib/utils/money_rules.h"
#include "lib/widgets/snack_bar.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "lib/theme/app_colors.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cmath>

namespace lorvane::accountant {

QString cediWhole(double amount)
{
    return money::cedisWhole(amount);
}

QString cediFixed(double amount)
{
    return money::cedis(amount);
}

QString counted(qint64 count, const QString &word)
{
    return formats::integerText(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

namespace {

// The static is made on first use, so services can be installed however early in the program's
// start. Its functions begin empty, and offerExport tests shareFile before calling it, because
// calling an empty std::function throws.
AccountantFileServices &services()
{
    static AccountantFileServices installed;
    return installed;
}

}  // namespace

// Replaces the whole set: a function left empty in `installed` is empty afterwards, even if it was
// set before.
void setFileServices(AccountantFileServices installed)
{
    services() = std::move(installed);
}

const AccountantFileServices &fileServices()
{
    return services();
}

QString writeTemporaryFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(name);
    // QSaveFile writes beside the target and puts the file in place at commit, so a failed or
    // short write leaves an earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QString();
    return path;
}

// Gives back two things: the button row as the result and, through `footer`, the widget that holds
// it. The widget belongs to `owner`; the caller adds its buttons to the row and places the footer.
QHBoxLayout *sheetFooter(QWidget *owner, QWidget *&footer)
{
    footer = new QWidget(owner);
    footer->setObjectName(QStringLiteral("sheetFooter"));
    auto *buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(24, 12, 24, 24);
    buttons->setSpacing(12);
    return buttons;
}

// Empty `bytes` mean that the export itself failed; the write is then skipped and both failures
// share one message. Once the file is written its path is returned, also when sharing is not
// installed or fails later, so a path tells that the temporary file exists and not that the person
// saved a copy.
QString offerExport(QWidget *screen, const QString &name, const QByteArray &bytes, const QString &shareText)
{
    SnackBar::Options failed;
    failed.kind = SnackBar::Kind::Error;
    const QString path = bytes.isEmpty() ? QString() : writeTemporaryFile(name, bytes);
    if (path.isEmpty()) {
        SnackBar::showMessage(screen, QStringLiteral("The spreadsheet could not be written."), failed);
        return QString();
    }
    if (!fileServices().shareFile) {
        SnackBar::showMessage(screen, QStringLiteral("Files cannot be saved on this computer."), failed);
        return path;
    }
    // Sharing ends later, when the screen may already be closed. The handler is tied to `screen`,
    // and the guard is tested before a message is shown on it.
    QPointer<QWidget> guard(screen);
    fileServices().shareFile(path, shareText).onFailed(screen, [guard, failed](const std::exception &e) {
        if (guard)
            SnackBar::showMessage(
                guard, QStringLiteral("The spreadsheet could not be saved: ") + finance::failureText(e), failed);
    });
    return path;
}

QString fileNameWords(const QString &text)
{
    // "Class 2 (B)" becomes "Class_2_B_": the space and bracket before B are one run, and the
    // closing bracket is another. Accented letters are replaced too, and an empty text stays
    // empty.
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    return QString(text).replace(others, QStringLiteral("_"));
}

namespace {

QColor over(const QColor &base, const QColor &tint)
{
    const double a = tint.alphaF();
    return QColor::fromRgbF(float(base.redF() * (1 - a) + tint.redF() * a),
                            float(base.greenF() * (1 - a) + tint.greenF() * a),
                            float(base.blueF() * (1 - a) + tint.blueF() * a));
}

// Green and red as the billing sheets name them, made readable on the tint of
// the theme shown.
MessageBanner::Colours outcomeColours(MessageBanner::Kind kind)
{
    const QColor accent = kind == MessageBanner::Kind::Success ? AppColors::green() : AppColors::chartRed();
    const bool dark = AppTheme::current().isDark();
    QColor tint = accent;
    tint.setAlphaF(dark ? 0.22f : 0.10f);
    // The text stands on a translucent tint over the card, so its contrast is measured against the
    // blend of the two and not against the tint's own colour.
    const QColor ground = over(AppTheme::color(ThemeRole::Card), tint);
    QColor text = finance::readableAccent(accent);
    // Moves the text away from the ground, lighter in a dark theme and darker in a light one,
    // until the contrast reaches 4.6. The limit of 20 steps ends the loop for a colour that gains
    // nothing more, such as black, which lighter() leaves black.
    for (int step = 0; step < 20 && finance::contrastRatio(text, ground) < 4.6; ++step)
        text = dark ? text.lighter(110) : text.darker(110);
    return {tint, accent, text};
}

MessageBanner::Look outcomeLook()
{
    MessageBanner::Look look;
    look.objectName = QStringLiteral("outcomeBox");
    look.textName = QStringLiteral("outcomeText");
    look.bodyFont = false;
    look.textRule = true;
    look.selectable = false;
    look.compact = false;
    look.alphaInRule = true;
    // Handed over as a function, since its colours depend on the theme at the moment it is called.
    look.palette = outcomeColours;
    look.speech = MessageBanner::Speech::EveryTime;
    return look;
}

}  // namespace

OutcomeBox::OutcomeBox(QWidget *parent) : MessageBanner(outcomeLook(), parent) {}

void OutcomeBox::setMessage(const std::optional<QString> &message, bool success)
{
    // No message and an empty text have the same effect here. The call names the base class
    // because this method hides the base's own setMessage.
    MessageBanner::setMessage(message.value_or(QString()), success ? Kind::Success : Kind::Error);
}

// Returns with the dialog already open and does not wait for the choice. `first` must not be later
// than `last`, as std::clamp needs an ordered range. The dialog deletes itself when it closes, so
// a caller that keeps the pointer needs a guarded one.
QDialog *openDayPicker(QWidget *parent, const QDate &first, const QDate &last, const QDate &initial,
                       std::function<void(const QDate &)> picked, const QString &hint)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("dayPicker"));
    dialog->setWindowTitle(QStringLiteral("Pick a date"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("dayCalendar"));
    calendar->setAccessibleName(QStringLiteral("Date"));
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    // A day outside the range moves to the nearer end: with a range that ends on 31 March, 5 April
    // selects 31 March.
    calendar->setSelectedDate(std::clamp(initial, first, last));
    layout->addWidget(calendar);
    if (!hint.isEmpty()) {
        auto *line = plainLabel(hint, dialog);
        line->setObjectName(QStringLiteral("dayPickerHint"));
        line->setWordWrap(true);
        calendar->setAccessibleDescription(hint);
        layout->addWidget(line);
    }
    QObject::connect(calendar, &QCalendarWidget::clicked, dialog, [dialog, picked](const QDate &day) {
        picked(day);
        dialog->accept();
    });
    // The Return key raises activated and not clicked, so choosing a day by keyboard needs this
    // second connection.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog, picked](const QDate &day) {
        picked(day);
        dialog->accept();
    });
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("lvVariant", QStringLiteral("outlined"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    dialog->open();
    return dialog;
}

QDialog *openRangePicker(QWidget *parent, const QDate &first, const QDate &last,
                         const std::optional<std::pair<QDate, QDate>> &initial,
                         std::function<void(const QDate &, const QDate &)> picked)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("rangePicker"));
    dialog->setWindowTitle(QStringLiteral("Choose period"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendars = new QHBoxLayout;
    const QDate today = QDate::currentDate();
    // Both calendars get the same bounds and know nothing of each other, so either end can be
    // chosen first and an end before the start is possible until "Apply" is clicked.
    const auto makeCalendar = [&](const QString &name, const QString &label, const QDate &day) {
        auto *column = new QVBoxLayout;
        column->addWidget(plainLabel(label, dialog));
        auto *calendar = new QCalendarWidget(dialog);
        calendar->setObjectName(name);
        calendar->setAccessibleName(label);
        calendar->setMinimumDate(first);
        calendar->setMaximumDate(last);
        calendar->setSelectedDate(std::clamp(day, first, last));
        column->addWidget(calendar);
        calendars->addLayout(column);
        return calendar;
    };
    // Without an earlier period both calendars start on today, or on the nearest day in range, so
    // "Apply" alone gives a period of one day.
    auto *from = makeCalendar(QStringLiteral("rangeStart"), QStringLiteral("From"),
                              initial ? initial->first : today);
    auto *to = makeCalendar(QStringLiteral("rangeEnd"), QStringLiteral("To"), initial ? initial->second : today);
    layout->addLayout(calendars);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("lvVariant", QStringLiteral("outlined"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *apply = new QPushButton(QStringLiteral("Apply"), dialog);
    apply->setObjectName(QStringLiteral("rangeApply"));
    QObject::connect(apply, &QPushButton::clicked, dialog, [dialog, from, to, picked] {
        // The days are read at the click and put in order: From 20 May and To 3 May are handed on
        // as 3 May and 20 May.
        const QDate a = from->selectedDate(), b = to->selectedDate();
        picked(std::min(a, b), std::max(a, b));
        dialog->accept();
    });
    buttons->addWidget(apply);
    layout->addLayout(buttons);
    dialog->open();
    return dialog;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Left to itself QLabel guesses the format, and a text that looks like markup would be shown
    // as rich text instead of as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    AppText::bodyMd().applyTo(label);
    return label;
}

QPushButton *cancelButton(QWidget *parent, std::function<void()> cancel)
{
    auto *button = new QPushButton(QStringLiteral("Cancel"), parent);
    button->setObjectName(QStringLiteral("cancelButton"));
    button->setAccessibleName(button->text());
    button->setProperty("lvVariant", QStringLiteral("outlined"));
    // The connection is tied to `parent`, so `cancel` no longer runs once the parent is destroyed;
    // what it captures must live as long as that.
    QObject::connect(button, &QPushButton::clicked, parent, std::move(cancel));
    return button;
}

}  // namespace lorvane::accountant
