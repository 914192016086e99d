#include "tools/club-server/AudioSource.h"

#include "tools/club-server/Log.h"
#include "tools/club-server/WholeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace clubserver {

namespace {

// Runs ffmpeg with args (no shell), its output to /dev/null. True on success.
bool runFfmpeg(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // stdout carries our ready line
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The cached tone, made on first use. Written beside its final name and
// renamed, so servers starting at the same time never read half a file.
std::string generatedTone() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "club-server-audio";
    const std::filesystem::path target = folder / "tone-440hz-30s-128k.mp3";
    std::error_code error;
    if (std::filesystem::file_size(target, error) > 0 && !error) return readWholeFile(target.string()).value_or("");

    std::filesystem::create_directories(folder, error);
    const std::string partial = target.string() + ".part" + std::to_string(getpid());
    const bool made = runFfmpeg({"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=30", "-ac", "2", "-ar", "44100",
                                 "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0",
                                 "-f", "mp3", partial});
    if (!made) {
        std::filesystem::remove(partial, error);
        return "";
    }
    std::filesystem::rename(partial, target, error);
    return readWholeFile(error ? partial : target.string()).value_or("");
}

}  // namespace

AudioSource::AudioSource(std::string bytes, std::string description)
    : bytes_(std::move(bytes)), description_(std::move(description)) {}

AudioSource AudioSource::load(const std::optional<std::string>& file) {
    if (file) {
        std::string bytes = readWholeFile(*file).value_or("");
        if (bytes.empty()) throw std::runtime_error("--audio " + *file + ": the file cannot be read or is empty");
        return AudioSource(std::move(bytes), *file);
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
    std::int64_t offset = ((position % size) + size) % size;
    while (count > 0) {
        const std::size_t run = std::min<std::size_t>(count, std::size_t(size - offset));
        out.append(bytes_, std::size_t(offset), run);
        count -= run;
        offset = 0;
    }
}

}  // namespace clubserver
