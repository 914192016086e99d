/*
 * Turns the words used for the web application's modes into their enum values, and lists those
 * words for messages. Each ...Named function keeps its own constant table and searches it through
 * lookUp; an unknown word gives none, which leaves the error to the caller. The ...Names strings
 * are written separately from the tables, so a new mode has to be entered in both.
 */
#include "tools/club-server/WebAppModes.h"

#include <map>

namespace clubserver {

namespace {

// Finds name by exact, case-sensitive comparison: "slow" is found, "Slow" and the empty string are
// not. The value is returned as a copy, so the caller holds no reference into the table.
template <typename Mode>
std::optional<Mode> lookUp(const std::map<std::string, Mode>& table, const std::string& name) {
    auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<SessionMode> sessionModeNamed(const std::string& name) {
    // Built at the first call, which C++ guards against concurrent threads, and constant
    // afterwards, so lookups need no lock. The tables below work the same way.
    static const std::map<std::string, SessionMode> table = {
        {"ok", SessionMode::Ok},     {"500", SessionMode::Status500}, {"empty", SessionMode::Empty},
        {"huge", SessionMode::Huge}, {"slow", SessionMode::Slow},     {"never", SessionMode::Never},
    };
    return lookUp(table, name);
}

std::optional<FeedMode> feedModeNamed(const std::string& name) {
    static const std::map<std::string, FeedMode> table = {
        {"ok", FeedMode::Ok},
        {"404", FeedMode::Status404},
        {"500", FeedMode::Status500},
        {"503", FeedMode::Status503},
        {"garbage", FeedMode::Garbage},
        {"root-array", FeedMode::RootArray},
        {"wrong-types", FeedMode::WrongTypes},
        {"key-not-array", FeedMode::KeyNotArray},
        {"huge", FeedMode::Huge},
        {"truncated", FeedMode::Truncated},
        {"dropped", FeedMode::Dropped},
        {"slow", FeedMode::Slow},
        {"never", FeedMode::Never},
    };
    return lookUp(table, name);
}

std::optional<FeedTarget> feedTargetNamed(const std::string& name) {
    // Holds one word more than there are feeds: "all" aims the fault at the three of them
    // together.
    static const std::map<std::string, FeedTarget> table = {
        {"all", FeedTarget::All},
        {"news", FeedTarget::News},
        {"events", FeedTarget::Events},
        {"gal", FeedTarget::Galleries},
    };
    return lookUp(table, name);
}

std::optional<PictureMode> pictureModeNamed(const std::string& name) {
    static const std::map<std::string, PictureMode> table = {
        {"ok", PictureMode::Ok},
        {"not-picture", PictureMode::NotPicture},
        {"huge-dimensions", PictureMode::HugeDimensions},
        {"huge-file", PictureMode::HugeFile},
        {"redirect-loop", PictureMode::RedirectLoop},
        {"404", PictureMode::Status404},
    };
    return lookUp(table, name);
}

// The words here and in the three lists below must be spelled as in the tables, since a user who
// copies one expects it to be accepted.
const char* sessionModeNames() { return "ok|500|empty|huge|slow|never"; }
const char* feedModeNames() {
    return "ok|404|500|503|garbage|root-array|wrong-types|key-not-array|huge|truncated|dropped|slow|never";
}
const char* feedTargetNames() { return "all|news|events|gal"; }
const char* pictureModeNames() { return "ok|not-picture|huge-dimensions|huge-file|redirect-loop|404"; }

}  // namespace clubserver
