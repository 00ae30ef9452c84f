#pragma once

#include <QWidget>

namespace lorvane {

// "/welcome": the landing page of a signed-out user, with one action, "Sign In".
// New schools are pointed to the registration web address in plain text, or,
// against a school server, to the sign-up page that registers with it.
class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeScreen(QWidget *parent = nullptr);

    // The registration web address shown in the footer, fixed at build time.
    static QString registrationSite();
    // The footer's words for new schools, for where this run keeps its records.
    static QString footerText();
};

}  // namespace lorvane
