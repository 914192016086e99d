#pragma once
// Test audio made at test time with the ffmpeg command-line tool: sine tones
// of known frequency in the formats the engine accepts. Each file is made
// once per machine into a cache folder ($TMPDIR/vantune-test-audio) and reused.

#include <string>

namespace testsupport {

enum class ToneFormat {
    Mp3Cbr,        // MPEG-1 Layer III, 128 kbit/s, 44100 Hz stereo, no ID3, no Xing
    Mp3WithTags,   // the same with an ID3v2 tag in front and a Xing/Info frame
    Mp3Vbr,        // VBR MPEG-1 Layer III with a Xing header (and ID3v2)
    Mp3Mpeg2,      // MPEG-2 Layer III, 22050 Hz mono, 64 kbit/s
    AacAdts,       // AAC-LC in ADTS, 96 kbit/s, 44100 Hz stereo
    M4aFaststart,  // AAC-LC in MP4 with "moov" before "mdat"
    M4aMdatFirst,  // AAC-LC in MP4 with "mdat" before "moov" (not streamable)
};

struct ToneSpec {
    ToneFormat format = ToneFormat::Mp3Cbr;
    int frequencyHz = 440;
    int seconds = 30;
};

// Path of the file for spec, made on first use. Fails the current test
// (and returns "") when ffmpeg is missing or fails.
std::string toneFile(const ToneSpec& spec);

// Reads a whole file; empty when it cannot be read.
std::string readFileBytes(const std::string& path);

}  // namespace testsupport
