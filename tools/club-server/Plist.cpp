/*
 * Reads XML property lists into a tree of PlistValue and writes such trees back as XML. On the way
 * in, Reader cuts the document into tokens, and value() calls itself for the members of arrays and
 * dicts; on the way out, write() walks the tree in the same manner. The reading methods share one
 * position that only moves forward, so each must leave it just after what it consumed. Dict
 * entries are kept in document order. Input that Reader does not accept ends in a PlistError with
 * a line number.
 */
#include "tools/club-server/Plist.h"

#include <charconv>
#include <cstdlib>

namespace clubserver {

PlistValue PlistValue::string(std::string value) {
    PlistValue v;
    v.kind = Kind::String;
    v.text = std::move(value);
    return v;
}

PlistValue PlistValue::integer(std::int64_t value) {
    PlistValue v;
    v.kind = Kind::Integer;
    v.number = value;
    return v;
}

// Keeps the spelling instead of a double, so 0.10 is written back as 0.10 and not as 0.1.
PlistValue PlistValue::real(std::string spelling) {
    PlistValue v;
    v.kind = Kind::Real;
    v.text = std::move(spelling);
    return v;
}

PlistValue PlistValue::boolean(bool value) {
    PlistValue v;
    v.kind = Kind::Boolean;
    // Booleans share the number field with integers; write() looks only at whether it is zero.
    v.number = value ? 1 : 0;
    return v;
}

PlistValue PlistValue::array(std::vector<PlistValue> values) {
    PlistValue v;
    v.kind = Kind::Array;
    v.items = std::move(values);
    return v;
}

PlistValue PlistValue::dict(std::vector<std::pair<std::string, PlistValue>> values) {
    PlistValue v;
    v.kind = Kind::Dict;
    v.entries = std::move(values);
    return v;
}

// The element goes into the output unescaped, so the caller must pass well-formed XML. Reader
// never produces this kind.
PlistValue PlistValue::raw(std::string element) {
    PlistValue v;
    v.kind = Kind::Raw;
    v.text = std::move(element);
    return v;
}

// A linear search in which the first of several equal keys wins. The pointer leads into entries,
// so adding to or removing from them can invalidate it.
const PlistValue* PlistValue::find(const std::string& key) const {
    for (const auto& [name, value] : entries) {
        if (name == key) return &value;
    }
    return nullptr;
}

namespace {

// One tag or one run of character data of the document.
struct Token {
    enum class Type { Open, Close, Empty, Text, End } type = Type::End;
    std::string name;  // tag name; Text: the decoded characters
};

// Good for one pass over one document. It holds a reference, so the string must outlive it.
class Reader {
public:
    explicit Reader(const std::string& document) : doc_(document) {}

    // Accepts exactly one root value between the plist tags. An absent value shows up as the
    // closing tag, which value() refuses.
    PlistValue document() {
        Token t = nextNonBlank();
        if (t.type != Token::Type::Open || t.name != "plist") fail("the document does not start with <plist>");
        PlistValue root = value(nextNonBlank());
        Token close = nextNonBlank();
        if (close.type != Token::Type::Close || close.name != "plist") fail("expected </plist> after the root value");
        if (nextNonBlank().type != Token::Type::End) fail("text after </plist>");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        std::size_t line = 1;
        for (std::size_t i = 0; i < pos_ && i < doc_.size(); ++i) line += doc_[i] == '\n';
        throw PlistError("line " + std::to_string(line) + ": " + what);
    }

    static bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

    // For the gaps between elements only. The text inside an element is read with next(), so
    // "<string> </string>" keeps its blank.
    Token nextNonBlank() {
        Token t = next();
        while (t.type == Token::Type::Text && isBlank(t.name)) t = next();
        return t;
    }

