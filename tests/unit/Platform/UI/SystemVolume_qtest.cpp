// The system volume against a real PulseAudio server with a null sink: what
// it reads, what it sets (keeping the balance), what it follows, and how it
// behaves when the server is missing, comes later, or goes away.
#include "Platform/UI/SystemVolume.h"
#include "tests/unit/Platform/UI/PulseVolumeKit.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using namespace volumetest;
using ui::SystemVolume;
using ui::SystemVolumeState;

namespace {

// The upper limit in milliseconds for one wait. QTest::qWaitFor returns as soon as its condition
// holds, so a large value costs time only when a test fails.
constexpr int kWaitMs = 10000;
// Passed to each SystemVolume as its retry interval. It is short enough that the fixed one-second
// waits below span about five attempts.
constexpr auto kRetry = std::chrono::milliseconds(200);

// What the listener was told, and on which thread.
class Reports {
public:
    // The returned function keeps a plain pointer to this object, so a Reports must outlive the
    // SystemVolume it is given to. The tests get this by declaring it first, since locals are
    // destroyed in reverse order.
    SystemVolume::Listener listener() {
        return [this](const SystemVolumeState& state) {
            std::lock_guard<std::mutex> lock(mutex_);
            states_.push_back(state);
            if (std::this_thread::get_id() == callerThread_) onCallerThread_ = true;
        };
    }
    // Returns a copy made under the lock, because the pulse thread may append at the same moment.
    // Before the first report it gives a default state, as back() on an empty vector is undefined.
    SystemVolumeState last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_.empty() ? SystemVolumeState{} : states_.back();
    }
    // Once a single report has come on the constructing thread this stays true, whatever follows.
    bool onCallerThread() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return onCallerThread_;
    }

private:
    // Guards states_ and onCallerThread_, which the pulse thread writes and the test thread reads.
    // It is mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<SystemVolumeState> states_;
    // Taken when the object is constructed, so a Reports has to be created on the test's own
    // thread for the comparison to mean anything.
    const std::thread::id callerThread_ = std::this_thread::get_id();
    bool onCallerThread_ = false;
};

bool near(double a, double b) { return std::abs(a - b) < 0.006; }

// Puts the whole state on one line for failure messages, so that a timed-out wait tells which part
// never arrived.
QString show(const SystemVolumeState& s) {
    return QStringLiteral("answers %1 output %2 (%3) volume %4 muted %5 request %6")
        .arg(s.serverAnswers)
        .arg(s.hasOutput)
        .arg(QString::fromStdString(s.outputName))
        .arg(s.volume)
        .arg(s.muted)
        .arg(s.appliedRequest);
}

}  // namespace

// Qt Test runs init before and cleanup after each test function and each data row, so every row
// starts its own server. A function ending in _data supplies the rows of its namesake.
class SystemVolumeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readsTheDefaultOutput_data();
    void readsTheDefaultOutput();
    void followsChangesMadeElsewhere();
    void setsEveryChannelKeepingTheBalance_data();
    void setsEveryChannelKeepingTheBalance();
    void followsANewDefaultOutput();
    void aServerWithoutOutputAnswers();
    void theListenerMaySetTheVolume();
    void quietWhileNoServerAnswersThenConnects();
    void saysOnceWhenTheServerGoesAndComesBack();

private:
    // Kept as a member and not a local so that cleanup can end the server after the test's locals
    // are gone. The SystemVolume is thus destroyed while its server still exists.
    std::unique_ptr<PulseServer> server_;
};

void SystemVolumeTest::initTestCase() {
    // Set before any pulse thread runs: later changes only swap its value.
    qputenv("PULSE_SERVER", kNoServer);
}

// A started server leaves PULSE_SERVER pointing at itself. Resetting it keeps the next test from
// being directed to the previous server.
void SystemVolumeTest::init() { qputenv("PULSE_SERVER", kNoServer); }

// Runs also when a failed check has returned early from the test, so no server is left for the
// next one.
void SystemVolumeTest::cleanup() { server_.reset(); }

// One value sets all channels alike, two set them one by one. The reported volume is their
// average, (1.0 + 0.5) / 2 = 0.75 in the second row, and is limited to 1, so 150% reads as 1.0.
void SystemVolumeTest::readsTheDefaultOutput_data() {
    QTest::addColumn<QStringList>("setVolume");  // pactl set-sink-volume vsink ...
    QTest::addColumn<bool>("mute");
    QTest::addColumn<double>("volume");
    QTest::newRow("half") << QStringList{"50%"} << false << 0.5;
    QTest::newRow("unbalanced: the average") << QStringList{"100%", "50%"} << false << 0.75;
    QTest::newRow("muted keeps its volume") << QStringList{"30%"} << true << 0.3;
    QTest::newRow("silent") << QStringList{"0%"} << false << 0.0;
    QTest::newRow("amplified reads as full") << QStringList{"150%"} << false << 1.0;
}

