// libFuzzer target: arbitrary chunks, split at arbitrary points, through the
// parse state machine of a fresh engine, starting in any state, with or
// without a real parser and with or without response header fields.
//
// Input: 8 control bytes, then the body.
//   [0] bits 0-2 start state, bit 6 header field, bit 7 real parser
//   [1..2] metadata interval, [3] length byte of a block under way,
//   [4] its bytes already held, [5] number of splits (0-7), [6..7] content length
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Net/HttpReadStream.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;  // bounded work per input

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

const char* const kFieldNames[] = {"Icy-Metaint", "Icy-Br",       "Content-Length",     "Content-Range",
                                   "Content-Type", "Icy-Genre",   "X-Audiocast-Udpport", "Icy-Url"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VANTUNE_AUDIO_SINK", "null", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || size > kMaxInput) return 0;
    auto engine = AudioStreamEngine::create();
    // No sound: a data format that turns up gets no queue.
    engine->newOutputQueue = [](const platform::audio::AudioStreamBasicDescription&, platform::audio::AudioQueueListener&,
                                platform::audio::AudioStatus* status) -> std::unique_ptr<platform::audio::AudioQueue> {
        if (status) *status = platform::audio::kAudioQueueErr_CodecNotFound;
        return nullptr;
    };

    const std::uint8_t control = data[0];
    engine->state = control & 7;  // 5 to 7: not a state, handled as such
    engine->audioAttributes.icyMetaint = (data[1] << 8 | data[2]) % 20000;
    engine->icy_meta_field_len = unsigned(data[3]) * 16 + 1;
    engine->icy_meta_field_count = data[4] % engine->icy_meta_field_len;
    engine->audioAttributes.contentLength = (data[6] << 8 | data[7]) * 4;
    const std::size_t splits = data[5] % 8;

    const std::uint8_t* body = data + 8;
    std::size_t bodySize = size - 8;

    if (control & 0x40) {
        // The first line of the body is the value of one header field.
        const std::uint8_t* end = std::find(body, body + std::min<std::size_t>(bodySize, 64), '\n');
        engine->readStream = std::make_unique<OneFieldResponse>(kFieldNames[data[1] % 8],
                                                                std::string(reinterpret_cast<const char*>(body), std::size_t(end - body)));
        const std::size_t used = std::min<std::size_t>(bodySize, std::size_t(end - body) + 1);
        body += used;
        bodySize -= used;
    }
    if (control & 0x80) engine->audioAttributes.parser = platform::audio::AudioFileStream::open(*engine);

    // Split points from the last bytes of the body; each chunk is a block of
    // its own size, so a read past it is caught.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < splits && i < bodySize; ++i) cuts.push_back(body[bodySize - 1 - i] * bodySize / 256);
    cuts.push_back(bodySize);
    std::sort(cuts.begin(), cuts.end());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (cut < from) continue;
        std::vector<std::uint8_t> chunk(body + from, body + cut);
        engine->handleBytes(chunk.empty() ? nullptr : chunk.data(), int(chunk.size()));
        from = cut;
        if (engine->icy_meta_field_count >= kIcyMetaFieldSize) std::abort();  // the field's bound
    }
    engine->readStream.reset();
    engine->shutdown();
    return 0;
}
