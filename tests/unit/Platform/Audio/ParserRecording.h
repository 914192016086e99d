#pragma once
// Helpers of the push parser tests: a listener that records what the parser
// reports, feeding in chunks of a given size, bit strings as bytes, and the
// packets of a file as FFmpeg's own demuxer sees them (the reference).

#include "Platform/Audio/AudioFileStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace parsertest {

using namespace platform::audio;

struct Packet {
    std::string bytes;
    std::uint32_t variableFrames = 0;
    bool operator==(const Packet&) const = default;
};

// The properties a well-formed stream reports, each once, in this order.
inline const std::vector<AudioFileStreamProperty> kReportsOnce = {AudioFileStreamProperty::DataOffset,
                                                                  AudioFileStreamProperty::DataFormat,
                                                                  AudioFileStreamProperty::ReadyToProducePackets};

class RecordingListener : public AudioFileStreamListener {
public:
    std::vector<AudioFileStreamProperty> properties;
    std::vector<Packet> received;
    std::vector<std::size_t> packetsAtReport;  // received.size() when each DataFormat was reported
    std::vector<AudioStreamBasicDescription> formats;

    void propertyChanged(AudioFileStream& stream, AudioFileStreamProperty property) override {
        properties.push_back(property);
        if (property == AudioFileStreamProperty::DataOffset) {
            EXPECT_TRUE(stream.dataOffset().has_value());
        }
        if (property == AudioFileStreamProperty::DataFormat) {
            ASSERT_TRUE(stream.dataFormat().has_value());
            ASSERT_TRUE(stream.formatList().has_value());
            formats.push_back(*stream.dataFormat());
            packetsAtReport.push_back(received.size());
        }
    }
    void packets(AudioFileStream&, std::uint32_t numBytes, std::uint32_t numPackets, const std::uint8_t* data,
                 const AudioStreamPacketDescription* descriptions) override {
        ASSERT_GT(numPackets, 0u);
        for (std::uint32_t i = 0; i < numPackets; ++i) {
            const auto& d = descriptions[i];
            ASSERT_GE(d.mStartOffset, 0);
            ASSERT_LE(d.mStartOffset + d.mDataByteSize, numBytes) << "packet " << i << " lies outside the data";
            received.push_back({std::string(reinterpret_cast<const char*>(data) + d.mStartOffset, d.mDataByteSize),
                                d.mVariableFramesInPacket});
        }
    }
};

struct Parsed {
    AudioStatus status = kNoErr;
    RecordingListener listener;
    std::unique_ptr<AudioFileStream> stream;
};

// Feeds bytes in chunks of chunkBytes (0: all at once) until a call fails.
inline AudioStatus feed(AudioFileStream& stream, const std::string& bytes, std::size_t chunkBytes = 0) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t step = chunkBytes ? chunkBytes : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        // A chunk of its own, so that reading past it is caught by the sanitizers.
        const std::vector<std::uint8_t> chunk(data + at, data + std::min(bytes.size(), at + step));
        if (const AudioStatus status = stream.parseBytes(chunk.data(), chunk.size())) return status;
    }
    return kNoErr;
}

// Feeds bytes in chunks of random sizes from 1 to maxChunkBytes.
inline AudioStatus feedRandomly(AudioFileStream& stream, const std::string& bytes, unsigned seed,
                                std::size_t maxChunkBytes) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> sizes(1, maxChunkBytes);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size = std::min(bytes.size() - at, sizes(random));
        if (const AudioStatus status = feed(stream, bytes.substr(at, size))) return status;
        at += size;
    }
    return kNoErr;
}

inline std::unique_ptr<Parsed> parse(const std::string& bytes, std::size_t chunkBytes = 0) {
    auto parsed = std::make_unique<Parsed>();
    parsed->stream = AudioFileStream::open(parsed->listener);
    parsed->status = feed(*parsed->stream, bytes, chunkBytes);
    return parsed;
}

// "0001 0010 ..." as bytes, most significant bit first, the last byte padded with zeros.
inline std::string bits(const std::string& text) {
    std::string bytes;
    int count = 0;
    for (const char c : text) {
        if (c != '0' && c != '1') continue;
        if (count % 8 == 0) bytes.push_back(0);
        if (c == '1') bytes.back() = char(bytes.back() | (0x80 >> (count % 8)));
        ++count;
    }
    return bytes;
}

struct ReferencePacket {
    std::int64_t position = 0;
    std::size_t size = 0;
};

// The audio packets FFmpeg's demuxer finds in the file: file position and size.
inline std::vector<ReferencePacket> referencePackets(const std::string& path) {
    std::vector<ReferencePacket> packets;
    const std::string command =
        "ffprobe -v error -select_streams a:0 -show_entries packet=pos,size "
        "-of default=noprint_wrappers=1 '" +
        path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run ffprobe (scripts/install-deps installs ffmpeg): " << command;
        return packets;
    }
    char line[256];
    ReferencePacket packet;
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        if (text.rfind("size=", 0) == 0) packet.size = std::stoul(text.substr(5));
        if (text.rfind("pos=", 0) == 0) {
            packet.position = std::stoll(text.substr(4));
            packets.push_back(packet);
        }
    }
    if (::pclose(pipe) != 0) ADD_FAILURE() << "ffprobe failed: " << command;
    return packets;
}

}  // namespace parsertest
