#pragma once

#include "platform/cloud/value.h"

#include <cmath>

namespace lorvane::cloud::engine_core {

// Sums as cedis must add up: integers exactly, doubles with Neumaier's
// compensation so that a hundred thousand payments of 0.1 do not drift.
class ExactSum {
public:
    void add(const Value &v)
    {
        if (v.isInteger()) {
            integers_ += v.toInteger();
        } else if (v.isDouble()) {
            const double x = v.toDouble();
            const double t = sum_ + x;
            if (std::isfinite(t))
                compensation_ += std::abs(sum_) >= std::abs(x) ? (sum_ - t) + x : (x - t) + sum_;
            sum_ = t;
        }
    }
    double value() const
    {
        // The integer part is exact; the double part joins it with its compensation.
        ExactSum total;
        total.add(Value(double(integers_)));
        total.add(Value(sum_));
        total.add(Value(compensation_));
        return total.sum_ + total.compensation_;
    }

private:
    __int128 integers_ = 0;
    double sum_ = 0;
    double compensation_ = 0;
};


}  // namespace lorvane::cloud::engine_core
