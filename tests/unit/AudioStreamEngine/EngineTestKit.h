/*
 * Feeds the engine scripted input and lets a test watch the outcome from another thread. For a
 * requested URL, StreamFactory creates a StreamScript, lets `configure` fill it in, stores it, and
 * returns a ScriptedReadStream that serves from it. The test reads the same script through the
 * factory, so the script's mutex is where the two sides meet. RecordingListener logs notifications
 * under its own lock, while RecordingParser logs fed bytes without one. The factory and the clock
 * hand out functions that point back to them, so both must outlive whatever calls those functions.
 */
#pragma once
// Test doubles for the engine core's tests: a listener that records every
// notification with its thread, a scripted read stream in place of the HTTP
// one, a parser that records what it is fed, and a settable clock.

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Net/HttpReadStream.h"
#include "tests/support/WaitUntil.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace enginetest {

// Polls condition every 10 ms until it holds or `seconds` have passed.
inline bool waitUntil(const std::function<bool()>& condition, double seconds = 15.0) {
    return testsupport::waitUntil(condition, seconds);
}

struct Event {
    std::string name;
    std::thread::id thread;
    // Steady time, like the stamps in StreamScript, so notification times and stream times can be
    // subtracted from one another.
    std::chrono::steady_clock::time_point at;
};

// Records every notification, in arrival order, with the thread it came on.
class RecordingListener : public AudioStreamEngineDelegate {
public:
    // The overrides differ only in the string they log. Tests look notifications up by that
    // string, so a misspelt name simply counts as zero.
    void audioStreamConnecting() override { record("audioStreamConnecting"); }
    void audioStreamIsBuffering() override { record("audioStreamIsBuffering"); }
    void audioStreamPlayStarted() override { record("audioStreamPlayStarted"); }
    void audioStreamPlayStopped() override { record("audioStreamPlayStopped"); }
    void audioStreamPlayPaused() override { record("audioStreamPlayPaused"); }
    void audioStreamMetaChanged() override { record("audioStreamMetaChanged"); }
    void audioStreamNoNetworkFound() override { record("audioStreamNoNetworkFound"); }
    void audioStreamFileComplete() override { record("audioStreamFileComplete"); }
    void audioStreamQueueExhausted() override { record("audioStreamQueueExhausted"); }
    void audioStreamMissingContent() override { record("audioStreamMissingContent"); }
    void audioStreamBadContent() override { record("audioStreamBadContent"); }
    void audioStreamURLNotFound() override { record("audioStreamURLNotFound"); }
    void audioStreamAudioWillBeSuspended() override { record("audioStreamAudioWillBeSuspended"); }
    void audioStreamAudioSuspended() override { record("audioStreamAudioSuspended"); }
    void audioStreamAudioResumed() override { record("audioStreamAudioResumed"); }

    // Returns a copy made under the lock, so the caller can walk it while further notifications
    // arrive.
    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // Works on the copy from events(), which locks for itself; holding mutex_ here as well
        // would deadlock, since std::mutex is not recursive.
        for (const auto& e : events()) out.push_back(e.name);
        return out;
    }
    int count(const std::string& name) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count_if(events_.begin(), events_.end(), [&](const Event& e) { return e.name == name; }));
    }
    // Counts since the last clear(), so an earlier notification satisfies the wait at once. To
    // wait for a second one, pass atLeast = 2 or call clear() before triggering it. The lock is
    // released between polls, which lets record() get in.
    bool waitFor(const std::string& name, int atLeast = 1, double seconds = 15.0) const {
        return waitUntil([&] { return count(name) >= atLeast; }, seconds);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    std::vector<std::chrono::steady_clock::time_point> timesOf(const std::string& name) const {
        std::vector<std::chrono::steady_clock::time_point> out;
        for (const auto& e : events())
            if (e.name == name) out.push_back(e.at);
        return out;
    }

private:
    void record(const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Thread and time are taken while the lock is held, so the stamps in events_ never run
        // backwards and neighbours from timesOf() give the gaps directly.
        events_.push_back({name, std::this_thread::get_id(), std::chrono::steady_clock::now()});
    }
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// What one scripted read stream serves, and what was done to it. Shared with
// the test, which watches it after the engine took the stream.
struct StreamScript {
    // Response.
    std::optional<int> statusCode = 200;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    std::string body;
    bool loopBody = false;                           // a live stream: the body over and over
    // Any value other than npos also keeps the status from becoming AtEnd. With a body of 1000
    // bytes and 400 here, reads dry up after 400 while the stream still reports Open.
    std::size_t silentAfter = std::string::npos;     // no more bytes after this many, the stream stays open
    bool endAfterBody = true;                        // AtEnd once the body is out (when not looping)
    std::size_t maxReadBytes = 5000;                 // at most this much per read
    double bytesPerSecond = 0;                       // paces the body from the opening on; 0: at once
    // Left empty, the requested URL is reported as the final one.
    std::optional<std::string> finalUrl;

    // Observed.
    std::mutex mutex;  // guards everything below
    std::string url;
    std::vector<std::pair<std::string, std::string>> requestHeaders;
    bool opened = false;
    bool closed = false;
    // Running total, not a position in the body: with loopBody it grows past body.size().
    std::size_t served = 0;
    std::chrono::steady_clock::time_point madeAt;  // the opener asked for it: the attempt began
    // openedAt is the zero point for bytesPerSecond. closedAt means something only once `closed`
    // is true.
    std::chrono::steady_clock::time_point openedAt, closedAt;

    // Matches the name exactly, case included, and returns the first of several equal names. The
    // response lookup in headerField() ignores case instead.
    std::optional<std::string> requestHeader(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [key, value] : requestHeaders)
            if (key == name) return value;
        return std::nullopt;
    }
    // This and the other accessors take the lock themselves, so don't call them while holding
    // `mutex`.
    bool isClosed() {
        std::lock_guard<std::mutex> lock(mutex);
        return closed;
    }
    bool isOpened() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    std::size_t bytesServed() {
        std::lock_guard<std::mutex> lock(mutex);
        return served;
    }
    // Before the close this is a default time point, so check isClosed() first.
    std::chrono::steady_clock::time_point closedTime() {
        std::lock_guard<std::mutex> lock(mutex);
        return closedAt;
    }
};

