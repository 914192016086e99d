// Audio format detection: where the audio of a new connection begins and what
// kind it is. For a file download the search skips an ID3v2 tag, reads the
// Xing VBR header and walks the MP4 boxes up to the media data; for every
// stream it then looks for the first MPEG Layer III or ADTS header.
//
// Everything here runs on the worker thread inside the parse state machine,
// without the ring lock (the parser's callbacks take it themselves).
#include "AudioStreamEngine/FormatDetection.h"

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/FloatToInteger.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes of a search that may be no frame header before the connection fails.
constexpr int kMaxBadHeaderBytes = 150000;

// Layer III bit rates in kbit/s by bit-rate index (0 free format, 15 invalid).
constexpr int kMpeg1Layer3Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int kMpeg2Layer3Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// Xing flags.
constexpr int kXingFrames = 0x0001;
constexpr int kXingBytes = 0x0002;
constexpr int kXingToc = 0x0004;
constexpr int kXingVbrScale = 0x0008;

// An ID3v2 tag header, and the widest probe made inside "moov".
constexpr unsigned kId3HeaderBytes = 10;
constexpr unsigned kMoovProbeBytes = 28;
static_assert(sizeof(AudioStreamEngine::moovProbeCarry) == kMoovProbeBytes - 1);

bool hasTag(const std::uint8_t* bytes, const char (&tag)[5]) { return std::memcmp(bytes, tag, 4) == 0; }

}  // namespace

int valid_MP3_frame(const std::uint8_t* chunk, int position, int length, int* frameBitRateKbps) {
    if (position < 0 || position >= length - 3) return 0;
    const std::uint8_t* h = chunk + position;
    if (h[0] != 0xFF) return 0;
    if ((h[1] & 0xF0) != 0xF0) return 0;         // sync and version bit: MPEG-1 or MPEG-2, not 2.5
    if (((h[1] >> 1) & 0x03) != 0x01) return 0;  // Layer III
    const int bitRateIndex = h[2] >> 4;
    if (bitRateIndex == 0 || bitRateIndex == 15) return 0;
    if (((h[2] >> 2) & 0x03) == 3) return 0;
    if (frameBitRateKbps) {
        const bool mpeg1 = (h[1] & 0x08) != 0;
        *frameBitRateKbps = mpeg1 ? kMpeg1Layer3Kbps[bitRateIndex] : kMpeg2Layer3Kbps[bitRateIndex];
    }
    return 1;
}

int valid_AAC_frame(const std::uint8_t* chunk, int position, int length) {
    if (position < 0 || position + 1 >= length) return 0;
    const std::uint8_t* h = chunk + position;
    if (h[0] != 0xFF) return 0;
    return (h[1] == 0xF0 || h[1] == 0xF1 || h[1] == 0xF8 || h[1] == 0xF9) ? 1 : 0;
}

std::int32_t ExtractI4(const std::uint8_t* bytes) {
    return std::int32_t((std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                        (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]));
}

int GetXingHeader(XHEADDATA* X, const std::uint8_t* frame, int available) {
    X->flags = 0;
    if (available < 4) return 0;
    const int h_id = (frame[1] >> 3) & 1;
    const int sampleRateIndex = (frame[2] >> 2) & 3;
    const bool singleChannel = (frame[3] >> 6) == 3;

    const int tagOffset = h_id ? (singleChannel ? 21 : 36) : (singleChannel ? 13 : 21);
    if (available < tagOffset + 8 || !hasTag(frame + tagOffset, "Xing")) return 0;
    const int flags = ExtractI4(frame + tagOffset + 4);
    // Everything the flags promise must lie in the chunk; a header cut short
    // is taken as absent rather than half read.
    const int needed = tagOffset + 8 + ((flags & kXingFrames) ? 4 : 0) + ((flags & kXingBytes) ? 4 : 0) +
                       ((flags & kXingToc) ? 100 : 0) + ((flags & kXingVbrScale) ? 4 : 0);
    if (available < needed) return 0;

    X->h_id = h_id;
    X->samprate = sr_table[sampleRateIndex];
    if (h_id == 0) X->samprate >>= 1;
    X->flags = flags;
    const std::uint8_t* p = frame + tagOffset + 8;
    if (flags & kXingFrames) {
        X->frames = ExtractI4(p);
        p += 4;
    }
    if (flags & kXingBytes) {
        X->bytes = ExtractI4(p);
        p += 4;
    }
    if (flags & kXingToc) {
        if (X->toc) std::memcpy(X->toc, p, 100);
        p += 100;
    }
    X->vbr_scale = -1;
    if (flags & kXingVbrScale) X->vbr_scale = ExtractI4(p);
    return 1;
}

