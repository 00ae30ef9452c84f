#pragma once

#include "lib/widgets/message_banner.h"

#include <optional>

namespace lorvane {

// A form's one message box, light red: hidden without a message; a new
// message is scrolled into view and announced to screen readers.
class FormBanner : public MessageBanner {
    Q_OBJECT
public:
    explicit FormBanner(QWidget *parent = nullptr);

    void setMessage(const std::optional<QString> &message);
};

}  // namespace lorvane
