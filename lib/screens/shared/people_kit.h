#pragma once

#include "lib/widgets/message_banner.h"
#include "lib/theme/app_text.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

// Small parts the student screens share: input limits, the colours of their
// statuses, plain-text labels, banners and a progress spinner.
namespace lorvane::people_kit {

// The longest text each input takes; the store keeps whole records per
// document, so no field may grow without bound.
namespace limits {
inline constexpr int name = 100;
inline constexpr int admissionNumber = 40;
inline constexpr int dateOfBirth = 32;
inline constexpr int address = 300;
inline constexpr int medical = 2000;
inline constexpr int phone = 30;
inline constexpr int email = 254;
inline constexpr int occupation = 100;
inline constexpr int digitalAddress = 40;
inline constexpr int search = 100;
inline constexpr int age = 3;
}  // namespace limits

// What a status means; each has a readable ink, a soft tint and a border in
// both themes. The theme has roles for errors only, so the others are chosen
// here per theme, held to the same contrast.
enum class Tone { Success, Warning, Error };
QColor toneInk(Tone tone);
QColor toneTint(Tone tone);
QColor toneBorder(Tone tone);

// The avatar of a row: girls in the brand's brown-orange, others in blue,
// initials in a colour that reads on it.
QColor avatarFill(bool girl);
QColor avatarInk(bool girl);

// A label that shows `text` as typed: stored user text is never rich text.
QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent);
// The small caption above a field.
QLabel *caption(const QString &text, QWidget *parent);
// A section heading in capitals.
QLabel *sectionLabel(const QString &text, QWidget *parent);

QLineEdit *lineEdit(const QString &accessibleName, int maxLength, QWidget *parent);
QPlainTextEdit *textArea(const QString &accessibleName, int maxLength, int lines, QWidget *parent);
QComboBox *comboBox(const QString &accessibleName, QWidget *parent);
// `caption` over `field`, as one block.
QWidget *labelled(const QString &captionText, QWidget *field, QWidget *parent);

// A tinted box with one message (several lines allowed); hidden while empty.
class Banner : public MessageBanner {
    Q_OBJECT
public:
    Banner(Tone tone, QWidget *parent = nullptr);
    void setText(const QString &text);
    Tone tone() const { return tone_; }

private:
    Tone tone_;
};

// Filled buttons in a status's colours: red for "Deactivate", green for "Re-enrol".
void styleToneButton(QPushButton *button, Tone tone);


}  // namespace lorvane::people_kit
