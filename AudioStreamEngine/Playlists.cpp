// Playlists: PLS and M3U. The engine's readers resolve a playlist address into
// the stream address of one of its entries, in turn, on the thread of one
// connection attempt.
#include "AudioStreamEngine/Playlists.h"

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/DocumentsFolder.h"
#include "AudioStreamEngine/Utf8Text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

namespace playlists {

namespace {

// Bytes go through unsigned char because tolower is undefined for negative values, which the bytes
// of non-ASCII text can be. The search returns the end for an empty part in an empty text, so an
// empty part is accepted separately.
bool containsIgnoringCase(std::string_view text, std::string_view part) {
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end() || part.empty();
}

// Cutting the text to the prefix's length first leaves the search only one place to match, the
// start.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && containsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// The views point into text, so the caller must keep it alive while using them. For "a\r\n\nb" the
// CR LF counts as one end of length 2, then the lone LF closes an empty line: the result is "a",
// "", "b".
std::vector<std::string_view> splitLines(std::string_view text) {
    static constexpr std::string_view kParagraphSeparator = "\xe2\x80\xa9";  // U+2029
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t endLength = 0;
        if (text[i] == '\n') endLength = 1;
        else if (text[i] == '\r') endLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        else if (text.substr(i, 3) == kParagraphSeparator) endLength = 3;
        if (endLength == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += endLength;
        start = i;
    }
    // Text that finishes with a line end has start equal to its size here, so no empty extra line
    // is added.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> m3uEntries(std::string_view text) {
    std::vector<std::string> entries;
    for (std::string_view line : splitLines(text)) {
        if (line.empty() || line.front() == '#' || line.front() == ' ') continue;
        entries.emplace_back(line);
    }
    return entries;
}

std::vector<std::string> plsEntries(std::string_view text) {
    std::vector<std::string> entries;
    for (std::string_view line : splitLines(text)) {
        const std::size_t firstEquals = line.find('=');
        if (firstEquals == std::string_view::npos) continue;
        if (!containsIgnoringCase(line.substr(0, firstEquals), "file")) continue;
        const std::string_view rest = line.substr(firstEquals + 1);
        entries.emplace_back(rest.substr(0, rest.find('=')));
    }
    return entries;
}

bool isConnectable(std::string_view entry) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (startsWithIgnoringCase(entry, scheme) && entry.size() > scheme.size()) return true;
    return false;
}

bool isDirectoryAddress(std::string_view address) { return containsIgnoringCase(address, kDirectoryHostLabel); }

}  // namespace playlists

