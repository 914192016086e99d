#pragma once
// Small text rules shared by the ICY header scan and the title parser: the
// integer value of a header, the decoding of header and title text, and the
// title parser's key='value'; rule.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace icytext {

// The integer value of text: leading blanks, an optional sign, decimal
// digits; 0 when there are none. Saturates at the int range.
int intValue(std::string_view text);

// Whether bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool isValidUtf8(std::string_view bytes);

// Decodes bytes in the platform text encoding number `encoding` to UTF-8:
// 1 ASCII, 4 UTF-8, 5 ISO Latin 1. None when they do not decode (or for an
// encoding this build does not know).
std::optional<std::string> decode(std::string_view bytes, unsigned encoding);

// The title and URL of a metadata text such as StreamTitle='...';StreamUrl='...';
struct IcyTitle {
    std::optional<std::string> title;
    std::optional<std::string> url;
};

// Takes title and URL out of decoded (UTF-8) block text. Keys match without
// case. A value runs from its opening quote to the first "';" after it (so
// a ";" inside the quotes stays in the value), or, without one, to the next
// ";" or the end; its first and last characters (the quotes) are dropped,
// and a value of 2 characters or fewer gives nothing. "Title=" at the very
// start of the text is no StreamTitle key and gives no title.
IcyTitle parseTitle(std::string_view text);

}  // namespace icytext
