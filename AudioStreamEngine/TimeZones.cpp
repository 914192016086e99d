#include "AudioStreamEngine/TimeZones.h"

#include <date/tz.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>

namespace timezones {

namespace {

struct Abbreviation {
    std::string_view abbreviation;
    std::string_view zone;
};

// Abbreviations as stations write them, each to the zone where it is most
// at home; a zone with daylight saving time answers for both of its names.
constexpr std::array kAbbreviations = {
    Abbreviation{"ADT", "America/Halifax"},     Abbreviation{"AKDT", "America/Juneau"},
    Abbreviation{"AKST", "America/Juneau"},     Abbreviation{"ART", "America/Argentina/Buenos_Aires"},
    Abbreviation{"AST", "America/Halifax"},     Abbreviation{"BDT", "Asia/Dhaka"},
    Abbreviation{"BRST", "America/Sao_Paulo"},  Abbreviation{"BRT", "America/Sao_Paulo"},
    Abbreviation{"BST", "Europe/London"},       Abbreviation{"CAT", "Africa/Harare"},
    Abbreviation{"CDT", "America/Chicago"},     Abbreviation{"CEST", "Europe/Madrid"},
    Abbreviation{"CET", "Europe/Madrid"},       Abbreviation{"CLST", "America/Santiago"},
    Abbreviation{"CLT", "America/Santiago"},    Abbreviation{"COT", "America/Bogota"},
    Abbreviation{"CST", "America/Chicago"},     Abbreviation{"EAT", "Africa/Addis_Ababa"},
    Abbreviation{"EDT", "America/New_York"},    Abbreviation{"EEST", "Europe/Athens"},
    Abbreviation{"EET", "Europe/Athens"},       Abbreviation{"EST", "America/New_York"},
    Abbreviation{"GMT", "GMT"},                 Abbreviation{"GST", "Asia/Dubai"},
    Abbreviation{"HKT", "Asia/Hong_Kong"},      Abbreviation{"HST", "Pacific/Honolulu"},
    Abbreviation{"ICT", "Asia/Bangkok"},        Abbreviation{"IRST", "Asia/Tehran"},
    Abbreviation{"IST", "Asia/Kolkata"},        Abbreviation{"JST", "Asia/Tokyo"},
    Abbreviation{"KST", "Asia/Seoul"},          Abbreviation{"MDT", "America/Denver"},
    Abbreviation{"MSD", "Europe/Moscow"},       Abbreviation{"MSK", "Europe/Moscow"},
    Abbreviation{"MST", "America/Denver"},      Abbreviation{"NZDT", "Pacific/Auckland"},
    Abbreviation{"NZST", "Pacific/Auckland"},   Abbreviation{"PDT", "America/Los_Angeles"},
    Abbreviation{"PET", "America/Lima"},        Abbreviation{"PHT", "Asia/Manila"},
    Abbreviation{"PKT", "Asia/Karachi"},        Abbreviation{"PST", "America/Los_Angeles"},
    Abbreviation{"SGT", "Asia/Singapore"},      Abbreviation{"UTC", "UTC"},
    Abbreviation{"WAT", "Africa/Lagos"},        Abbreviation{"WEST", "Europe/Lisbon"},
    Abbreviation{"WET", "Europe/Lisbon"},       Abbreviation{"WIT", "Asia/Jakarta"},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The database's zone of that name, none when it holds no such zone or
// there is no database. The library looks names up in the list it made of
// the zone folder, so no name reaches the file system.
const date::time_zone* findZone(std::string_view name) {
    if (name.empty()) return nullptr;
    try {
        return date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

const date::time_zone* findMachineZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view value(tz);
        if (value.front() == ':') value.remove_prefix(1);
        constexpr std::string_view kZoneFolder = "/usr/share/zoneinfo/";
        if (value.starts_with(kZoneFolder)) value.remove_prefix(kZoneFolder.size());
        if (const date::time_zone* zone = findZone(value)) return zone;
    }
    try {
        return date::current_zone();
    } catch (const std::exception&) {
        return findZone("UTC");  // no setting, or no database: then none at all
    }
}

}  // namespace

std::optional<std::string_view> ianaNameForAbbreviation(std::string_view abbreviation) {
    for (const Abbreviation& entry : kAbbreviations)
        if (equalsIgnoringCase(entry.abbreviation, abbreviation)) return entry.zone;
    return std::nullopt;
}

std::optional<TimeZone> TimeZone::named(std::string_view name) {
    if (const date::time_zone* zone = findZone(name)) return TimeZone(zone);
    return std::nullopt;
}

TimeZone TimeZone::local() {
    static const TimeZone zone(findMachineZone());
    return zone;
}

TimeZone TimeZone::utc() {
    static const TimeZone zone(findZone("UTC"));
    return zone;
}

std::string_view TimeZone::name() const { return zone_ ? zone_->name() : std::string_view("UTC"); }

// The library reads a zone's file when the zone is first used and throws
// when it cannot; such a zone reads as UTC rather than ending a parse.
std::int32_t TimeZone::offsetAt(std::int64_t utcSeconds) const {
    if (!zone_) return 0;
    const date::sys_seconds moment{std::chrono::seconds(utcSeconds)};
    try {
        return std::int32_t(zone_->get_info(moment).offset.count());
    } catch (const std::exception&) {
        return 0;
    }
}

std::int64_t TimeZone::toUtc(std::int64_t localSeconds) const {
    if (!zone_) return localSeconds;
    // `first` is the offset in effect before a change that makes the time
    // ambiguous or skips it, and the only one for any other time.
    const date::local_seconds wallClock{std::chrono::seconds(localSeconds)};
    try {
        return localSeconds - zone_->get_info(wallClock).first.offset.count();
    } catch (const std::exception&) {
        return localSeconds;
    }
}

TimeZone zoneForAbbreviation(const std::optional<std::string>& abbreviation) {
    if (abbreviation) {
        if (auto name = ianaNameForAbbreviation(*abbreviation)) {
            if (auto zone = TimeZone::named(*name)) return *zone;
        }
    }
    return TimeZone::local();
}

}  // namespace timezones
