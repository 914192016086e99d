// HTTP request and read loop. The opener (on a short-lived thread of its own)
// resolves a playlist, builds the GET request with the ICY headers and makes
// the read stream; the worker then opens it and pumps its bytes, at most 5000
// at a time, into the parse state machine until the connection fails or a
// stop is asked for.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include "AudioStreamEngine/ReadThrottle.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace {

bool containsWithoutCase(const std::string& text, std::string_view part) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// float to uint32 as the hardware conversion is relied on for sane values:
// truncated, and saturated instead of undefined outside the range.
std::uint32_t truncatedUnsigned(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return 0xffffffffu;
    return std::uint32_t(value);
}

// A byte position as the Range header's 32-bit number: a start past what it
// can hold stays at its largest value rather than wrapping to a small one.
std::uint32_t saturatedUnsigned(std::uint64_t value) {
    return value > 0xffffffffu ? 0xffffffffu : std::uint32_t(value);
}

bool endsConnection(platform::ReadStreamStatus status) {
    using S = platform::ReadStreamStatus;
    return status == S::NotOpen || status == S::AtEnd || status == S::Closed || status == S::Error;
}

// The pause before a refused live stream is asked again.
constexpr double kRefusalRetrySeconds = 1.0;

}  // namespace

// The opener thread of one attempt. It hands its read stream over only while
// the attempt is still the worker's current one; a late opener of an
// abandoned attempt closes what it made instead.
void AudioStreamEngine::init_read_stream(std::optional<std::string> address, std::shared_ptr<OpenAttempt> attempt) {
    if (openerAlreadyRunning.exchange(true)) return;  // one opener at a time

    auto finish = [&](std::unique_ptr<platform::HttpReadStream> stream) {
        {
            std::lock_guard<std::mutex> lock(openerMutex);
            // Cleared before the attempt is published, so the worker's next
            // attempt never finds this opener still marked as running.
            openerAlreadyRunning = false;
            if (attempt && currentAttempt == attempt) {
                readStream = std::move(stream);
                initStreamDone = true;
            }
        }
        if (stream) stream->close();  // abandoned: nobody will read it
    };

    {
        std::lock_guard<std::mutex> lock(openerMutex);
        if (attempt && currentAttempt == attempt) readStream.reset();
    }
    audiocastHostname.set(std::nullopt);
    audiocastPort = 0;

    const std::string given = address.value_or("");
    if (!containsWithoutCase(given, "http")) {
        stop_playing = true;
        callDelegate(&AudioStreamEngineDelegate::audioStreamBadContent);
        callDelegate(&AudioStreamEngineDelegate::audioStreamURLNotFound);
        finish(nullptr);
        return;
    }

    std::optional<std::string> target = given;
    if (containsWithoutCase(given, ".pls")) {
        target = getURLfromPLS(given, attempt.get());
    } else if (containsWithoutCase(given, ".m3u")) {
        target = getURLfromM3U(given, attempt.get());
    } else {
        audioAttributes.hasMoreStreams = false;
    }
    if (!target) {
        callDelegate(&AudioStreamEngineDelegate::audioStreamURLNotFound);
        finish(nullptr);
        return;
    }

    std::unique_ptr<platform::HttpReadStream> stream =
        readStreamFactory ? readStreamFactory(*target) : platform::HttpReadStream::create(*target);
    if (!stream) {  // no URL can be made of it: no request, no notification
        finish(nullptr);
        return;
    }
    stream->setHeaderField("icy-metadata", "1");
    stream->setHeaderField("x-audiocast-udpport", "60000");
    if (isFileDownload) stream->setHeaderField("Range", "bytes=" + std::to_string(byteRangeStart()) + "-");
    if (const auto agent = userAgent.get(); agent && !agent->empty()) stream->setHeaderField("User-Agent", *agent);
    stream->setShouldAutoredirect(true);
    finish(std::move(stream));
}

