/*
 * Keeps one table for the whole program from screen name to factory, and makes the page of a
 * location from it, with the placeholder standing in at whichever step finds nothing.
 */
#include "lib/root/screen_registry.h"

#include "lib/router/app_router.h"
#include "lib/screens/home/placeholder_home_screen.h"

#include <QHash>

namespace lorvane {

namespace {

QHash<QString, ScreenRegistry::Factory> &factories()
{
    // Built on first use, so a static ScreenRegistration in another source file can register
    // before main whatever the order of initialisation.
    static QHash<QString, ScreenRegistry::Factory> table;
    return table;
}

}  // namespace

void ScreenRegistry::registerScreen(const QString &screenName, Factory factory)
{
    if (factory)
        factories().insert(screenName, std::move(factory));
    else
        factories().remove(screenName);
}

void ScreenRegistry::unregisterScreen(const QString &screenName) { factories().remove(screenName); }

bool ScreenRegistry::contains(const QString &screenName) { return factories().contains(screenName); }

QWidget *ScreenRegistry::create(const QString &location)
{
    if (const auto route = routeFor(location)) {
        // An unknown name gives an empty function, which would throw if called.
        const Factory factory = factories().value(route->screen);
        if (factory) {
            if (QWidget *page = factory())
                return page;
        }
    }
    return new PlaceholderHomeScreen;
}

}  // namespace lorvane
