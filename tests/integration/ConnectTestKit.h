#pragma once
// Shared pieces of the connection tests: an engine with a recording
// listener, run against tools/club-server with the silent audio sink.

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "tests/support/ClubServer.h"
#include "tests/unit/AudioStreamEngine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace connecttest {

// Decoded audio goes nowhere: these tests are about the connection.
inline const bool kSilentSink = [] {
    setenv("VANTUNE_AUDIO_SINK", "null", 0);
    return true;
}();

// An engine with its worker running and a listener recording everything.
struct EngineUnderTest {
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<enginetest::RecordingListener> listener = std::make_shared<enginetest::RecordingListener>();

    EngineUnderTest() {
        engine->setDelegate(listener);
        engine->beginThread();
    }
    ~EngineUnderTest() {
        engine->stopStream();
        engine->shutdown();
    }
};

// Seconds between consecutive announcements of one kind.
inline std::vector<double> intervals(const std::vector<std::chrono::steady_clock::time_point>& times) {
    std::vector<double> out;
    for (std::size_t i = 1; i < times.size(); ++i)
        out.push_back(std::chrono::duration<double>(times[i] - times[i - 1]).count());
    return out;
}

}  // namespace connecttest