std::uint32_t AudioStreamEngine::byteRangeStart() {
    auto& playTime = audioAttributes.playTime;
    if (playTime <= 9) playTime = 0;

    std::uint32_t start = 0;
    bool fromPlayTime = true;
    // A length of 0 (not yet derived) always counts as shorter.
    if (std::uint32_t(playTime.load()) + 10u > throttledFileLengthInSeconds) {
        playTime -= 10;
        if (playTime < 0) {
            playTime = 0;
            fromPlayTime = false;
        }
    }
    if (fromPlayTime) {
        start = saturatedUnsigned(std::uint64_t(std::uint32_t(playTime.load())) *
                                  truncatedUnsigned(audioAttributes.bytesPerSecond));
        if (start != 0 && isID3) return saturatedUnsigned(std::uint64_t(start) + std::uint32_t(id3HeaderSize.load()));
    }
    if (isMP4File && dontClearHeaderInfo) start = mp4RangeStart(start);
    return start;
}

// Walks the kept parser's packets to the one whose data begins at or just
// before target. Takes the ring lock for the parser.
std::uint32_t AudioStreamEngine::mp4RangeStart(std::uint32_t target) {
    std::lock_guard<std::mutex> lock(audioAttributes.mutex);
    platform::audio::AudioFileStream* parser = audioAttributes.parser.get();
    if (!parser) return target;

    const std::int64_t wanted = target;
    std::int64_t packet = parser->byteToPacket(wanted).value_or(0);
    std::int64_t offset = 0;
    auto seekTo = [&](std::int64_t p) { return parser->seek(p, &offset) == platform::audio::kNoErr; };

    bool ok = seekTo(packet);
    if (!ok) {
        isMP4File = false;
        dontClearHeaderInfo = false;
        hasMP4Header = false;
    }
    // Bounded even for a parser whose offsets never reach the target.
    constexpr int kMaxSteps = 1 << 20;
    if (offset < wanted) {
        for (int step = 0; offset < wanted && ok && step < kMaxSteps; ++step) ok = seekTo(++packet);
        if (!ok || offset > wanted) seekTo(--packet);
    } else if (offset > wanted) {
        for (int step = 0; offset > wanted && ok && step < kMaxSteps; ++step) ok = seekTo(--packet);
    }
    return saturatedUnsigned(std::uint64_t(std::uint32_t(offset)) + std::uint32_t(mp4HeaderLen.load()));
}

// Worker thread, when the opener left a read stream.
void AudioStreamEngine::doStream() {
    failed = false;
    audioAttributes.icyMetaint = 0;
    if (!dontClearHeaderInfo) {
        hasXingHeader = false;
        hasMP4Header = false;
    }
    didID3Check = false;
    isID3 = false;
    state = IcyHeaders;
    icyHeaderScanPositions = 0;
    {
        std::lock_guard<std::mutex> lock(audioAttributes.mutex);
        auto& parser = audioAttributes.parser;
        if (!(isMP4File && dontClearHeaderInfo && parser)) {
            parser.reset();
            parser = platform::audio::AudioFileStream::open(*this);
            if (!parser) failed = true;
        }
    }
    handle_read_stream();
}

bool AudioStreamEngine::throttleApplies() const {
    if (isFileDownload) return audioAttributes.isRunning;
    return float(timeShift()) > 20.0f;
}

