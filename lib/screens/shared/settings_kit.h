#pragma once

#include "lib/models/firestore_doc.h"
#include "lib/widgets/busy_button.h"
#include "lib/widgets/message_banner.h"

#include <QFrame>
#include <QFuture>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

// The parts every card of the school settings page shares: the card frame,
// the labelled input, the save button, the message banner, the captions, the
// row of choice segments and the save procedure.
namespace lorvane::settings {

// The longest texts the inputs take. A school's texts are printed on every
// document's letterhead; nothing longer is a real name, address or key.
inline constexpr int kMaxNameLength = 200;
inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxPhoneLength = 20;
inline constexpr int kMaxAddressLength = 300;
inline constexpr int kMaxDistrictLength = 100;
inline constexpr int kMaxMottoLength = 200;
inline constexpr int kMaxDateLength = 20;
inline constexpr int kMaxPasswordLength = 1024;
inline constexpr int kMaxGatewayKeyLength = 512;  // what the server's vault accepts
inline constexpr int kMaxPrefixLength = 20;
inline constexpr int kMaxLimitLength = 6;

// A card: a header row with the card's icon (in the theme's secondary colour)
// and its title (in the primary colour), a thin divider, then the body.
class SectionCard : public QFrame {
    Q_OBJECT
public:
    SectionCard(const QIcon &icon, const QString &title, QWidget *parent = nullptr);

    QString title() const { return title_; }
    QVBoxLayout *body() const { return body_; }

    // Called with every snapshot of the school after the first. Only what a card
    // reads from the document directly follows it; inputs keep what they hold.
    virtual void followDocument(const FirestoreDoc &) {}

private:
    QString title_;
    QVBoxLayout *body_;
};

enum class Keyboard { Text, Phone, Email, Number };

// A small label above a single-line input. The input is named by its label for
// screen readers, takes at most `maxLength` characters and shows `hint` when
// empty; an obscured input shows a dot per character.
QWidget *field(const QString &label, QLineEdit *input, int maxLength, const QString &hint = {}, bool obscure = false,
               Keyboard keyboard = Keyboard::Text);

// A card's save button: full width, 46 pixels high; while busy it is disabled
// and shows a small turning indicator in place of its label. Its accessible
// name stays its label.
class SaveButton : public BusyButton {
    Q_OBJECT
public:
    explicit SaveButton(const QString &label, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The full-width message box of a card: green on a pale green ground for a
// success, red on a pale red ground for a failure; hidden while empty. A
// failure is announced to screen readers.
class Banner : public MessageBanner {
    Q_OBJECT
public:
    explicit Banner(QWidget *parent = nullptr);
    void setMessage(const QString &text, bool success);
    bool isSuccess() const { return kind() == Kind::Success; }
};

// A line of message text above a card's save button (the cards without a
// banner): green for a success, red for a failure.
class MessageLine : public QFrame {
    Q_OBJECT
public:
    explicit MessageLine(QWidget *parent = nullptr);
    void setMessage(const QString &text, bool success);
    QString message() const;

private:
    void restyle();
    QLabel *label_;
    bool success_ = false;
};

// The green of success messages, readable on the theme's card.
QColor successInk();

// A small grey upper-case caption, letter-spaced, heading a group of controls.
QLabel *subLabel(const QString &text, QWidget *parent = nullptr);
// Grey explanatory text, word-wrapped.
QLabel *helpText(const QString &text, QWidget *parent = nullptr);

// Equal segments of which one or none is chosen: the chosen one outlined in
// the primary colour on a pale ground with bold text. Clicking a segment
// chooses it.
class ChoiceSegments : public QWidget {
    Q_OBJECT
public:
    explicit ChoiceSegments(const QStringList &labels, const QString &accessibleName, QWidget *parent = nullptr);
    // -1 chooses none.
    void setCurrent(int index);
    int current() const { return current_; }
    QPushButton *segment(int index) const;

signals:
    void chosen(int index);

private:
    void restyle();
    QList<QPushButton *> segments_;
    int current_ = -1;
};

// The style sheet of a framed choice (segment, gateway chip, workflow tile):
// chosen or not, for the widget with `objectName`.
QString choiceFrameStyle(const QString &selector, bool chosen, int radius = 10);

// The text of a failure as a person can read it: the error's message (its
// code when it has none).
QString errorText(const std::exception_ptr &failure);

// The save procedure of the cards: when `future` ends and `card` is still
// open, `finish` runs with none (success) or the failure's text. A card closed
// meanwhile is left alone; the write itself completes.
void whenSaved(QWidget *card, QFuture<void> future, std::function<void(std::optional<QString> failure)> finish);

// A text field of the document: the stored text, or `fallback` when the field
// is missing or holds another kind of value.
QString storedText(const cloud::ValueMap &data, const QString &key, const QString &fallback = QString());
// The stored map, or an empty one.
cloud::ValueMap storedMap(const cloud::ValueMap &data, const QString &key);

}  // namespace lorvane::settings
