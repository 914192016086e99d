/*
 * Turns a request path into a file below the configured folder and streams it, whole or as one
 * byte range. The name is decoded first and then resolved to a canonical path, so the containment
 * check sees the file that would really be opened. The range is settled before the head is
 * written, because status and Content-Length depend on it. The file is then copied in chunks, held
 * back by a clock when a rate is set.
 */
#include "tools/club-server/FileServer.h"

#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <fstream>
#include <map>

namespace clubserver {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Accepts only text that is a non-negative number from end to end: "12x", "-5" and numbers too
// large for 64 bits are refused. The value may have been changed even then, so callers use it only
// on true.
bool parseNumber(const std::string& text, std::int64_t& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 0;
}

// Compares whole path components, so /srv/files2 is not inside /srv/files although the text begins
// alike. The root counts as inside itself, which the caller has to exclude.
bool isInside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> resolveServedFile(const std::filesystem::path& root, const std::string& name) {
    // A leading slash is refused because joining an absolute path with the / operator would drop
    // the root altogether.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos ||
        name.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    const std::filesystem::path relative(name);
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    std::error_code error;
    // The root is made canonical too, or a root reached through a link would never match the
    // components of the resolved file.
    const std::filesystem::path canonicalRoot = std::filesystem::canonical(root, error);
    if (error) return std::nullopt;
    // Links are followed, then the result must still lie inside the root.
    const std::filesystem::path file = std::filesystem::canonical(canonicalRoot / relative, error);
    // canonical fails for a name that does not exist; a name such as "." resolves to the root
    // itself and is refused here.
    if (error || !isInside(canonicalRoot, file) || file == canonicalRoot) return std::nullopt;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

// Writes range only for Partial, so the caller's preset stays in place for Whole. With a total of
// 1000, "bytes=-200" gives 800-999, "bytes=900-2000" gives 900-999, "bytes=5-2" is ignored and
// "bytes=1000-" is unsatisfiable.
RangeOutcome parseRange(const std::optional<std::string>& value, std::int64_t total, ByteRange& range) {
    const std::string prefix = "bytes=";
    if (!value || value->rfind(prefix, 0) != 0) return RangeOutcome::Whole;
    const std::string spec = value->substr(prefix.size());
    const auto dash = spec.find('-');
    if (dash == std::string::npos || spec.find(',') != std::string::npos) return RangeOutcome::Whole;
    const std::string firstText = spec.substr(0, dash);
    const std::string lastText = spec.substr(dash + 1);
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (firstText.empty()) {  // the last N bytes
        if (!parseNumber(lastText, last)) return RangeOutcome::Whole;
        if (last == 0 || total == 0) return RangeOutcome::Unsatisfiable;
        range = {std::max<std::int64_t>(0, total - last), total - 1};
        return RangeOutcome::Partial;
    }
    if (!parseNumber(firstText, first)) return RangeOutcome::Whole;
    if (lastText.empty()) {
        last = total - 1;
    } else if (!parseNumber(lastText, last) || last < first) {
        return RangeOutcome::Whole;
    }
    if (first >= total) return RangeOutcome::Unsatisfiable;
    range = {first, std::min(last, total - 1)};
    return RangeOutcome::Partial;
}

std::string contentTypeFor(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {
        {".mp3", "audio/mpeg"}, {".aac", "audio/aac"},      {".m4a", "audio/mp4"},
        {".mp4", "audio/mp4"},  {".pls", "audio/x-scpls"},  {".m3u", "audio/x-mpegurl"},
        {".xml", "text/xml"},   {".txt", "text/plain"},     {".jpg", "image/jpeg"},
        {".png", "image/png"},  {".plist", "application/xml"},
    };
    std::string extension = file.extension().string();
    // Lower-cased so that ".MP3" finds its type; the unsigned char parameter matters because
    // tolower is undefined for most negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto it = types.find(extension);
    return it == types.end() ? "application/octet-stream" : it->second;
}

void serveFile(ServerContext& context, ClientSocket& client, const HttpRequest& request) {
    // The path must begin with "/files/", as substr cuts off that many characters without looking
    // at them.
    const std::string name = urlDecode(request.path.substr(std::string("/files/").size()), false);
    std::optional<std::filesystem::path> file;
    if (context.options.filesDir) file = resolveServedFile(*context.options.filesDir, name);
    sendFile(client, request, file, context.options.fileRate);
}

void sendFile(ClientSocket& client, const HttpRequest& request, const std::optional<std::filesystem::path>& file,
              std::optional<std::int64_t> bytesPerSecond) {
    std::ifstream in;
    if (file) in.open(*file, std::ios::binary);
    if (!file || !in) {
        client.sendAll(statusResponse(404));
        return;
    }
    std::error_code error;
    const auto total = std::int64_t(std::filesystem::file_size(*file, error));
    ByteRange range{0, total - 1};
    const RangeOutcome outcome = parseRange(request.header("Range"), total, range);
    if (outcome == RangeOutcome::Unsatisfiable) {
        client.sendAll(simpleResponse(416, "text/plain", "416 Range Not Satisfiable\n",
                                      {{"Content-Range", "bytes */" + std::to_string(total)}}));
        return;
    }
    const std::int64_t length = total == 0 ? 0 : range.last - range.first + 1;
    HeaderList headers = {{"Content-Type", contentTypeFor(*file)},
                          {"Content-Length", std::to_string(length)},
                          {"Accept-Ranges", "bytes"},
                          {"Connection", "close"}};
    if (outcome == RangeOutcome::Partial) {
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                  std::to_string(range.last) + "/" + std::to_string(total));
    }
    if (client.sendAll(responseHead(outcome == RangeOutcome::Partial ? 206 : 200, headers)) != IoResult::Done) return;
    if (request.method == "HEAD") return;

    in.seekg(range.first);
    const auto begun = std::chrono::steady_clock::now();
    std::int64_t sent = 0;
    std::string chunk(kChunk, '\0');
    while (sent < length) {
        std::int64_t want = std::min<std::int64_t>(length - sent, std::int64_t(kChunk));
        if (bytesPerSecond) {
            // Paced: no more than the rate allows since the first byte.
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            // The allowance is counted from the start, not per chunk, so time lost in one pass is
            // made up later. At 16000 bytes a second, 0.5 s allow 8001 bytes; with 7900 sent, 101
            // may go now. The added 1 lets the first byte leave at once.
            const std::int64_t due = std::int64_t(elapsed * double(*bytesPerSecond)) + 1;
            want = std::min(want, due - sent);
            if (want <= 0) {
                // Waiting on the socket, not just sleeping, also ends the transfer when the client
                // has gone or the wait is cancelled.
                const IoResult waited = client.wait(false, std::chrono::milliseconds(20));
                if (waited == IoResult::Closed || waited == IoResult::Cancelled) return;
                continue;
            }
        }
        in.read(chunk.data(), want);
        const std::streamsize got = in.gcount();
        if (got <= 0) return;  // the file shrank under us: end the answer short
        if (client.sendAll(std::string_view(chunk.data(), std::size_t(got))) != IoResult::Done) return;
        sent += got;
    }
}

}  // namespace clubserver
