#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

namespace lorvane {

// The push-message side of the program. The desktop build receives no push
// messages; all it does is take this device's token off an account at sign-out.
class NotificationService : public QObject {
    Q_OBJECT
public:
    // The single instance for the current cloud app, created on first use.
    static NotificationService &instance();

    // Removes this device's push token from `users/{uid}`. Never fails: it is
    // bookkeeping, and on the desktop there is no token to remove.
    QFuture<void> unregisterToken(const QString &uid);

private:
    explicit NotificationService(QObject *parent);

    // This device's push token; the desktop has no push-message service.
    QFuture<QString> deviceToken();
};

}  // namespace lorvane
