#pragma once

#include "platform/cloud/value.h"

#include <QFuture>
#include <QString>
#include <functional>

namespace lorvane {

// The way to the server side's callables. The program installs the runtime's
// invoker at start-up (tests install their own); until then every call fails
// with "unavailable", as a platform without a callable service would.
class CloudFunctions {
public:
    // The region the callables are deployed in.
    static inline const QString kDefaultRegion = QStringLiteral("us-central1");

    using Invoker =
        std::function<QFuture<cloud::ValueMap>(const QString &region, const QString &name, const cloud::ValueMap &data)>;

    CloudFunctions() = delete;

    // Pass an empty invoker to remove it.
    static void setInvoker(Invoker invoker);
    static QFuture<cloud::ValueMap> call(const QString &name, const cloud::ValueMap &data,
                                         const QString &region = kDefaultRegion);
};

}  // namespace lorvane
