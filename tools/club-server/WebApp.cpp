/*
 * Routes a web application request by what follows "/webapp/" in its path and answers the session
 * request itself. serveWebApp hands feeds and pictures to serveFeed and servePicture and answers
 * 404 to a name it does not know. serveSession reads the session switch first: Never, Status500,
 * Empty and Huge finish there, before a session is opened, while Slow and Ok go on to the ordinary
 * answer. An identifier opened here is what serveFeed later looks up as "jsessionid" in the shared
 * WebAppSessions.
 */
#include "tools/club-server/WebApp.h"

#include "tools/club-server/FaultyAnswer.h"
#include "tools/club-server/Hostile.h"
#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/WebAppFeeds.h"
#include "tools/club-server/WebAppPictures.h"

namespace clubserver {

namespace {

constexpr std::size_t kHugeSessionBytes = 1024 * 1024;

void serveSession(ServerContext& context, ClientSocket& client, const HttpRequest& request) {
    WebAppState& webapp = context.webapp;
    const SessionMode mode = webapp.switches.session();
    switch (mode) {
        case SessionMode::Never: return waitUntilGone(client);
        case SessionMode::Status500: return void(client.sendAll(statusResponse(500)));
        case SessionMode::Empty: return sendAnswer(client, request, 200, "text/plain", "");
        case SessionMode::Huge: return sendRepeated(client, request, 200, "text/plain", textOfSize(kHugeSessionBytes));
        case SessionMode::Slow: {
            const IoResult waited = client.wait(false, webapp.switches.slow());
            // A client that left, or a cancelled wait, ends the request before a session is
            // opened; any other result falls through to the ordinary answer.
            if (waited == IoResult::Closed || waited == IoResult::Cancelled) return;
            break;
        }
        case SessionMode::Ok: break;
    }
    const Language language = languageFor(queryValue(request.query, "lang"));
    // HEAD opens no session, so it cannot push an older one out of the bounded store. The 25
    // blanks have the length of a real answer: 24 identifier characters and the line feed.
    if (request.method == "HEAD") {
        return sendAnswer(client, request, 200, "text/plain", std::string(WebAppSessions::kIdentifierChars + 1, ' '));
    }
    const std::string identifier = webapp.sessions.open(language);
    context.log.line("webapp", "session " + identifier + " (" + languageCode(language) + ")");
    sendAnswer(client, request, 200, "text/plain", identifier + "\n");
}

}  // namespace

void serveWebApp(ServerContext& context, ClientSocket& client, const HttpRequest& request) {
    // Needs a path that starts with "/webapp/": the first 8 characters are cut unchecked, and a
    // shorter path would make substr throw.
    const std::string name = request.path.substr(std::string("/webapp/").size());
    if (name == "AppGetSession") return serveSession(context, client, request);
    if (name == "AppPLISTnews") return serveFeed(context, client, request, FeedKind::News);
    if (name == "AppPLISTevents") return serveFeed(context, client, request, FeedKind::Events);
    if (name == "AppPLISTgal") return serveFeed(context, client, request, FeedKind::Galleries);
    const std::string pictures = "img/";
    // rfind from position 0 can match at the start alone, so this is a prefix test. The prefix is
    // compared before URL decoding; the rest is decoded afterwards.
    if (name.rfind(pictures, 0) == 0) {
        return servePicture(context, client, request, urlDecode(name.substr(pictures.size()), false));
    }
    client.sendAll(statusResponse(404));
}

}  // namespace clubserver
