#pragma once
// What a Vantune facade told its listener, and which statuses it went
// through, for tests that drive the engine as an application does.
//
//   Vantune radio;
//   auto recorder = std::make_shared<testsupport::VantuneRecorder>(radio);
//   radio.setDelegate(recorder);
//   testsupport::FacadeStatusSampler statuses(radio);
//   radio.setStreamUrl(url, false);
//   ASSERT_TRUE(recorder->waitFor("started", 1, 30));
//
// Threads: the callbacks arrive on the engine's threads (the recorder takes
// its own small lock); the queries may be called from any thread. Times are
// seconds since the recorder was made, on the steady clock.

#include "Vantune/Vantune.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class VantuneRecorder final : public VantuneDelegate {
public:
    struct Event {
        std::string name;  // "connecting", "buffering", "started", "stopped", "meta", ...
        double at;         // seconds since the recorder was made
        std::optional<std::string> title;  // for "meta": the facade's currTitle at that moment
    };

    // radio must outlive the callbacks: make the recorder after the facade
    // and let the facade's destruction end them.
    explicit VantuneRecorder(Vantune& radio) : radio_(radio) {}

    void VTNConnecting() override { add("connecting"); }
    void VTNIsBuffering() override { add("buffering"); }
    void VTNPlayStarted() override { add("started"); }
    void VTNPlayStopped() override { add("stopped"); }
    void VTNPlayPaused() override { add("paused"); }
    void VTNFileComplete() override { add("file complete"); }
    void VTNQueueExhausted() override { add("exhausted"); }
    void VTNMissingContent() override { add("missing content"); }
    void VTNBadContent() override { add("bad content"); }
    void VTNURLNotFound() override { add("url not found"); }
    void VTNNoNetworkFound() override { add("no network"); }
    void VTNAudioWillBeSuspended() override { add("will be suspended"); }
    void VTNAudioSuspended() override { add("suspended"); }
    void VTNAudioResumed() override { add("resumed"); }
    void VTNMetaChanged() override { add("meta", radio_.currTitle()); }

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
        return pollUntil([&] { return count(name) >= atLeast; }, timeoutSeconds);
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

    static bool pollUntil(const std::function<bool()>& done, double timeoutSeconds) {
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(timeoutSeconds));
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;

    void add(const char* name, std::optional<std::string> title = std::nullopt) {
        const double at = now();
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({name, at, std::move(title)});
    }

    Vantune& radio_;
    const Clock::time_point start_ = Clock::now();
    mutable std::mutex mutex_;  // guards events_
    std::vector<Event> events_;
};

// Samples the facade's status every millisecond on a thread of its own and
// keeps each change, so the order of the stored statuses can be checked
// (their announcements come on separate threads, in no fixed order).
class FacadeStatusSampler {
public:
    explicit FacadeStatusSampler(Vantune& radio)
        : thread_([this, &radio] {
              while (!stop_) {
                  const int s = radio.getStreamStatus();
                  {
                      std::lock_guard<std::mutex> lock(mutex_);
                      if (seen_.empty() || seen_.back() != s) seen_.push_back(s);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // Joins the sampling thread; destroy the sampler before the facade.
    ~FacadeStatusSampler() {
        stop_ = true;
        thread_.join();
    }
    FacadeStatusSampler(const FacadeStatusSampler&) = delete;
    FacadeStatusSampler& operator=(const FacadeStatusSampler&) = delete;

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
    std::atomic<bool> stop_{false};  // set by the destructor: the sampling thread ends
    mutable std::mutex mutex_;       // guards seen_
    std::vector<int> seen_;
    std::thread thread_;
};

}  // namespace testsupport
