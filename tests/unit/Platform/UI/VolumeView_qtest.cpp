// The volume slider against a real PulseAudio server with a null sink: it
// shows the sink's volume, moving it sets the sink (no more than twenty
// times a second), changes made with pactl move it, a held thumb is left
// alone, and without a server it is off and says why until one comes.
#include "Platform/UI/VolumeView.h"
#include "tests/unit/Platform/UI/PulseVolumeKit.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

#include <cmath>
#include <chrono>
#include <memory>
#include <thread>

using namespace volumetest;
using ui::VolumeView;

namespace {

constexpr int kWaitMs = 10000;
// Waited between moves that must each go out at once.
constexpr int kSendSpacingMs = VolumeView::kSendIntervalMs + 20;

// Where the slider's thumb is now, in the slider's coordinates.
QPoint thumbCentre(const QSlider& slider) {
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.subControls = QStyle::SC_All;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
}

bool readyAt(const VolumeView& view, int percent) {
    return view.isEnabled() && view.slider()->value() == percent;
}

QString describe(const VolumeView& view) {
    return QStringLiteral("enabled %1, value %2, tooltip \"%3\"")
        .arg(view.isEnabled())
        .arg(view.slider()->value())
        .arg(view.slider()->toolTip());
}

}  // namespace

class VolumeViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void showsTheOutputsVolume();
    void draggingTheThumbSetsTheVolume();
    void keysSetTheVolume();
    void changesElsewhereMoveTheSlider_data();
    void changesElsewhereMoveTheSlider();
    void aHeldThumbIsLeftAloneUntilReleased();
    void aReportFromBeforeAMoveDoesNotUndoIt();
    void sendsAtMostTwentyTimesASecond();
    void offWithATooltipWithoutAServerUntilOneComes();
    void offWhenTheServerGoes();
    void aViewGoneWithReportsQueuedIsLeftAlone();
    void drawsForADarkBackground();

private:
    std::unique_ptr<VolumeView> showView();
    std::unique_ptr<PulseServer> server_;
};

void VolumeViewTest::initTestCase() {
    // Set before any pulse thread runs: later changes only swap its value.
    qputenv("PULSE_SERVER", kNoServer);
}

void VolumeViewTest::init() { qputenv("PULSE_SERVER", kNoServer); }

void VolumeViewTest::cleanup() { server_.reset(); }

std::unique_ptr<VolumeView> VolumeViewTest::showView() {
    auto view = std::make_unique<VolumeView>();
    QPalette dark = view->palette();  // the radio screen's ground
    dark.setColor(QPalette::Window, QColor(0x1c, 0x1c, 0x1c));
    view->setPalette(dark);
    view->setAutoFillBackground(true);
    view->resize(260, 24);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) return nullptr;
    return view;
}

void VolumeViewTest::showsTheOutputsVolume() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "37%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY2(QTest::qWaitFor([&] { return readyAt(*view, 37); }, kWaitMs), qPrintable(describe(*view)));
    QVERIFY(view->slider()->isEnabled());
    QCOMPARE(view->slider()->toolTip(), QString());
    QCOMPARE(view->slider()->minimum(), 0);
    QCOMPARE(view->slider()->maximum(), 100);
}

void VolumeViewTest::draggingTheThumbSetsTheVolume() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "20%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY2(QTest::qWaitFor([&] { return readyAt(*view, 20); }, kWaitMs), qPrintable(describe(*view)));
    QSlider* slider = view->slider();
    const QPoint start = thumbCentre(*slider);
    const QPoint end(slider->width() * 4 / 5, start.y());
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(slider, start + (end - start) * step / 10);
        QTest::qWait(10);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, end);
    const int value = slider->value();
    QVERIFY2(value > 60, qPrintable(describe(*view)));
    QVERIFY2(QTest::qWaitFor([&] { return std::abs(sinkPercent(*server_) - value) < 0.6; }, kWaitMs),
             qPrintable(QStringLiteral("the sink has %1 %, the slider %2").arg(sinkPercent(*server_)).arg(value)));
    // Reports of the sets made on the way do not pull the thumb back.
    QTest::qWait(300);
    QCOMPARE(slider->value(), value);
}

void VolumeViewTest::keysSetTheVolume() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "50%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitFor([&] { return readyAt(*view, 50); }, kWaitMs));
    view->slider()->setFocus();
    QTest::keyClick(view->slider(), Qt::Key_End);
    QVERIFY2(QTest::qWaitFor([&] { return std::abs(sinkPercent(*server_) - 100) < 0.6; }, kWaitMs),
             qPrintable(QString::number(sinkPercent(*server_))));
    QTest::keyClick(view->slider(), Qt::Key_PageDown);
    QVERIFY2(QTest::qWaitFor([&] { return std::abs(sinkPercent(*server_) - 90) < 0.6; }, kWaitMs),
             qPrintable(QString::number(sinkPercent(*server_))));
    QCOMPARE(view->slider()->value(), 90);
}