// Fills the empty options here, so the other methods can call fetch and sleep unchecked; calling
// an empty std::function would throw.
PlaylistReader::PlaylistReader(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {
    if (!options_.fetch) options_.fetch = platform::fetchUrl;
    if (!options_.sleep)
        options_.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    if (options_.documentsFolder.empty()) options_.documentsFolder = documents::documentsFolder();
}

std::optional<std::string> PlaylistReader::next(const std::string& address, const std::atomic<bool>* cancelled,
                                                const std::optional<std::string>& userAgent,
                                                std::atomic<bool>& hasMoreStreams) {
    // A busy reader answers none at once: an abandoned attempt may still be
    // fetching, and the next attempt must not wait for it.
    if (alreadyRunning.exchange(true)) return std::nullopt;
    // Gives the flag back on every way out, exceptions included. It is created only after the
    // exchange has won, so a refused call cannot clear the flag of the running one.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{alreadyRunning};

    // Served from memory, with hasMoreStreams left as the fetch set it. After a failed fetch the
    // list is empty, so the same address is fetched again.
    if (prevAddress == address && !streamList.empty()) return handOut();

    // Cleared before the fetch, so that a failure cannot leave the old entries filed under the new
    // address.
    streamList.clear();
    currStreamIndex = 0;
    prevAddress = address;

    const bool isDirectory = kind_ == Kind::Pls && playlists::isDirectoryAddress(address);
    std::optional<std::filesystem::path> copyPath;
    if (isDirectory) {
        if (auto name = documents::directoryCopyName(address)) copyPath = options_.documentsFolder / *name;
    }

    // The directory is asked as a desktop browser, whatever the engine's own User-Agent.
    const std::optional<std::string> agent =
        isDirectory ? std::optional<std::string>(playlists::kDirectoryUserAgent) : userAgent;
    std::optional<std::string> text = fetchText(address, cancelled, agent);
    // A PLS that gave nothing falls back on the directory's stored copy.
    if (kind_ == Kind::Pls && (!text || text->empty())) {
        text.reset();
        if (copyPath) text = documents::readTextFile(*copyPath, playlists::kMaxPlaylistBytes);
    }
    if (!text) return std::nullopt;

    std::vector<std::string> entries = kind_ == Kind::Pls ? playlists::plsEntries(*text) : playlists::m3uEntries(*text);
    // Filtered before counting: hasMoreStreams and the rotation then cover only addresses that can
    // be opened.
    std::erase_if(entries, [](const std::string& entry) { return !playlists::isConnectable(entry); });

    hasMoreStreams = false;
    // Leaving before the write below keeps a text without usable entries, such as an error page,
    // from replacing the stored copy.
    if (entries.empty()) return std::nullopt;
    // A failed write keeps the previous copy; the playlist is still played.
    if (copyPath) documents::replaceFile(*copyPath, *text);
    hasMoreStreams = entries.size() > 1;
    streamList = std::move(entries);
    return handOut();
}

// A try fails on a fetch error or on a body that is not UTF-8, and a pause follows each failure,
// the last one too: four failures add 4 * 0.25 = 1 second of pauses.
std::optional<std::string> PlaylistReader::fetchText(const std::string& address, const std::atomic<bool>* cancelled,
                                                     const std::optional<std::string>& userAgent) {
    platform::FetchRequest request;
    request.url = address;
    request.timeoutSeconds = playlists::kFetchTimeoutSeconds;
    if (userAgent && !userAgent->empty()) request.userAgent = userAgent;
    request.maxBodyBytes = playlists::kMaxPlaylistBytes;
    request.cancelled = cancelled;

    for (int attempt = 0; attempt < playlists::kFetchTries; ++attempt) {
        if (cancelled && *cancelled) return std::nullopt;
        // The status is not looked at: the body of any response is the playlist.
        const platform::FetchResult result = options_.fetch(request);
        if (!result.error) {
            // A missing body is treated as an empty one, which for a PLS makes next() turn to the
            // stored copy.
            std::string body = result.body.value_or(std::string());
            if (utf8::isValid(body)) return body;
        }
        options_.sleep(playlists::kRetryPauseSeconds);
    }
    return std::nullopt;
}

// Needs a non-empty list, for the index and the modulo alike. With three entries the index runs 0,
// 1, 2, 0, so repeated calls go round the playlist.
std::string PlaylistReader::handOut() {
    std::string entry = streamList[currStreamIndex];
    currStreamIndex = (currStreamIndex + 1) % streamList.size();
    return entry;
}

// ---- the engine's side

namespace {

std::mutex readersMutex;  // guards making the engine's readers on first use

// The lock covers only the creation, not the fetch that follows. The returned shared_ptr keeps the
// reader alive for the length of the call.
std::shared_ptr<PlaylistReader> readerOf(std::shared_ptr<PlaylistReader>& slot, PlaylistReader::Kind kind) {
    std::lock_guard<std::mutex> lock(readersMutex);
    if (!slot) slot = std::make_shared<PlaylistReader>(kind);
    return slot;
}

}  // namespace

// Without an attempt there is no flag to poll, and the tries run to their end. The flag is passed
// by address, so the attempt must outlive the call.
std::optional<std::string> AudioStreamEngine::getURLfromPLS(const std::string& address, const OpenAttempt* attempt) {
    return readerOf(plsReader, PlaylistReader::Kind::Pls)
        ->next(address, attempt ? &attempt->cancelled : nullptr, userAgent.get(), audioAttributes.hasMoreStreams);
}

// Has a reader of its own, so a PLS fetch in progress does not make it busy; both kinds report
// through the same hasMoreStreams flag.
std::optional<std::string> AudioStreamEngine::getURLfromM3U(const std::string& address, const OpenAttempt* attempt) {
    return readerOf(m3uReader, PlaylistReader::Kind::M3u)
        ->next(address, attempt ? &attempt->cancelled : nullptr, userAgent.get(), audioAttributes.hasMoreStreams);
}
