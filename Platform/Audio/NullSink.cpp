// The null sink: takes audio at the pace it would play and discards it. The
// fallback when no sound server answers, and a sink for headless runs.
#include "Platform/Audio/AudioOutputSink.h"
#include "Platform/Audio/RealTimePacer.h"

namespace platform::audio {

namespace {

class NullSink final : public AudioOutputSink {
public:
    bool open(const PcmFormat& format, std::string*) override {
        pacer_.setSampleRate(format.sampleRate);
        return true;
    }
    void write(const std::int16_t*, std::size_t frames) override { pacer_.pace(frames); }
    void interrupt() override { pacer_.interrupt(); }

private:
    RealTimePacer pacer_;
};

}  // namespace

std::unique_ptr<AudioOutputSink> makeNullSink() { return std::make_unique<NullSink>(); }

}  // namespace platform::audio