// Worker thread: the read loop of one connection.
void AudioStreamEngine::handle_read_stream() {
    using Clock = std::chrono::steady_clock;
    ReadThrottle throttle(nowSeconds());
    readStream->open();
    bool silenceTimerRunning = true;
    Clock::time_point silenceStart = Clock::now();
    bool firstData = true;
    std::array<std::uint8_t, kReadChunkBytes> buffer;

    while (!failed && !stop_playing && !shuttingDown) {
        calculatePlayTime();

        if (!readStream->hasBytesAvailable()) {
            if (!silenceTimerRunning) {
                silenceTimerRunning = true;
                silenceStart = Clock::now();
            } else {
                const double limit = double(dataTimeout) * (firstData ? 2.0 : 1.0);
                if (std::chrono::duration<double>(Clock::now() - silenceStart).count() > limit) failed = true;
                else sleepSeconds(0.05);
            }
            // An ended or failed stream has nothing more to give.
            if (endsConnection(readStream->status())) failed = true;  // an error shows as the Error status
            continue;
        }

        const long n = readStream->read(buffer.data(), buffer.size());
        if (n < 0) {
            failed = true;
            continue;
        }
        if (n == 0) {
            if (endsConnection(readStream->status())) failed = true;
            continue;
        }

        if (firstData) {
            if (const auto code = readStream->responseStatusCode()) {
                const int status = *code;
                if (status == 503) {  // lost: a live stream reconnects
                    failed = true;
                    isFileSeekAllowed = false;
                } else if (status >= 400 && refusalIsTransient()) {
                    failed = true;  // lost, as a busy server: retried after a pause
                    isFileSeekAllowed = false;
                    sleepUnlessStopped(kRefusalRetrySeconds);
                } else if (status >= 400) {
                    failed = true;
                    stop_playing = true;
                    lastErrorCode = status;
                    callDelegate(&AudioStreamEngineDelegate::audioStreamMissingContent);
                    isFileSeekAllowed = false;
                } else {
                    isFileSeekAllowed = status == 206;
                    if (!isFileDownload) {
                        liveAddressAnswered = curr_stream.get();
                        refusedSince.reset();
                    }
                }
            }
            firstData = false;
        }

        if (throttleApplies()) {
            const float delay = throttle.delayFor(n, nowSeconds(), audioAttributes.bytesPerSecond);
            if (delay > 0.0f) {
                if (throttleSleeper) throttleSleeper(delay);
                else sleepUnlessStopped(delay);  // a stop must take effect within a second
            }
        }

        audioAttributes.bytesRead += int(n);
        if (!failed) handleBytes(buffer.data(), int(n));
        silenceTimerRunning = false;
    }

    // A response without a body (a status line and its end) is an answer too;
    // a full server's (503) is not one the next attempt may follow at once:
    // every listener would ask again in the same moment, several times a
    // second, for as long as it is full.
    const std::optional<int> answeredStatus = readStream->responseStatusCode();
    connectionAnswered = (!firstData || answeredStatus.has_value()) && answeredStatus != 503;
    std::unique_ptr<platform::HttpReadStream> finished;
    {
        std::lock_guard<std::mutex> lock(openerMutex);
        finished = std::move(readStream);
    }
    if (finished) finished->close();
    if (stop_playing) {
        liveAddressAnswered.reset();  // a stopped stream starts afresh: a refusal then counts at once
        Reset();
    } else {
        LostConnection();
    }
}

// Worker thread, on a refused request (a status of 400 or more but 503).
// A live stream that answered before and was lost is retried while its
// refusals last less than the grace: a stream server that restarts answers
// "not found" for a mount until the mount's source is back, and a radio
// should play on after that, not stop for good. The first connection of an
// address, a file download, and a refusal beyond the grace count at once.
bool AudioStreamEngine::refusalIsTransient() {
    if (isFileDownload || !liveAddressAnswered || *liveAddressAnswered != curr_stream.get()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!refusedSince) refusedSince = now;
    return std::chrono::duration<double>(now - *refusedSince).count() < refusalGraceSeconds;
}

// Worker thread, after a connection ended without a stop.
void AudioStreamEngine::LostConnection() {
    std::lock_guard<std::mutex> lock(audioAttributes.mutex);
    if (isMP4File && hasMP4Header) dontClearHeaderInfo = true;  // the next range request needs its header
    else audioAttributes.parser.reset();
}

// Any thread. The playlist readers read the same value.
void AudioStreamEngine::setUserAgent(std::optional<std::string> value) { userAgent.set(std::move(value)); }
