#pragma once
// The addresses and the key the application is built with. The environment
// variables VELMORA_STREAM_URL and VELMORA_WEBAPP_URL override the two
// addresses at run time.

#include <QString>

namespace BuildSettings {

// The club's live stream: an HTTP stream server on port 8104, path "/".
QString liveStreamAddress();
// The club's web application, ending in "/webapp/".
QString webApplicationBase();
// The usage-report key: 20 capital letters and digits.
QString applicationKey();

}  // namespace BuildSettings
