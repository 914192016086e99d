/*
 * Turns the argument vector into a ServerOptions, or into an OptionError for the first argument
 * that doesn't fit. Two tables built inside parseOptions drive it: one maps a switch to a setter
 * that takes a value, the other to a flag action, and both write straight into the options object
 * being filled. Setters hand the text to the small parsers at the top, which check spelling and
 * range before a field is assigned. The defaults of --demo come last, once it is known which
 * switches were given. The usage text is kept by hand beside the tables, so a new switch needs an
 * entry in both.
 */
#include "tools/club-server/Options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace clubserver {

namespace {

// Both bounds are inclusive. The text must be the number and nothing else: from_chars skips no
// blanks and takes no leading plus sign, so " 5" and "+5" are refused while "-5" parses and is
// then judged by min.
std::int64_t parseInteger(const std::string& name, const std::string& text, std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Each test catches a different input: ec is set for empty text, for non-digits and for values
    // beyond 64 bits; ptr stops short of end for "12x"; the range test catches the rest, such as
    // 70000 for a port. The order matters little, since value stays 0 when from_chars fails.
    if (ec != std::errc() || ptr != end || value < min || value > max) {
        throw OptionError("--" + name + " wants a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not \"" + text + "\"");
    }
    return value;
}

// Fractions and exponents are accepted, so "1.5" and "2e3" both work. The size limit of 1e9 holds
// in both directions when allowNegative is set.
double parseSeconds(const std::string& name, const std::string& text, bool allowNegative) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The empty test is needed because strtod leaves end on the terminator of an empty string,
    // which would otherwise pass as 0. strtod also reads "inf" and "nan", and returns infinity for
    // "1e400"; isfinite turns all of these away.
    if (text.empty() || *end != '\0' || !std::isfinite(value) || (!allowNegative && value < 0) ||
        std::fabs(value) > 1e9) {
        throw OptionError("--" + name + " wants a number of seconds" +
                          (allowNegative ? std::string() : std::string(" (0 or more)")) + ", not \"" + text + "\"");
    }
    return value;
}

StatusStyle parseStatus(const std::string& text) {
    if (text == "icy") return StatusStyle::Icy;
    if (text == "http10") return StatusStyle::Http10;
    if (text == "http11") return StatusStyle::Http11;
    throw OptionError("--status wants icy, http10 or http11, not \"" + text + "\"");
}

HostileMode parseHostile(const std::string& text) {
    // Built on the first call and kept. HostileMode::None has no spelling here, so it can only
    // come from the field's default.
    static const std::map<std::string, HostileMode> modes = {
        {"endless-headers", HostileMode::EndlessHeaders},
        {"meta-255", HostileMode::Meta255},
        {"meta-not-utf8", HostileMode::MetaNotUtf8},
        {"garbage", HostileMode::Garbage},
        {"never-answer", HostileMode::NeverAnswer},
        {"drip", HostileMode::Drip},
        {"redirect-loop", HostileMode::RedirectLoop},
        {"redirect-file", HostileMode::RedirectFile},
        {"long-content-length", HostileMode::LongContentLength},
        {"reset-in-meta", HostileMode::ResetInMeta},
    };
    auto it = modes.find(text);
    if (it == modes.end()) {
        throw OptionError("--hostile: unknown mode \"" + text + "\" (see --help for the list)");
    }
    return it->second;
}

// Mode is deduced from the lookup function passed in, so one body serves the session, feed, target
// and picture switches. The lookup decides what is valid; names is used only for the error
// message.
template <typename Mode>
Mode parseMode(const std::string& name, const std::string& text, std::optional<Mode> (*lookUp)(const std::string&),
               const char* names) {
    const std::optional<Mode> mode = lookUp(text);
    if (!mode) throw OptionError("--" + name + " wants one of " + names + ", not \"" + text + "\"");
    return *mode;
}

// The int64 operand is required: shifting a plain int by 50 would be undefined. The limit is far
// below the 64-bit maximum, which leaves room for sums with other byte counts.
constexpr std::int64_t kMaxBytes = std::int64_t{1} << 50;
// At the default byteRate of 16000 this gives one metadata block for each second of audio.
constexpr std::int64_t kDemoMetaint = 16000;
constexpr double kDemoTitleEverySeconds = 20.0;

}  // namespace

