// FFmpeg opened at run time: the libraries of the headers we build against
// give every function; a missing or foreign library gives an error naming
// the package to install; the process's table is loaded once, whatever the
// number of threads that ask for it first.
#include "Platform/Audio/FfmpegLibrary.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using namespace platform::audio;

TEST(FfmpegLibrary, TheHeadersLibrariesGiveEveryFunction) {
    std::string error;
    const std::optional<FfmpegLibrary> av = loadFfmpegLibrary(ffmpegSonames(), &error);
    ASSERT_TRUE(av.has_value()) << error;
#define EXPECT_RESOLVED(library, function) EXPECT_NE(av->function, nullptr) << #function;
    VANTUNE_FFMPEG_FUNCTIONS(EXPECT_RESOLVED)
#undef EXPECT_RESOLVED
}

TEST(FfmpegLibrary, AMissingOrForeignLibraryNamesWhatToInstall) {
    struct Case {
        const char* what;
        std::string FfmpegSonames::*library;
        const char* soname;
        std::vector<const char*> expected;  // parts of the error
    };
    const Case cases[] = {
        {"no such libavutil", &FfmpegSonames::avutil, "libavutil.so.999",
         {"cannot load libavutil.so.999", "install libavutil999"}},
        {"no such libswresample", &FfmpegSonames::swresample, "libswresample.so.999",
         {"cannot load libswresample.so.999", "install libswresample999"}},
        {"no such libavcodec", &FfmpegSonames::avcodec, "libavcodec.so.999",
         {"cannot load libavcodec.so.999", "install libavcodec999"}},
        {"a library without the decoder's functions", &FfmpegSonames::avcodec, "libz.so.1",
         {"libz.so.1 has no avcodec_find_decoder", "install libz1"}},
    };
    for (const Case& c : cases) {
        FfmpegSonames sonames = ffmpegSonames();
        sonames.*c.library = c.soname;
        std::string error;
        EXPECT_FALSE(loadFfmpegLibrary(sonames, &error).has_value()) << c.what;
        for (const char* part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << c.what << ": " << error;
    }
}

TEST(FfmpegLibrary, TheProcessTableIsLoadedOnceForAllThreads) {
    constexpr int kThreads = 8;
    std::vector<const FfmpegLibrary*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&seen, i] { seen[i] = ffmpegLibrary(nullptr); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<const FfmpegLibrary*>(seen.begin(), seen.end()).size(), 1u);
}

}  // namespace
