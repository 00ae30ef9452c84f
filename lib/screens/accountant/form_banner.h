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

}  // namespace lorvane::accountant
