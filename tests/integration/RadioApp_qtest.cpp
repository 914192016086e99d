// The real program's radio tab with the real engine against club-server,
// offscreen: it plays by itself, the title reaches the label, the WAV sink
// holds the stream's audio, the play button pauses and resumes it, and the
// info screen flips in and out.
#include "FlipsideViewController.h"
#include "MainViewController.h"
#include "SpecialTabBarController.h"
#include "VelmoraOrisoAppDelegate.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/QtRunLoop.h"
#include "tests/support/ClubServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <vector>

namespace {

const char* kTitle = "Velmora Oriso Radio - Integration Night";

qint64 fileSize(const QString& path) {
    return QFileInfo(path).size();
}

// Waits (the event loop running) until the file stops growing or a bound.
bool growsWithin(const QString& path, int milliseconds) {
    const qint64 before = fileSize(path);
    QTest::qWait(milliseconds);
    return fileSize(path) > before;
}

// Root mean square of the 16-bit samples after the 44-byte WAV head.
double loudness(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 + 4) return 0;
    double sum = 0;
    size_t count = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
        sum += double(sample) * sample;
        ++count;
    }
    return count ? std::sqrt(sum / count) : 0;
}

}  // namespace

class RadioAppTest : public QObject {
    Q_OBJECT
private slots:
    void playsPausesResumesAndFlips();
};

void RadioAppTest::playsPausesResumesAndFlips() {
    testsupport::ClubServer server({"--metaint", "16000", "--title", kTitle, "--burst-seconds", "12"});
    QVERIFY2(server.port() != 0, "club-server did not start");
    QTemporaryDir folder;
    const QString wav = folder.filePath("radio.wav");
    qputenv("VELMORA_STREAM_URL", QByteArray::fromStdString(server.url("/")));
    qputenv("VANTUNE_AUDIO_SINK", ("wav:" + wav).toUtf8());

    ui::QtRunLoopInstallation mainRunLoop;
    {
        auto delegate = VelmoraOrisoAppDelegate::fromMainInterface();
        delegate->setUsageReportStarter([](const QString&) {});
        delegate->window()->show();
        delegate->applicationDidFinishLaunching();
        auto* radio = qobject_cast<MainViewController*>(delegate->tabBarController()->widget(0));
        QVERIFY(radio);

        // It plays by itself: the title shows once the buffer wait is filled.
        QTRY_COMPARE_WITH_TIMEOUT(radio->statusLabel()->text(), QString::fromUtf8(kTitle), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fileSize(wav) > 44 + 176400, 10000);  // over a second of audio
        QVERIFY(growsWithin(wav, 1000));
        QVERIFY2(loudness(wav) > 1000, "the WAV should hold the stream's tone, not silence");
        QVERIFY(radio->rewindControl()->isEnabled());

        // Pause: the sound stops (the sink writes nothing more).
        QTest::mouseClick(radio->playControl(), Qt::LeftButton);
        QTRY_COMPARE(MainViewController::processFacade()->getStreamStatus(), 4);
        QTest::qWait(500);
        QVERIFY(!growsWithin(wav, 1200));
        QVERIFY(!radio->rewindControl()->isEnabled());

        // Resume.
        QTest::mouseClick(radio->playControl(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(MainViewController::processFacade()->getStreamStatus(), 3, 5000);
        QVERIFY(growsWithin(wav, 1500));

        // The info screen flips in; Done brings the radio back.
        QTest::mouseClick(radio->infoControl(), Qt::LeftButton);
        auto* info = qobject_cast<FlipsideViewController*>(radio->modalViewController());
        QVERIFY(info);
        QTRY_VERIFY(info->isVisible());
        QPointer<FlipsideViewController> gone(info);
        auto* done = info->findChild<QPushButton*>("doneButton");
        QVERIFY(done);
        QTest::qWait(700);  // the flip has ended
        QTest::mouseClick(done, Qt::LeftButton);
        QTRY_VERIFY(!gone);
        QVERIFY(radio->isVisible());
        QCOMPARE(MainViewController::processFacade()->getStreamStatus(), 3);  // the stream played on
    }
    MainViewController::resetProcessState();  // the engine ends before the run loop goes
}

QTEST_MAIN(RadioAppTest)
#include "RadioApp_qtest.moc"
