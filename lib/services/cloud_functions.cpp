/*
 * Passes a named call to whichever invoker is installed, and turns a missing invoker or an Error
 * it throws into a failed future. The invoker is one process-wide static behind a mutex, so it can
 * be replaced while other threads make calls.
 */
#include "lib/services/cloud_functions.h"

#include "platform/core/error.h"

#include <mutex>

namespace lorvane {

namespace {

std::mutex &invokerMutex()
{
    static std::mutex mutex;
    return mutex;
}

CloudFunctions::Invoker &installedInvoker()
{
    static CloudFunctions::Invoker invoker;
    return invoker;
}

}  // namespace

void CloudFunctions::setInvoker(Invoker invoker)
{
    std::lock_guard lock(invokerMutex());
    installedInvoker() = std::move(invoker);
}

QFuture<cloud::ValueMap> CloudFunctions::call(const QString &name, const cloud::ValueMap &data, const QString &region)
{
    // Copied under the lock and run after it is released; an invoker that itself used this class
    // would otherwise block on the non-recursive mutex.
    Invoker invoker;
    {
        std::lock_guard lock(invokerMutex());
        invoker = installedInvoker();
    }
    if (!invoker)
        return QtFuture::makeExceptionalFuture<cloud::ValueMap>(
            Error(errc::Unavailable, QStringLiteral("Server functions are not available.")));
    try {
        return invoker(region, name, data);
    } catch (const Error &e) {
        return QtFuture::makeExceptionalFuture<cloud::ValueMap>(e);
    }
}

}  // namespace lorvane
