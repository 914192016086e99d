#pragma once
// Audio made once with ffmpeg and kept in $TMPDIR/club-server-audio: the
// test tone and the demo music.

#include <functional>
#include <string>
#include <vector>

namespace clubserver {

// Runs ffmpeg with args (no shell), its output to /dev/null. True on success.
bool runFfmpeg(const std::vector<std::string>& args);

// The bytes of the cached file name, made first by make(path) when it is
// missing (empty when make fails). make writes beside the final name and
// the file is renamed into place, so servers starting at the same time
// never read half a file.
std::string cachedAudio(const std::string& name, const std::function<bool(const std::string& path)>& make);

}  // namespace clubserver
