#pragma once
// Watches this process while a test runs: its live thread count and its
// resident memory, read from /proc/self/status every 20 ms on a thread of
// the gauge's own. The peaks tell whether something grew without bound.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

namespace testsupport {

struct ProcessSample {
    int threads = 0;               // the gauge's own thread not counted
    std::size_t residentKiB = 0;   // VmRSS
};

// The process as it is now (the calling thread counted, as any other).
ProcessSample sampleProcess();

class ProcessGauge {
public:
    // Takes the baseline, then samples until destroyed.
    ProcessGauge();
    ~ProcessGauge();
    ProcessGauge(const ProcessGauge&) = delete;
    ProcessGauge& operator=(const ProcessGauge&) = delete;

    ProcessSample baseline() const { return baseline_; }
    // The highest thread count and resident size seen so far.
    ProcessSample peak() const;

private:
    ProcessSample baseline_;
    mutable std::mutex mutex_;  // guards peak_
    ProcessSample peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

}  // namespace testsupport
