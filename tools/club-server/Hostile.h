#pragma once
// The hostile answers of the live-stream address that carry no stream:
// endless headers, never an answer, and the two redirects. (The hostile
// bodies, meta-255, meta-not-utf8, garbage, drip, long-content-length and
// reset-in-meta, are made by the live stream itself.)

#include "tools/club-server/Options.h"

#include <string>

namespace clubserver {

class ClientSocket;

// Status line of style, then header lines without end, ten a second, until
// the client goes or the server stops.
void sendEndlessHeaders(ClientSocket& client, StatusStyle style);

// Reads nothing more and writes nothing until the client goes or the server stops.
void waitUntilGone(ClientSocket& client);

// A 302 answer to location.
void sendRedirect(ClientSocket& client, const std::string& location);

}  // namespace clubserver
