#pragma once
// Files under "/files/NAME" from --files DIR, with byte ranges. Nothing
// outside DIR is ever served: "..", absolute names and links that lead out
// of DIR are answered 404.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

// The file under root that name (already URL-decoded) names, or none when
// it names nothing there or something outside root.
std::optional<std::filesystem::path> resolveServedFile(const std::filesystem::path& root, const std::string& name);

// A byte range asked for with "bytes=S-", "bytes=S-E" or "bytes=-N".
struct ByteRange {
    std::int64_t first = 0;
    std::int64_t last = 0;  // inclusive
};
enum class RangeOutcome { Whole, Partial, Unsatisfiable };
// Reads a Range value against a file of total bytes; a value that is not
// one plain range is ignored (the whole file), as HTTP says.
RangeOutcome parseRange(const std::optional<std::string>& value, std::int64_t total, ByteRange& range);

// Content-Type by extension: .mp3 audio/mpeg, .aac audio/aac, .m4a audio/mp4, ...
std::string contentTypeFor(const std::filesystem::path& file);

// Answers a GET or HEAD of "/files/...".
void serveFile(ServerContext& context, ClientSocket& client, const HttpRequest& request);

// Answers request with file (a resolved one, or none: 404), with byte
// ranges, at most bytesPerSecond when given.
void sendFile(ClientSocket& client, const HttpRequest& request, const std::optional<std::filesystem::path>& file,
              std::optional<std::int64_t> bytesPerSecond);

}  // namespace clubserver
