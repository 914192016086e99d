#pragma once
// The web application's feeds as the tests read them: parsed by libplist
// (the parser the club app uses), with short accessors that say what type
// each value is.

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clubtest {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistRoot = std::unique_ptr<void, PlistFree>;

// The parsed document; empty when the bytes are no XML property list.
inline PlistRoot parsePlist(const std::string& xml) {
    plist_t root = nullptr;
    if (!xml.empty()) plist_from_xml(xml.data(), std::uint32_t(xml.size()), &root);
    return PlistRoot(root);
}

inline bool isType(plist_t node, plist_type type) { return node && plist_get_node_type(node) == type; }

inline plist_t member(plist_t dict, const std::string& key) {
    return isType(dict, PLIST_DICT) ? plist_dict_get_item(dict, key.c_str()) : nullptr;
}

// The string value; none for any other type.
inline std::optional<std::string> textOf(plist_t node) {
    if (!isType(node, PLIST_STRING)) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

inline std::optional<std::int64_t> integerOf(plist_t node) {
    if (!isType(node, PLIST_UINT)) return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return std::int64_t(value);
}

inline std::vector<plist_t> itemsOf(plist_t array) {
    std::vector<plist_t> items;
    if (!isType(array, PLIST_ARRAY)) return items;
    for (std::uint32_t i = 0; i < plist_array_get_size(array); ++i) items.push_back(plist_array_get_item(array, i));
    return items;
}

}  // namespace clubtest