// Plays one script as an HTTP stream. It shares ownership of the script, so the test can still
// inspect it after the stream is destroyed.
class ScriptedReadStream final : public platform::HttpReadStream {
public:
    explicit ScriptedReadStream(std::shared_ptr<StreamScript> script) : s_(std::move(script)) {}
    // Destroying the stream without closing it still marks the end of the attempt.
    ~ScriptedReadStream() override { close(); }

    void setHeaderField(const std::string& name, const std::string& value) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->requestHeaders.emplace_back(name, value);
    }
    void setShouldAutoredirect(bool) override {}
    bool open() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->opened = true;
        s_->openedAt = std::chrono::steady_clock::now();
        return true;
    }
    void close() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        // Keeps the time of the first close; the destructor's later call must not move it.
        if (s_->closed) return;
        s_->closed = true;
        s_->closedAt = std::chrono::steady_clock::now();
    }
    bool hasBytesAvailable() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        return available() > 0;
    }
    long read(std::uint8_t* buffer, std::size_t maxBytes) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        // A result of 0 means nothing can be had right now, whether the stream is paced, silent or
        // finished; status() tells these apart.
        std::size_t n = std::min({available(), maxBytes, s_->maxReadBytes});
        // The modulo wraps a looped body: for "abc" with 4 bytes served, the next byte is body[1],
        // 'b'. An empty body makes n zero, so the division by its size is never reached.
        for (std::size_t i = 0; i < n; ++i) buffer[i] = std::uint8_t(s_->body[(s_->served + i) % s_->body.size()]);
        s_->served += n;
        return long(n);
    }
    platform::ReadStreamStatus status() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        // Closed is tested first because `opened` stays true after a close.
        if (s_->closed) return platform::ReadStreamStatus::Closed;
        if (!s_->opened) return platform::ReadStreamStatus::NotOpen;
        // An empty body that neither loops nor goes silent is therefore AtEnd as soon as it is
        // opened.
        if (s_->endAfterBody && !s_->loopBody && s_->served >= s_->body.size() && s_->silentAfter == std::string::npos)
            return platform::ReadStreamStatus::AtEnd;
        return platform::ReadStreamStatus::Open;
    }
    bool hasError() override { return false; }
    std::string errorText() override { return {}; }
    std::optional<int> responseStatusCode() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        // Like a real response, the status exists only after the opening.
        return s_->opened ? s_->statusCode : std::nullopt;
    }
    std::optional<std::string> headerField(const std::string& name) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (!s_->opened) return std::nullopt;
        for (const auto& [key, value] : s_->responseHeaders)
            if (equalWithoutCase(key, name)) return value;
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> allHeaderFields() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        return s_->responseHeaders;
    }
    std::optional<std::string> finalUrl() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        return s_->finalUrl ? s_->finalUrl : std::optional<std::string>(s_->url);
    }

private:
    // Called with the script's lock held.
    std::size_t available() const {
        // Must not lock again, since its callers already hold the non-recursive mutex.
        if (!s_->opened || s_->closed || s_->body.empty()) return 0;
        // npos acts as "no end", so the min() below leaves whichever real limit applies.
        const std::size_t limit = s_->loopBody ? std::string::npos : s_->body.size();
        std::size_t end = std::min(limit, s_->silentAfter);
        if (s_->bytesPerSecond > 0) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s_->openedAt).count();
            // The extra 1 makes the first byte available at the opening. At 1000 bytes per second,
            // 251 bytes have been released after 0.25 s.
            end = std::min(end, std::size_t(seconds * s_->bytesPerSecond) + 1);
        }
        // Both are unsigned, so the comparison keeps the difference from wrapping when the limit
        // is at or below what was served.
        return end > s_->served ? end - s_->served : 0;
    }
    static bool equalWithoutCase(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        // The casts are needed because std::tolower is undefined for negative char values.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    std::shared_ptr<StreamScript> s_;
};

