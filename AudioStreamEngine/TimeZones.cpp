#include "AudioStreamEngine/TimeZones.h"

#include "AudioStreamEngine/SmallFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

namespace timezones {

namespace {

constexpr std::string_view kZoneFolder = "/usr/share/zoneinfo/";
constexpr std::size_t kMaxZoneFileBytes = 256 * 1024;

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

// A zone name that stays inside the zone folder.
bool isSafeZoneName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '/') return false;
    if (name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+';
    });
}

// ---- TZif (RFC 8536)

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool has(std::size_t n) const { return pos_ <= bytes_.size() && bytes_.size() - pos_ >= n; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes_[pos_++]);
        return v;
    }
    std::int64_t i64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(bytes_[pos_++]);
        return std::int64_t(v);
    }
    unsigned char u8() { return static_cast<unsigned char>(bytes_[pos_++]); }
    void skip(std::size_t n) { pos_ += n; }
    std::size_t pos() const { return pos_; }
    std::string_view rest() const { return bytes_.substr(std::min(pos_, bytes_.size())); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

struct Header {
    char version = 0;
    std::uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

std::optional<Header> readHeader(Reader& in) {
    if (!in.has(44) || in.rest().substr(0, 4) != "TZif") return std::nullopt;
    Header h;
    in.skip(4);
    h.version = char(in.u8());
    in.skip(15);
    h.isutcnt = in.u32();
    h.isstdcnt = in.u32();
    h.leapcnt = in.u32();
    h.timecnt = in.u32();
    h.typecnt = in.u32();
    h.charcnt = in.u32();
    if (h.typecnt == 0 || h.typecnt > 256 || h.timecnt > kMaxZoneFileBytes || h.charcnt > kMaxZoneFileBytes ||
        h.leapcnt > kMaxZoneFileBytes || h.isutcnt > h.typecnt || h.isstdcnt > h.typecnt)
        return std::nullopt;
    return h;
}

std::size_t dataBytes(const Header& h, std::size_t timeBytes) {
    return std::size_t(h.timecnt) * (timeBytes + 1) + std::size_t(h.typecnt) * 6 + h.charcnt +
           std::size_t(h.leapcnt) * (timeBytes + 4) + h.isstdcnt + h.isutcnt;
}

// ---- POSIX TZ rules

class RuleScanner {
public:
    explicit RuleScanner(std::string_view text) : text_(text) {}
    bool atEnd() const { return i_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[i_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    // A zone name: three or more letters, or <...> of letters, digits, + and -.
    bool name() {
        if (take('<')) {
            const std::size_t start = i_;
            while (!atEnd() && peek() != '>') {
                const char c = peek();
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
                ++i_;
            }
            return i_ - start >= 3 && take('>');
        }
        const std::size_t start = i_;
        while (std::isalpha(static_cast<unsigned char>(peek()))) ++i_;
        return i_ - start >= 3;
    }
    // [+-]h[h][:mm[:ss]] with hours up to maxHours; in seconds.
    std::optional<std::int32_t> time(int maxHours) {
        int sign = 1;
        if (take('-')) sign = -1;
        else take('+');
        const auto number = [&](int maxDigits) -> std::optional<int> {
            int value = 0, digits = 0;
            while (digits < maxDigits && std::isdigit(static_cast<unsigned char>(peek()))) {
                value = value * 10 + (text_[i_++] - '0');
                ++digits;
            }
            if (digits == 0) return std::nullopt;
            return value;
        };
        const auto hours = number(3);
        if (!hours || *hours > maxHours) return std::nullopt;
        int minutes = 0, seconds = 0;
        if (take(':')) {
            const auto m = number(2);
            if (!m || *m > 59) return std::nullopt;
            minutes = *m;
            if (take(':')) {
                const auto s = number(2);
                if (!s || *s > 59) return std::nullopt;
                seconds = *s;
            }
        }
        return sign * (*hours * 3600 + minutes * 60 + seconds);
    }
    std::optional<int> integer(int low, int high) {
        int value = 0, digits = 0;
        while (digits < 4 && std::isdigit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + (text_[i_++] - '0');
            ++digits;
        }
        if (digits == 0 || value < low || value > high) return std::nullopt;
        return value;
    }
    std::optional<PosixRule::When> when() {
        PosixRule::When w;
        if (take('M')) {
            const auto month = integer(1, 12);
            if (!month || !take('.')) return std::nullopt;
            const auto week = integer(1, 5);
            if (!week || !take('.')) return std::nullopt;
            const auto day = integer(0, 6);
            if (!day) return std::nullopt;
            w = {PosixRule::When::Kind::MonthWeekDay, *day, *week, *month, 7200};
        } else if (take('J')) {
            const auto day = integer(1, 365);
            if (!day) return std::nullopt;
            w = {PosixRule::When::Kind::Julian1, *day, 0, 0, 7200};
        } else {
            const auto day = integer(0, 365);
            if (!day) return std::nullopt;
            w = {PosixRule::When::Kind::Julian0, *day, 0, 0, 7200};
        }
        if (take('/')) {
            const auto t = time(167);
            if (!t) return std::nullopt;
            w.timeSeconds = *t;
        }
        return w;
    }

private:
    std::string_view text_;
    std::size_t i_ = 0;
};

using std::chrono::days;
using std::chrono::sys_days;

// The first day (UTC midnight, in days since the epoch) of the change in year.
std::int64_t dayOf(const PosixRule::When& w, int year) {
    using namespace std::chrono;
    const std::chrono::year y{year};
    const sys_days jan1 = sys_days(y / January / 1);
    switch (w.kind) {
    case PosixRule::When::Kind::Julian1: {
        int offset = w.day - 1;
        if (y.is_leap() && w.day >= 60) ++offset;  // February 29 is never counted
        return (jan1 + std::chrono::days(offset)).time_since_epoch().count();
    }
    case PosixRule::When::Kind::Julian0:
        return (jan1 + std::chrono::days(w.day)).time_since_epoch().count();
    case PosixRule::When::Kind::MonthWeekDay: {
        const std::chrono::month m{unsigned(w.month)};
        const weekday wd{unsigned(w.day)};
        sys_days date = w.week == 5 ? sys_days(y / m / wd[last]) : sys_days(y / m / wd[unsigned(w.week)]);
        return date.time_since_epoch().count();
    }
    }
    return jan1.time_since_epoch().count();
}

int yearOf(std::int64_t utcSeconds, std::int32_t offset) {
    const std::int64_t localDays = (utcSeconds + offset) / 86400 - ((utcSeconds + offset) % 86400 < 0 ? 1 : 0);
    const std::chrono::year_month_day ymd{sys_days(std::chrono::days(localDays))};
    return int(ymd.year());
}

std::shared_ptr<const TimeZone> loadFile(const std::string& path) {
    const auto bytes = smallfile::read(path, kMaxZoneFileBytes);
    return bytes ? TimeZone::fromTzif(*bytes) : nullptr;
}

std::shared_ptr<const TimeZone> loadLocal() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view value(tz);
        if (value.front() == ':') value.remove_prefix(1);
        if (!value.empty() && value.front() == '/') {
            if (auto zone = loadFile(std::string(value))) return zone;
        } else if (auto zone = TimeZone::named(value)) {
            return zone;
        }
        if (auto rule = PosixRule::parse(value)) return TimeZone::fromRule(*rule);
    }
    if (auto zone = loadFile("/etc/localtime")) return zone;
    return TimeZone::utc();
}

}  // namespace

std::optional<std::string_view> ianaNameForAbbreviation(std::string_view abbreviation) {
    for (const Abbreviation& entry : kAbbreviations)
        if (equalsIgnoringCase(entry.abbreviation, abbreviation)) return entry.zone;
    return std::nullopt;
}

std::optional<PosixRule> PosixRule::parse(std::string_view text) {
    RuleScanner in(text);
    PosixRule rule;
    if (!in.name()) return std::nullopt;
    const auto standard = in.time(24);
    if (!standard) return std::nullopt;
    rule.standardOffset = -*standard;  // POSIX counts west of UTC
    if (in.atEnd()) return rule;
    if (!in.name()) return std::nullopt;
    rule.hasDaylight = true;
    rule.daylightOffset = rule.standardOffset + 3600;
    if (in.peek() != ',' && !in.atEnd()) {
        const auto daylight = in.time(24);
        if (!daylight) return std::nullopt;
        rule.daylightOffset = -*daylight;
    }
    if (in.atEnd()) {
        // No dates given: the customary United States rule.
        rule.start = {When::Kind::MonthWeekDay, 0, 2, 3, 7200};
        rule.end = {When::Kind::MonthWeekDay, 0, 1, 11, 7200};
        return rule;
    }
    if (!in.take(',')) return std::nullopt;
    const auto start = in.when();
    if (!start || !in.take(',')) return std::nullopt;
    const auto end = in.when();
    if (!end || !in.atEnd()) return std::nullopt;
    rule.start = *start;
    rule.end = *end;
    return rule;
}

std::int32_t PosixRule::offsetAt(std::int64_t utcSeconds) const {
    if (!hasDaylight) return standardOffset;
    const int year = yearOf(utcSeconds, standardOffset);
    // The start is given in standard time, the end in daylight time.
    const std::int64_t startUtc = dayOf(start, year) * 86400 + start.timeSeconds - standardOffset;
    const std::int64_t endUtc = dayOf(end, year) * 86400 + end.timeSeconds - daylightOffset;
    const bool daylight = startUtc < endUtc ? (utcSeconds >= startUtc && utcSeconds < endUtc)
                                            : !(utcSeconds >= endUtc && utcSeconds < startUtc);
    return daylight ? daylightOffset : standardOffset;
}

std::shared_ptr<const TimeZone> TimeZone::fromTzif(std::string_view bytes) {
    Reader in(bytes);
    auto header = readHeader(in);
    if (!header) return nullptr;
    std::size_t timeBytes = 4;
    if (header->version >= '2') {
        // Skip the 32-bit block for the 64-bit one that follows it.
        if (!in.has(dataBytes(*header, 4))) return nullptr;
        in.skip(dataBytes(*header, 4));
        header = readHeader(in);
        if (!header) return nullptr;
        timeBytes = 8;
    }
    const Header& h = *header;
    if (!in.has(dataBytes(h, timeBytes))) return nullptr;

    auto zone = std::make_shared<TimeZone>();
    std::vector<std::int64_t> times(h.timecnt);
    for (auto& t : times) t = timeBytes == 8 ? in.i64() : std::int64_t(std::int32_t(in.u32()));
    std::vector<unsigned char> typeIndex(h.timecnt);
    for (auto& index : typeIndex) index = in.u8();
    std::vector<std::int32_t> offsets(h.typecnt);
    for (auto& offset : offsets) {
        offset = std::int32_t(in.u32());
        in.skip(2);  // isdst, abbreviation index
        if (offset < -26 * 3600 || offset > 26 * 3600) return nullptr;
    }
    in.skip(h.charcnt + std::size_t(h.leapcnt) * (timeBytes + 4) + h.isstdcnt + h.isutcnt);

    for (std::uint32_t i = 0; i < h.timecnt; ++i) {
        if (typeIndex[i] >= h.typecnt) return nullptr;
        if (i > 0 && times[i] <= times[i - 1]) return nullptr;
        zone->transitions_.push_back(times[i]);
        zone->offsetsAfter_.push_back(offsets[typeIndex[i]]);
    }
    zone->offsetBefore_ = offsets[0];
    if (timeBytes == 8) {
        std::string_view footer = in.rest();
        if (footer.size() >= 2 && footer.front() == '\n') {
            footer.remove_prefix(1);
            footer = footer.substr(0, footer.find('\n'));
            if (!footer.empty()) zone->rule_ = PosixRule::parse(footer);
        }
    }
    return zone;
}

std::shared_ptr<const TimeZone> TimeZone::fromRule(PosixRule rule) {
    auto zone = std::make_shared<TimeZone>();
    zone->offsetBefore_ = rule.standardOffset;
    zone->rule_ = rule;
    return zone;
}

std::shared_ptr<const TimeZone> TimeZone::utc() {
    static const std::shared_ptr<const TimeZone> zone = fromRule(PosixRule{});
    return zone;
}

std::shared_ptr<const TimeZone> TimeZone::named(std::string_view name) {
    if (!isSafeZoneName(name)) return nullptr;
    // Zones are read once; only names of the table and TZ come here, so the
    // map stays small.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const TimeZone>, std::less<>> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = loaded.find(name); it != loaded.end()) return it->second;
    auto zone = loadFile(std::string(kZoneFolder) + std::string(name));
    if (zone) loaded.emplace(std::string(name), zone);
    return zone;
}

std::shared_ptr<const TimeZone> TimeZone::local() {
    static const std::shared_ptr<const TimeZone> zone = loadLocal();
    return zone;
}

std::int32_t TimeZone::offsetAt(std::int64_t utcSeconds) const {
    if (transitions_.empty() || utcSeconds < transitions_.front())
        return transitions_.empty() && rule_ ? rule_->offsetAt(utcSeconds) : offsetBefore_;
    if (utcSeconds >= transitions_.back() && rule_) return rule_->offsetAt(utcSeconds);
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utcSeconds);
    return offsetsAfter_[std::size_t(after - transitions_.begin()) - 1];
}

std::int64_t TimeZone::toUtc(std::int64_t localSeconds) const {
    // The offsets a day before and a day after: one of them holds at the
    // moment sought, as no zone changes its offset twice within two days.
    const std::int32_t before = offsetAt(localSeconds - 86400);
    const std::int32_t after = offsetAt(localSeconds + 86400);
    std::optional<std::int64_t> best;
    for (const std::int32_t offset : {before, after}) {
        const std::int64_t candidate = localSeconds - offset;
        if (offsetAt(candidate) == offset && (!best || candidate < *best)) best = candidate;
    }
    return best ? *best : localSeconds - before;
}

std::shared_ptr<const TimeZone> zoneForAbbreviation(const std::optional<std::string>& abbreviation) {
    if (abbreviation) {
        if (auto name = ianaNameForAbbreviation(*abbreviation)) {
            if (auto zone = TimeZone::named(*name)) return zone;
        }
    }
    return TimeZone::local();
}

}  // namespace timezones
