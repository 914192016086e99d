// The news tab as a visitor meets it, in the installed program's real
// window: the demo news rows with their titles and pictures, a tapped item
// opening with its picture, title and body and the tab bar gone, back
// returning to the list; and club-server's log of what the program asked:
// the news feed with the encoded session identifier, the User-Agent on the
// feed and every picture, none on the session request.
#include "ClubDesktop.h"

#include "tests/support/ClubServer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

using namespace desktop;

namespace {

// Where the news screens put things, in points.
const QRectF kFirstTitle(75, 48, 230, 40);
const QRectF kFirstThumb(15, 48, 44, 44);
const QRectF kPicture(10, 60, 300, 150);
const QRectF kDetailTitle(15, 222, 290, 42);
const QRectF kDetailBody(15, 292, 290, 120);
const QRectF kTabBar(0, 431, 320, 49);
const QPointF kNewsTab(120, 455), kBack(40, 22);
QPointF row(int index) { return QPointF(160, 44 + 52 * index + 26); }




bool lit(const QColor& c) { return c.red() + c.green() + c.blue() > 90; }

bool contains(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

}  // namespace

using DesktopNews = ClubDesktopTest;

TEST_F(DesktopNews, listOpensAnItemAndComesBack) {
    App app(x, clubEnvironment(server, home.path()), shotFolder("news"));
    ASSERT_TRUE(app.started()) << "no window: " << app.log().toStdString();

    // The News tab: the demo rows, titles in red, pictures beside them.
    app.click(kNewsTab.x(), kNewsTab.y());
    QImage list;
    ASSERT_TRUE(eventually([&] {
        list = app.shot("list");
        return readText(list, kFirstTitle).contains("season") && lit(meanColor(list, kFirstThumb));
    }, 30)) << "first row reads: " << readText(list, kFirstTitle).toStdString();
    const QColor title = meanColor(list, QRectF(75, 52, 230, 14));
    EXPECT_GT(title.red(), 2 * title.green()) << "the titles are in the house red";
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(lit(meanColor(list, QRectF(15, 48 + 52 * i, 44, 44)))) << "row " << i << " has no picture";
    EXPECT_TRUE(readText(list, QRectF(75, 48 + 52, 230, 40)).contains("White Night"))
        << readText(list, QRectF(75, 100, 230, 40)).toStdString();

    // The second item opens over the whole window: its picture, title and body.
    app.click(row(1).x(), row(1).y());
    QImage detail;
    ASSERT_TRUE(eventually([&] {
        detail = app.shot("detail");
        return readText(detail, kDetailTitle).contains("White Night") && lit(meanColor(detail, kPicture));
    }, 20)) << "detail title reads: " << readText(detail, kDetailTitle).toStdString();
    EXPECT_TRUE(readText(detail, kDetailBody).contains("terrace")) << readText(detail, kDetailBody).toStdString();
    EXPECT_TRUE(readText(detail, QRectF(15, 266, 290, 18)).contains("2011"));
    EXPECT_GT(differingShare(list, detail, kTabBar), 0.3) << "the tab bar should be gone";
    EXPECT_GT(differingShare(detail, QImage(detail.size(), QImage::Format_RGB32), kPicture), 0.5);

    // Back: the list as it was, the tapped row still selected.
    app.click(kBack.x(), kBack.y());
    QImage again;
    ASSERT_TRUE(eventually([&] {
        again = app.shot("list-again");
        return differingShare(list, again, QRectF(0, 44, 320, 52)) < 0.02;
    }, 10));
    EXPECT_LT(differingShare(list, again, QRectF(0, 148, 320, 283)), 0.02);
    EXPECT_LT(differingShare(list, again, kTabBar), 0.02) << "the tab bar should be back";
    const QColor selected = meanColor(again, QRectF(0, 97, 12, 50));
    EXPECT_GT(selected.blue(), 150) << "the tapped row stays selected";

    // What the program asked of the web application.
    const std::vector<std::string> log = server.logLines();
    const QRegularExpression feed(R"(^request: GET /webapp/AppPLISTnews\?jsessionid=[0-9A-F]{24}%0A HTTP/1\.1$)");
    int feeds = 0, pictures = 0, agents = 0, session = -1;
    for (size_t i = 0; i < log.size(); ++i) {
        if (contains(log[i], "request: GET /webapp/AppPLISTnews")) {
            ++feeds;
            EXPECT_TRUE(feed.match(QString::fromStdString(log[i])).hasMatch()) << log[i];
        }
        if (contains(log[i], "request: GET /webapp/img/news/")) ++pictures;
        if (contains(log[i], "request: GET /webapp/AppGetSession")) session = int(i);
        if (log[i] == kUserAgentHeader) ++agents;
    }
    EXPECT_EQ(feeds, 1);
    EXPECT_GE(pictures, 9) << "eight thumbnails and a detail picture";
    EXPECT_EQ(agents, feeds + pictures) << "the User-Agent on the feed and every picture";
    ASSERT_GE(session, 0);
    for (size_t j = size_t(session) + 1; j < log.size() && !contains(log[j], "request: "); ++j)
        EXPECT_FALSE(contains(log[j], "iPhone")) << "the session request carries " << log[j];
}
