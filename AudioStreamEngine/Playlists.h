#pragma once
// PLS and M3U playlists: the line rules of each kind, and PlaylistReader, the
// state of one reader (the engine holds one per kind). A reader fetches its
// playlist once and hands the entries out in turn, one per call.

#include "Platform/Net/HttpFetch.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playlists {

// The public stream directory: a PLS address holding this label (any letter
// case) is one of its playlists.
inline constexpr std::string_view kDirectoryHostLabel = "shoutcast.com";
// The User-Agent the directory is asked with, whatever the engine's own is.
inline constexpr std::string_view kDirectoryUserAgent =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_5_5; en-us) AppleWebKit/528.5+ (KHTML, like Gecko) "
    "Version/4.0 Safari/528.1";

inline constexpr double kFetchTimeoutSeconds = 3.0;
inline constexpr int kFetchTries = 4;
inline constexpr double kRetryPauseSeconds = 0.25;
// A playlist body beyond this is refused: an endless stream behind a
// playlist address must not fill memory.
inline constexpr std::size_t kMaxPlaylistBytes = 1024 * 1024;

// The text cut at each paragraph end (LF, CR, CR LF, U+2029); the ends are not
// part of the lines, and a last line without an end is a line too.
std::vector<std::string_view> splitLines(std::string_view text);

// Every line that is not empty and starts with neither "#" nor a blank, whole.
std::vector<std::string> m3uEntries(std::string_view text);

// For each line whose part before the first "=" contains "file" in any case,
// the text between the first and the second "=".
std::vector<std::string> plsEntries(std::string_view text);

// An entry becomes a connection address only with an http or https scheme.
bool isConnectable(std::string_view entry);

// The address is one of the public stream directory's playlists.
bool isDirectoryAddress(std::string_view address);

}  // namespace playlists

// One reader's state. Each call runs on the thread of one connection attempt;
// `alreadyRunning` lets one call at a time in, and only that call touches the
// list, the index and the remembered address.
class PlaylistReader {
public:
    enum class Kind { Pls, M3u };
    using Fetch = std::function<platform::FetchResult(const platform::FetchRequest&)>;
    using Sleep = std::function<void(double seconds)>;

    struct Options {
        Fetch fetch;                           // empty: platform::fetchUrl
        Sleep sleep;                           // empty: sleeps the calling thread
        std::filesystem::path documentsFolder;  // empty: documents::documentsFolder()
    };

    explicit PlaylistReader(Kind kind, Options options = {});

    // The next stream address of the playlist at address, or none.
    // cancelled: the attempt's flag, polled before each try and during it.
    // userAgent: the engine's `gUserAgent`. hasMoreStreams is set after each
    // fetch: true when the playlist gave more than one entry.
    std::optional<std::string> next(const std::string& address, const std::atomic<bool>* cancelled,
                                    const std::optional<std::string>& userAgent,
                                    std::atomic<bool>& hasMoreStreams);

private:
    // The body of the first good try, or none after four failed ones.
    std::optional<std::string> fetchText(const std::string& address, const std::atomic<bool>* cancelled,
                                         const std::optional<std::string>& userAgent);
    std::string handOut();  // the entry at currStreamIndex; advances it

    const Kind kind_;
    Options options_;

    std::atomic<bool> alreadyRunning{false};  // a call is in progress
    // Touched only by the call holding alreadyRunning.
    std::vector<std::string> streamList;
    std::optional<std::string> prevAddress;  // `prevPLS` / `prevM3U`
    std::size_t currStreamIndex = 0;
};
