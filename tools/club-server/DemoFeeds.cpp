/*
 * Loads the demo web application's content from a folder of property lists and answers feed
 * requests from it. load reads news, galleries and weekly events for Spanish and English, then the
 * titles, and throws a std::runtime_error naming the file at the first one that is missing or
 * malformed. After that, feed only looks things up by kind, language and week. It does not fill in
 * the base address: withBase is a separate step for the text.
 */
#include "tools/club-server/DemoFeeds.h"

#include "tools/club-server/WholeFile.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace clubserver {

namespace {

PlistValue readTemplate(const std::filesystem::path& file) {
    const std::optional<std::string> text = readWholeFile(file.string());
    if (!text) throw std::runtime_error("cannot read the demo feed " + file.string() + " (see --webapp-demo)");
    try {
        PlistValue root = parsePlistXml(*text);
        // Thrown inside the try on purpose: the handler below adds the file name, as it does for a
        // parse error.
        if (root.kind != PlistValue::Kind::Dict) throw PlistError("the root is not a dict");
        return root;
    } catch (const PlistError& error) {
        throw std::runtime_error("the demo feed " + file.string() + " is no property list the server reads: " +
                                 error.what());
    }
}

void requireList(const PlistValue& root, const char* key, const std::filesystem::path& file) {
    const PlistValue* list = root.find(key);
    if (!list || list->kind != PlistValue::Kind::Array) {
        throw std::runtime_error("the demo feed " + file.string() + " has no array under \"" + key + "\"");
    }
}

// weeks-LANG.plist: a dict from week numbers ("22" ... "44") to the root
// dict of that week's feed.
std::map<std::int64_t, PlistValue> readWeeks(const std::filesystem::path& file) {
    const PlistValue root = readTemplate(file);
    std::map<std::int64_t, PlistValue> weeks;
    for (const auto& [key, value] : root.entries) {
        std::int64_t week = 0;
        auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), week);
        // The whole key must be a number, so "22a" is refused although from_chars reads 22 from
        // it. The message spells out the range and must change along with the constants.
        if (ec != std::errc() || ptr != key.data() + key.size() || week < DemoFeeds::kFirstWeek ||
            week > DemoFeeds::kLastWeek || value.kind != PlistValue::Kind::Dict) {
            throw std::runtime_error("the demo feed " + file.string() + ": \"" + key +
                                     "\" is no week from 22 to 44 with a dict");
        }
        // Keys that parse to the same number, such as "22" and "022", share one slot, and the
        // later one wins.
        weeks[week] = value;
    }
    return weeks;
}

std::vector<std::string> readTitles(const std::filesystem::path& file) {
    const std::optional<std::string> text = readWholeFile(file.string());
    if (!text) throw std::runtime_error("cannot read the demo titles " + file.string() + " (see --webapp-demo)");
    std::vector<std::string> titles;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        // getline splits at the line feed only, so a file with Windows line ends would leave a
        // carriage return on each title. Blank lines are dropped after this.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) titles.push_back(line);
    }
    return titles;
}

}  // namespace

const char* rootKeyOf(FeedKind kind) {
    switch (kind) {
        case FeedKind::News: return "noticias";
        case FeedKind::Events: return "eventos";
        case FeedKind::Galleries: return "galeria";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string withBase(const std::string& text, const std::string& base) {
    const std::string placeholder = kBasePlaceholder;
    std::string out;
    std::size_t from = 0;
    // With P as the placeholder, "aPbP" and base "X" give "aXbX". The search goes on after the
    // placeholder in the source text, so a base that itself contains P is not expanded again. The
    // placeholder must not be empty, or from would never advance.
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
        out.append(text, from, at - from).append(base);
    }
    return out.append(text, from);
}

DemoFeeds DemoFeeds::load(const std::filesystem::path& folder) {
    DemoFeeds feeds;
    // The pointers lead into the local feeds object, so the loop fills both languages in place
    // before it is returned.
    const std::pair<const char*, Content*> languages[] = {{"es", &feeds.spanish_}, {"en", &feeds.english_}};
    for (const auto& [code, content] : languages) {
        const std::string suffix = std::string("-") + code + ".plist";
        content->news = readTemplate(folder / ("news" + suffix));
        requireList(content->news, rootKeyOf(FeedKind::News), folder / ("news" + suffix));
        content->galleries = readTemplate(folder / ("galleries" + suffix));
        requireList(content->galleries, rootKeyOf(FeedKind::Galleries), folder / ("galleries" + suffix));
        content->weeks = readWeeks(folder / ("weeks" + suffix));
    }
    feeds.titles_ = readTitles(folder / "titles.txt");
    return feeds;
}

PlistValue DemoFeeds::feed(FeedKind kind, Language language, std::int64_t week) const {
    const Content& content = in(language);
    switch (kind) {
        case FeedKind::News: return content.news;
        case FeedKind::Galleries: return content.galleries;
        case FeedKind::Events: break;
    }
    auto it = content.weeks.find(week);
    if (it != content.weeks.end()) return it->second;
    // A week without an entry is no error: it gets a well-formed feed with an empty "eventos"
    // array. The week files may therefore leave weeks out.
    return PlistValue::dict({{rootKeyOf(FeedKind::Events), PlistValue::array()}});
}

}  // namespace clubserver
