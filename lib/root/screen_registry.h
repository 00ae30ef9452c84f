#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace lorvane {

// The screens the root app shows, by the screen name of their route
// ("LoginScreen", "AdminLayout", ...). A location whose screen is not
// registered shows PlaceholderHomeScreen, so a portal that does not exist yet
// still has a page.
class ScreenRegistry {
public:
    using Factory = std::function<QWidget *()>;

    // A later registration of the same name replaces the earlier one.
    static void registerScreen(const QString &screenName, Factory factory);
    static void unregisterScreen(const QString &screenName);
    static bool contains(const QString &screenName);

    // A new page for `location` (its query ignored): the registered screen of
    // its route, else PlaceholderHomeScreen.
    static QWidget *create(const QString &location);
};

// Registers a screen when the part holding it is loaded:
//   static const ScreenRegistration registration(QStringLiteral("LoginScreen"),
//                                                [] { return new LoginScreen; });
struct ScreenRegistration {
    ScreenRegistration(const QString &screenName, ScreenRegistry::Factory factory)
    {
        ScreenRegistry::registerScreen(screenName, std::move(factory));
    }
};

// The screens of the parts built so far; each later part adds its line to
// the table in screen_table.cpp (or registers itself as above).
void registerBuiltInScreens();

}  // namespace lorvane
