#pragma once
// The demo station's music for --demo: a 48-second house loop (kick on
// every beat, off-beat bass and hats, a pumping pad over A minor, F, C and
// G, and an arpeggio), drawn by ffmpeg's aevalsrc, encoded as MP3 at
// 128 kbit/s, 44.1 kHz stereo, and cut so that it loops without a seam.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace clubserver {

// The MP3 bytes, made once and cached in $TMPDIR/club-server-audio; empty
// when ffmpeg cannot make them.
std::string demoMusic();

// The frames of an MPEG-1 Layer III stream as (offset, length), from the
// first frame header to the last whole frame.
std::vector<std::pair<std::size_t, std::size_t>> mpegFrames(const std::string& bytes);

}  // namespace clubserver
