// Fuzzes the audio start search: arbitrary chunks, split at arbitrary points,
// through findAudioStart for a live stream, a file, or an MP4 file. Each
// chunk lives in a buffer of its exact size, so any read past it is caught.
// The work per input is bounded by its length: each call consumes its chunk
// or ends the search.
//
// Input: one byte of flags, four bytes of a parser data offset, then chunks,
// each a two-byte length (at most 5000) followed by its bytes.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace platform::audio;

class CountingParser final : public AudioFileStream {
public:
    AudioStatus parseBytes(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) sum += data[i];  // touches every byte handed over
        return kNoErr;
    }
    std::optional<std::int64_t> dataOffset() const override { return std::nullopt; }
    std::optional<AudioStreamBasicDescription> dataFormat() const override { return std::nullopt; }
    std::optional<std::vector<AudioFormatListItem>> formatList() const override { return std::nullopt; }
    std::optional<std::vector<std::uint8_t>> magicCookie() const override { return std::nullopt; }
    std::optional<std::int64_t> byteToPacket(std::int64_t) const override { return std::nullopt; }
    AudioStatus seek(std::int64_t, std::int64_t*) override { return kAudioFileStreamError_InvalidPacketOffset; }
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    static auto engine = AudioStreamEngine::create();  // one engine; its fields are reset below
    AudioStreamEngine& e = *engine;
    e.audioAttributes.parser = std::make_unique<CountingParser>();

    const std::uint8_t flags = data[0];
    e.isFileDownload = (flags & 1) != 0;
    e.isMP4File = (flags & 2) != 0;
    e.skipAACTest = (flags & 4) != 0;
    e.audioAttributes.playTime = (flags & 8) ? 30 : 0;
    e.hasXingHeader = (flags & 16) != 0;
    e.audioAttributes.bitRate = (flags & 32) ? 128 : 0;
    e.audioAttributes.contentLength = (flags & 64) ? 4000000 : 0;
    e.audioAttributes.dataOffset = std::int64_t((std::uint32_t(data[1]) << 24) | (std::uint32_t(data[2]) << 16) |
                                                (std::uint32_t(data[3]) << 8) | data[4]);
    e.hasMP4Header = false;
    e.didID3Check = false;
    e.isID3 = false;
    e.id3BytesToSkip = 0;
    e.boxLen = 0;
    e.mp4HeaderLen = 0;
    e.badMP3HeaderByteCount = 0;
    e.audio_data_byte_count = 0;
    e.failed = false;
    e.throttledFileLengthInSeconds = 0;

    std::size_t at = 5;
    unsigned state = AudioStart;
    while (at + 2 <= size && state == AudioStart && !e.failed) {
        std::size_t length = (std::size_t(data[at]) << 8 | data[at + 1]) % 5001;
        at += 2;
        if (length > size - at) length = size - at;
        std::vector<std::uint8_t> chunk(data + at, data + at + length);
        at += length;
        e.buf_ptr = chunk.data();
        e.bytesRemaining = unsigned(chunk.size());
        while (e.bytesRemaining != 0 && !e.failed && state == AudioStart) {
            const unsigned before = e.bytesRemaining;
            state = e.findAudioStart();
            if (e.bytesRemaining > before) __builtin_trap();  // never grows
        }
        if (state == AudioFrame) {
            // The audio start lies inside the chunk.
            if (e.buf_ptr < chunk.data() || e.buf_ptr + e.bytesRemaining > chunk.data() + chunk.size()) __builtin_trap();
        }
    }
    e.audioAttributes.parser.reset();
    return 0;
}
