// libFuzzer target: arbitrary chunks, split at arbitrary points, through the
// parse state machine of the engine, starting in any state, with or without a
// real parser and with or without response header fields.
//
// Input: 8 control bytes, then the body.
//   [0] bits 0-2 start state, bit 6 header field, bit 7 real parser
//   [1..2] metadata interval, [3] length byte of a block under way,
//   [4] its bytes already held, [5] number of splits (0-7), [6..7] content length
//
// Speed: making an engine (its ring of 1200 slots, over a megabyte) cost more
// than the parse itself, so one engine serves every input and is put back to
// a new engine's state before each. Every 1024th input also runs on a new
// engine, and the two must end alike, so a field the reset misses shows up.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Net/HttpReadStream.h"
#include "Platform/RunLoop/RunLoop.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;  // bounded work per input
constexpr unsigned kCheckEvery = 1024;         // inputs between comparisons with a new engine

// A response with one header field and no body of its own.
class OneFieldResponse final : public platform::HttpReadStream {
public:
    OneFieldResponse(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
    void setHeaderField(const std::string&, const std::string&) override {}
    void setShouldAutoredirect(bool) override {}
    bool open() override { return true; }
    void close() override {}
    bool hasBytesAvailable() override { return false; }
    long read(std::uint8_t*, std::size_t) override { return 0; }
    platform::ReadStreamStatus status() override { return platform::ReadStreamStatus::Open; }
    bool hasError() override { return false; }
    std::string errorText() override { return {}; }
    std::optional<int> responseStatusCode() override { return 200; }
    std::optional<std::string> headerField(const std::string& name) override {
        if (name.size() != name_.size()) return std::nullopt;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(name_[i])))
                return std::nullopt;
        return value_;
    }
    std::vector<std::pair<std::string, std::string>> allHeaderFields() override { return {{name_, value_}}; }
    std::optional<std::string> finalUrl() override { return "http://127.0.0.1:8104/"; }

private:
    std::string name_, value_;
};

// The main run loop of the fuzzer, turned by the fuzzer's own thread at the
// end of each input: what the parse posted (the title channel's opening and
// closing) runs then, after the channel was closed, so no socket is opened
// and nothing runs on another thread between inputs.
class InputRunLoop final : public platform::RunLoop {
public:
    void post(std::function<void()> fn) override { posted_.push_back(std::move(fn)); }
    TimerId addTimer(double, std::function<void()>) override { return 1; }  // the parse sets none
    void cancelTimer(TimerId) override {}
    WatchId watchReadable(int, std::function<void()>) override { return 1; }
    void removeWatch(WatchId) override {}
    bool isLoopThread() const override { return true; }
    void runPosted() {
        while (!posted_.empty()) {
            std::vector<std::function<void()>> batch;
            batch.swap(posted_);
            for (auto& fn : batch) fn();
        }
    }

private:
    std::vector<std::function<void()>> posted_;
};

InputRunLoop* inputLoop = nullptr;  // the installed main run loop

const char* const kFieldNames[] = {"Icy-Metaint", "Icy-Br",       "Content-Length",     "Content-Range",
                                   "Content-Type", "Icy-Genre",   "X-Audiocast-Udpport", "Icy-Url"};

std::shared_ptr<AudioStreamEngine> makeEngine() {
    auto engine = AudioStreamEngine::create();
    // No sound: a data format that turns up gets no queue.
    engine->newOutputQueue = [](const platform::audio::AudioStreamBasicDescription&,
                                platform::audio::AudioQueueListener&,
                                platform::audio::AudioStatus* status) -> std::unique_ptr<platform::audio::AudioQueue> {
        if (status) *status = platform::audio::kAudioQueueErr_CodecNotFound;
        return nullptr;
    };
    return engine;
}

