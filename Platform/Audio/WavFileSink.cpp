// The wav sink: takes audio at the pace it would play and writes it to a
// WAV file. The header's sizes are rewritten after every write, so the file
// is a valid WAV file at any moment, while it grows and after it is closed.
#include "Platform/Audio/AudioOutputSink.h"
#include "Platform/Audio/RealTimePacer.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace platform::audio {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
// A RIFF size field holds 32 bits; audio past this is paced but not written.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

void putLE(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

std::array<std::uint8_t, kHeaderBytes> wavHeader(const PcmFormat& format, std::uint32_t dataBytes) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    const std::uint32_t blockAlign = std::uint32_t(format.bytesPerFrame());
    std::memcpy(&h[0], "RIFF", 4);
    putLE(&h[4], 36 + dataBytes, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLE(&h[16], 16, 4);  // size of the fmt chunk
    putLE(&h[20], 1, 2);   // integer PCM
    putLE(&h[22], std::uint32_t(format.channels), 2);
    putLE(&h[24], std::uint32_t(format.sampleRate), 4);
    putLE(&h[28], std::uint32_t(format.sampleRate) * blockAlign, 4);
    putLE(&h[32], blockAlign, 2);
    putLE(&h[34], 16, 2);  // bits per sample
    std::memcpy(&h[36], "data", 4);
    putLE(&h[40], dataBytes, 4);
    return h;
}

class WavFileSink final : public AudioOutputSink {
public:
    explicit WavFileSink(std::string path) : path_(std::move(path)) {}
    ~WavFileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool open(const PcmFormat& format, std::string* error) override {
        format_ = format;
        pacer_.setSampleRate(format.sampleRate);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            if (error) *error = "cannot write the WAV file " + path_ + ": " + std::strerror(errno);
            return false;
        }
        if (!writeHeader()) {
            if (error) *error = "cannot write the WAV file " + path_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    void write(const std::int16_t* samples, std::size_t frames) override {
        const std::size_t bytes = frames * format_.bytesPerFrame();
        if (!failed_ && dataBytes_ + bytes <= kMaxDataBytes) {
            // Data first, then the sizes: a reader never sees a header that
            // promises more than the file holds.
            if (writeAll(samples, bytes, kHeaderBytes + dataBytes_)) {
                dataBytes_ += bytes;
                if (!writeHeader()) fail();
            } else {
                fail();
            }
        }
        pacer_.pace(frames);
    }

    void interrupt() override { pacer_.interrupt(); }

private:
    bool writeAll(const void* data, std::size_t size, std::uint64_t offset) {
        auto* p = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= std::size_t(n);
            offset += std::uint64_t(n);
        }
        return true;
    }
    bool writeHeader() {
        const auto header = wavHeader(format_, std::uint32_t(dataBytes_));
        return writeAll(header.data(), header.size(), 0);
    }
    void fail() {
        logLine("wav", "cannot write the WAV file %s: %s; the rest of the audio is discarded", path_.c_str(),
                std::strerror(errno));
        failed_ = true;
    }

    const std::string path_;
    PcmFormat format_;
    RealTimePacer pacer_;
    int fd_ = -1;
    std::uint64_t dataBytes_ = 0;
    bool failed_ = false;  // a write failed; logged once, audio now only paced
};

}  // namespace

std::unique_ptr<AudioOutputSink> makeWavFileSink(const std::string& path) {
    return std::make_unique<WavFileSink>(path);
}

}  // namespace platform::audio