void SystemVolumeTest::readsTheDefaultOutput() {
    QFETCH(QStringList, setVolume);
    QFETCH(bool, mute);
    QFETCH(double, volume);
    VOLUME_START_PULSE(server_);
    std::vector<std::string> arguments = {"pactl", "set-sink-volume", "vsink"};
    for (const QString& value : setVolume) arguments.push_back(value.toStdString());
    QCOMPARE(server_->run(arguments), 0);
    VOLUME_PACTL(*server_, "set-sink-mute", "vsink", mute ? "1" : "0");

    // The sink is prepared before the control exists, so the values must come from the initial
    // reading and not from a change notification.
    Reports reports;
    SystemVolume systemVolume(reports.listener(), kRetry);
    QVERIFY2(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs), qPrintable(show(reports.last())));
    // Asks the object itself, on the test thread, to check that its own state agrees with what the
    // listener was told.
    const SystemVolumeState state = systemVolume.state();
    QVERIFY(state.serverAnswers);
    QCOMPARE(state.outputName, std::string("vsink"));
    QVERIFY2(near(state.volume, volume), qPrintable(show(state)));
    QCOMPARE(state.muted, mute);
    QVERIFY2(!reports.onCallerThread(), "reports come on the pulse thread");
}

void SystemVolumeTest::followsChangesMadeElsewhere() {
    VOLUME_START_PULSE(server_);
    Reports reports;
    SystemVolume systemVolume(reports.listener(), kRetry);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs));
    // Volume and mute are changed one after the other, each with its own wait, so both kinds of
    // change have to produce a report.
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "20%");
    QVERIFY2(QTest::qWaitFor([&] { return near(reports.last().volume, 0.2); }, kWaitMs), qPrintable(show(reports.last())));
    VOLUME_PACTL(*server_, "set-sink-mute", "vsink", "1");
    QVERIFY2(QTest::qWaitFor([&] { return reports.last().muted; }, kWaitMs), qPrintable(show(reports.last())));
    // Muting must leave the volume at 0.2 and not turn it into 0.
    QVERIFY(near(systemVolume.state().volume, 0.2));
}

// Each set multiplies every channel by wanted average / present average, then rounds. For 0.375 on
// 100% and 50% the factor is 0.375 / 0.75 = 0.5, giving 32768 and 16384. The raw full volume is
// 65536, so 0.8 gives 52428.8, rounded to 52429.
void SystemVolumeTest::setsEveryChannelKeepingTheBalance_data() {
    QTest::addColumn<QStringList>("start");  // pactl set-sink-volume vsink ...
    QTest::addColumn<QList<double>>("sets");
    QTest::addColumn<QList<qlonglong>>("channels");  // raw, as the server then has them
    QTest::newRow("equal channels") << QStringList{"50%"} << QList<double>{0.8} << QList<qlonglong>{52429, 52429};
    QTest::newRow("unbalanced: the average moves, the ratio stays")
        << QStringList{"100%", "50%"} << QList<double>{0.375} << QList<qlonglong>{32768, 16384};
    // At 0 both channels are equal and the ratio can't be read from the sink any more. Returning
    // to 0.75 must still give 65536 and 32768, so the balance has to be remembered from before the
    // silence.
    QTest::newRow("through silence the balance survives")
        << QStringList{"100%", "50%"} << QList<double>{0.0, 0.75} << QList<qlonglong>{65536, 32768};
    // The factor is 1 / 0.75 = 4/3. The first channel would reach 87381 and is cut to 65536, the
    // second becomes 43690.67, rounded to 43691. Each channel is limited separately, so here the
    // ratio does change.
    QTest::newRow("no channel goes above the normal volume")
        << QStringList{"100%", "50%"} << QList<double>{1.0} << QList<qlonglong>{65536, 43691};
    QTest::newRow("above 1 is 1") << QStringList{"10%"} << QList<double>{1.7} << QList<qlonglong>{65536, 65536};
    QTest::newRow("below 0 is 0") << QStringList{"10%"} << QList<double>{-0.5} << QList<qlonglong>{0, 0};
    // NaN compares false with everything, so a plain range check could let it through to the
    // server.
    QTest::newRow("not a number is 0") << QStringList{"10%"} << QList<double>{std::nan("")} << QList<qlonglong>{0, 0};
}

