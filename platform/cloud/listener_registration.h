/*
 * Ties a subscription to the lifetime of an object that holds the function ending it. Ownership
 * can be moved but not copied, so one object at a time is responsible for the call.
 */
#pragma once

#include "platform/cloud/snapshot.h"
#include "platform/core/error.h"

#include <functional>
#include <utility>

namespace lorvane::cloud {

// Keeps a live listener open; destroying or resetting it unsubscribes, and no
// callback runs after that.
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remove) : remove_(std::move(remove)) {}
    // A moved-from std::function has no specified content, so the source is emptied explicitly;
    // otherwise both objects might unsubscribe.
    ListenerRegistration(ListenerRegistration &&other) noexcept : remove_(std::exchange(other.remove_, {})) {}
    ListenerRegistration &operator=(ListenerRegistration &&other) noexcept
    {
        if (this != &other) {
            reset();
            remove_ = std::exchange(other.remove_, {});
        }
        return *this;
    }
    ListenerRegistration(const ListenerRegistration &) = delete;
    ListenerRegistration &operator=(const ListenerRegistration &) = delete;
    ~ListenerRegistration() { reset(); }

    void reset()
    {
        // The member is emptied before the call, so a nested or repeated reset finds nothing to
        // run.
        if (auto remove = std::exchange(remove_, {}))
            remove();
    }
    bool isActive() const { return bool(remove_); }

private:
    std::function<void()> remove_;
};

using DocumentCallback = std::function<void(const DocumentSnapshot &)>;
using QueryCallback = std::function<void(const QuerySnapshot &)>;
using ErrorCallback = std::function<void(const lorvane::Error &)>;

}  // namespace lorvane::cloud
