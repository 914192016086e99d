#pragma once
// What the desktop tests share: a private X server, a club-server of their
// own, a home folder for the program, the environment that points the
// installed program at them, and the wait every step checks by.
#include "DesktopKit.h"

#include "tests/support/ClubServer.h"
#include "tests/support/WebAppUserAgent.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace desktop {

// The line club-server logs for a request that carries the app's User-Agent.
inline const std::string& kUserAgentHeader = testsupport::kWebAppUserAgentLogLine;

// Asks done every 250 ms until it holds or the seconds have gone.
inline bool eventually(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 4; ++i) {
        if (done()) return true;
        QThread::msleep(250);
    }
    return done();
}

// Shots until two in a row are the same (a slide, a fade or a picture
// arriving has ended), for at most 10 s; the last one.
inline QImage settledShot(App& app, const QString& name) {
    QImage last = app.shot(name), now;
    eventually([&] {
        now = app.shot(name);
        const bool same = differingShare(last, now, QRectF(0, 0, 320, 480), 0) == 0;
        last = now;
        return same;
    }, 10);
    return now;
}

// Where a test keeps its screenshots: desktop-shots/<name> in the build folder.
inline QString shotFolder(const QString& name) {
    return QStringLiteral(VELMORA_BUILD_DIR "/desktop-shots/") + name;
}

// The program's environment: the stream and the web application at server,
// sound to sink ("null" or "wav:PATH"), the language, and its cache, data
// and settings under home (the cache in the folder named cache).
inline std::map<QString, QString> clubEnvironment(const testsupport::ClubServer& server, const QString& home,
                                                  const QString& sink = QStringLiteral("null"),
                                                  const QString& language = QStringLiteral("en"),
                                                  const QString& cache = QStringLiteral("cache")) {
    return {{"VELMORA_STREAM_URL", QString::fromStdString(server.url("/"))},
            {"VELMORA_WEBAPP_URL", QString::fromStdString(server.url("/webapp/"))},
            {"VANTUNE_AUDIO_SINK", sink},
            {"XDG_CACHE_HOME", home + "/" + cache},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"LANGUAGE", language}};
}

// A test of the installed program in a private X server against its own
// club-server (started with serverArgs).
class ClubDesktopTest : public ::testing::Test {
protected:
    explicit ClubDesktopTest(std::vector<std::string> serverArgs = {}) : server(std::move(serverArgs)) {}

    void SetUp() override {
        ASSERT_TRUE(x.running()) << "Xvfb did not start";
        ASSERT_TRUE(Installation::shared().error().isEmpty()) << Installation::shared().error().toStdString();
        ASSERT_NE(server.port(), 0);
    }

    XServer x;
    testsupport::ClubServer server;
    QTemporaryDir home;
};

}  // namespace desktop