namespace {

// The probes of one "moov" position: `window` holds at least 28 bytes.
void probeMoovPosition(AudioStreamEngine& engine, const std::uint8_t* window) {
    if (hasTag(window, "esds")) {
        if (window[15] == 0x40) engine.audioAttributes.bitRate = int(std::uint32_t(ExtractI4(window + 24)) / 1000u);
    } else if (hasTag(window, "mvhd")) {
        const std::uint32_t timeScale = std::uint32_t(ExtractI4(window + 16));
        const std::uint32_t duration = std::uint32_t(ExtractI4(window + 20));
        // A time scale of 0 gives no length; the value is ignored.
        if (timeScale != 0) engine.throttledFileLengthInSeconds = toUnsignedSaturated(float(duration) / float(timeScale));
    }
}

// Probes the "moov" bytes [bytes, bytes + n) in order, with the positions
// carried from the previous chunk first. A position whose probe would reach
// past the bytes at hand is carried to the next call.
void probeMoovBytes(AudioStreamEngine& engine, const std::uint8_t* bytes, unsigned n) {
    unsigned& carried = engine.moovProbeCarryLen;
    if (carried > 0) {
        std::uint8_t window[2 * kMoovProbeBytes];
        const unsigned taken = std::min(n, kMoovProbeBytes - 1);
        std::memcpy(window, engine.moovProbeCarry, carried);
        std::memcpy(window + carried, bytes, taken);
        const unsigned windowLen = carried + taken;
        unsigned i = 0;
        for (; i < carried && i + kMoovProbeBytes <= windowLen; ++i) probeMoovPosition(engine, window + i);
        if (i < carried) {
            // The new bytes are too few to finish the carried positions (so
            // taken == n): all of them go on waiting, the new ones too.
            carried = windowLen - i;
            std::memmove(engine.moovProbeCarry, window + i, carried);
            return;
        }
        carried = 0;
    }
    unsigned p = 0;
    for (; p + kMoovProbeBytes <= n; ++p) probeMoovPosition(engine, bytes + p);
    carried = n - p;
    std::memcpy(engine.moovProbeCarry, bytes + p, carried);
}

// Hands `count` bytes to the parser; an error or a missing parser fails the
// connection.
void handToParser(AudioStreamEngine& engine, const std::uint8_t* bytes, unsigned count) {
    auto& parser = engine.audioAttributes.parser;
    if (!parser) {
        engine.failed = true;
        return;
    }
    if (count > 0 && parser->parseBytes(bytes, count) != platform::audio::kNoErr) engine.failed = true;
}

}  // namespace

unsigned AudioStreamEngine::findAudioStart() {
    const std::uint8_t* chunk = buf_ptr;
    unsigned position = 0;

    if (isFileDownload) {
        if (isMP4File) {
            if (!hasMP4Header) chunk = parseMP4(chunk);
        } else {
            if (!didID3Check) {
                didID3Check = true;
                // A first chunk shorter than the tag header is taken as untagged.
                if (bytesRemaining >= kId3HeaderBytes && std::memcmp(chunk, "ID3", 3) == 0) {
                    isID3 = true;
                    const int length = 10 + ((chunk[6] & 0x7F) << 21) + ((chunk[7] & 0x7F) << 14) +
                                       ((chunk[8] & 0x7F) << 7) + (chunk[9] & 0x7F);
                    id3BytesToSkip = length;
                    id3HeaderSize = length;
                } else {
                    isID3 = false;
                    id3BytesToSkip = 0;
                    id3HeaderSize = 0;
                }
            }
            if (id3BytesToSkip != 0) {
                if (unsigned(id3BytesToSkip) < bytesRemaining) {
                    position = unsigned(id3BytesToSkip);
                    id3BytesToSkip = 0;
                } else {
                    id3BytesToSkip -= int(bytesRemaining);
                    position = bytesRemaining;
                }
            }
            if (!hasXingHeader && position < bytesRemaining)
                hasXingHeader = GetXingHeader(&xingHeader, chunk + position, int(bytesRemaining - position)) != 0;
        }
    }

    const int length = int(bytesRemaining);
    for (; position < bytesRemaining; ++position) {
        bool begins = isMP4File || (hasXingHeader && audioAttributes.playTime == 0);
        if (!begins) {
            int frameBitRate = 0;
            if (valid_MP3_frame(chunk, int(position), length, &frameBitRate)) {
                if (audioAttributes.bitRate == 0) audioAttributes.bitRate = frameBitRate;
                bUseAAC = false;
                begins = true;
            } else if (!skipAACTest && valid_AAC_frame(chunk, int(position), length)) {
                bUseAAC = true;
                begins = true;
            }
        }
        if (begins) {
            const float contentLength = float(std::uint32_t(audioAttributes.contentLength.load()));
            if (audioAttributes.bitRate != 0 && !hasXingHeader && !hasMP4Header) {
                const float bytesPerSecond = float(audioAttributes.bitRate.load()) * 1000.0f * 0.125f;
                audioAttributes.bytesPerSecond = bytesPerSecond;
                throttledFileLengthInSeconds = toUnsignedSaturated(contentLength / bytesPerSecond);
            } else {
                const unsigned seconds = throttledFileLengthInSeconds;
                audioAttributes.bytesPerSecond = seconds != 0 ? contentLength / float(seconds) : 0.0f;
            }
            badMP3HeaderByteCount = 0;
            bytesRemaining -= position;
            buf_ptr = chunk + position;
            return AudioFrame;
        }
        if (++badMP3HeaderByteCount > kMaxBadHeaderBytes) {
            failed = true;
            bytesRemaining = 0;
            return AudioStart;
        }
        ++audio_data_byte_count;
    }
    bytesRemaining = 0;
    return AudioStart;
}

