#pragma once
// A small XML property-list model for the web application's demo feeds:
// read from the templates in demo/, changed into the hostile variants,
// written back as XML. Only the element kinds the feeds use are read
// (dict, array, key, string, integer, real, true, false); date and data
// values can be written, as raw elements.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace clubserver {

struct PlistValue {
    enum class Kind { String, Integer, Real, Boolean, Array, Dict, Raw };

    Kind kind = Kind::String;
    std::string text;        // String: the text; Real: its XML spelling; Raw: a whole XML element
    std::int64_t number = 0;  // Integer; Boolean: 0 or 1
    std::vector<PlistValue> items;                            // Array
    std::vector<std::pair<std::string, PlistValue>> entries;  // Dict, in document order

    static PlistValue string(std::string value);
    static PlistValue integer(std::int64_t value);
    static PlistValue real(std::string spelling);
    static PlistValue boolean(bool value);
    static PlistValue array(std::vector<PlistValue> values = {});
    static PlistValue dict(std::vector<std::pair<std::string, PlistValue>> values = {});
    static PlistValue raw(std::string element);

    // Dict: the value of key, or nullptr.
    const PlistValue* find(const std::string& key) const;
};

class PlistError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads an XML property list; throws PlistError naming the line of the fault.
PlistValue parsePlistXml(const std::string& document);

// The whole XML document of root. Every string value passes through
// rewrite first (the demo templates' base-address placeholder).
std::string writePlistXml(const PlistValue& root,
                          const std::function<std::string(const std::string&)>& rewrite = nullptr);

// Text escaped for XML character data.
std::string xmlEscaped(const std::string& text);

}  // namespace clubserver
