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
inline constexpr auto kSmsDailyCountsCollection = "smsDailyCounts";

// Registers the callables of the portals: sendLorvaneSms, initiateTransfer,
// acceptTransfer, rejectTransfer, cancelTransfer and sendFeePaymentLink. Each
// checks its caller before it reads or writes anything on the caller's behalf.
// Absence texts go through `sms`; without one they wait in the outbox. They
// go at most `smsPerSchoolPerDay` a day per school (0 = one per active
// student, and at least ten), counted in the server-only `smsDailyCounts`
// collection, and, where anyone may register a school
// (`smsNeedsOperatorConfirmation`), only from schools the operator confirmed.
void registerPortalCallables(CallableRegistry &registry, std::shared_ptr<SmsOutbox> sms = nullptr,
                             int smsPerSchoolPerDay = 0, bool smsNeedsOperatorConfirmation = true);

}  // namespace lorvane::server
