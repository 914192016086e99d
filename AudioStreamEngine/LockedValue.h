#pragma once
// A value that several threads read and replace whole, under a small lock of
// its own (never the engine's ring lock). Readers get a copy, so what they
// hold stays valid after a later replacement.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

template <typename T>
class LockedValue {
public:
    LockedValue() = default;
    explicit LockedValue(T value) : value_(std::move(value)) {}

    T get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }
    // Replaces the value and gives back the one it held.
    T exchange(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(value_, value);
        return value;
    }

private:
    mutable std::mutex mutex_;  // guards value_ only; held for the copy, never across calls out
    T value_{};
};

// "string or none": none and "" stay different.
using OptString = std::optional<std::string>;
using LockedString = LockedValue<OptString>;
