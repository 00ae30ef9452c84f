#pragma once

#include <QFrame>
#include <optional>

class QLabel;

namespace lorvane::accountant {

// A form's one message box, light red: hidden without a message; a new
// message is scrolled into view and announced to screen readers.
class FormBanner : public QFrame {
    Q_OBJECT
public:
    explicit FormBanner(QWidget *parent = nullptr);

    void setMessage(const std::optional<QString> &message);
    QString message() const;

private:
    QLabel *label_;
};

// Shows `message` in `label` and `box`, or hides `box` without one; a new
// message is scrolled into view and announced to screen readers.
void showBoxMessage(QWidget *box, QLabel *label, const std::optional<QString> &message);
// The text of `label` while `box` is shown, else an empty text.
QString boxMessage(const QWidget *box, const QLabel *label);

}  // namespace lorvane::accountant
