// The push parser over arbitrary bytes, fed in a few chunks whose sizes the
// input's first byte picks: every packet lies inside the data it is handed
// with, properties come in their order, and the MP4 seek walk stays inside
// the packet table. The sanitizers catch any read past a chunk.
#include "Platform/Audio/AudioFileStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace platform::audio;

class CheckingListener final : public AudioFileStreamListener {
public:
    std::uint64_t checksum = 0;
    bool ready = false;

    void propertyChanged(AudioFileStream& stream, AudioFileStreamProperty property) override {
        if (property == AudioFileStreamProperty::DataOffset && !stream.dataOffset()) __builtin_trap();
        if (property == AudioFileStreamProperty::DataFormat) {
            const auto list = stream.formatList();
            if (!stream.dataFormat() || !list || list->empty()) __builtin_trap();
            if (const auto cookie = stream.magicCookie())
                for (const auto b : *cookie) checksum += b;
        }
        if (property == AudioFileStreamProperty::ReadyToProducePackets) ready = true;
    }
    void packets(AudioFileStream&, std::uint32_t numBytes, std::uint32_t numPackets, const std::uint8_t* data,
                 const AudioStreamPacketDescription* descriptions) override {
        if (!ready || numPackets == 0) __builtin_trap();
        for (std::uint32_t i = 0; i < numPackets; ++i) {
            const auto& d = descriptions[i];
            if (d.mStartOffset < 0 || d.mStartOffset + d.mDataByteSize > numBytes || d.mDataByteSize == 0)
                __builtin_trap();
            for (std::uint32_t k = 0; k < d.mDataByteSize; ++k) checksum += data[d.mStartOffset + k];
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1024 * 1024) return 0;  // bounded work per input
    const std::size_t firstChunk = 1 + data[0] % 61;
    ++data;
    --size;

    CheckingListener listener;
    auto stream = AudioFileStream::open(listener);
    // One small chunk, then single bytes, then the rest in larger chunks;
    // each chunk is a copy of its own so a read past it is caught.
    std::size_t at = 0;
    for (int n = 0; at < size; ++n) {
        const std::size_t want = n == 0 ? firstChunk : n < 16 ? 1 : 997;
        const std::size_t length = want < size - at ? want : size - at;
        const std::vector<std::uint8_t> chunk(data + at, data + at + length);
        at += length;
        if (stream->parseBytes(chunk.data(), chunk.size()) != kNoErr) break;
    }

    // The walk a resumed MP4 download makes: the packet of a byte, its
    // neighbours, and more bytes fed from there.
    if (const auto packet = stream->byteToPacket(std::int64_t(size) / 2)) {
        std::int64_t offset = 0;
        for (const std::int64_t p : {*packet - 1, *packet, *packet + 1}) {
            if (stream->seek(p, &offset) == kNoErr && offset < 0) __builtin_trap();
        }
        if (stream->seek(*packet, &offset) == kNoErr && size > 0) {
            const std::vector<std::uint8_t> rest(data, data + size);
            (void)stream->parseBytes(rest.data(), rest.size());
        }
    }
    return 0;
}
