#pragma once
// The live stream: every connection gets the broadcast from the live
// position (after its burst), paced by the broadcast clock, with the faults
// that the options ask for.

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

// Serves one live-stream request on the connection's thread until the
// stream ends, the client goes, the connection is dropped or the server stops.
void serveLiveStream(ServerContext& context, ClientSocket& client, const HttpRequest& request);

}  // namespace clubserver
