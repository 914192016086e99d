#pragma once
// The bytes of the live stream: a file looped end to end, or, without a
// file, a 440 Hz tone (or, for --demo, the demo music) made once with
// ffmpeg (MP3, 128 kbit/s, 44.1 kHz, cached in $TMPDIR/club-server-audio),
// or silent MPEG frames made here when ffmpeg is not available.

#include <cstdint>
#include <optional>
#include <string>

namespace clubserver {

class AudioSource {
public:
    // The file's bytes (throws std::runtime_error when it cannot be read or
    // is empty), or the generated audio when file is none: the demo music
    // when demo is set, else the tone.
    static AudioSource load(const std::optional<std::string>& file, bool demo = false);
    // Silent MPEG-1 Layer III frames, 128 kbit/s, 44.1 kHz stereo.
    static AudioSource silence();

    // Appends count bytes starting at the broadcast position (looped).
    void copy(std::int64_t position, std::size_t count, std::string& out) const;
    std::size_t size() const { return bytes_.size(); }
    const std::string& description() const { return description_; }

private:
    AudioSource(std::string bytes, std::string description);
    std::string bytes_;  // immutable after load; read by every connection
    std::string description_;
};

}  // namespace clubserver
