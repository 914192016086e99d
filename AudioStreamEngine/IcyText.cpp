/*
 * Turns the raw bytes of stream metadata into numbers, UTF-8 text and a title with its address.
 * The functions keep no state, and bad input yields an empty optional, or for numbers a 0 or a
 * limit, rather than an exception of their own. Title parsing tells characters apart by UTF-8 lead
 * bytes, so its text should already be UTF-8, the form decode returns.
 */
#include "AudioStreamEngine/IcyText.h"

#include <climits>
#include <cstdint>

namespace icytext {

// Reads leading digits and ignores what follows: "128k" gives 128, and text without digits gives
// 0.
int intValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the wider value cannot overflow however long the digits
        // run; "-2147483648" also leaves here, with the right result.
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return int(negative ? -value : value);
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = std::uint8_t(bytes[i]);
        int follow;
        std::uint32_t cp;
        if (lead < 0x80) { ++i; continue; }
        // Leads 0xc0 and 0xc1 are refused because they could only encode values below 0x80, which
        // take one byte.
        if (lead >= 0xc2 && lead <= 0xdf) { follow = 1; cp = lead & 0x1f; }
        else if (lead >= 0xe0 && lead <= 0xef) { follow = 2; cp = lead & 0x0f; }
        else if (lead >= 0xf0 && lead <= 0xf4) { follow = 3; cp = lead & 0x07; }
        else return false;
        // Refuses a sequence cut off by the end before its following bytes are read.
        if (bytes.size() - i <= std::size_t(follow)) return false;
        for (int k = 1; k <= follow; ++k) {
            const auto next = std::uint8_t(bytes[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3f);
        }
        // Refuses overlong forms (e0 80 80 would give 0), values past 0x10ffff and the surrogate
        // range.
        if ((follow == 2 && cp < 0x800) || (follow == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += std::size_t(follow) + 1;
    }
    return true;
}

std::optional<std::string> decode(std::string_view bytes, unsigned encoding) {
    switch (encoding) {
    case 1:  // ASCII
        for (char c : bytes)
            if (std::uint8_t(c) >= 0x80) return std::nullopt;
        return std::string(bytes);
    case 4:  // UTF-8
        if (!isValidUtf8(bytes)) return std::nullopt;
        return std::string(bytes);
    case 5: {  // ISO Latin 1: every byte is its own code point
        std::string out;
        out.reserve(bytes.size() * 2);
        for (char c : bytes) {
            const auto b = std::uint8_t(c);
            if (b < 0x80) {
                out += char(b);
            } else {
                // The top two bits go into the lead byte and the low six into the next: 0xe9
                // becomes 0xc3 0xa9.
                out += char(0xc0 | (b >> 6));
                out += char(0x80 | (b & 0x3f));
            }
        }
        return out;
    }
    default:
        return std::nullopt;
    }
}

namespace {

// Folds ASCII letters only, leaving the bytes of multi-byte characters unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::size_t findWithoutCase(std::string_view text, std::string_view key) {
    if (key.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + key.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < key.size() && lower(text[i + k]) == lower(key[k])) ++k;
        if (k == key.size()) return i;
    }
    return std::string_view::npos;
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8)
        if ((std::uint8_t(c) & 0xc0) != 0x80) ++count;
    return count;
}

// The raw value of key: from its opening quote to the first "';" after it
// (the closing quote included), else to the next ";" or the end.
std::optional<std::string> quotedValue(std::string_view text, std::string_view key, bool keyMayStartText) {
    const std::size_t keyAt = findWithoutCase(text, key);
    if (keyAt == std::string_view::npos) return std::nullopt;
    // Only the first match counts; a refused one at the start does not lead to a search further
    // on.
    if (keyAt == 0 && !keyMayStartText) return std::nullopt;
    const std::size_t quote = text.find('\'', keyAt);
    if (quote == std::string_view::npos) return std::nullopt;

    std::string_view raw;
    // Needing both characters lets an apostrophe stand inside the value: 'It's on'; gives It's on.
    if (const std::size_t close = text.find("';", quote + 1); close != std::string_view::npos) {
        raw = text.substr(quote, close + 1 - quote);
    } else {
        const std::size_t semicolon = text.find(';', quote);
        raw = text.substr(quote, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - quote);
    }
    // A bare pair of quotes is two characters, so an empty value is reported as none.
    if (characterCount(raw) <= 2) return std::nullopt;

    // Drop the opening quote and the last character, whatever its length.
    std::size_t end = raw.size() - 1;
    while (end > 1 && (std::uint8_t(raw[end]) & 0xc0) == 0x80) --end;
    return std::string(raw.substr(1, end - 1));
}

}  // namespace

// Title and address are looked up independently, so either may be missing without affecting the
// other.
IcyTitle parseTitle(std::string_view text) {
    IcyTitle result;
    // "Title=" must come after something (the "Stream" of StreamTitle=);
    // "StreamUrl=" is the whole key and may open the text.
    result.title = quotedValue(text, "Title=", false);
    result.url = quotedValue(text, "StreamUrl=", true);
    return result;
}

}  // namespace icytext
