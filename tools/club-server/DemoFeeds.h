#pragma once
// The web application's demo content, read once at start from the data
// files of a folder (tools/club-server/demo): the news, the weeks of the
// season and the galleries, each in Spanish and English, as property-list
// templates whose addresses begin with the placeholder "@BASE@" (the web
// application's base address, filled in per request from its Host); and
// the station's titles for --demo.

#include "tools/club-server/Plist.h"
#include "tools/club-server/WebAppSessions.h"
#include "tools/club-server/WebAppSwitches.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace clubserver {

// The placeholder of the templates for "http://HOST/webapp/".
constexpr const char* kBasePlaceholder = "@BASE@";

class DemoFeeds {
public:
    // The first and last week of the season; other weeks have no nights.
    static constexpr std::int64_t kFirstWeek = 22;
    static constexpr std::int64_t kLastWeek = 44;

    // Reads every template of folder. Throws std::runtime_error naming the
    // file and what is wrong with it.
    static DemoFeeds load(const std::filesystem::path& folder);

    // The root dict of the feed in language; week counts for Events only.
    // A week outside the season, or one the templates leave out, has an
    // empty "eventos" array.
    PlistValue feed(FeedKind kind, Language language, std::int64_t week) const;

    // The --demo titles, one per line of titles.txt (empty lines skipped).
    const std::vector<std::string>& titles() const { return titles_; }

private:
    struct Content {
        PlistValue news;
        PlistValue galleries;
        std::map<std::int64_t, PlistValue> weeks;  // week number -> root dict
    };
    const Content& in(Language language) const { return language == Language::Spanish ? spanish_ : english_; }

    Content spanish_;
    Content english_;
    std::vector<std::string> titles_;
};

// The key under which each feed lists its items: "noticias", "eventos", "galeria".
const char* rootKeyOf(FeedKind kind);

// The placeholder replaced by base in text.
std::string withBase(const std::string& text, const std::string& base);

}  // namespace clubserver
