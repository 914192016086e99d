#pragma once
// Shared pieces of the connection tests: an engine with a recording
// listener, run against tools/club-server with the silent audio sink.

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "tests/support/ClubServer.h"
#include "tests/unit/AudioStreamEngine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace connecttest {

// Decoded audio goes nowhere: these tests are about the connection.
inline const bool kSilentSink = [] {
    setenv("VANTUNE_AUDIO_SINK", "null", 0);
    return true;
}();

// An engine with its worker running and a listener recording everything.
struct EngineUnderTest {
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<enginetest::RecordingListener> listener = std::make_shared<enginetest::RecordingListener>();

    // prepare runs before the worker starts (to replace the read streams).
    explicit EngineUnderTest(const std::function<void(AudioStreamEngine&)>& prepare = {}) {
        engine->setDelegate(listener);
        if (prepare) prepare(*engine);
        engine->beginThread();
    }
    ~EngineUnderTest() {
        engine->stopStream();
        engine->shutdown();
    }
};

// The engine's real read streams, with the moment each attempt began (the
// opener asked for its stream) and each stream was closed after its
// connection ended. Install with `engine->readStreamFactory = streams.make()`
// before the worker starts; the object must outlive the engine's worker.
class TimedStreams {
public:
    using Clock = std::chrono::steady_clock;

    std::function<std::unique_ptr<platform::HttpReadStream>(const std::string&)> make() {
        return [this](const std::string& url) -> std::unique_ptr<platform::HttpReadStream> {
            auto inner = platform::HttpReadStream::create(url);
            if (!inner) return nullptr;
            std::lock_guard<std::mutex> lock(mutex_);
            attempts_.push_back({Clock::now(), std::nullopt});
            return std::make_unique<Timed>(std::move(inner), *this, attempts_.size() - 1);
        };
    }
    int made() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(attempts_.size());
    }
    std::vector<Clock::time_point> attemptTimes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Clock::time_point> out;
        for (const auto& a : attempts_) out.push_back(a.began);
        return out;
    }
    // Seconds from the close of attempt `index` to the start of the next;
    // negative while either is missing.
    double secondsBetweenAttempts(int index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto i = std::size_t(index);
        if (index < 0 || i + 1 >= attempts_.size() || !attempts_[i].closed) return -1.0;
        return std::chrono::duration<double>(attempts_[i + 1].began - *attempts_[i].closed).count();
    }

private:
    struct Attempt {
        Clock::time_point began;
        std::optional<Clock::time_point> closed;
    };
    class Timed final : public platform::HttpReadStream {
    public:
        Timed(std::unique_ptr<platform::HttpReadStream> inner, TimedStreams& owner, std::size_t index)
            : inner_(std::move(inner)), owner_(owner), index_(index) {}
        void setHeaderField(const std::string& n, const std::string& v) override { inner_->setHeaderField(n, v); }
        void setShouldAutoredirect(bool follow) override { inner_->setShouldAutoredirect(follow); }
        bool open() override { return inner_->open(); }
        void close() override {
            inner_->close();
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            auto& closed = owner_.attempts_[index_].closed;
            if (!closed) closed = Clock::now();
        }
        bool hasBytesAvailable() override { return inner_->hasBytesAvailable(); }
        long read(std::uint8_t* buffer, std::size_t maxBytes) override { return inner_->read(buffer, maxBytes); }
        platform::ReadStreamStatus status() override { return inner_->status(); }
        bool hasError() override { return inner_->hasError(); }
        std::string errorText() override { return inner_->errorText(); }
        std::optional<int> responseStatusCode() override { return inner_->responseStatusCode(); }
        std::optional<std::string> headerField(const std::string& name) override { return inner_->headerField(name); }
        std::vector<std::pair<std::string, std::string>> allHeaderFields() override {
            return inner_->allHeaderFields();
        }
        std::optional<std::string> finalUrl() override { return inner_->finalUrl(); }

    private:
        std::unique_ptr<platform::HttpReadStream> inner_;
        TimedStreams& owner_;
        std::size_t index_;
    };

    mutable std::mutex mutex_;  // guards attempts_
    std::vector<Attempt> attempts_;
};

// Seconds between consecutive announcements of one kind.
inline std::vector<double> intervals(const std::vector<std::chrono::steady_clock::time_point>& times) {
    std::vector<double> out;
    for (std::size_t i = 1; i < times.size(); ++i)
        out.push_back(std::chrono::duration<double>(times[i] - times[i - 1]).count());
    return out;
}

}  // namespace connecttest
