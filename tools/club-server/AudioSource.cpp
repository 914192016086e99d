/*
 * Chooses the bytes that the live stream loops over and hands them out by broadcast position. load
 * tries its sources in order: a named file, which must work or it throws, then the demo music if
 * asked for, then the ffmpeg tone, and last the silent frames, which need no outside program. The
 * chosen audio is held whole in memory, and copy maps an ever-growing position onto that fixed
 * loop.
 */
#include "tools/club-server/AudioSource.h"

#include "tools/club-server/CachedAudio.h"
#include "tools/club-server/DemoMusic.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/WholeFile.h"

#include <stdexcept>

namespace clubserver {

namespace {

std::string generatedTone() {
    return cachedAudio("tone-440hz-30s-128k.mp3", [](const std::string& path) {
        // Without a Xing frame or an ID3 tag, the end of the loop runs straight into audio frames
        // again. "-f mp3" is needed because the path ends in ".part" and a process id, which tells
        // ffmpeg no format.
        return runFfmpeg({"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=30", "-ac", "2", "-ar", "44100", "-c:a",
                          "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", path});
    });
}

}  // namespace

AudioSource::AudioSource(std::string bytes, std::string description)
    : bytes_(std::move(bytes)), description_(std::move(description)) {}

AudioSource AudioSource::load(const std::optional<std::string>& file, bool demo) {
    if (file) {
        // An unreadable file and an empty one become the same case here. Neither may get through,
        // since copy takes a remainder by the size.
        std::string bytes = readWholeFile(*file).value_or("");
        if (bytes.empty()) throw std::runtime_error("--audio " + *file + ": the file cannot be read or is empty");
        return AudioSource(std::move(bytes), *file);
    }
    if (demo) {
        std::string music = demoMusic();
        if (!music.empty()) return AudioSource(std::move(music), "the demo music");
        note("ffmpeg could not make the demo music (is it installed?); trying the tone");
    }
    std::string tone = generatedTone();
    if (!tone.empty()) return AudioSource(std::move(tone), "a 440 Hz MP3 tone");
    note("ffmpeg could not make the tone (is it installed?); streaming silent MPEG frames instead");
    return silence();
}

AudioSource AudioSource::silence() {
    // 441 frames of 1152 samples at 44100 Hz and 128 kbit/s come to exactly
    // 184320 bytes; the padding bit spreads the fraction as an encoder does.
    constexpr std::int64_t kFrames = 441;
    constexpr std::int64_t kBytesPerFrameTimes44100 = 144 * 128000;
    std::string bytes;
    for (std::int64_t k = 0; k < kFrames; ++k) {
        // Rounding the running total, not each frame, keeps the sum exact. A frame is ideally
        // 417.96 bytes: frame 0 gets 417 - 0 = 417, frame 1 gets 835 - 417 = 418, and so on.
        const std::int64_t length = (k + 1) * kBytesPerFrameTimes44100 / 44100 - k * kBytesPerFrameTimes44100 / 44100;
        const bool padded = length == 418;
        // MPEG-1 Layer III, no CRC, 128 kbit/s, 44100 Hz, stereo; all-zero
        // side information and main data decode as silence.
        std::string frame(std::size_t(length), '\0');
        frame[0] = char(0xFF);
        frame[1] = char(0xFB);
        frame[2] = char(padded ? 0x92 : 0x90);
        frame[3] = char(0x00);
        bytes += frame;
    }
    return AudioSource(std::move(bytes), "silent MPEG frames");
}

void AudioSource::copy(std::int64_t position, std::size_t count, std::string& out) const {
    const auto size = std::int64_t(bytes_.size());
    // The second remainder brings a negative position into range: with size 10, position -3 gives
    // offset 7, and a count of 5 then copies 3 bytes from there and 2 from the start.
    std::int64_t offset = ((position % size) + size) % size;
    while (count > 0) {
        const std::size_t run = std::min<std::size_t>(count, std::size_t(size - offset));
        out.append(bytes_, std::size_t(offset), run);
        count -= run;
        offset = 0;
    }
}

}  // namespace clubserver