// Puts back what a parse may have changed, as a new engine has it. Grouped as
// the fields are in AudioStreamEngine.h; a field added there that the parse
// writes belongs here too (the comparison with a new engine tells).
void resetToNew(AudioStreamEngine& e) {
    // Control and lifecycle.
    e.started = false;
    e.stop_playing = false;
    e.pausePlaying = false;
    e.pauseStartTime = 0;
    e.failed = false;
    e.tryToRestart = false;
    e.initStreamDone = false;
    e.streamStatus = Stopped;
    e.seekPending = false;
    e.alreadyRewindingOrFastForwarding = false;
    e.queueNotReady = false;
    e.wasInterrupted = false;
    e.wasInterruptedWhilePlaying = false;
    e.streamStartTime = 0;
    e.lastErrorCode = 0;
    e.readStream.reset();

    // Stream identity and titles.
    e.curr_stream.set(std::nullopt);
    e.isFileDownload = false;
    e.currTitle.set(std::nullopt);
    e.currUrl.set(std::nullopt);
    e.genre.set(std::nullopt);
    e.stationWebSiteUrl.set(std::nullopt);

    // Parsing of the response.
    e.state = IcyHeaders;
    e.buf_ptr = nullptr;
    e.bytesRemaining = 0;
    e.audio_data_byte_count = 0;
    e.icyHeaderScanPositions = 0;
    std::memset(e.icy_meta_field, 0, sizeof e.icy_meta_field);
    e.icy_meta_field_count = 0;
    e.icy_meta_field_len = 0;
    e.badMP3HeaderByteCount = 0;
    e.skipAACTest = false;
    e.bUseAAC = false;
    e.bFirstPacketReceived = false;

    // File and format facts.
    e.isFileSeekAllowed = false;
    e.throttledFileLengthInSeconds = 0;
    e.isMP4File = false;
    e.hasMP4Header = false;
    e.mp4HeaderLen = 0;
    e.boxLen = 0;
    std::memset(e.boxTag, 0, sizeof e.boxTag);
    std::memset(e.boxHeaderCarry, 0, sizeof e.boxHeaderCarry);
    e.boxHeaderCarryLen = 0;
    std::memset(e.moovProbeCarry, 0, sizeof e.moovProbeCarry);
    e.moovProbeCarryLen = 0;
    e.xingHeader = XHEADDATA{};
    e.hasXingHeader = false;
    e.didID3Check = false;
    e.isID3 = false;
    e.id3BytesToSkip = 0;
    e.id3HeaderSize = 0;
    e.dontClearHeaderInfo = false;

    // Title channel (closed at the end of the input).
    e.audiocastHostname.set(std::nullopt);
    e.audiocastPort = 0;

    // The state block and the ring. The slots are only touched once a queue
    // exists, which never happens here, so they are cleared only then.
    auto& a = e.audioAttributes;
    a.parser.reset();
    a.queue.reset();
    a.isRunning = false;
    const bool ringUsed = a.fillIndex != 0 || a.playIndex != 0 || a.filledCount != 0 || a.enqueuedCount != 0 ||
                          a.slots[0].bytesFilled != 0 || a.slots[0].audioBuffer != nullptr;
    if (ringUsed) {
        for (RingSlot& slot : a.slots) {
            slot.audioBuffer = nullptr;
            slot.filled = false;
            slot.enqueued = false;
            slot.played = false;
            slot.bytesFilled = 0;
            slot.packetsFilled = 0;
            slot.tag.reset();
        }
    }
    a.enqueuedCount = 0;
    a.filledCount = 0;
    a.fillIndex = 0;
    a.playIndex = 0;
    a.icyMetaint = 0;
    a.pendingTag.reset();
    a.seeking = false;
    a.sampleRate = 0;
    a.framesPerPacket = 0;
    a.avgPacketsPerSlot = 0;
    a.contentLength = 0;
    a.bytesRead = 0;
    a.rangeStart = 0;
    a.playTime = 0;
    a.bytesPerSecond = 0.0f;
    a.lastPlayTimeUpdate = 0;
    a.bitRate = 0;
    a.formatId = 0;
    a.bufferWaitTime = 0;
    a.dataOffset = 0;
    a.hasMoreStreams = false;
    a.channelsPerFrame = 0;

    // Engine-wide values of the concerns.
    e.bDoOnce = true;
    e.prev_asbd = platform::audio::AudioStreamBasicDescription{};
    e.buf_index = 0;
    e.hasSkipped = false;
    e.closingFillSlot = false;
}

// FNV-1a of a buffer of the engine, whose bytes a stale reset would leave.
std::uint64_t digest(const void* bytes, std::size_t size) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
    return hash;
}

// What an input left behind, for the comparison of a reused engine with a
// new one. Times of day are left out.
std::string outcome(AudioStreamEngine& e) {
    std::ostringstream out;
    const auto text = [](const std::optional<std::string>& s) { return s ? "'" + *s + "'" : std::string("none"); };
    auto& a = e.audioAttributes;
    out << "state " << e.state << " failed " << e.failed << " stop " << e.stop_playing << " status " << e.streamStatus
        << " started " << e.started << " interrupted " << e.wasInterrupted << " notReady " << e.queueNotReady
        << " seek " << e.seekPending << "\naudio " << e.audio_data_byte_count << " field " << e.icy_meta_field_count
        << "/" << e.icy_meta_field_len << " scan " << e.icyHeaderScanPositions << " bad " << e.badMP3HeaderByteCount
        << " skipAAC " << e.skipAACTest << " aac " << e.bUseAAC << " first " << e.bFirstPacketReceived
        << "\nfile " << e.isFileDownload << " seekable " << e.isFileSeekAllowed << " seconds "
        << e.throttledFileLengthInSeconds << " mp4 " << e.isMP4File << e.hasMP4Header << " " << e.mp4HeaderLen
        << " box " << e.boxLen << " carry " << e.boxHeaderCarryLen << "/" << e.moovProbeCarryLen << " xing "
        << e.hasXingHeader << " " << e.xingHeader.flags << " " << e.xingHeader.frames << " " << e.xingHeader.bytes
        << " id3 " << e.didID3Check << e.isID3 << " " << e.id3BytesToSkip << " " << e.id3HeaderSize << " keep "
        << e.dontClearHeaderInfo << "\nmetaint " << a.icyMetaint << " bitRate " << a.bitRate << " length "
        << a.contentLength << " read " << a.bytesRead << " range " << a.rangeStart << " rate " << a.bytesPerSecond
        << " format " << a.formatId << " channels " << a.channelsPerFrame << " sampleRate " << a.sampleRate
        << " frames " << a.framesPerPacket << " offset " << a.dataOffset << " ring " << a.fillIndex << "/"
        << a.playIndex << "/" << a.filledCount << "/" << a.enqueuedCount << " doOnce " << e.bDoOnce << " parser "
        << bool(a.parser) << "\ngenre " << text(e.genre.get()) << " url " << text(e.stationWebSiteUrl.get())
        << " title " << text(e.currTitle.get()) << " " << text(e.currUrl.get()) << " host "
        << text(e.audiocastHostname.get()) << " port " << e.audiocastPort << "\nbuffers "
        << digest(e.icy_meta_field, sizeof e.icy_meta_field) << " " << digest(e.boxTag, sizeof e.boxTag) << " "
        << digest(e.boxHeaderCarry, sizeof e.boxHeaderCarry) << " " << digest(e.moovProbeCarry, sizeof e.moovProbeCarry);
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        if (a.pendingTag) out << " pending " << text(a.pendingTag->title) << " " << text(a.pendingTag->url);
    }
    return out.str();
}

