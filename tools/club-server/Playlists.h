#pragma once
// The playlists "/list.pls" and "/list.m3u": the --entry addresses in
// order (the server's own live stream when none is given), or the body of
// --playlist-body as it is.

#include <string>
#include <vector>

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

// [playlist], FileN=, TitleN=, LengthN=-1 per entry, NumberOfEntries=, Version=2.
std::string plsBody(const std::vector<std::string>& entries);
// #EXTM3U, then "#EXTINF:-1,TITLE" and the address per entry.
std::string m3uBody(const std::vector<std::string>& entries);

void servePlaylist(ServerContext& context, ClientSocket& client, const HttpRequest& request, bool pls);

}  // namespace clubserver
