#pragma once
// How late the main thread's event loop answers: a timer due every 10 ms
// notes, each time it runs, how much later than due that was. A Qt program's
// helper (header only: the test kit itself has no Qt).
//
// Spans can be left out of the figures (the synchronous session fetch, which
// blocks the main thread by design): a sample counts against a span when the
// wait it measured overlaps it.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace testsupport {

class EventLoopLateness : public QObject {
public:
    static constexpr int kPeriodMs = 10;

    EventLoopLateness() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kPeriodMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

    void start() {
        samples_.clear();
        last_ = now();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    // Milliseconds of std::chrono::steady_clock.
    static qint64 now() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    // Lateness in ms at percentile p (0..100) of the samples that overlap
    // none of the spans (begin, end in now() milliseconds).
    double percentile(double p, const std::vector<std::pair<qint64, qint64>>& leftOut = {}) const {
        std::vector<qint64> late;
        for (const Sample& sample : samples_) {
            const bool overlaps = std::any_of(leftOut.begin(), leftOut.end(), [&](const auto& span) {
                return sample.from < span.second && sample.to > span.first;
            });
            if (!overlaps) late.push_back(sample.lateMs);
        }
        if (late.empty()) return 0;
        std::sort(late.begin(), late.end());
        const std::size_t at = std::min(late.size() - 1, static_cast<std::size_t>(p / 100.0 * late.size()));
        return double(late[at]);
    }
    std::size_t sampleCount() const { return samples_.size(); }

private:
    struct Sample {
        qint64 from;
        qint64 to;
        qint64 lateMs;
    };

    void tick() {
        const qint64 at = now();
        samples_.push_back({last_, at, std::max<qint64>(0, at - last_ - kPeriodMs)});
        last_ = at;
    }

    QTimer timer_;
    qint64 last_ = 0;
    std::vector<Sample> samples_;
};

}  // namespace testsupport
