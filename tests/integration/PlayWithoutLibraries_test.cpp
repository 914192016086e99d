// The engine opens libcurl when it first connects and FFmpeg when it makes
// its first decoder. tools/vantune-play plays club-server's stream with the
// system's libraries; with one of them unloadable (a damaged file of its name
// first on the library path) it does not crash: it says once what to
// install, plays nothing (the wav sink stays empty), and stops when asked, as
// it does for a stream it cannot reach or decode.
#include "Platform/Audio/FfmpegLibrary.h"
#include "Platform/LoadedLibrary.h"
#include "Platform/Net/CurlLibrary.h"
#include "tests/support/ClubServer.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {



std::size_t linesContaining(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
    return count;
}

TEST(PlayWithoutLibraries, AnUnloadableLibraryIsReportedOnceAndNothingPlays) {
    const std::string tone = testsupport::toneFile({testsupport::ToneFormat::Mp3Cbr, 440, 30});
    ASSERT_FALSE(tone.empty()) << "no test tone: is ffmpeg installed?";
    testsupport::ClubServer server({"--audio", tone});
    ASSERT_TRUE(server.running());

    const platform::audio::FfmpegSonames ffmpeg = platform::audio::ffmpegSonames();
    struct Case {
        std::string damaged;  // the library made unloadable; "" for none
        const char* component;  // of the one log line that must tell it
    };
    const Case cases[] = {
        {"", ""},
        {platform::net::curlSoname(), "[http]"},
        {ffmpeg.avutil, "[audio]"},
        {ffmpeg.swresample, "[audio]"},
        {ffmpeg.avcodec, "[audio]"},
    };
    for (const auto& [damaged, component] : cases) {
        SCOPED_TRACE(damaged.empty() ? "the system's libraries" : damaged);
        testsupport::TempFolder libraries("vantune-no-library");
        if (!damaged.empty()) std::ofstream(libraries.file(damaged)) << "not a library";
        const std::string wav = libraries.file("played.wav");
        const testsupport::ShellResult played = testsupport::runShell("env LD_LIBRARY_PATH='" + libraries.path().string() + "' VANTUNE_AUDIO_SINK='wav:" +
                               wav + "' '" VANTUNE_PLAY_PATH "' '" + server.url("/") + "' --seconds 4");
        EXPECT_EQ(played.status, 0) << played.output;
        std::error_code noFile;
        const std::uintmax_t wavBytes = std::filesystem::file_size(wav, noFile);
        if (damaged.empty()) {
            // A second of 16-bit stereo at 44100 Hz at least.
            EXPECT_GT(wavBytes, 176400u) << played.output;
            EXPECT_EQ(played.output.find("install "), std::string::npos) << played.output;
            continue;
        }
        EXPECT_TRUE(noFile || wavBytes <= 44) << wavBytes << " bytes played\n" << played.output;
        EXPECT_EQ(linesContaining(played.output, "cannot load"), 1u) << played.output;
        EXPECT_EQ(linesContaining(played.output, std::string(component) + " cannot load " + damaged), 1u)
            << played.output;
        EXPECT_EQ(linesContaining(played.output, "install " + platform::packageOfSoname(damaged)), 1u) << played.output;
        EXPECT_NE(played.output.find("status: stopped"), std::string::npos) << played.output;
    }
}

}  // namespace
