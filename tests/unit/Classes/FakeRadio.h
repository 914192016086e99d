#pragma once
// A stand-in for the streaming facade: the radio screen's tests set its
// status and figures, see what the screen asked of it, and send the
// listener callbacks from whatever thread they like.

#include "RadioFacade.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FakeRadio : public RadioFacade {
public:
    // --- what the tests set (any thread)
    std::atomic<int> status{0};
    std::atomic<bool> audioPlaying{false};
    std::atomic<bool> fastForwardAllowed{true};
    // A live edge, when not negative: the forward steps left before it. A
    // forward step uses one, a rewind step gives one back, and fast-forward
    // is allowed while one is left. Negative: fastForwardAllowed decides.
    std::atomic<int> stepsBehindLive{-1};
    std::atomic<unsigned> size{1200}, usage{0}, playing{0}, offset{0};

    void setTitle(std::optional<std::string> title) {
        std::lock_guard<std::mutex> lock(mutex_);
        title_ = std::move(title);
    }

    // --- what the screen did (read by the tests)
    std::atomic<int> starts{0}, pauses{0}, stops{0}, forwardSteps{0}, rewindSteps{0};
    std::atomic<int> delegateSets{0}, urlSets{0};
    std::atomic<bool> urlSetOffTheMainThread{false};

    std::optional<std::string> lastUrl() {
        std::lock_guard<std::mutex> lock(mutex_);
        return url_;
    }
    bool lastIsFile() {
        std::lock_guard<std::mutex> lock(mutex_);
        return isFile_;
    }
    std::shared_ptr<VantuneDelegate> listener() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delegate_;
    }

    // Set by the test: the main thread, to tell the appearance thread apart.
    std::thread::id mainThread = std::this_thread::get_id();

    void setDelegate(std::shared_ptr<VantuneDelegate> delegate) override {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate_ = std::move(delegate);
        ++delegateSets;
    }
    void setStreamUrl(std::optional<std::string> url, bool isFile) override {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = std::move(url);
        isFile_ = isFile;
        if (std::this_thread::get_id() != mainThread) urlSetOffTheMainThread = true;
        ++urlSets;
    }
    int getStreamStatus() override { return status; }
    // As the engine's: a start or a step resumes a pause, and a pause holds
    // what connects, buffers or plays.
    void startStream() override {
        ++starts;
        resume();
    }
    void pauseStream() override {
        ++pauses;
        const int now = status;
        if (now >= 1 && now <= 3) status = 4;
    }
    void stopStream() override { ++stops; }
    bool isAudioPlaying() override { return audioPlaying; }
    bool isFastForwardAllowed(unsigned seconds) override {
        if (seconds != 10) return false;
        const int behind = stepsBehindLive;
        return behind < 0 ? fastForwardAllowed.load() : behind > 0;
    }
    void fastForward(unsigned seconds) override {
        if (seconds != 10) return;
        ++forwardSteps;
        if (stepsBehindLive > 0) --stepsBehindLive;
        resume();
    }
    void rewind(unsigned seconds) override {
        if (seconds != 10) return;
        ++rewindSteps;
        if (stepsBehindLive >= 0) ++stepsBehindLive;
        resume();
    }
    unsigned maxBufferSize() override { return size; }
    unsigned currBufferUsage() override { return usage; }
    unsigned currBufferPlaying() override { return playing; }
    unsigned bufferByteOffset() override { return offset; }
    std::optional<std::string> currTitle() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return title_;
    }
    std::optional<std::string> currUrl() override { return std::nullopt; }

private:
    void resume() {
        int paused = 4;
        status.compare_exchange_strong(paused, 3);
    }

    std::mutex mutex_;
    std::shared_ptr<VantuneDelegate> delegate_;
    std::optional<std::string> url_;
    bool isFile_ = true;
    std::optional<std::string> title_;
};
