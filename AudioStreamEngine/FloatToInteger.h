#pragma once
// The engine's float-to-integer rule: truncation toward zero, saturating at
// the target's limits (a negative value gives 0 as unsigned; NaN gives 0).
// Used by the length, rate and buffer figures, which mix counters and floats.

#include <cmath>
#include <cstdint>
#include <limits>

inline std::uint32_t toUnsignedSaturated(float value) {
    if (!(value > 0.0f)) return 0;  // negative, zero or NaN
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(value);
}

inline std::int32_t toSignedSaturated(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(value);
}
