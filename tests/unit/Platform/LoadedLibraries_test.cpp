// FFmpeg and libcurl opened at run time: the libraries of the headers we
// build against give every function; a missing or foreign library gives an
// error naming the package to install; each process-wide table is loaded
// once, whatever the number of threads that ask for it first.
#include "Platform/Audio/FfmpegLibrary.h"
#include "Platform/LoadedLibrary.h"
#include "Platform/Net/CurlLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace {

using platform::audio::FfmpegLibrary;
using platform::audio::FfmpegSonames;
using platform::net::CurlLibrary;

TEST(LoadedLibraries, TheHeadersLibrariesGiveEveryFunction) {
    std::string error;
    const std::optional<FfmpegLibrary> av = platform::audio::loadFfmpegLibrary(platform::audio::ffmpegSonames(), &error);
    ASSERT_TRUE(av.has_value()) << error;
#define EXPECT_FFMPEG_RESOLVED(library, function) EXPECT_NE(av->function, nullptr) << #function;
    VANTUNE_FFMPEG_FUNCTIONS(EXPECT_FFMPEG_RESOLVED)
#undef EXPECT_FFMPEG_RESOLVED

    const std::optional<CurlLibrary> curl = platform::net::loadCurlLibrary(platform::net::curlSoname(), &error);
    ASSERT_TRUE(curl.has_value()) << error;
#define EXPECT_CURL_RESOLVED(function) EXPECT_NE(curl->function, nullptr) << "curl_" #function;
    VANTUNE_CURL_FUNCTIONS(EXPECT_CURL_RESOLVED)
#undef EXPECT_CURL_RESOLVED
}

// Loads FFmpeg with one of its libraries named otherwise.
std::function<bool(std::string*)> ffmpegWith(std::string FfmpegSonames::*library, std::string soname) {
    return [=](std::string* error) {
        FfmpegSonames sonames = platform::audio::ffmpegSonames();
        sonames.*library = soname;
        return platform::audio::loadFfmpegLibrary(sonames, error).has_value();
    };
}

std::function<bool(std::string*)> curlFrom(std::string soname) {
    return [=](std::string* error) { return platform::net::loadCurlLibrary(soname, error).has_value(); };
}

TEST(LoadedLibraries, AMissingOrForeignLibraryNamesWhatToInstall) {
    struct Case {
        const char* what;
        std::function<bool(std::string*)> load;  // true when it loaded
        std::vector<const char*> expected;       // parts of the error
    };
    const Case cases[] = {
        {"no such libavutil", ffmpegWith(&FfmpegSonames::avutil, "libavutil.so.999"),
         {"cannot load libavutil.so.999", "install libavutil999"}},
        {"no such libswresample", ffmpegWith(&FfmpegSonames::swresample, "libswresample.so.999"),
         {"cannot load libswresample.so.999", "install libswresample999"}},
        {"no such libavcodec", ffmpegWith(&FfmpegSonames::avcodec, "libavcodec.so.999"),
         {"cannot load libavcodec.so.999", "install libavcodec999"}},
        {"a library without the decoder's functions", ffmpegWith(&FfmpegSonames::avcodec, "libz.so.1"),
         {"libz.so.1 has no avcodec_find_decoder", "install libz1"}},
        {"no such libcurl", curlFrom("libcurl.so.999"), {"cannot load libcurl.so.999", "install libcurl999"}},
        {"a library without curl's functions", curlFrom("libz.so.1"),
         {"libz.so.1 has no curl_global_init", "install libz1"}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.load(&error)) << c.what;
        for (const char* part : c.expected) EXPECT_NE(error.find(part), std::string::npos) << c.what << ": " << error;
    }
}

// Every thread that asks first gets the one table.
template <typename Table>
void expectLoadedOnce(const Table* (*table)(std::string*)) {
    constexpr int kThreads = 8;
    std::vector<const Table*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&seen, i, table] { seen[i] = table(nullptr); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<const Table*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(LoadedLibraries, EachProcessTableIsLoadedOnceForAllThreads) {
    expectLoadedOnce(&platform::audio::ffmpegLibrary);
    expectLoadedOnce(&platform::net::curlLibrary);
}

// A load asked for while loads are held waits for their release; the
// holding thread's own loads, and a hold never released, do not hang.
TEST(LoadedLibraries, LoadsWaitWhileHeldButTheHolderNever) {
    using namespace std::chrono;
    struct Case {
        const char* what;
        bool fromHolder;           // the holding thread opens the library itself
        bool released;             // the hold is let go after kReleaseAfter
        milliseconds least, most;  // how long the open may take
    };
    constexpr milliseconds kReleaseAfter{300};
    const Case cases[] = {
        {"another thread, released", false, true, milliseconds(250), milliseconds(1500)},
        {"the holding thread", true, true, milliseconds(0), milliseconds(250)},
        {"another thread, never released", false, false, platform::kLibraryLoadHoldLimit - milliseconds(50),
         platform::kLibraryLoadHoldLimit + milliseconds(1500)},
    };
    for (const Case& c : cases) {
        platform::holdLibraryLoads();
        const auto start = steady_clock::now();
        void* library = nullptr;
        milliseconds took{};  // from the hold to the open's return
        const auto open = [&] {
            library = platform::openLibrary("libz.so.1", nullptr);
            took = duration_cast<milliseconds>(steady_clock::now() - start);
        };
        std::thread opener;
        if (c.fromHolder) open();
        else opener = std::thread(open);
        if (c.released) {
            std::this_thread::sleep_for(kReleaseAfter);
            platform::releaseLibraryLoads();
        }
        if (opener.joinable()) opener.join();
        EXPECT_NE(library, nullptr) << c.what;
        EXPECT_GE(took, c.least) << c.what;
        EXPECT_LE(took, c.most) << c.what;
        platform::releaseLibraryLoads();
    }
}

}  // namespace
