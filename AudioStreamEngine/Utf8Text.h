#pragma once
// Text checks and decoding shared by the playlist readers, the UDP title
// channel and the XML feed: bytes from the network become UTF-8 text only
// when they really are text in the expected encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace utf8 {

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
inline bool isValid(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        p += extra + 1;
    }
    return true;
}

// Appends code point cp as UTF-8.
inline void append(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    } else {
        out += char(0xf0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3f));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

// The platform's text encoding numbers that the engine decodes.
constexpr unsigned kEncodingASCII = 1;
constexpr unsigned kEncodingUTF8 = 4;
constexpr unsigned kEncodingISOLatin1 = 5;

// Bytes in the given encoding as UTF-8 text; none when they are not text in
// that encoding, or the encoding is not one of the three above.
inline std::optional<std::string> decode(std::string_view bytes, unsigned encoding) {
    switch (encoding) {
    case kEncodingUTF8:
        if (!isValid(bytes)) return std::nullopt;
        return std::string(bytes);
    case kEncodingASCII:
        for (unsigned char c : bytes)
            if (c >= 0x80) return std::nullopt;
        return std::string(bytes);
    case kEncodingISOLatin1: {
        std::string out;
        out.reserve(bytes.size());
        for (unsigned char c : bytes) append(out, c);
        return out;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace utf8
