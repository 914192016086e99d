/*
 * Turns the Threads and VmRSS lines of /proc/self/status into a sample, and a background thread
 * folds such samples into a running peak until the destructor raises the stop flag and joins it.
 */
#include "tests/support/ProcessGauge.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

ProcessSample sampleProcess() {
    ProcessSample sample;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) sample.threads = std::atoi(line.c_str() + 8);
        else if (line.rfind("VmRSS:", 0) == 0) sample.residentKiB = std::size_t(std::atoll(line.c_str() + 6));
    }
    return sample;
}

ProcessGauge::ProcessGauge() : baseline_(sampleProcess()), peak_(baseline_) {
    sampler_ = std::thread([this] {
        while (!stop_) {
            ProcessSample now = sampleProcess();
            // The baseline was taken before this thread existed, so 5 threads then read as 6 here
            // and are stored as 5.
            --now.threads;  // this sampler
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Each maximum is kept separately, so the two peaks may come from different
                // moments.
                peak_.threads = std::max(peak_.threads, now.threads);
                peak_.residentKiB = std::max(peak_.residentKiB, now.residentKiB);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

ProcessGauge::~ProcessGauge() {
    stop_ = true;
    sampler_.join();
}

ProcessSample ProcessGauge::peak() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

}  // namespace testsupport