void VolumeViewTest::changesElsewhereMoveTheSlider_data() {
    QTest::addColumn<QStringList>("setVolume");  // pactl set-sink-volume vsink ...
    QTest::addColumn<int>("shown");
    QTest::newRow("down") << QStringList{"10%"} << 10;
    QTest::newRow("up") << QStringList{"65%"} << 65;
    QTest::newRow("full") << QStringList{"100%"} << 100;
    QTest::newRow("amplified shows full") << QStringList{"140%"} << 100;
    QTest::newRow("unbalanced shows the average") << QStringList{"100%", "50%"} << 75;
    QTest::newRow("silent") << QStringList{"0%"} << 0;
}

void VolumeViewTest::changesElsewhereMoveTheSlider() {
    QFETCH(QStringList, setVolume);
    QFETCH(int, shown);
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "42%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitFor([&] { return readyAt(*view, 42); }, kWaitMs));
    QSignalSpy sent(view.get(), &VolumeView::volumeSent);
    std::vector<std::string> arguments = {"pactl", "set-sink-volume", "vsink"};
    for (const QString& value : setVolume) arguments.push_back(value.toStdString());
    QCOMPARE(server_->run(arguments), 0);
    QVERIFY2(QTest::qWaitFor([&] { return readyAt(*view, shown); }, kWaitMs), qPrintable(describe(*view)));
    // Moved by the server, the slider sends nothing back.
    QTest::qWait(200);
    QCOMPARE(sent.count(), 0);
}

void VolumeViewTest::aHeldThumbIsLeftAloneUntilReleased() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "40%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitFor([&] { return readyAt(*view, 40); }, kWaitMs));
    QSlider* slider = view->slider();
    const QPoint thumb = thumbCentre(*slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    QVERIFY(slider->isSliderDown());
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "15%");
    QTest::qWait(500);
    QCOMPARE(slider->value(), 40);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb);
    QVERIFY2(QTest::qWaitFor([&] { return slider->value() == 15; }, kWaitMs), qPrintable(describe(*view)));
}

// A report queued for the main thread just before the user moves the slider
// describes the output before that move; the thumb must not jump back to it
// and then forward again.
void VolumeViewTest::aReportFromBeforeAMoveDoesNotUndoIt() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "42%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitFor([&] { return readyAt(*view, 42); }, kWaitMs));
    QSlider* slider = view->slider();
    slider->setFocus();
    for (int round = 0; round < 5; ++round) {
        const int external = 20 + round;
        VOLUME_PACTL(*server_, "set-sink-volume", "vsink", std::to_string(external) + "%");
        // The main thread is busy while that change is reported.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QSignalSpy moves(slider, &QSlider::valueChanged);
        QTest::keyClick(slider, round % 2 ? Qt::Key_Home : Qt::Key_End);
        QCoreApplication::processEvents();  // as the event loop does next
        const int chosen = round % 2 ? 0 : 100;
        QVERIFY2(QTest::qWaitFor([&] { return std::abs(sinkPercent(*server_) - chosen) < 0.6; }, kWaitMs),
                 qPrintable(QString::number(sinkPercent(*server_))));
        QTest::qWait(100);
        QStringList seen;
        for (const auto& move : moves) seen << move.at(0).toString();
        QVERIFY2(seen == QStringList{QString::number(chosen)},
                 qPrintable(QStringLiteral("round %1: the slider went %2").arg(round).arg(seen.join(QStringLiteral(", ")))));
        QTest::qWait(kSendSpacingMs);
    }
}

// The slider stepped every 5 ms for a second: sets go out at most once per
// send interval, and the last position lands.
void VolumeViewTest::sendsAtMostTwentyTimesASecond() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "0%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitFor([&] { return readyAt(*view, 0); }, kWaitMs));
    QSignalSpy sent(view.get(), &VolumeView::volumeSent);
    QSlider* slider = view->slider();
    slider->setSliderDown(true);
    QElapsedTimer clock;
    clock.start();
    int moves = 0;
    for (int value = 1; value <= 100; ++value, ++moves) {
        slider->setSliderPosition(value);
        QTest::qWait(5);
    }
    slider->setSliderDown(false);
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY2(QTest::qWaitFor([&] { return std::abs(sinkPercent(*server_) - 100) < 0.6; }, kWaitMs),
             qPrintable(QString::number(sinkPercent(*server_))));
    const qint64 allowed = elapsedMs / VolumeView::kSendIntervalMs + 2;
    QVERIFY2(sent.count() <= allowed && sent.count() >= 2,
             qPrintable(QStringLiteral("%1 sends for %2 moves in %3 ms; at most %4 allowed")
                            .arg(sent.count())
                            .arg(moves)
                            .arg(elapsedMs)
                            .arg(allowed)));
    QCOMPARE(sent.last().at(0).toDouble(), 1.0);
    QCOMPARE(slider->value(), 100);
}

