/*
 * Answers a picture request with the real file or with the fault the picture switch asks for. The
 * name is resolved inside the pictures folder before the switch is read, because both Ok and
 * HugeFile work on the file. The other modes do not need it to exist, so they behave alike for
 * known and unknown names.
 */
#include "tools/club-server/WebAppPictures.h"

#include "tools/club-server/FaultyAnswer.h"
#include "tools/club-server/FileServer.h"
#include "tools/club-server/Hostile.h"
#include "tools/club-server/HostilePictures.h"
#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/WebApp.h"
#include "tools/club-server/WholeFile.h"

namespace clubserver {

namespace {

constexpr std::uint32_t kClaimedSide = 30000;

// Repeats a line of 59 bytes until there are at least 2000, which makes 34 lines or 2006 bytes.
std::string notAPicture() {
    std::string text;
    while (text.size() < 2000) text += "This is no picture: only text under an image Content-Type.\n";
    return text;
}

}  // namespace

void servePicture(ServerContext& context, ClientSocket& client, const HttpRequest& request, const std::string& name) {
    const std::optional<std::filesystem::path> file = resolveServedFile(context.webapp.pictures, name);
    // Without a file the type comes from the requested name, so NotPicture can still claim an
    // image type for a picture that does not exist.
    const std::string type = file ? contentTypeFor(*file) : contentTypeFor(name);
    switch (context.webapp.switches.pictures()) {
        case PictureMode::Ok: return sendFile(client, request, file, std::nullopt);
        case PictureMode::Status404: return void(client.sendAll(statusResponse(404)));
        case PictureMode::RedirectLoop:
            // request.target is sent back as it came, so following the redirect leads to this same
            // answer again.
            return sendRedirect(client, "http://" + context.hostFor(request.header("Host")) + request.target);
        case PictureMode::NotPicture: return sendAnswer(client, request, 200, type, notAPicture());
        case PictureMode::HugeDimensions:
            return sendAnswer(client, request, 200, "image/png", pngClaiming(kClaimedSide, kClaimedSide));
        case PictureMode::HugeFile: break;
    }
    const std::optional<std::string> bytes = file ? readWholeFile(file->string()) : std::nullopt;
    const std::optional<RepeatedBody> padded = bytes ? paddedToHuge(*bytes) : std::nullopt;
    // Covers three cases at once: no such file, a file that cannot be read, and bytes that
    // paddedToHuge cannot enlarge.
    if (!padded) return void(client.sendAll(statusResponse(404)));
    sendRepeated(client, request, 200, type, *padded);
}

}  // namespace clubserver
