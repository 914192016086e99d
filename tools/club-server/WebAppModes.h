#pragma once
// The failure and hostile modes of the web application under "/webapp/":
// one for the session answer, one for the feeds, one for the pictures.
// Named on the command line and in the control request by the same words.

#include <optional>
#include <string>

namespace clubserver {

enum class SessionMode {
    Ok,
    Status500,
    Empty,  // 200 with an empty body
    Huge,   // 200 with a 1 MiB body
    Slow,   // the identifier after --webapp-slow-ms
    Never,  // accept, read the request, never write
};

enum class FeedMode {
    Ok,
    Status404,
    Status500,
    Status503,
    Garbage,      // random bytes
    RootArray,    // a valid property list whose root is an array
    WrongTypes,   // every field of every item of the wrong type
    KeyNotArray,  // the root key holds a dict where an array belongs
    Huge,         // a valid property list of 50 MiB
    Truncated,    // Content-Length of the whole, half the body, then close
    Dropped,      // half the body, then a TCP reset
    Slow,         // the body dripped over --webapp-slow-ms
    Never,        // accept, read the request, never write
};

enum class FeedTarget { All, News, Events, Galleries };

enum class PictureMode {
    Ok,
    NotPicture,      // text bytes under an image Content-Type
    HugeDimensions,  // a PNG whose header claims 30000x30000 pixels
    HugeFile,        // a valid JPEG of about 20 MB
    RedirectLoop,    // 302 to the same address
    Status404,
};

std::optional<SessionMode> sessionModeNamed(const std::string& name);
std::optional<FeedMode> feedModeNamed(const std::string& name);
std::optional<FeedTarget> feedTargetNamed(const std::string& name);
std::optional<PictureMode> pictureModeNamed(const std::string& name);

// "ok|500|empty|..." for messages and the usage text.
const char* sessionModeNames();
const char* feedModeNames();
const char* feedTargetNames();
const char* pictureModeNames();

}  // namespace clubserver
