// The radio tab as a visitor meets it, in the installed program's real
// window: it plays by itself and shows the title, the play button pauses
// and resumes, holding fast-forward and rewind moves the play position, the
// info screen flips in and Done brings the radio back, and each tab opens.
#include "ClubDesktop.h"

#include "tests/support/ClubServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

using namespace desktop;

namespace {

const char* kTitle = "Velmora Oriso Radio - Desktop Night";

// Where the radio screen puts things, in points.
const QRectF kStatusLabel(10, 256, 300, 44);
const QRectF kPlayButton(132, 330, 56, 56);
const QRectF kBufferBar(20, 308, 280, 10);
const QPointF kPlay(160, 358), kRewind(94, 358), kFastForward(226, 358), kInfo(299, 23), kDone(160, 438);
QPointF tab(int index) { return QPointF(40 + 80 * index, 455); }


qint64 sizeOf(const QString& path) { return QFileInfo(path).size(); }

bool grows(const QString& path, int milliseconds) {
    const qint64 before = sizeOf(path);
    QThread::msleep(milliseconds);
    return sizeOf(path) > before;
}

// The play position: the leftmost column of the needle's pure red in the bar.
int needleColumn(const QImage& shot) {
    const QRect bar = pixels(kBufferBar);
    const int y = bar.center().y();
    for (int x = bar.left(); x <= bar.right(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 220 && c.green() < 40 && c.blue() < 40) return x;
    }
    return -1;
}


}  // namespace

class DesktopRadio : public ClubDesktopTest {
protected:
    DesktopRadio() : ClubDesktopTest({"--metaint", "16000", "--title", kTitle, "--burst-seconds", "40"}) {}

    std::map<QString, QString> environment() const { return clubEnvironment(server, home.path(), "wav:" + wav); }

    const QString wav = home.path() + "/radio.wav";
};

TEST_F(DesktopRadio, playsPausesSeeksFlipsAndChangesTabs) {
    App app(x, environment(), shotFolder("radio"));
    ASSERT_TRUE(app.started()) << "no window: " << app.log().toStdString();

    // It plays by itself: the title shows and the stream's audio is written.
    QImage playing;
    ASSERT_TRUE(eventually([&] {
        playing = app.shot("title");
        return readText(playing, kStatusLabel).contains("Desktop Night");
    }, 40)) << "label reads: " << readText(playing, kStatusLabel).toStdString();
    EXPECT_TRUE(server.waitForLog("header: icy-metadata: 1")) << "the stream is asked for its titles";
    ASSERT_TRUE(eventually([&] { return grows(wav, 500); }, 10));

    // Pause: the sound stops and the button shows play; play again resumes.
    app.click(kPlay.x(), kPlay.y());
    QThread::msleep(800);
    const QImage paused = app.shot("paused");
    EXPECT_GT(differingShare(playing, paused, kPlayButton), 0.05) << "the button should turn to play";
    EXPECT_FALSE(grows(wav, 1500)) << "paused, yet the sound goes on";
    app.click(kPlay.x(), kPlay.y());
    EXPECT_TRUE(eventually([&] { return grows(wav, 500); }, 10)) << "play did not resume";
    const QImage resumed = app.shot("resumed");
    EXPECT_LT(differingShare(playing, resumed, kPlayButton), 0.05) << "the button should show pause again";

    // Hold rewind: the play position moves left (two steps, 20 s); then hold
    // fast-forward: it moves right again.
    QThread::sleep(14);  // about 25 s played: enough audio behind the play position for two steps
    const int before = needleColumn(app.shot("before-seek"));
    ASSERT_GE(before, 0) << "no needle in the buffer bar";
    app.press(kRewind.x(), kRewind.y());
    QThread::msleep(450);  // steps at 0 and 0.3 s
    app.release(kRewind.x(), kRewind.y());
    QThread::msleep(600);
    const int back = needleColumn(app.shot("rewound"));
    EXPECT_LT(back, before - 8) << "rewind held: the needle should move left";
    app.press(kFastForward.x(), kFastForward.y());
    QThread::msleep(450);
    app.release(kFastForward.x(), kFastForward.y());
    QThread::msleep(600);
    const int forward = needleColumn(app.shot("fast-forwarded"));
    EXPECT_GT(forward, back + 8) << "fast-forward held: the needle should move right";

    // The info screen flips in; Done brings the radio back.
    const QImage radio = app.shot("radio");
    app.click(kInfo.x(), kInfo.y());
    QThread::msleep(1200);
    const QImage info = app.shot("info");
    EXPECT_GT(differingShare(radio, info, QRectF(0, 0, 320, 431)), 0.5);
    EXPECT_TRUE(readText(info, QRectF(100, 416, 120, 44)).contains("Done")) << readText(info, QRectF(100, 416, 120, 44)).toStdString();
    app.click(kDone.x(), kDone.y());
    QThread::msleep(1200);
    const QImage back_ = app.shot("radio-again");
    EXPECT_LT(differingShare(radio, back_, QRectF(0, 40, 320, 200)), 0.02) << "Done should bring the radio back";

    // Each tab opens its screen, and the radio plays on meanwhile.
    QImage last = back_;
    for (int i = 1; i < 4; ++i) {
        app.click(tab(i).x(), tab(i).y());
        QThread::msleep(800);
        const QImage opened = app.shot(QStringLiteral("tab-%1").arg(i));
        EXPECT_GT(differingShare(last, opened, QRectF(80 * i, 431, 80, 49)), 0.1) << "tab " << i << " is not lit";
        last = opened;
    }
    EXPECT_TRUE(grows(wav, 1000)) << "the radio should play on in other tabs";
    app.click(tab(0).x(), tab(0).y());
    QThread::msleep(800);
    EXPECT_LT(differingShare(radio, app.shot("radio-tab"), QRectF(0, 40, 320, 200)), 0.02);
}