// One input through the engine's parse state machine.
void parse(AudioStreamEngine& engine, const std::uint8_t* data, std::size_t size) {
    const std::uint8_t control = data[0];
    engine.state = control & 7;  // 5 to 7: not a state, handled as such
    engine.audioAttributes.icyMetaint = (data[1] << 8 | data[2]) % 20000;
    engine.icy_meta_field_len = unsigned(data[3]) * 16 + 1;
    engine.icy_meta_field_count = data[4] % engine.icy_meta_field_len;
    engine.audioAttributes.contentLength = (data[6] << 8 | data[7]) * 4;
    const std::size_t splits = data[5] % 8;

    const std::uint8_t* body = data + 8;
    std::size_t bodySize = size - 8;

    if (control & 0x40) {
        // The first line of the body is the value of one header field.
        const std::uint8_t* end = std::find(body, body + std::min<std::size_t>(bodySize, 64), '\n');
        engine.readStream = std::make_unique<OneFieldResponse>(
            kFieldNames[data[1] % 8], std::string(reinterpret_cast<const char*>(body), std::size_t(end - body)));
        const std::size_t used = std::min<std::size_t>(bodySize, std::size_t(end - body) + 1);
        body += used;
        bodySize -= used;
    }
    if (control & 0x80) engine.audioAttributes.parser = platform::audio::AudioFileStream::open(engine);

    // Split points from the last bytes of the body; each chunk is a block of
    // its own size, so a read past it is caught.
    std::size_t cuts[8];
    std::size_t cutCount = 0;
    for (std::size_t i = 0; i < splits && i < bodySize; ++i) cuts[cutCount++] = body[bodySize - 1 - i] * bodySize / 256;
    cuts[cutCount++] = bodySize;
    std::sort(cuts, cuts + cutCount);
    std::size_t from = 0;
    for (std::size_t c = 0; c < cutCount; ++c) {
        const std::size_t cut = cuts[c];
        if (cut < from) continue;
        std::vector<std::uint8_t> chunk(body + from, body + cut);
        engine.handleBytes(chunk.empty() ? nullptr : chunk.data(), int(chunk.size()));
        from = cut;
        if (engine.icy_meta_field_count >= kIcyMetaFieldSize) std::abort();  // the field's bound
    }
}

// After an input, as after a stop: the title channel is closed, so the
// opening the parse may have queued is dropped when the loop runs it. Then
// the engine is put back as new, within the input, so that libFuzzer sees
// every allocation of an input freed by its end.
void finishInput(AudioStreamEngine& engine) {
    engine.closeAudiocastChannelAsync();
    inputLoop->runPosted();
    resetToNew(engine);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VANTUNE_AUDIO_SINK", "null", 0);
    auto loop = std::make_shared<InputRunLoop>();
    inputLoop = loop.get();
    platform::RunLoop::installMain(std::move(loop));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || size > kMaxInput) return 0;
    // Reachable until the process ends, and never destroyed: no exit-time
    // order of destruction to get right.
    static auto* const owner = new std::shared_ptr<AudioStreamEngine>(makeEngine());
    AudioStreamEngine* const engine = owner->get();
    static unsigned inputs = 0;

    parse(*engine, data, size);
    if (inputs++ % kCheckEvery == 0) {
        const auto fresh = makeEngine();
        parse(*fresh, data, size);
        const std::string reused = outcome(*engine), expected = outcome(*fresh);
        fresh->closeAudiocastChannelAsync();
        inputLoop->runPosted();
        fresh->readStream.reset();
        fresh->shutdown();
        if (reused != expected) {
            std::fprintf(stderr, "the reused engine parsed this input unlike a new one:\n%s\n-- a new one:\n%s\n",
                         reused.c_str(), expected.c_str());
            std::abort();
        }
    }
    finishInput(*engine);
    return 0;
}
