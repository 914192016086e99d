#pragma once
// The command line of club-server. The switches are a contract with the
// integration tests: add new ones freely, never rename one.

#include "tools/club-server/WebAppModes.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace clubserver {

enum class StatusStyle { Icy, Http10, Http11 };

enum class HostileMode {
    None,
    EndlessHeaders,     // header lines without end, slowly
    Meta255,            // every metadata block's length byte is 255
    MetaNotUtf8,        // block text that is no valid UTF-8
    Garbage,            // random bytes instead of audio
    NeverAnswer,        // accept, read the request, never write
    Drip,               // the whole response, headers included, one byte a second
    RedirectLoop,       // 302 to the same address
    RedirectFile,       // 302 to file:///etc/passwd
    LongContentLength,  // Content-Length far beyond the data, then close
    ResetInMeta,        // RST in the middle of a metadata block
};

struct ServerOptions {
    // Listening.
    int port = 8104;  // 0: a free port
    std::string bindAddress = "127.0.0.1";
    std::optional<std::string> logFile;  // none: stderr
    bool exitWithParent = false;         // end when the process that started us ends

    // Live stream.
    std::optional<std::string> audioFile;  // none: a generated tone
    std::int64_t byteRate = 16000;         // bytes per second of the broadcast
    StatusStyle status = StatusStyle::Http10;
    bool headersInBody = false;
    std::int64_t metaint = 0;  // 0: no metadata blocks
    std::vector<std::string> titles;
    double titleEverySeconds = 10.0;
    std::optional<std::string> streamUrl;
    std::optional<std::int64_t> icyBr;
    std::optional<std::string> icyGenre;
    std::optional<std::string> icyUrl;
    std::optional<std::string> icyName;
    std::string contentType = "audio/mpeg";
    std::optional<int> udpPort;  // 0: a free port
    double burstSeconds = 0.0;

    // Faults of the live stream.
    std::optional<std::int64_t> dropAfterBytes;
    std::optional<std::int64_t> dropCount;
    std::optional<int> respondCode;
    std::optional<std::int64_t> silentAfterBytes;
    std::optional<std::int64_t> dripBytesPerSecond;
    HostileMode hostile = HostileMode::None;

    // Files.
    std::optional<std::string> filesDir;
    std::optional<std::int64_t> fileRate;  // bytes per second; none: unlimited

    // Playlists.
    std::vector<std::string> entries;  // none given: the server's own live stream
    std::optional<std::string> playlistBodyFile;

    // Now-playing XML.
    double xmlShiftSeconds = 0.0;
    int xmlEvents = 3;
    std::string xmlZone = "UTC";
    std::optional<std::string> xmlFile;
    int xmlEventSeconds = 180;

    // Web application ("/webapp/").
    std::optional<std::string> webappDemoDir;      // none: the demo folder of the source tree
    std::optional<std::string> webappPicturesDir;  // none: the pictures made by the build
    SessionMode webappSession = SessionMode::Ok;
    FeedMode webappFeeds = FeedMode::Ok;
    FeedTarget webappFeedTarget = FeedTarget::All;
    std::optional<std::int64_t> webappFeedsFailAfter;  // none: feeds never fall to 503 by count
    PictureMode webappPictures = PictureMode::Ok;
    std::int64_t webappSlowMs = 8000;  // how long the slow modes take
    std::optional<std::int64_t> webappNewsItems;  // none: the demo's news as they are

    // The station as a person hears it (scripts/run): demo music, metadata
    // every 16000 bytes and the club's titles, unless given otherwise.
    bool demo = false;
};

class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses argv[1..argc-1]. Throws OptionError with a message that names the
// offending switch. Returns none when --help was asked for.
std::optional<ServerOptions> parseOptions(int argc, const char* const* argv);

// The usage text printed by --help and after an error.
const char* usageText();

}  // namespace clubserver
