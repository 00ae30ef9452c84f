#pragma once

#include "lib/screens/shared/settings_kit.h"

class QLineEdit;
class QPushButton;

namespace lorvane {

// A parent proves the account's e-mail address with a code mailed to it, so
// that children of other schools whose records name the address join the
// account. The server never says which schools wait: whoever holds an
// account must not learn where its address is a parent's.
class AddressConfirmCard : public settings::SectionCard {
    Q_OBJECT
public:
    explicit AddressConfirmCard(QWidget *parent = nullptr);

    QPushButton *sendButton() const { return send_; }
    QLineEdit *codeField() const { return code_; }
    QPushButton *confirmButton() const { return confirm_; }
    settings::Banner *banner() const { return banner_; }

    void sendCode();
    void confirmCode();

private:
    void setBusy(bool busy);

    settings::Banner *banner_;
    QPushButton *send_;
    QLineEdit *code_;
    QPushButton *confirm_;
    bool busy_ = false;
};

}  // namespace lorvane