// Walks the top-level boxes of the chunk (bytesRemaining bytes) and hands the
// header bytes to the parser; returns the first byte it did not hand over.
const std::uint8_t* AudioStreamEngine::parseMP4(const std::uint8_t* chunk) {
    const unsigned length = bytesRemaining;
    if (mp4HeaderLen == 0 && boxLen == 0) {
        // A new walk: nothing carried belongs to it.
        boxHeaderCarryLen = 0;
        moovProbeCarryLen = 0;
    }

    unsigned offset = 0;
    while (offset < length) {
        if (boxLen == 0) {
            // A box header: 32-bit size, then the four-character type. It may
            // have begun in the previous chunk.
            const unsigned taken = std::min(8 - boxHeaderCarryLen, length - offset);
            std::memcpy(boxHeaderCarry + boxHeaderCarryLen, chunk + offset, taken);
            boxHeaderCarryLen += taken;
            offset += taken;
            if (boxHeaderCarryLen < 8) break;  // completed by the next chunk
            boxHeaderCarryLen = 0;
            moovProbeCarryLen = 0;  // a "moov" that was being probed has ended
            const std::uint32_t size = std::uint32_t(ExtractI4(boxHeaderCarry));
            std::memcpy(boxTag, boxHeaderCarry + 4, 4);
            boxTag[4] = 0;

            if (hasTag(boxHeaderCarry + 4, "mdat")) {
                // `offset` is now the end of the "mdat" header in this chunk.
                const std::int64_t counted = std::int64_t(mp4HeaderLen.load()) + offset;
                unsigned handed = offset;
                const std::int64_t reported = audioAttributes.dataOffset;
                // The parser's data offset is taken when it lies between the
                // end of the "mdat" header and the end of this chunk;
                // otherwise (an earlier stream's value, or data further on)
                // it is ignored and the parser finds the audio itself.
                if (reported != 0 && reported >= counted && reported - counted <= std::int64_t(length - offset)) {
                    handed = offset + unsigned(reported - counted);
                    mp4HeaderLen = int(reported);
                } else {
                    mp4HeaderLen = int(counted);
                }
                bytesRemaining -= handed;
                hasMP4Header = true;
                handToParser(*this, chunk, handed);
                return chunk + handed;
            }
            if (size < 8) {
                // Sizes 0 (to the end of the file) and 1 (64-bit) are not
                // walked before the media data, nor a size below the header's.
                failed = true;
                bytesRemaining = 0;
                return chunk + length;
            }
            boxLen = size - 8;
            continue;
        }
        const unsigned step = std::min(boxLen, length - offset);
        if (std::strcmp(boxTag, "moov") == 0) probeMoovBytes(*this, chunk + offset, step);
        offset += step;
        boxLen -= step;
    }

    bytesRemaining = 0;
    mp4HeaderLen += int(length);
    handToParser(*this, chunk, length);
    return chunk + length;
}

// Any thread, without a lock.
const char* AudioStreamEngine::streamFormat() const {
    thread_local char name[5];
    const std::uint32_t id = audioAttributes.formatId;
    for (int i = 0; i < 4; ++i) name[i] = char((id >> (24 - 8 * i)) & 0xff);
    name[4] = 0;
    return name;
}

// Worker thread, inside the parser's property report (ring lock held).
void AudioStreamEngine::recalculateFileDurationWith(unsigned framesPerPacket, float sampleRate) {
    if (!isFileDownload || !hasXingHeader || !(sampleRate > 0.0f)) return;
    const std::uint32_t frames = std::uint32_t(xingHeader.frames) * framesPerPacket;
    const unsigned seconds = toUnsignedSaturated(float(frames) / sampleRate);
    throttledFileLengthInSeconds = seconds;
    // The rate follows from the length at once, so that the first
    // connection's throttle and seeks do not run on a rate of 0.
    const auto contentLength = std::uint32_t(audioAttributes.contentLength.load());
    if (seconds != 0 && contentLength != 0) audioAttributes.bytesPerSecond = float(contentLength) / float(seconds);
}