// Arguments are handled strictly left to right, and the first bad one throws, so no half-filled
// options reach the caller.
std::optional<ServerOptions> parseOptions(int argc, const char* const* argv) {
    ServerOptions o;
    using Setter = std::function<void(const std::string& name, const std::string& value)>;
    // These factories return setters that keep a reference to a field of o, so they may be used
    // only while o lives. The bounds are captured by value because they are parameters that end
    // with the factory call.
    auto integer = [](std::int64_t& field, std::int64_t min, std::int64_t max) -> Setter {
        return [&field, min, max](const std::string& n, const std::string& v) { field = parseInteger(n, v, min, max); };
    };
    // An assignment makes the optional engaged, so "--drop-after 0" is different from leaving the
    // switch out.
    auto optionalInteger = [](std::optional<std::int64_t>& field, std::int64_t min, std::int64_t max) -> Setter {
        return [&field, min, max](const std::string& n, const std::string& v) { field = parseInteger(n, v, min, max); };
    };
    auto text = [](std::string& field) -> Setter {
        return [&field](const std::string&, const std::string& v) { field = v; };
    };
    auto optionalText = [](std::optional<std::string>& field) -> Setter {
        return [&field](const std::string&, const std::string& v) { field = v; };
    };

    // Fields of type int have their own lambdas, where the range passed to parseInteger keeps the
    // narrowing cast lossless. A repeated switch overwrites its earlier value, except title and
    // entry, which append in command-line order.
    const std::map<std::string, Setter> withValue = {
        {"port", [&](const std::string& n, const std::string& v) { o.port = int(parseInteger(n, v, 0, 65535)); }},
        {"bind", text(o.bindAddress)},
        {"log", optionalText(o.logFile)},
        {"audio", optionalText(o.audioFile)},
        {"byte-rate", integer(o.byteRate, 1, 100'000'000)},
        {"status", [&](const std::string&, const std::string& v) { o.status = parseStatus(v); }},
        {"metaint", integer(o.metaint, 0, 10'000'000)},
        {"title", [&](const std::string&, const std::string& v) { o.titles.push_back(v); }},
        {"title-every",
         [&](const std::string& n, const std::string& v) {
             o.titleEverySeconds = parseSeconds(n, v, false);
             // parseSeconds has already refused negatives, but 0 and 0.005 still get past it and
             // are stopped here, so the title interval is never zero.
             if (o.titleEverySeconds < 0.01) throw OptionError("--title-every wants at least 0.01 seconds");
         }},
        {"stream-url", optionalText(o.streamUrl)},
        {"icy-br", optionalInteger(o.icyBr, 0, 100'000)},
        {"icy-genre", optionalText(o.icyGenre)},
        {"icy-url", optionalText(o.icyUrl)},
        {"icy-name", optionalText(o.icyName)},
        {"content-type", text(o.contentType)},
        {"udp-port", [&](const std::string& n, const std::string& v) { o.udpPort = int(parseInteger(n, v, 0, 65535)); }},
        {"burst-seconds", [&](const std::string& n, const std::string& v) { o.burstSeconds = parseSeconds(n, v, false); }},
        {"drop-after", optionalInteger(o.dropAfterBytes, 0, kMaxBytes)},
        {"drop-count", optionalInteger(o.dropCount, 0, kMaxBytes)},
        {"respond", [&](const std::string& n, const std::string& v) { o.respondCode = int(parseInteger(n, v, 100, 999)); }},
        {"silent-after", optionalInteger(o.silentAfterBytes, 0, kMaxBytes)},
        {"drip", optionalInteger(o.dripBytesPerSecond, 1, 100'000'000)},
        {"hostile", [&](const std::string&, const std::string& v) { o.hostile = parseHostile(v); }},
        {"files", optionalText(o.filesDir)},
        {"file-rate", optionalInteger(o.fileRate, 1, 100'000'000)},
        {"entry", [&](const std::string&, const std::string& v) { o.entries.push_back(v); }},
        {"playlist-body", optionalText(o.playlistBodyFile)},
        {"xml-shift", [&](const std::string& n, const std::string& v) { o.xmlShiftSeconds = parseSeconds(n, v, true); }},
        {"xml-events", [&](const std::string& n, const std::string& v) { o.xmlEvents = int(parseInteger(n, v, 0, 1000)); }},
        {"xml-zone", text(o.xmlZone)},
        {"xml-file", optionalText(o.xmlFile)},
        {"xml-event-seconds",
         [&](const std::string& n, const std::string& v) { o.xmlEventSeconds = int(parseInteger(n, v, 1, 86399)); }},
        {"webapp-demo", optionalText(o.webappDemoDir)},
        {"webapp-pictures", optionalText(o.webappPicturesDir)},
        {"webapp-session",
         [&](const std::string& n, const std::string& v) {
             o.webappSession = parseMode(n, v, sessionModeNamed, sessionModeNames());
         }},
        {"webapp-feeds",
         [&](const std::string& n, const std::string& v) { o.webappFeeds = parseMode(n, v, feedModeNamed, feedModeNames()); }},
        {"webapp-feeds-only",
         [&](const std::string& n, const std::string& v) {
             o.webappFeedTarget = parseMode(n, v, feedTargetNamed, feedTargetNames());
         }},
        {"webapp-feeds-fail-after", optionalInteger(o.webappFeedsFailAfter, 0, kMaxBytes)},
        {"webapp-pictures-mode",
         [&](const std::string& n, const std::string& v) {
             o.webappPictures = parseMode(n, v, pictureModeNamed, pictureModeNames());
         }},
        {"webapp-slow-ms", integer(o.webappSlowMs, 0, 600'000)},
        {"webapp-news-items", optionalInteger(o.webappNewsItems, 0, 1000)},
    };
    const std::map<std::string, std::function<void()>> flags = {
        {"headers-in-body", [&] { o.headersInBody = true; }},
        {"exit-with-parent", [&] { o.exitWithParent = true; }},
        {"demo", [&] { o.demo = true; }},
    };
    // Names rather than values are recorded because a field can't tell a default from the same
    // value typed by the user.
    std::set<std::string> given;  // switches that appeared, for the defaults of --demo

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help wins as soon as it is reached: arguments before it have already been checked, later
        // ones are not looked at. A "--help" that follows a switch still waiting for its value is
        // consumed as that value.
        if (arg == "--help" || arg == "-h") return std::nullopt;
        if (arg.rfind("--", 0) != 0) throw OptionError("unexpected argument \"" + arg + "\"");
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        given.insert(name);
        if (auto flag = flags.find(name); flag != flags.end()) {
            if (value) throw OptionError("--" + name + " takes no value");
            flag->second();
            continue;
        }
        auto setter = withValue.find(name);
        if (setter == withValue.end()) throw OptionError("unknown switch --" + name);
        if (!value) {
            if (i + 1 >= argc) throw OptionError("--" + name + " wants a value");
            // The next argument is taken whatever it looks like, which lets "--xml-shift -30"
            // work. Advancing i keeps the loop from reading the value again as a switch.
            value = argv[++i];
        }
        setter->second(name, *value);
    }
    // Running after the loop makes the position of --demo irrelevant. With "--metaint 0 --demo"
    // the 0 stays, although it equals the field's default.
    if (o.demo) {
        if (!given.count("metaint")) o.metaint = kDemoMetaint;
        if (!given.count("title-every")) o.titleEverySeconds = kDemoTitleEverySeconds;
        if (!given.count("icy-name")) o.icyName = "Velmora Oriso Radio";
        if (!given.count("icy-genre")) o.icyGenre = "House";
        // Agrees with the default byteRate: 16000 bytes * 8 = 128000 bits per second.
        if (!given.count("icy-br")) o.icyBr = 128;
    }
    return o;
}

// Returns one string literal with static lifetime, so the caller must not free it. The defaults in
// brackets repeat the initialisers of ServerOptions and the mode lists repeat the accepted
// spellings; nothing ties them together, so change both sides at once.
const char* usageText() {
    return "usage: club-server [switches]   (tools/club-server/README.md describes each one)\n"
           "  --port N [8104, 0 = free]  --bind ADDR [127.0.0.1]  --log FILE [stderr]  --exit-with-parent\n"
           "live stream (\"/\" and any other path):\n"
           "  --audio FILE  --byte-rate N [16000]  --status icy|http10|http11 [http10]  --headers-in-body\n"
           "  --metaint N [0]  --title TEXT (repeatable)  --title-every SECONDS [10]  --stream-url TEXT\n"
           "  --icy-br N  --icy-genre TEXT  --icy-url TEXT  --icy-name TEXT  --content-type TEXT [audio/mpeg]\n"
           "  --udp-port N [0 = free]  --burst-seconds S [0]\n"
           "faults: --drop-after N  --drop-count K  --respond CODE  --silent-after N  --drip N\n"
           "  --hostile endless-headers|meta-255|meta-not-utf8|garbage|never-answer|drip|redirect-loop|\n"
           "            redirect-file|long-content-length|reset-in-meta\n"
           "files (/files/NAME): --files DIR  --file-rate N\n"
           "playlists (/list.pls, /list.m3u): --entry URL (repeatable)  --playlist-body FILE\n"
           "now playing (/nowplaying.xml): --xml-shift SECONDS  --xml-events N [3]  --xml-zone ABBREV [UTC]\n"
           "  --xml-event-seconds N [180]  --xml-file FILE\n"
           "web application (/webapp/): --webapp-demo DIR  --webapp-pictures DIR\n"
           "  --webapp-session ok|500|empty|huge|slow|never\n"
           "  --webapp-feeds ok|404|500|503|garbage|root-array|wrong-types|key-not-array|huge|truncated|\n"
           "                 dropped|slow|never\n"
           "  --webapp-feeds-only all|news|events|gal  --webapp-feeds-fail-after N\n"
           "  --webapp-pictures-mode ok|not-picture|huge-dimensions|huge-file|redirect-loop|404\n"
           "  --webapp-slow-ms N [8000]  --webapp-news-items N [the demo's 8]\n"
           "demo station (scripts/run): --demo\n"
           "control: GET /control/drop, GET /control/title?text=..., GET /control/respond?code=CODE|off,\n"
           "  GET /control/webapp?session=MODE&feeds=MODE&only=FEED&fail-after=N|off&pictures=MODE&slow-ms=N\n";
}

}  // namespace clubserver