void SystemVolumeTest::setsEveryChannelKeepingTheBalance() {
    QFETCH(QStringList, start);
    QFETCH(QList<double>, sets);
    QFETCH(QList<qlonglong>, channels);
    VOLUME_START_PULSE(server_);
    std::vector<std::string> arguments = {"pactl", "set-sink-volume", "vsink"};
    for (const QString& value : start) arguments.push_back(value.toStdString());
    QCOMPARE(server_->run(arguments), 0);

    Reports reports;
    SystemVolume systemVolume(reports.listener(), kRetry);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs));
    // Each set is waited for before the next is sent, so the 0.0 of the silence row is really
    // taken before 0.75 follows.
    for (double fraction : sets) {
        const std::uint64_t request = systemVolume.setVolume(fraction);
        // setVolume returns a request number, and reports carry the number last applied. Comparing
        // with >= also accepts a report that already covers a later request.
        QVERIFY2(QTest::qWaitFor([&] { return reports.last().appliedRequest >= request; }, kWaitMs),
                 qPrintable(show(reports.last())));
    }
    // The comparison is exact, with no tolerance, so the expected values depend on rounding to the
    // nearest raw step. Each row needs two channels, as the average below uses both.
    std::vector<long> expected(channels.begin(), channels.end());
    QVERIFY2(QTest::qWaitFor([&] { return sinkChannels(*server_) == expected; }, kWaitMs),
             qPrintable(QStringLiteral("the sink has %1, expected %2").arg(describe(sinkChannels(*server_)), describe(expected))));
    // What is reported once the request is taken is what the sink has.
    const double average = double(expected[0] + expected[1]) / 2 / 65536;
    // Where a channel was limited, the report differs from the request: asking for 1.0 ends at
    // (65536 + 43691) / 2 / 65536, about 0.83.
    QVERIFY2(QTest::qWaitFor([&] { return near(reports.last().volume, average); }, kWaitMs), qPrintable(show(reports.last())));
}

void SystemVolumeTest::followsANewDefaultOutput() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "load-module", "module-null-sink", "sink_name=other");
    VOLUME_PACTL(*server_, "set-sink-volume", "other", "25%");
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "60%");
    // Chosen explicitly, so the start doesn't depend on which of the two sinks the server would
    // prefer. The volumes 25%, 60% and 90% are far enough apart to tell whose value is reported.
    VOLUME_PACTL(*server_, "set-default-sink", "vsink");
    Reports reports;
    SystemVolume systemVolume(reports.listener(), kRetry);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().outputName == "vsink"; }, kWaitMs));
    QVERIFY(near(reports.last().volume, 0.6));

    VOLUME_PACTL(*server_, "set-default-sink", "other");
    QVERIFY2(QTest::qWaitFor([&] { return reports.last().outputName == "other"; }, kWaitMs), qPrintable(show(reports.last())));
    // Checked without another wait: the new name and its volume have to arrive in the same report,
    // not the new name with the old 0.6.
    QVERIFY2(near(reports.last().volume, 0.25), qPrintable(show(reports.last())));
    // Another sink's changes are not reported as ours.
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "90%");
    // The absence of a report can't be waited for, so this gives a wrong one a fixed time to
    // arrive.
    QTest::qWait(300);
    QVERIFY2(near(reports.last().volume, 0.25), qPrintable(show(reports.last())));
    // And setting goes to the new default.
    const std::uint64_t request = systemVolume.setVolume(0.4);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().appliedRequest >= request; }, kWaitMs));
    QVERIFY2(std::abs(sinkPercent(*server_, "other") - 40) < 0.6, qPrintable(QString::number(sinkPercent(*server_, "other"))));
    // Shows that the set reached only the new default, with the former one still at its 90%.
    QVERIFY2(std::abs(sinkPercent(*server_, "vsink") - 90) < 0.6, qPrintable(QString::number(sinkPercent(*server_, "vsink"))));
}

void SystemVolumeTest::aServerWithoutOutputAnswers() {
    VOLUME_START_PULSE(server_);
    Reports reports;
    SystemVolume systemVolume(reports.listener(), kRetry);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs));
    VOLUME_PACTL(*server_, "unload-module", "module-null-sink");
    QVERIFY2(QTest::qWaitFor([&] { return !reports.last().hasOutput; }, kWaitMs), qPrintable(show(reports.last())));
    // A server without a sink differs from no server: hasOutput turns false while serverAnswers
    // stays true.
    QVERIFY(reports.last().serverAnswers);
    // A set without an output does nothing, and breaks nothing.
    systemVolume.setVolume(0.5);
    // Loading the sink again shows that the connection and its notifications survived both the
    // loss of the output and the set made meanwhile.
    VOLUME_PACTL(*server_, "load-module", "module-null-sink", "sink_name=vsink");
    QVERIFY2(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs), qPrintable(show(reports.last())));
    QCOMPARE(reports.last().outputName, std::string("vsink"));
}