    // The next token; skips the XML declaration, the doctype and comments.
    Token next() {
        while (true) {
            if (pos_ >= doc_.size()) return {Token::Type::End, ""};
            if (doc_[pos_] != '<') {
                const std::size_t end = doc_.find('<', pos_);
                const std::string raw = doc_.substr(pos_, end == std::string::npos ? std::string::npos : end - pos_);
                pos_ = end == std::string::npos ? doc_.size() : end;
                return {Token::Type::Text, decode(raw)};
            }
            // Must be tested before "<!", which also matches a comment: "<!-- a > b -->" would
            // then end at its first '>'.
            if (doc_.compare(pos_, 4, "<!--") == 0) {
                skipPast("-->");
                continue;
            }
            if (doc_.compare(pos_, 2, "<?") == 0) {
                skipPast("?>");
                continue;
            }
            if (doc_.compare(pos_, 2, "<!") == 0) {
                // A doctype is taken to end at its first '>', as the one in writePlistXml does.
                skipPast(">");
                continue;
            }
            const std::size_t end = doc_.find('>', pos_);
            if (end == std::string::npos) fail("a tag without its closing '>'");
            std::string inner = doc_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
            Token t;
            // The checks for emptiness come first because front() and back() need at least one
            // character.
            if (!inner.empty() && inner.front() == '/') {
                t.type = Token::Type::Close;
                inner.erase(0, 1);
            } else if (!inner.empty() && inner.back() == '/') {
                t.type = Token::Type::Empty;
                inner.pop_back();
            } else {
                t.type = Token::Type::Open;
            }
            // The slash is already gone here, so "<array />" gives "array". Without a blank the
            // search returns npos and the whole text is the name.
            t.name = inner.substr(0, inner.find_first_of(" \t\r\n"));  // attributes are not needed
            return t;
        }
    }

    void skipPast(const std::string& marker) {
        const std::size_t end = doc_.find(marker, pos_);
        if (end == std::string::npos) fail("unterminated \"" + doc_.substr(pos_, 4) + "\"");
        pos_ = end + marker.size();
    }

    // Makes a single pass and never decodes its own output, so "&amp;lt;" becomes the text "&lt;"
    // and not "<".
    std::string decode(const std::string& raw) const {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out.push_back(raw[i]);
                continue;
            }
            const std::size_t semi = raw.find(';', i);
            if (semi == std::string::npos) fail("an '&' without its ';'");
            const std::string entity = raw.substr(i + 1, semi - i - 1);
            if (entity == "amp") {
                out.push_back('&');
            } else if (entity == "lt") {
                out.push_back('<');
            } else if (entity == "gt") {
                out.push_back('>');
            } else if (entity == "quot") {
                out.push_back('"');
            } else if (entity == "apos") {
                out.push_back('\'');
            } else if (entity.size() > 1 && entity[0] == '#') {
                appendUtf8(out, characterReference(entity));
            } else {
                fail("unknown entity &" + entity + ";");
            }
            // Moves to the ';', and the loop's increment then steps past it.
            i = semi;
        }
        return out;
    }

    unsigned long characterReference(const std::string& entity) const {
        // decode() has checked that something follows the '#', so entity[1] exists.
        const bool hex = entity[1] == 'x' || entity[1] == 'X';
        // "#x41" leaves "41", read as hexadecimal 65; "#65" leaves "65", read as decimal.
        const std::string digits = entity.substr(hex ? 2 : 1);
        unsigned long code = 0;
        const char* end = digits.data() + digits.size();
        auto [ptr, ec] = std::from_chars(digits.data(), end, code, hex ? 16 : 10);
        // Besides malformed digits this refuses 0 and anything above the last Unicode code point,
        // so appendUtf8 never needs more than four bytes.
        if (digits.empty() || ec != std::errc() || ptr != end || code == 0 || code > 0x10FFFF) {
            fail("bad character reference &" + entity + ";");
        }
        return code;
    }

    // The lead byte tells the length and each following byte carries six bits. U+20AC takes the
    // three-byte branch and gives E2 82 AC.
    static void appendUtf8(std::string& out, unsigned long code) {
        if (code < 0x80) {
            out.push_back(char(code));
        } else if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }

    // The text up to </name>; the element's opening tag has been read.
    std::string textUntilClose(const std::string& name) {
        std::string text;
        // Uses next() so that blanks count as text. An element closed at once returns an empty
        // string.
        Token t = next();
        if (t.type == Token::Type::Text) {
            text = t.name;
            t = next();
        }
        if (t.type != Token::Type::Close || t.name != name) fail("<" + name + "> holds something other than text");
        return text;
    }

