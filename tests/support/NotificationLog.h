#pragma once
// What a listener was told and when, and which statuses its player went
// through: the common part of the recorders of the engine's notifications
// and of the facade's (VantuneRecorder).
//
// Threads: add() is called on the engine's threads (the log takes its own
// small lock); the queries may be called from any thread. Times are seconds
// since the log was made, on the steady clock.

#include "tests/support/WaitUntil.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class NotificationLog {
public:
    struct Event {
        std::string name;  // "connecting", "buffering", "started", "stopped", "meta", ...
        double at;         // seconds since the log was made
        std::optional<std::string> title;  // for "meta": the current title at that moment
    };

    double now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& e : events()) n += e.name == name;
        return n;
    }
    // Polls until `name` was seen at least atLeast times; false after the timeout.
    bool waitFor(const std::string& name, int atLeast, double timeoutSeconds) const {
        return waitUntil([&] { return count(name) >= atLeast; }, timeoutSeconds);
    }
    // When title was first announced, or -1.
    double titleAt(const std::string& title) const {
        for (const auto& e : events())
            if (e.name == "meta" && e.title == title) return e.at;
        return -1;
    }
    // The announced titles in the order they came ("(none)" for a cleared one).
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.name == "meta") out.push_back(e.title.value_or("(none)"));
        return out;
    }
    // The events from `fromSeconds` on, as "name@time" for failure messages.
    std::string describe(double fromSeconds = 0) const {
        std::string text;
        for (const auto& e : events()) {
            if (e.at < fromSeconds) continue;
            text += e.name + (e.title ? "(" + *e.title + ")" : "") + "@" + std::to_string(e.at).substr(0, 6) + " ";
        }
        return text.empty() ? "(none)" : text;
    }

protected:
    // Called by the recorder's callbacks, on the engine's threads.
    void add(const char* name, std::optional<std::string> title = std::nullopt) {
        const double at = now();
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({name, at, std::move(title)});
    }

private:
    using Clock = std::chrono::steady_clock;

    const Clock::time_point start_ = Clock::now();
    mutable std::mutex mutex_;  // guards events_
    std::vector<Event> events_;
};

// Samples a stored status every millisecond on a thread of its own and
// keeps each change, so the order of the statuses can be checked (their
// announcements come on separate threads, in no fixed order).
class StatusSampler {
public:
    // status is called on the sampling thread until the sampler is destroyed.
    explicit StatusSampler(std::function<int()> status)
        : status_(std::move(status)), thread_([this] {
              while (!stop_) {
                  const int s = status_();
                  {
                      std::lock_guard<std::mutex> lock(mutex_);
                      if (seen_.empty() || seen_.back() != s) seen_.push_back(s);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // Joins the sampling thread; destroy the sampler before what it samples.
    ~StatusSampler() {
        stop_ = true;
        thread_.join();
    }
    StatusSampler(const StatusSampler&) = delete;
    StatusSampler& operator=(const StatusSampler&) = delete;

    std::vector<int> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // The changes from the index `from` of seen() on.
    std::vector<int> seenFrom(std::size_t from) const {
        const std::vector<int> all = seen();
        return from < all.size() ? std::vector<int>(all.begin() + std::ptrdiff_t(from), all.end()) : std::vector<int>{};
    }

private:
    const std::function<int()> status_;  // called on the sampling thread only
    std::atomic<bool> stop_{false};      // set by the destructor: the sampling thread ends
    mutable std::mutex mutex_;           // guards seen_
    std::vector<int> seen_;
    std::thread thread_;  // last: starts once the fields above are made
};

}  // namespace testsupport
