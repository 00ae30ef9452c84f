#pragma once

#include "platform/server/callables.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace lorvane::server {

// Collections that only the callables below read and write; no rule names
// them, so every client request on them is refused. The code spells them
// through records::collection; these plain-text copies serve the tests.
inline constexpr auto kSmsOutboxCollection = "smsOutbox";
inline constexpr auto kPaymentLinkRequestsCollection = "paymentLinkRequests";
inline constexpr auto kTransfersCollection = "transfers";

// The HTTP SMS gateway: messages are posted as JSON {from, to, message} with the
// API key as a bearer token. The key is a secret: it is never logged, stored or
// put into an error.
struct SmsGatewaySettings {
    QUrl endpoint;
    QString senderId;
    QByteArray apiKey;
    int timeoutMs = 15000;

    bool isConfigured() const { return endpoint.isValid() && !endpoint.isEmpty() && !apiKey.isEmpty(); }
    // LORVANE_SMS_URL, LORVANE_SMS_SENDER and LORVANE_SMS_API_KEY.
    static SmsGatewaySettings fromEnvironment();
};

// Registers the callables of the portals: sendLorvaneSms, initiateTransfer,
// acceptTransfer, rejectTransfer, cancelTransfer and sendFeePaymentLink. Each
// checks its caller before it reads or writes anything on the caller's behalf.
void registerPortalCallables(CallableRegistry &registry,
                             SmsGatewaySettings sms = SmsGatewaySettings::fromEnvironment());

}  // namespace lorvane::server
