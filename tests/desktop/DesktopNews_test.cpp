// The news tab as a visitor meets it, in the installed program's real
// window: the demo news rows with their titles and pictures, a tapped item
// opening with its picture, title and body and the tab bar gone, back
// returning to the list; and club-server's log of what the program asked:
// the news feed with the encoded session identifier, the User-Agent on the
// feed and every picture, none on the session request. A long list opened
// near its end comes back with every row where it was.
#include "ClubDesktop.h"

#include "tests/support/ClubServer.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <sstream>
#include <vector>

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
const QRectF kTable(0, 44, 320, 387);
constexpr double kRowHeight = 52;
QPointF row(int index) { return QPointF(160, 44 + kRowHeight * index + 26); }

bool lit(const QColor& c) { return c.red() + c.green() + c.blue() > 90; }

bool contains(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// The whole window as it should look with only the picture club-server
// serves under name (of its news pictures) drawn where the detail shows it.
QImage servedDetailPicture(const QString& name) {
    QImage expected(pixels(QRectF(0, 0, 320, 480)).size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    const QImage picture(QStringLiteral(CLUB_DEMO_PICTURES_DIR "/news/detail/") + name);
    if (picture.isNull()) return {};
    QPainter painter(&expected);
    painter.drawImage(pixels(kPicture), picture);
    return expected;
}

// A row of the news list as the window shows it: its top, in points of the
// window, and the number its title begins with (0 when none reads).
struct ShownRow {
    double top;
    int number;
};

std::string describe(const std::vector<ShownRow>& rows) {
    std::ostringstream out;
    for (const ShownRow& r : rows) out << "[" << r.number << " at " << r.top << "] ";
    return out.str();
}

// The rows wholly in view, found by the separator under each (the grey line
// in the gap between the picture and the title) and read by their titles.
std::vector<ShownRow> shownRows(const QImage& shot) {
    const auto separator = [](const QColor& c) {
        return std::abs(c.red() - 0x2a) < 12 && std::abs(c.green() - 0x2a) < 12 && std::abs(c.blue() - 0x2a) < 12;
    };
    const std::vector<double> lines = linesAcross(shot, kTable, {63, 66, 69}, separator);
    std::vector<ShownRow> rows;
    static const QRegularExpression number(QStringLiteral("^(\\d+)\\."));
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const double top = lines[i] + 1;  // under the row above's separator
        if (std::abs(lines[i + 1] - lines[i] - kRowHeight) > 1) continue;
        const QRegularExpressionMatch read = number.match(readText(shot, QRectF(75, top + 2, 230, 24)));
        rows.push_back({top, read.hasMatch() ? read.captured(1).toInt() : 0});
    }
    return rows;
}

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
    const QImage served = servedDetailPicture(QStringLiteral("noche blanca.jpg"));
    ASSERT_FALSE(served.isNull()) << "club-server's picture of the item is not at " CLUB_DEMO_PICTURES_DIR;
    EXPECT_LT(differingShare(detail, served, kPicture), 0.05) << "the item's own picture, whole, across the top";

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

// Thirty items: a list that scrolls well past a screenful.
class DesktopLongNews : public ClubDesktopTest {
protected:
    DesktopLongNews() : ClubDesktopTest({"--webapp-news-items", "30"}) {}
};

// The detail hides the tab bar while it is open, so the list waiting under
// it could grow for a while; back, every row is where it was before the
// tap, and the tapped row is still selected.
TEST_F(DesktopLongNews, aRowOpenedNearTheEndComesBackWhereItWas) {
    App app(x, clubEnvironment(server, home.path()), shotFolder("news-long"));
    ASSERT_TRUE(app.started()) << "no window: " << app.log().toStdString();
    app.click(kNewsTab.x(), kNewsTab.y());
    ASSERT_TRUE(eventually([&] { return readText(app.shot("top"), kFirstTitle).startsWith("1."); }, 30))
        << "first row reads: " << readText(app.shot("top"), kFirstTitle).toStdString();

    // To the end of the list: its last row, item 30, sits on the tab bar.
    for (int i = 0; i < 5; ++i) {
        app.drag(160, 400, 100);
        QThread::msleep(600);
    }
    const QImage before = settledShot(app, "end");
    const std::vector<ShownRow> rows = shownRows(before);
    ASSERT_GE(rows.size(), 6u) << describe(rows);
    EXPECT_EQ(rows.back().number, 30) << describe(rows);
    EXPECT_NEAR(rows.back().top + kRowHeight, kTable.bottom(), 1) << "scrolled to the end: " << describe(rows);
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].number, rows[i - 1].number + 1) << "every row reads: " << describe(rows);

    // A row in the middle of the screen opens over the whole window.
    const ShownRow tapped = rows[rows.size() / 2];
    app.click(160, tapped.top + kRowHeight / 2);
    QImage detail;
    ASSERT_TRUE(eventually([&] {
        detail = app.shot("detail");
        return readText(detail, kDetailTitle).startsWith(QString::number(tapped.number) + ".") &&
               differingShare(before, detail, kTabBar) > 0.3;
    }, 20)) << "detail title reads: " << readText(detail, kDetailTitle).toStdString();

    // Back: the same rows at the same heights, the tab bar back under them.
    app.click(kBack.x(), kBack.y());
    ASSERT_TRUE(eventually([&] { return differingShare(before, app.shot("back"), kTabBar) < 0.02; }, 10))
        << "the tab bar should be back";
    const QImage back = settledShot(app, "back");
    const std::vector<ShownRow> again = shownRows(back);
    EXPECT_EQ(describe(again), describe(rows)) << "every row where it was before the tap";
    for (const ShownRow& was : rows)
        for (const ShownRow& is : again)
            if (is.number == was.number && is.top != was.top)
                ADD_FAILURE() << "row " << was.number << " moved by " << is.top - was.top << " points";
    const QColor selected = meanColor(back, QRectF(0, tapped.top + 4, 12, 40));
    EXPECT_GT(selected.blue(), 150) << "the tapped row stays selected";
    EXPECT_LT(differingShare(before, back, QRectF(0, 44, 320, tapped.top - 44)), 0.02) << "the rows above, unchanged";
    EXPECT_LT(differingShare(before, back, QRectF(0, tapped.top + kRowHeight, 320, kTable.bottom() - tapped.top - kRowHeight)),
              0.02)
        << "the rows below, unchanged";
}
