// Stream parse state machine and ICY headers. Every chunk of a response body
// goes through handleBytes: the ICY facts come from the response's header
// fields or from header lines at the start of the body; then, once the audio
// start is found, audio goes to the parser while the in-band metadata blocks
// are taken out.
//
// ICY framing: counted from the first byte after the headers, every
// icyMetaint audio bytes are followed by one length byte L and L * 16 bytes of
// zero-padded text. A block may be split over any number of chunks.
//
// Everything here runs on the worker thread, inside the read loop, without
// the ring lock; the parser's callbacks take it themselves.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include "AudioStreamEngine/IcyText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr char kEmptyLine[] = "\r\n\r\n";
// Past this many positions the body scan gives up looking for header lines.
constexpr unsigned kHeaderScanLimit = 2000;

// Whether keyword lies at p[i], wholly within the n bytes of p.
bool keywordAt(const std::uint8_t* p, unsigned n, unsigned i, std::string_view keyword) {
    return i <= n && keyword.size() <= n - i && std::memcmp(p + i, keyword.data(), keyword.size()) == 0;
}

std::string_view bytesView(const std::uint8_t* p, unsigned n) {
    return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

// Worker thread: the read loop's chunk. Consumes it all unless the
// connection fails on the way; the chunk is not kept.
void AudioStreamEngine::handleBytes(const std::uint8_t* bytes, int numBytes) {
    buf_ptr = bytes;
    bytesRemaining = (bytes && numBytes > 0) ? unsigned(numBytes) : 0;
    while (bytesRemaining != 0 && !failed) {
        const unsigned stateBefore = state;
        const unsigned remainingBefore = bytesRemaining;
        switch (state) {
        case IcyHeaders: state = findIcyHeaders(); break;
        case EndOfIcyHeaders: state = findEndOfIcyHeaders(); break;
        case AudioStart: state = findAudioStart(); break;
        case AudioFrame: state = findAudioFrame(); break;
        case MetaData: state = recvMetaData(); break;
        default: bytesRemaining = 0; break;
        }
        // A handler that neither consumes nor moves on would spin forever.
        if (state == stateBefore && bytesRemaining == remainingBefore) break;
    }
    buf_ptr = nullptr;
    bytesRemaining = 0;

    const int length = audioAttributes.contentLength;
    if (length != 0 && audio_data_byte_count >= unsigned(length)) {
        stopStream();
        if (state == AudioStart) {
            // A file searched to its length without an audio frame.
            callDelegate(&AudioStreamEngineDelegate::audioStreamBadContent);
            Reset();
        }
    }
}

void AudioStreamEngine::applyMP4Settings() {
    isMP4File = true;
    isFileDownload = true;
    bUseAAC = true;
    if (!dontClearHeaderInfo) {
        mp4HeaderLen = 0;
        hasMP4Header = false;
    }
    boxLen = 0;
}

unsigned AudioStreamEngine::findIcyHeaders() {
    audioAttributes.icyMetaint = 0;
    badMP3HeaderByteCount = 0;
    audio_data_byte_count = 0;
    icy_meta_field_count = 0;
    icy_meta_field_len = 0;
    skipAACTest = false;
    isMP4File = false;
    genre.set(std::nullopt);
    stationWebSiteUrl.set(std::nullopt);

    // The response's fields; none without a response message.
    const bool haveResponse = readStream && readStream->responseStatusCode();
    auto field = [&](const char* name) -> std::optional<std::string> {
        return haveResponse ? readStream->headerField(name) : std::nullopt;
    };

    const auto icyBr = field("Icy-Br");
    if (icyBr) audioAttributes.bitRate = icytext::intValue(*icyBr);
    if (auto value = field("Icy-Genre")) genre.set(std::move(value));
    if (auto value = field("Icy-Url")) stationWebSiteUrl.set(std::move(value));
    if (const auto type = field("Content-Type")) {
        if (*type == "audio/mpeg") skipAACTest = true;
        else if (*type == "audio/mp4" || *type == "video/mp4") applyMP4Settings();
    }
    if (const auto metaint = field("Icy-Metaint")) {
        audioAttributes.icyMetaint = icytext::intValue(*metaint);
        return AudioStart;
    }
    if (icyBr) return AudioStart;

    if (const auto length = field("Content-Length")) {
        isFileDownload = true;
        if (const auto range = field("Content-Range")) {
            // "bytes S-E/TOTAL": S from the sixth character on.
            const int first = icytext::intValue(range->size() > 5 ? std::string_view(*range).substr(5) : "");
            if (first == 0) {
                isFileSeekAllowed = true;
                audioAttributes.contentLength = icytext::intValue(*length);
                audioAttributes.rangeStart = 0;
            } else {
                // contentLength stays the whole file's, from the unranged response.
                audioAttributes.rangeStart = first;
            }
        } else {
            audioAttributes.contentLength = icytext::intValue(*length);
            audioAttributes.rangeStart = 0;
        }
        audioAttributes.bytesRead = 0;
        return AudioStart;
    }

    isFileDownload = false;
    audioAttributes.contentLength = 0;
    audioAttributes.bytesPerSecond = 0.0f;
    if (field("X-Audiocast-Udpport")) return AudioStart;

    // No fields said enough: the header lines may lead the body. The limit
    // counts positions from the body's first byte, over every chunk of the
    // connection: a plain stream read in small pieces would otherwise have
    // each piece dropped whole, and never play.
    const std::uint8_t* p = buf_ptr;
    const unsigned n = bytesRemaining;
    const unsigned scannedBefore = icyHeaderScanPositions;
    auto leaveScan = [&](unsigned consumed, unsigned next) {
        buf_ptr += consumed;
        bytesRemaining -= consumed;
        icyHeaderScanPositions = 0;
        return next;
    };
    auto pastLimit = [&](unsigned i) { return std::uint64_t(scannedBefore) + i > kHeaderScanLimit; };
    // A piece too short to scan still counts; once past the limit it is dropped.
    if (n <= 3 && pastLimit(0)) return leaveScan(n, AudioStart);
    for (unsigned i = 0; i + 3 < n; ++i) {
        if (keywordAt(p, n, i, "icy-metaint:")) {
            audioAttributes.icyMetaint = icytext::intValue(bytesView(p + i + 12, n - i - 12));
            return leaveScan(i + 12, EndOfIcyHeaders);  // the value's digits stay for the next state
        }
        if (keywordAt(p, n, i, kEmptyLine) || pastLimit(i)) return leaveScan(i + 4, AudioStart);
        if (keywordAt(p, n, i, "x-audiocast-udpport:")) {
            audiocastPort = icytext::intValue(bytesView(p + i + 20, n - i - 20));
            if (const auto url = readStream ? readStream->finalUrl() : std::nullopt)
                if (auto host = platform::hostOfUrl(*url)) audiocastHostname.set(std::move(host));
            // The title channel lives on the main run loop and gets host
            // and port as they are now.
            queueDoAudiocastThread();
        }
        findOptionalIcyHeaders(p, int(i), int(n));
    }
    icyHeaderScanPositions = scannedBefore + n;  // at most the limit and one chunk
    buf_ptr += n;
    bytesRemaining = 0;
    return IcyHeaders;
}

// The rest of the body's header lines, up to the empty line that ends them.
unsigned AudioStreamEngine::findEndOfIcyHeaders() {
    const std::uint8_t* p = buf_ptr;
    const unsigned n = bytesRemaining;
    for (unsigned i = 0; i + 3 < n; ++i) {
        if (keywordAt(p, n, i, kEmptyLine)) {
            buf_ptr += i + 4;
            bytesRemaining -= i + 4;
            return AudioStart;
        }
        findOptionalIcyHeaders(p, int(i), int(n));
    }
    buf_ptr += n;
    bytesRemaining = 0;
    return EndOfIcyHeaders;
}

void AudioStreamEngine::findOptionalIcyHeaders(const std::uint8_t* p, int position, int length) {
    if (!p || position < 0 || length < 0 || position >= length) return;
    const auto n = unsigned(length);
    const auto i = unsigned(position);

    // The text behind keyword up to the next carriage return, when that
    // return lies within the chunk; none when it does not decode.
    auto lineValue = [&](std::size_t keywordLength, bool dropOneBlank, LockedString& target) {
        const std::string_view rest = bytesView(p + i + keywordLength, unsigned(n - i - keywordLength));
        const std::size_t end = rest.find('\r');
        if (end == std::string_view::npos) return;
        std::string_view value = rest.substr(0, end);
        if (dropOneBlank && !value.empty() && value.front() == ' ') value.remove_prefix(1);
        target.set(icytext::decode(value, 4));
    };

    if (keywordAt(p, n, i, "icy-br:")) {
        audioAttributes.bitRate = icytext::intValue(bytesView(p + i + 7, n - i - 7));
    } else if (keywordAt(p, n, i, "icy-genre:")) {
        lineValue(10, false, genre);
    } else if (keywordAt(p, n, i, "icy-url:")) {
        lineValue(8, true, stationWebSiteUrl);
    } else if (keywordAt(p, n, i, "audio/mpeg")) {
        skipAACTest = true;
    } else if (keywordAt(p, n, i, "audio/mp4") || keywordAt(p, n, i, "video/mp4")) {
        applyMP4Settings();
    }
}

unsigned AudioStreamEngine::findAudioFrame() {
    auto feedParser = [this](const std::uint8_t* data, unsigned size) {
        auto* parser = audioAttributes.parser.get();
        if (parser && size > 0 && parser->parseBytes(data, size) != platform::audio::kNoErr) failed = true;
    };

    const int metaint = audioAttributes.icyMetaint;
    if (metaint <= 0) {
        feedParser(buf_ptr, bytesRemaining);
        buf_ptr += bytesRemaining;
        bytesRemaining = 0;
        return AudioFrame;
    }

    const auto interval = std::uint64_t(metaint);
    while (bytesRemaining > 0) {
        const unsigned remaining = bytesRemaining;
        const unsigned counted = audio_data_byte_count;
        if (std::uint64_t(counted) + remaining <= interval) {
            audio_data_byte_count = counted + remaining;
            feedParser(buf_ptr, remaining);
            buf_ptr += remaining;
            bytesRemaining = 0;
            break;
        }
        // A block begins within this chunk; at once when the audio start
        // search already passed the place where it was due.
        const unsigned audioBefore = counted > interval ? 0 : unsigned(interval - counted);
        if (audioBefore > 0) feedParser(buf_ptr, audioBefore);
        const unsigned textLength = unsigned(buf_ptr[audioBefore]) * 16;
        icy_meta_field_len = textLength + 1;

        if (std::uint64_t(audioBefore) + textLength + 1 <= remaining) {
            if (textLength > 0) {
                const unsigned copied = std::min<unsigned>(textLength, kIcyMetaFieldSize - 1);
                std::memcpy(icy_meta_field, buf_ptr + audioBefore + 1, copied);
                icy_meta_field[copied] = 0;
                parse_icy_meta(icy_meta_field);
            }
            buf_ptr += audioBefore + textLength + 1;
            bytesRemaining -= audioBefore + textLength + 1;
            audio_data_byte_count = 0;
            continue;
        }

        // The block goes on in the next chunk: keep what this one holds.
        const unsigned present = remaining - audioBefore - 1;
        icy_meta_field_count = std::min<unsigned>(present, kIcyMetaFieldSize - 1);
        std::memcpy(icy_meta_field, buf_ptr + audioBefore + 1, icy_meta_field_count);
        buf_ptr += remaining;
        bytesRemaining = 0;
        return MetaData;
    }
    return AudioFrame;
}

// The rest of a metadata block that began in an earlier chunk.
unsigned AudioStreamEngine::recvMetaData() {
    const unsigned textLength = icy_meta_field_len > 0 ? icy_meta_field_len - 1 : 0;
    const unsigned missing = textLength > icy_meta_field_count ? textLength - icy_meta_field_count : 0;
    const unsigned taken = std::min(missing, bytesRemaining);

    // Never past the field, whatever the counters say.
    const unsigned room = icy_meta_field_count < kIcyMetaFieldSize - 1 ? kIcyMetaFieldSize - 1 - icy_meta_field_count : 0;
    std::memcpy(icy_meta_field + icy_meta_field_count, buf_ptr, std::min(taken, room));
    buf_ptr += taken;
    bytesRemaining -= taken;

    if (taken < missing) {
        icy_meta_field_count += std::min(taken, room);
        return MetaData;
    }
    icy_meta_field[std::min<unsigned>(textLength, kIcyMetaFieldSize - 1)] = 0;
    parse_icy_meta(icy_meta_field);
    icy_meta_field_count = 0;
    audio_data_byte_count = 0;
    return AudioFrame;
}
