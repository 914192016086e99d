// Stored copies survive a killed program: the installed app, busy filling
// its disk cache with feeds and pictures (the news and gallery tabs load
// theirs), is killed (SIGKILL) at a random moment, again and again; after
// every kill the cache holds whole copies only, never a half-written feed
// or picture, and no unfinished file is left behind. The seed is printed;
// VELMORA_KILL_SEED repeats a run, VELMORA_KILLS=long makes it 500 kills.
#include "ClubDesktop.h"

#include "Platform/UI/DiskCache.h"
#include "tests/support/ClubServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace desktop;

namespace {

QPointF tab(int index) { return QPointF(40 + 80 * index, 455); }

}  // namespace

TEST(DesktopKilledCache, aProgramKilledWhileItWritesLeavesOnlyWholeCopies) {
    int argc = 1;
    char name[] = "DesktopKilledCache_test";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);  // for the cache's reading

    XServer x;
    ASSERT_TRUE(x.running());
    ASSERT_TRUE(Installation::shared().error().isEmpty()) << Installation::shared().error().toStdString();
    testsupport::ClubServer server({"--demo"});
    ASSERT_NE(server.port(), 0);
    QTemporaryDir home;
    const std::map<QString, QString> environment = clubEnvironment(server, home.path());
    const QString cacheFolder = home.path() + "/cache/velmora-oriso";

    const bool long_ = qEnvironmentVariable("VELMORA_KILLS") == "long";
    const int kills = long_ ? 500 : 50;
    const quint32 seed = qEnvironmentVariableIsSet("VELMORA_KILL_SEED")
                             ? qEnvironmentVariable("VELMORA_KILL_SEED").toUInt()
                             : QRandomGenerator::global()->generate();
    std::printf("[kill] %d kills, seed %u (VELMORA_KILL_SEED=%u repeats this run)\n", kills, seed, seed);
    QRandomGenerator random(seed);

    int killedWithCopies = 0;
    for (int i = 0; i < kills; ++i) {
        {
            // Every run starts afresh now and then, so that some kills come
            // while the first copies are written and others while old ones are replaced.
            if (random.bounded(5) == 0) QDir(cacheFolder).removeRecursively();
            App app(x, environment, QStringLiteral(VELMORA_BUILD_DIR "/desktop-shots/killed-cache"));
            ASSERT_TRUE(app.started()) << "run " << i << ": " << app.log().toStdString();
            const int killAfterMs = int(random.bounded(1800));
            const int newsAtMs = int(random.bounded(200));
            QThread::msleep(newsAtMs);
            app.click(tab(1).x(), tab(1).y());
            if (killAfterMs > newsAtMs + 150) {
                QThread::msleep(150);
                app.click(tab(3).x(), tab(3).y());
            }
            const int spent = newsAtMs + (killAfterMs > newsAtMs + 150 ? 150 : 0);
            QThread::msleep(std::max(0, killAfterMs - spent));
            app.kill();
        }
        const ui::DiskCache::Census census = ui::DiskCache(cacheFolder).checkEveryCopy();
        ASSERT_EQ(census.damaged, 0) << "run " << i << " (seed " << seed << ") left a half-written copy";
        ASSERT_EQ(census.unfinished, 0) << "run " << i << " (seed " << seed << ") left an unfinished file";
        if (census.whole > 0) ++killedWithCopies;
    }
    std::printf("[kill] %d of %d kills found whole copies stored, none damaged\n", killedWithCopies, kills);
    EXPECT_GT(killedWithCopies, kills / 4) << "the kills should come while the cache is being written";
}
