/*
 * Answers a playlist request in PLS or M3U form. The body is a given file sent as it is, or is
 * built from the entry addresses by one of two formatters that share the numbered titles. Both
 * ways end in the same response step.
 */
#include "tools/club-server/Playlists.h"

#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/WholeFile.h"

#include <optional>
#include <string>
#include <utility>

namespace clubserver {

namespace {

std::string entryTitle(std::size_t number) { return "Velmora Oriso Radio " + std::to_string(number); }

}  // namespace

std::string plsBody(const std::vector<std::string>& entries) {
    std::string body = "[playlist]\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // PLS numbers its entries from 1, so entries[0] becomes File1, Title1 and Length1.
        const std::string n = std::to_string(i + 1);
        body += "File" + n + "=" + entries[i] + "\n";
        body += "Title" + n + "=" + entryTitle(i + 1) + "\n";
        body += "Length" + n + "=-1\n";
    }
    body += "NumberOfEntries=" + std::to_string(entries.size()) + "\n";
    body += "Version=2\n";
    return body;
}

std::string m3uBody(const std::vector<std::string>& entries) {
    std::string body = "#EXTM3U\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        body += "#EXTINF:-1," + entryTitle(i + 1) + "\n";
        body += entries[i] + "\n";
    }
    return body;
}

void servePlaylist(ServerContext& context, ClientSocket& client, const HttpRequest& request, bool pls) {
    // Follows the requested form even when the body comes from a file.
    const char* type = pls ? "audio/x-scpls" : "audio/x-mpegurl";
    std::string body;
    if (context.options.playlistBodyFile) {
        std::optional<std::string> bytes = readWholeFile(*context.options.playlistBodyFile);
        if (!bytes) {
            client.sendAll(statusResponse(404));
            return;
        }
        body = std::move(*bytes);
    } else {
        // A copy, because the fallback address depends on this request's Host header and must not
        // stay in the shared options.
        std::vector<std::string> entries = context.options.entries;
        if (entries.empty()) entries.push_back("http://" + context.hostFor(request.header("Host")) + "/");
        body = pls ? plsBody(entries) : m3uBody(entries);
    }
    std::string answer = simpleResponse(200, type, body);
    // Works only while the body is the last part of the answer.
    if (request.method == "HEAD") answer.resize(answer.size() - body.size());
    client.sendAll(answer);
}

}  // namespace clubserver