    // Expects the element's first token already read, and returns with its closing tag consumed.
    // The call depth grows with the nesting of the document.
    PlistValue value(const Token& t) {
        if (t.type == Token::Type::Empty) {
            if (t.name == "string") return PlistValue::string("");
            if (t.name == "array") return PlistValue::array();
            if (t.name == "dict") return PlistValue::dict();
            if (t.name == "true") return PlistValue::boolean(true);
            if (t.name == "false") return PlistValue::boolean(false);
            fail("<" + t.name + "/> is no value");
        }
        if (t.type != Token::Type::Open) fail("expected a value");
        if (t.name == "string") return PlistValue::string(textUntilClose("string"));
        if (t.name == "integer") {
            const std::string text = textUntilClose("integer");
            std::int64_t number = 0;
            const char* end = text.data() + text.size();
            auto [ptr, ec] = std::from_chars(text.data(), end, number);
            // from_chars takes neither blanks nor a plus sign, so " 5" and "+5" are refused, as
            // are numbers beyond 64 bits.
            if (text.empty() || ec != std::errc() || ptr != end) fail("<integer>" + text + "</integer> is no 64-bit integer");
            return PlistValue::integer(number);
        }
        if (t.name == "real") {
            const std::string text = textUntilClose("real");
            char* end = nullptr;
            // Called only to see where the number ends; its result is dropped and the text itself
            // is kept.
            std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0') fail("<real>" + text + "</real> is no number");
            return PlistValue::real(text);
        }
        if (t.name == "array") {
            PlistValue array = PlistValue::array();
            // The end of the document and a wrong closing tag are not values, so value() throws on
            // them and the loop cannot run on forever.
            for (Token item = nextNonBlank(); !(item.type == Token::Type::Close && item.name == "array");
                 item = nextNonBlank()) {
                array.items.push_back(value(item));
            }
            return array;
        }
        if (t.name == "dict") {
            PlistValue dict = PlistValue::dict();
            for (Token key = nextNonBlank(); !(key.type == Token::Type::Close && key.name == "dict");
                 key = nextNonBlank()) {
                if (key.type != Token::Type::Open || key.name != "key") fail("a <dict> entry must start with <key>");
                // Read in a statement of its own because the order in which call arguments are
                // evaluated is not fixed: inside the call below, the value could be read before
                // its key.
                std::string name = textUntilClose("key");
                // A repeated key is stored again, not merged.
                dict.entries.emplace_back(std::move(name), value(nextNonBlank()));
            }
            return dict;
        }
        // Elements such as <date> and <data> end here.
        fail("<" + t.name + "> is no value these feeds use");
    }

    const std::string& doc_;
    std::size_t pos_ = 0;
};

// Each level of nesting adds one tab. Real and Raw text is written as stored, while strings and
// keys are escaped.
void write(const PlistValue& v, int depth, const std::function<std::string(const std::string&)>& rewrite,
           std::string& out) {
    const std::string indent(std::size_t(depth), '\t');
    switch (v.kind) {
        case PlistValue::Kind::String:
            // Rewriting comes before escaping, so the function sees plain text and may return
            // characters such as '&'. An empty function leaves the text as it is.
            out += indent + "<string>" + xmlEscaped(rewrite ? rewrite(v.text) : v.text) + "</string>\n";
            return;
        case PlistValue::Kind::Integer: out += indent + "<integer>" + std::to_string(v.number) + "</integer>\n"; return;
        case PlistValue::Kind::Real: out += indent + "<real>" + v.text + "</real>\n"; return;
        case PlistValue::Kind::Boolean: out += indent + (v.number ? "<true/>\n" : "<false/>\n"); return;
        case PlistValue::Kind::Raw: out += indent + v.text + "\n"; return;
        case PlistValue::Kind::Array:
            if (v.items.empty()) {
                // value() reads this short form back as the same empty array.
                out += indent + "<array/>\n";
                return;
            }
            out += indent + "<array>\n";
            for (const auto& item : v.items) write(item, depth + 1, rewrite, out);
            out += indent + "</array>\n";
            return;
        case PlistValue::Kind::Dict:
            if (v.entries.empty()) {
                out += indent + "<dict/>\n";
                return;
            }
            out += indent + "<dict>\n";
            for (const auto& [key, value] : v.entries) {
                // Keys are not passed to rewrite.
                out += indent + "\t<key>" + xmlEscaped(key) + "</key>\n";
                write(value, depth + 1, rewrite, out);
            }
            out += indent + "</dict>\n";
            return;
    }
}

}  // namespace

PlistValue parsePlistXml(const std::string& document) { return Reader(document).document(); }

std::string writePlistXml(const PlistValue& root, const std::function<std::string(const std::string&)>& rewrite) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    // Depth 0 puts the root element at the margin, level with the plist tag.
    write(root, 0, rewrite, out);
    out += "</plist>\n";
    return out;
}

// Goes character by character, so the '&' of an added entity is not escaped again. Apostrophes
// stay as they are, which fits element text and double-quoted attributes, and UTF-8 bytes pass
// through unchanged.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace clubserver
