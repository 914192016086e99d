#pragma once
// The read loop's throttle: keeps reading of audio that lies far ahead of the
// listener to the stream's expected byte rate. It measures the average rate
// of the reads it was asked about since the loop began and answers how long
// to sleep so that the average falls back to the expected rate.
// Single-precision floats throughout, as the rate has always been measured.

#include <algorithm>
#include <cstdint>

class ReadThrottle {
public:
    static constexpr float kDefaultBytesPerSecond = 12500.0f;  // while the rate is unknown
    static constexpr float kLongestSleepSeconds = 3.0f;

    explicit ReadThrottle(std::int64_t startSeconds) : lastThrottleTime_(startSeconds) {}

    // A read of n bytes at nowSeconds (whole seconds): the seconds to sleep,
    // 0 when the average is not above the expected rate.
    float delayFor(long n, std::int64_t nowSeconds, float bytesPerSecond) {
        const float total = measuredRate_ * elapsed_ + float(n);
        // A clock set back adds no time rather than making elapsed shrink.
        elapsed_ += float(std::max<std::int64_t>(0, nowSeconds - lastThrottleTime_));
        measuredRate_ = total / elapsed_;
        lastThrottleTime_ = nowSeconds;
        const float expected = bytesPerSecond > 0.0f ? bytesPerSecond : kDefaultBytesPerSecond;
        if (!(expected < measuredRate_)) return 0.0f;
        return std::min((measuredRate_ - expected) / expected * elapsed_, kLongestSleepSeconds);
    }

    float measuredRate() const { return measuredRate_; }

private:
    float measuredRate_ = 0.0f;  // bytes per second over the throttled reads
    float elapsed_ = 1.0f;       // seconds since the loop began, plus one
    std::int64_t lastThrottleTime_;
};
