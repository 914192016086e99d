/*
 * Makes sine-tone files by running ffmpeg and keeps them in a cache folder shared by test
 * processes. toneFile() derives a file name from the spec and returns a non-empty file of that
 * name at once; otherwise it encodes into a partial file and renames it. formatName() and
 * encoderArguments() are matching switches, so a new format needs a case in both. The mutex keeps
 * threads of one process apart, and the process id in the partial name keeps processes apart.
 */
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace testsupport {

namespace {

const char* formatName(ToneFormat format) {
    switch (format) {
        case ToneFormat::Mp3Cbr: return "cbr.mp3";
        case ToneFormat::Mp3WithTags: return "tags.mp3";
        case ToneFormat::Mp3Vbr: return "vbr.mp3";
        case ToneFormat::Mp3Mpeg2: return "mpeg2.mp3";
        case ToneFormat::AacAdts: return "adts.aac";
        case ToneFormat::M4aFaststart: return "faststart.m4a";
        case ToneFormat::M4aMdatFirst: return "mdatfirst.m4a";
    }
    return "unknown";
}

std::string encoderArguments(ToneFormat format) {
    switch (format) {
        case ToneFormat::Mp3Cbr:
            return "-ac 2 -ar 44100 -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3";
        case ToneFormat::Mp3WithTags:
            return "-ac 2 -ar 44100 -c:a libmp3lame -b:a 128k -id3v2_version 3 -metadata title=Tone -f mp3";
        case ToneFormat::Mp3Vbr:
            return "-ac 2 -ar 44100 -c:a libmp3lame -q:a 4 -id3v2_version 3 -f mp3";
        case ToneFormat::Mp3Mpeg2:
            return "-ac 1 -ar 22050 -c:a libmp3lame -b:a 64k -write_xing 0 -id3v2_version 0 -f mp3";
        case ToneFormat::AacAdts:
            return "-ac 2 -ar 44100 -c:a aac -b:a 96k -f adts";
        case ToneFormat::M4aFaststart:
            return "-ac 2 -ar 44100 -c:a aac -b:a 96k -movflags +faststart -f mp4";
        case ToneFormat::M4aMdatFirst:
            return "-ac 2 -ar 44100 -c:a aac -b:a 96k -f mp4";
    }
    return "";
}

std::filesystem::path cacheFolder() {
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "vantune-test-audio";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

std::string toneFile(const ToneSpec& spec) {
    static std::mutex makeMutex;  // one ffmpeg at a time per process
    std::lock_guard<std::mutex> lock(makeMutex);

    std::ostringstream name;
    // This name is the whole cache key: the default spec gives tone-440hz-30s-cbr.mp3. The encoder
    // arguments are not part of it, so a file made with earlier arguments is still found after
    // they change.
    name << "tone-" << spec.frequencyHz << "hz-" << spec.seconds << "s-" << formatName(spec.format);
    const std::filesystem::path target = cacheFolder() / name.str();
    // An empty file counts as missing and is made again.
    if (std::filesystem::exists(target) && std::filesystem::file_size(target) > 0) return target.string();

    // Written beside the target and renamed into place, so a concurrent test
    // process never sees half a file.
    const std::filesystem::path partial = target.string() + ".part" + std::to_string(::getpid());
    std::ostringstream command;
    command << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"sine=frequency=" << spec.frequencyHz
            << ":sample_rate=44100:duration=" << spec.seconds << "\" " << encoderArguments(spec.format) << " '"
            << partial.string() << "'";
    const int status = std::system(command.str().c_str());
    if (status != 0 || !std::filesystem::exists(partial)) {
        ADD_FAILURE() << "ffmpeg could not make test audio (is ffmpeg installed? scripts/install-deps installs it): "
                      << command.str();
        return "";
    }
    // Both names are in one folder, so the rename replaces the target in one step. If two
    // processes made the same tone, the later one simply takes the place of the earlier.
    std::filesystem::rename(partial, target);
    return target.string();
}

std::string readFileBytes(const std::string& path) {
    // Binary mode keeps the bytes as they are on every platform. If the file does not open,
    // nothing is streamed and the result is empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace testsupport
