/*
 * Sets up the shared MessageBanner with one fixed look for form errors and converts an optional
 * message into the plain text its base takes.
 */
#include "lib/screens/shared/form_banner.h"

namespace lorvane {

namespace {

MessageBanner::Look bannerLook()
{
    MessageBanner::Look look;
    look.objectName = QStringLiteral("formError");
    look.textName = QStringLiteral("formErrorText");
    look.weight = 0;
    look.selectable = false;
    look.compact = false;
    look.alphaInRule = true;
    look.speech = MessageBanner::Speech::EveryTime;
    return look;
}

}  // namespace

FormBanner::FormBanner(QWidget *parent) : MessageBanner(bannerLook(), parent) {}

void FormBanner::setMessage(const std::optional<QString> &message)
{
    // No message and an empty one reach the base class alike.
    MessageBanner::setMessage(message.value_or(QString()), Kind::Error);
}

}  // namespace lorvane
