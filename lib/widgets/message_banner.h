#pragma once

#include <QFrame>
#include <QIcon>

#include <functional>

class QLabel;

namespace lorvane {

// A form's or card's one message box: a tinted, bordered, rounded box with a
// line or more of plain text (and, where a form wants it, an icon before the
// text), hidden while it has no message. What a kind looks like and how a new
// message reaches a screen reader are chosen by the form that holds it, so
// that each keeps the look and the manner its people know.
class MessageBanner : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Success, Warning, Error };

    // How a message that appears is said.
    enum class Speech {
        // Scrolled into view and raised as an alert of the box, which screen
        // readers present as an alert message (the settings cards, the
        // sign-in forms).
        Alert,
        // Raised as an alert; a failure is said at the field to mend (or the
        // one with the focus), a success once where the user is, unless the
        // form said either itself. A message set again unchanged is no news
        // (the people sheets, which set their box on every redraw).
        AtField,
        // Scrolled into view, its text raised as an alert and said at the
        // field to mend, every time it is set (the money and leave forms).
        EveryTime,
    };

    struct Colours {
        QColor ground;
        QColor border;
        QColor text;
    };
    // The colours of a kind in the theme on show; asked again on every switch
    // of theme.
    using Palette = std::function<Colours(Kind)>;

    struct Look {
        QString objectName = QStringLiteral("messageBanner");
        QString textName = QStringLiteral("bannerText");
        QMargins margins = {12, 10, 12, 10};
        // The text in the body style (else the widget's own font) and its
        // weight (a normal weight when 0).
        bool bodyFont = true;
        int weight = 500;
        // The text's colour as a style sheet rule as well as in its font style
        // (the sign-in forms, whose page style would colour it otherwise).
        bool textRule = false;
        // The text can be selected with the mouse.
        bool selectable = true;
        // The box grows no taller than its text.
        bool compact = true;
        // Colours as #AARRGGBB (a ground with some transparency).
        bool alphaInRule = false;
        // An icon before the text in the text's colour; none when null.
        std::function<QIcon(Kind, const QColor &)> icon;
        Palette palette;
        Speech speech = Speech::Alert;
    };

    explicit MessageBanner(QWidget *parent = nullptr);
    MessageBanner(Look look, QWidget *parent = nullptr);

    // Shows `text` as a message of `kind`, or hides the box when it is empty.
    void setMessage(const QString &text, Kind kind = Kind::Error);
    // The message on show; empty while the box is hidden.
    QString message() const;
    // The last message set, shown or not.
    QString text() const;
    Kind kind() const { return kind_; }

    // The theme's colours of each kind: the error container's for a failure,
    // pale green and amber grounds for a success and a warning.
    static Colours themeColours(Kind kind);

private:
    void restyle();
    void bringIntoView(bool settleLayout, int yMargin);

    Look look_;
    Kind kind_ = Kind::Error;
    QLabel *mark_ = nullptr;
    QLabel *label_;
};

}  // namespace lorvane
