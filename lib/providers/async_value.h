#pragma once

#include "platform/core/error.h"

#include <optional>
#include <utility>
#include <variant>

namespace lorvane {

// The value of a store that waits for the database: still loading, a value, or
// the failure that stopped it.
template <typename T>
class AsyncValue {
public:
    AsyncValue() = default;  // loading

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value)
    {
        AsyncValue v;
        v.state_.template emplace<1>(std::move(value));
        return v;
    }
    static AsyncValue failure(Error error)
    {
        AsyncValue v;
        v.state_.template emplace<2>(std::move(error));
        return v;
    }

    bool isLoading() const { return state_.index() == 0; }
    bool hasValue() const { return state_.index() == 1; }
    bool hasError() const { return state_.index() == 2; }

    // Precondition: hasValue().
    const T &value() const { return std::get<1>(state_); }
    // The value, or none while loading or after a failure.
    std::optional<T> valueOrNone() const { return hasValue() ? std::optional<T>(value()) : std::nullopt; }
    // Precondition: hasError().
    const Error &error() const { return std::get<2>(state_); }

    friend bool operator==(const AsyncValue &a, const AsyncValue &b)
    {
        if (a.state_.index() != b.state_.index())
            return false;
        if (a.hasValue())
            return a.value() == b.value();
        if (a.hasError())
            return a.error().code() == b.error().code() && a.error().message() == b.error().message();
        return true;
    }

private:
    std::variant<std::monostate, T, Error> state_;
};

}  // namespace lorvane
