/*
 * Offers the icons as plain functions returning a QIcon by value, so a caller such as AuditTab
 * passes one straight to a widget helper and shares no icon object.
 */
#pragma once

#include <QIcon>

// Line drawings of the access and communication screens.
namespace lorvane::comms::icons {

QIcon calendar();
QIcon history();
QIcon login();
QIcon desktop();
QIcon phone();
QIcon timer();
QIcon people();
QIcon lock();
QIcon changeRole();
QIcon resetPassword();
QIcon tune();
QIcon swap();
QIcon forward();
QIcon addPhoto();
QIcon send();
QIcon remove();
QIcon close();
QIcon compose();
QIcon megaphone();
QIcon exclamation();
QIcon trophy();
QIcon group();
QIcon umbrella();
QIcon expandMore();
QIcon expandLess();

}  // namespace lorvane::comms::icons
