/*
 * Opens FFmpeg's shared libraries at run time and fills a table of function pointers, all or
 * nothing: one library or symbol that cannot be found means no table.
 */
#include "Platform/Audio/FfmpegLibrary.h"

#include "Platform/LoadedLibrary.h"
#include "Platform/Log.h"

#include <mutex>

namespace platform::audio {

FfmpegSonames ffmpegSonames() {
    return FfmpegSonames{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                         "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                         "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)};
}

std::optional<FfmpegLibrary> loadFfmpegLibrary(const FfmpegSonames& sonames, std::string* error) {
    void* const avutil = openLibrary(sonames.avutil.c_str(), error);
    if (!avutil) return std::nullopt;
    void* const swresample = openLibrary(sonames.swresample.c_str(), error);
    if (!swresample) return std::nullopt;
    void* const avcodec = openLibrary(sonames.avcodec.c_str(), error);
    if (!avcodec) return std::nullopt;

    FfmpegLibrary table;
// Expands to one lookup per listed function. The library token names both the handle above and the
// FfmpegSonames field, so the spellings in the list, here and in the struct must agree.
#define VANTUNE_FFMPEG_RESOLVE(library, function) \
    if (!resolveSymbol(table.function, library, sonames.library.c_str(), #function, error)) return std::nullopt;
    VANTUNE_FFMPEG_FUNCTIONS(VANTUNE_FFMPEG_RESOLVE)
#undef VANTUNE_FFMPEG_RESOLVE
    return table;
}

const FfmpegLibrary* ffmpegLibrary(std::string* error) {
    // Written once under the flag, read-only after it.
    static std::optional<FfmpegLibrary> loaded;
    // Static so that the captureless lambda can write it and later callers can still read it.
    static std::string loadError;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = loadFfmpegLibrary(ffmpegSonames(), &loadError);
        if (!loaded) {
            logLine("audio", "%s (FFmpeg's audio decoding); no stream can be played until then", loadError.c_str());
            return;
        }
        // Damaged packets are normal on the radio; the queue reports them itself.
        loaded->av_log_set_level(AV_LOG_FATAL);
    });
    // A failed load is not retried, so later calls get the stored reason again.
    if (!loaded && error) *error = loadError;
    return loaded ? &*loaded : nullptr;
}

}  // namespace platform::audio
