/*
 * Supplies the heading and error messages for the administrator's password change; the form and
 * its checks come from PasswordCard, which receives the texts through the constructor.
 */
#include "lib/screens/admin/settings/security_card.h"

namespace lorvane {

namespace {

PasswordCard::Texts adminTexts()
{
    PasswordCard::Texts texts;
    texts.heading = QStringLiteral("Change Password");
    texts.bothRequired = QStringLiteral("Both fields are required.");
    texts.tooShort = QStringLiteral("New password must be at least 6 characters.");
    texts.noUser = QStringLiteral("Not signed in.");
    return texts;
}

}  // namespace

SecurityCard::SecurityCard(QWidget *parent) : PasswordCard(adminTexts(), parent) {}

}  // namespace lorvane
