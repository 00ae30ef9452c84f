#pragma once

#include "platform/auth/identity_service.h"

#include <QFuture>
#include <QObject>

namespace lorvane::auth::internal {

// What a verified Google ID token says about the person.
struct GoogleIdentity {
    QString subject;
    QString email;
    bool emailVerified = false;
    QString name;
    QString picture;
};

// Runs the authorisation code flow with PKCE through the browser and a loopback
// redirect, exchanges the code and verifies the ID token. Runs on `context`'s
// thread (the UI thread) and finishes with the verified identity or an Error.
QFuture<GoogleIdentity> runGoogleFlow(const IdentityOptions &options, QObject *context);

}  // namespace lorvane::auth::internal