void VolumeViewTest::offWithATooltipWithoutAServerUntilOneComes() {
    auto view = showView();
    QVERIFY(view);
    QVERIFY(!view->isEnabled());
    // It stays off while attempts fail.
    QTest::qWait(1500);
    QVERIFY2(!view->isEnabled() && !view->slider()->isEnabled(), qPrintable(describe(*view)));
    QCOMPARE(view->slider()->toolTip(), VolumeView::noServerText());
    QCOMPARE(view->toolTip(), VolumeView::noServerText());
    QCOMPARE(VolumeView::noServerText(), QStringLiteral("No sound server: the volume cannot be changed here."));

    VOLUME_START_PULSE(server_);  // points PULSE_SERVER at itself
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "55%");
    QVERIFY2(QTest::qWaitFor([&] { return readyAt(*view, 55); }, kWaitMs), qPrintable(describe(*view)));
    QCOMPARE(view->slider()->toolTip(), QString());
}

void VolumeViewTest::offWhenTheServerGoes() {
    VOLUME_START_PULSE(server_);
    auto view = showView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitFor([&] { return view->isEnabled(); }, kWaitMs));
    VOLUME_PACTL(*server_, "unload-module", "module-null-sink");
    QVERIFY2(QTest::qWaitFor([&] { return !view->isEnabled(); }, kWaitMs), qPrintable(describe(*view)));
    QCOMPARE(view->slider()->toolTip(), VolumeView::noOutputText());
    server_->kill();
    QVERIFY2(QTest::qWaitFor([&] { return view->slider()->toolTip() == VolumeView::noServerText(); }, kWaitMs),
             qPrintable(describe(*view)));
    QVERIFY(!view->isEnabled());
}

// Reports queued for a view that is then destroyed are dropped with it.
void VolumeViewTest::aViewGoneWithReportsQueuedIsLeftAlone() {
    VOLUME_START_PULSE(server_);
    for (int round = 0; round < 5; ++round) {
        auto view = showView();
        QVERIFY(view);
        QVERIFY(QTest::qWaitFor([&] { return view->isEnabled(); }, kWaitMs));
        // Changes reported while the main thread is busy here queue a look
        // for the view; then it goes before the main loop runs again.
        for (int percent : {11, 22, 33})
            VOLUME_PACTL(*server_, "set-sink-volume", "vsink", std::to_string(percent + round) + "%");
        view.reset();
        QTest::qWait(50);
    }
}

void VolumeViewTest::drawsForADarkBackground() {
    VOLUME_START_PULSE(server_);
    VOLUME_PACTL(*server_, "set-sink-volume", "vsink", "50%");
    auto view = showView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitFor([&] { return readyAt(*view, 50); }, kWaitMs));
    // The whole width is the slider's unless speakers are shown.
    QCOMPARE(view->slider()->geometry(), QRect(0, 0, 260, 24));
    view->setSpeakersShown(true);
    QCOMPARE(view->slider()->geometry().left(), 20);
    QCOMPARE(view->slider()->geometry().right(), 260 - 26 - 1);
    const QImage enabled = view->grab().toImage();
    // Light track and white thumb on the dark ground; the speakers at the
    // ends are light too.
    auto lightPixels = [](const QImage& image, int fromX, int toX) {
        int light = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = fromX; x < toX; ++x)
                if (qGray(image.pixel(x * image.width() / 260, y)) > 180) ++light;
        return light;
    };
    const int thumbX = view->slider()->geometry().x() + thumbCentre(*view->slider()).x();
    QVERIFY2(lightPixels(enabled, thumbX - 5, thumbX + 5) > 60, "a white thumb");
    QVERIFY2(lightPixels(enabled, 0, 14) > 10, "a speaker on the left");
    QVERIFY2(lightPixels(enabled, 240, 260) > 10, "a speaker on the right");
    enabled.save(QDir::currentPath() + QStringLiteral("/volume-view.png"));

    // Muted, the lit part of the track greys.
    VOLUME_PACTL(*server_, "set-sink-mute", "vsink", "1");
    const int litTrackEnd = thumbX - 14;
    QVERIFY(QTest::qWaitFor(
        [&] { return lightPixels(view->grab().toImage(), 30, litTrackEnd) < lightPixels(enabled, 30, litTrackEnd) / 4; },
        kWaitMs));
    VOLUME_PACTL(*server_, "set-sink-mute", "vsink", "0");
    QVERIFY(QTest::qWaitFor(
        [&] { return lightPixels(view->grab().toImage(), 30, litTrackEnd) == lightPixels(enabled, 30, litTrackEnd); },
        kWaitMs));

    server_->kill();
    QVERIFY(QTest::qWaitFor([&] { return !view->isEnabled(); }, kWaitMs));
    const QImage disabled = view->grab().toImage();
    QVERIFY2(lightPixels(disabled, 0, 260) < lightPixels(enabled, 0, 260) / 4, "dimmed when off");
}

QTEST_MAIN(VolumeViewTest)
#include "VolumeView_qtest.moc"