// Makes scripted streams for the engine's opener and keeps every script.
// `configure` fills in each new script; `hold` makes the opener wait (as a
// slow playlist fetch would) until release().
class StreamFactory {
public:
    // Runs on the opener's thread without the factory's lock, so it may call made() or script().
    // The index counts from 0, which lets a test script a failing first attempt and a working
    // second one.
    std::function<void(StreamScript&, int index)> configure;

    std::function<std::unique_ptr<platform::HttpReadStream>(const std::string&)> make() {
        return [this](const std::string& url) -> std::unique_ptr<platform::HttpReadStream> {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The count rises even when nothing is held, but the lock is not released in that
                // case, so openersWaiting() sees only openers that are really blocked.
                ++openersWaiting_;
                held_.wait(lock, [this] { return !hold_; });
                --openersWaiting_;
            }
            auto script = std::make_shared<StreamScript>();
            script->url = url;
            // Stamped after the hold, so time spent held belongs to the gap before this attempt.
            script->madeAt = std::chrono::steady_clock::now();
            int index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = int(scripts_.size());
            }
            if (configure) configure(*script, index);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Stored only after `configure` has finished, so a test that sees made() rise
                // finds a completely filled script.
                scripts_.push_back(script);
            }
            return std::make_unique<ScriptedReadStream>(script);
        };
    }

    // Stops openers that arrive from now on; one already past the wait carries on.
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hold_ = false;
        }
        held_.notify_all();
    }
    int openersWaiting() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return openersWaiting_;
    }
    int made() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(scripts_.size());
    }
    // Null for an attempt not made yet. The index must not be negative.
    std::shared_ptr<StreamScript> script(int index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return index < int(scripts_.size()) ? scripts_[std::size_t(index)] : nullptr;
    }
    // Seconds from the end of attempt `index` (its stream closed) to the
    // start of the next attempt; negative while either is missing.
    double secondsBetweenAttempts(int index) const {
        // The locks of the factory and the script are taken one after another, never nested. The
        // result is also negative if the next attempt began before this stream closed.
        const auto ended = script(index);
        const auto next = script(index + 1);
        if (!ended || !next || !ended->isClosed()) return -1.0;
        return std::chrono::duration<double>(next->madeAt - ended->closedTime()).count();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable held_;
    bool hold_ = false;
    int openersWaiting_ = 0;
    std::vector<std::shared_ptr<StreamScript>> scripts_;
};

// A parser that records the bytes it is fed and answers MP4 questions from
// a table of packet offsets.
class RecordingParser final : public platform::audio::AudioFileStream {
public:
    // These records have no lock, so read them on the parsing thread or once parsing has stopped.
    std::string received;
    int calls = 0;
    platform::audio::AudioStatus status = 0;    // what parseBytes answers
    std::function<void(std::size_t size)> onParse;  // runs inside parseBytes, after recording

    // Indexed by packet number: with {0, 400, 800}, seeking to packet 1 yields 400 and packet 3 is
    // an error.
    std::vector<std::int64_t> packetOffsets;      // data-relative offset of each packet
    // The same answer for whatever byte is asked about.
    std::optional<std::int64_t> byteToPacketAnswer;
    int seeks = 0;

    platform::audio::AudioStatus parseBytes(const std::uint8_t* data, std::size_t size) override {
        received.append(reinterpret_cast<const char*>(data), size);
        ++calls;
        // The callback sees `received` and `calls` with this chunk included. `status` is read
        // afterwards, so the callback can still change the answer.
        if (onParse) onParse(size);
        return status;
    }
    // This and the following properties stay unknown however much is fed.
    std::optional<std::int64_t> dataOffset() const override { return std::nullopt; }
    std::optional<platform::audio::AudioStreamBasicDescription> dataFormat() const override { return std::nullopt; }
    std::optional<std::vector<platform::audio::AudioFormatListItem>> formatList() const override {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> magicCookie() const override { return std::nullopt; }
    std::optional<std::int64_t> byteToPacket(std::int64_t) const override { return byteToPacketAnswer; }
    platform::audio::AudioStatus seek(std::int64_t packet, std::int64_t* offset) override {
        // Rejected seeks count too. On rejection *offset is left as it was.
        ++seeks;
        if (packet < 0 || packet >= std::int64_t(packetOffsets.size()))
            return platform::audio::kAudioFileStreamError_InvalidPacketOffset;
        *offset = packetOffsets[std::size_t(packet)];
        return 0;
    }
};

// A clock of whole seconds that the test moves.
struct FakeClock {
    // Atomic because the test may move it while another thread reads the time.
    std::atomic<std::int64_t> now{1'700'000'000};
    std::function<std::int64_t()> function() {
        // Reads the clock at the time of the call, so a change to `now` shows in functions handed
        // out earlier.
        return [this] { return now.load(); };
    }
};

}  // namespace enginetest