// The listener runs on the pulse thread with the library's lock held;
// setting from there must neither deadlock nor trip the library.
void SystemVolumeTest::theListenerMaySetTheVolume() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "10%");
    Reports reports;
    // Null until the constructor has returned. A report may come on the pulse thread before that,
    // and the listener then only records it.
    std::atomic<SystemVolume*> self{nullptr};
    auto record = reports.listener();
    // Answers the change to 12 % made below by setting 66 %.
    SystemVolume systemVolume(
        [&](const SystemVolumeState& state) {
            record(state);
            // The start at 10% is 0.02 away from 0.12 and doesn't match, nor does the resulting
            // 0.66, so the listener sets the volume once and its own change can't start a loop.
            if (SystemVolume* volume = self.load(); volume && state.hasOutput && near(state.volume, 0.12))
                volume->setVolume(0.66);
        },
        kRetry);
    // Stored before the change to 12%, so the pointer is there when that report arrives.
    self.store(&systemVolume);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs));
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "12%");
    QVERIFY2(QTest::qWaitFor([&] { return std::abs(sinkPercent(*server_) - 66) < 0.6; }, kWaitMs),
             qPrintable(QString::number(sinkPercent(*server_))));
    QVERIFY(QTest::qWaitFor([&] { return near(reports.last().volume, 0.66); }, kWaitMs));
}

void SystemVolumeTest::quietWhileNoServerAnswersThenConnects() {
    // Created before the control, so output from its very first connection attempt is captured
    // too.
    StderrCapture log;
    Reports reports;
    SystemVolume systemVolume(reports.listener(), kRetry);
    // Several attempts fail meanwhile.
    QTest::qWait(1000);
    // Asked of the object and not of the reports, so it holds whether or not the listener was
    // called while nothing answered.
    QVERIFY(!systemVolume.state().serverAnswers);
    QVERIFY(!systemVolume.state().hasOutput);
    QVERIFY2(log.lines(QStringLiteral("[volume]")).isEmpty(), qPrintable(log.lines(QStringLiteral("[volume]")).join('\n')));

    // The control already exists and began with the address from init, so a later attempt has to
    // pick up the changed variable.
    VOLUME_START_PULSE(server_);  // points PULSE_SERVER at itself
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "45%");
    QVERIFY2(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs), qPrintable(show(reports.last())));
    QVERIFY(QTest::qWaitFor([&] { return near(reports.last().volume, 0.45); }, kWaitMs));
    // Connecting for the first time is not logged either, even after failed attempts.
    QVERIFY(log.lines(QStringLiteral("[volume]")).isEmpty());
}

void SystemVolumeTest::saysOnceWhenTheServerGoesAndComesBack() {
    VOLUME_START_PULSE(server_);
    std::unique_ptr<PulseServer> second;  // outlives the control, which would note its end
    StderrCapture log;
    Reports reports;
    SystemVolume systemVolume(reports.listener(), kRetry);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().hasOutput; }, kWaitMs));

    // Ends the server under a live connection, unlike the test before, where there was none to
    // lose.
    server_->kill();
    QVERIFY2(QTest::qWaitFor([&] { return !reports.last().serverAnswers; }, kWaitMs), qPrintable(show(reports.last())));
    QVERIFY(!reports.last().hasOutput);
    // Tried again meanwhile, quietly.
    QTest::qWait(1000);
    const QStringList lines = log.lines(QStringLiteral("[volume]"));
    // The loss is logged once, and the roughly five failed attempts within that second add no
    // lines.
    QVERIFY2(lines.size() == 1 && lines[0].contains(QStringLiteral("sound server went away")), qPrintable(lines.join('\n')));

    VOLUME_START_PULSE(second);
    VOLUME_PACTL(*second, "set-sink-volume", "vsink", "70%");
    // Waits for the volume too, since the first report after reconnecting may come before pactl's
    // change to 70%.
    QVERIFY2(QTest::qWaitFor([&] { return reports.last().hasOutput && near(reports.last().volume, 0.7); }, kWaitMs),
             qPrintable(show(reports.last())));
    // Still the one line about the loss: coming back adds none.
    QCOMPARE(log.lines(QStringLiteral("[volume]")).size(), 1);
    // A set after reconnecting shows that requests reach the new server and are confirmed again,
    // not just that reading works.
    const std::uint64_t request = systemVolume.setVolume(0.3);
    QVERIFY(QTest::qWaitFor([&] { return reports.last().appliedRequest >= request; }, kWaitMs));
    QVERIFY(std::abs(sinkPercent(*second) - 30) < 0.6);
}

QTEST_MAIN(SystemVolumeTest)
#include "SystemVolume_qtest.moc"
