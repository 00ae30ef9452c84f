#pragma once

#include "platform/server/callables.h"
#include "school_server/sms_outbox.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>

namespace lorvane::server {

// Collections that only the callables below read and write; no rule names
// them, so every client request on them is refused. The code spells them
// through records::collection; these plain-text copies serve the tests.
inline constexpr auto kSmsOutboxCollection = "smsOutbox";
inline constexpr auto kPaymentLinkRequestsCollection = "paymentLinkRequests";
inline constexpr auto kTransfersCollection = "transfers";

// Registers the callables of the portals: sendLorvaneSms, initiateTransfer,
// acceptTransfer, rejectTransfer, cancelTransfer and sendFeePaymentLink. Each
// checks its caller before it reads or writes anything on the caller's behalf.
// Absence texts go through `sms`; without one they wait in the outbox.
void registerPortalCallables(CallableRegistry &registry, std::shared_ptr<SmsOutbox> sms = nullptr);

}  // namespace lorvane::server
