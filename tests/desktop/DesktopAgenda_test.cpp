// The calendar tab as a visitor meets it, in the installed program's real
// window: the season's months under their headers in English and in
// Spanish, a tapped week opening its nights with the tab bar gone (and the
// web application asked for that week, with the session and the browser's
// User-Agent), the back control bringing the calendar again, and the
// closed week showing the closed picture.
#include "ClubDesktop.h"

#include "tests/support/ClubServer.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <optional>
#include <vector>

using namespace desktop;

namespace {


// Where things are, in points of the 320x480 window.
const QRectF kTitle(70, 0, 180, 44);
const QRectF kTable(0, 44, 320, 387);
const QRectF kTabBar(0, 431, 320, 49);
const QRectF kFirstNightName(60, 48, 200, 16);
const QRectF kClosedPicture(0, 120, 318, 210);
const QPointF kBack(40, 22);
const QPointF kCalendarTab(200, 455);
constexpr double kHeaderHeight = 60, kRowHeight = 30;



// The red bands of the month headers in view: the top and the bottom of
// each, in points, found by their colour between two initials.
struct Band {
    double top;
    double bottom;
};
std::vector<Band> headerBands(const QImage& shot) {
    std::vector<Band> bands;
    double top = -1;  // of the band being crossed, if any
    const int x = pixels(QRectF(35, 0, 1, 1)).x();
    for (int y = pixels(kTable).top(); y <= pixels(kTable).bottom(); ++y) {
        const QColor c = shot.pixelColor(x, y);
        const bool red = c.red() > 130 && c.green() < 40 && c.blue() < 50;
        if (red && top < 0) top = double(y) / kScale;
        if (!red && top >= 0) {
            bands.push_back({top, double(y) / kScale});
            top = -1;
        }
    }
    return bands;
}

// The month header whose name reads month: the bottom of its band.
std::optional<double> monthBandBottom(const QImage& shot, const QString& month) {
    for (const Band& band : headerBands(shot)) {
        if (band.bottom - band.top < kRowHeight - 2 || band.top - kRowHeight < kTable.top()) continue;
        if (readText(shot, QRectF(0, band.top - kRowHeight, 200, kRowHeight)).contains(month)) return band.bottom;
    }
    return std::nullopt;
}

// The white separators under the weeks in view, in points: the lines that
// cross the gaps between the day columns.
std::vector<double> weekSeparators(const QImage& shot) {
    return linesAcross(shot, kTable, {40, 90, 140, 190, 240, 290}, [](const QColor& c) {
        return c.red() > 220 && c.green() > 220 && c.blue() > 220;
    });
}

std::string describe(const std::vector<double>& heights) {
    QString text;
    for (double h : heights) text += QString::number(h) + " ";
    return text.toStdString();
}

// The request line of the week's feed in the server's log.
bool askedForWeek(const testsupport::ClubServer& server, int week) {
    // Built by joining: arg() would take the "%0A" for a placeholder.
    const QRegularExpression line(QStringLiteral("^request: GET /webapp/AppPLISTevents\\?jsessionid=[0-9A-F]{24}%0A&week=") +
                                  QString::number(week) + QStringLiteral(" HTTP/1\\.1$"));
    for (const std::string& entry : server.logLines())
        if (line.match(QString::fromStdString(entry)).hasMatch()) return true;
    return false;
}

}  // namespace

class DesktopAgenda : public ClubDesktopTest {
protected:
    std::map<QString, QString> environment(const QString& language) const {
        return clubEnvironment(server, home.path(), "null", language, "cache-" + language);
    }

    // Drags the calendar up by points, and lets it come to rest.
    static void dragUp(App& app, double fromY, double points) {
        app.drag(160, fromY, fromY - points);
        QThread::msleep(600);
    }
};

TEST_F(DesktopAgenda, theCalendarOpensAWeekAndTheClosedWeek) {
    App app(x, environment("en"), shotFolder("agenda/english"));
    ASSERT_TRUE(app.started()) << "no window: " << app.log().toStdString();

    // The calendar: June's header first, over the English initials.
    app.click(kCalendarTab.x(), kCalendarTab.y());
    QImage calendar;
    ASSERT_TRUE(eventually([&] {
        calendar = app.shot("calendar");
        return readText(calendar, QRectF(0, 44, 200, 30)).contains("June");
    }, 10)) << "header reads: " << readText(calendar, QRectF(0, 44, 200, 30)).toStdString();
    EXPECT_TRUE(readText(calendar, kTitle).contains("Calendar")) << readText(calendar, kTitle).toStdString();
    const std::vector<Band> bands = headerBands(calendar);
    ASSERT_FALSE(bands.empty());
    EXPECT_NEAR(bands.front().top, 74, 1);
    EXPECT_TRUE(readText(calendar, QRectF(0, 44 + kHeaderHeight + 5 * kRowHeight, 200, 30)).contains("July"));

    // June's third week (index 2): its nights, the tab bar gone.
    app.click(160, 44 + kHeaderHeight + 2 * kRowHeight + kRowHeight / 2);
    QImage week;
    ASSERT_TRUE(eventually([&] {
        week = app.shot("week");
        return readText(week, kFirstNightName).contains("Sunset Sessions");
    }, 15)) << "first night reads: " << readText(week, kFirstNightName).toStdString();
    EXPECT_TRUE(askedForWeek(server, 24)) << "week index 2 asks for week 24";
    EXPECT_TRUE(server.waitForLog("webapp: events week 24 in en")) << "the session is known to the server";
    EXPECT_GE(server.countLog(kUserAgentHeader), 1u);
    EXPECT_TRUE(readText(week, kTitle).contains("13")) << readText(week, kTitle).toStdString();
    EXPECT_GT(differingShare(calendar, week, kTabBar), 0.3) << "the tab bar should be hidden";
    EXPECT_TRUE(readText(week, QRectF(0, 44 + 77, 320, 16)).contains("Velmora Residents"));
    // The logos came and were drawn (neon on black, unlike the light background).
    ASSERT_TRUE(eventually([&] {
        week = app.shot("week");
        return meanColor(week, QRectF(5, 44 + 30, 45, 30)).lightness() < 110;
    }, 10)) << "no logo drawn";

    // Back: the calendar as it was, the tapped week no longer selected.
    app.click(kBack.x(), kBack.y());
    QThread::msleep(1500);
    const QImage back = app.shot("calendar-again");
    EXPECT_LT(differingShare(calendar, back, kTable), 0.02) << "back should bring the calendar, row deselected";
    EXPECT_LT(differingShare(calendar, back, kTabBar), 0.02) << "the tab bar should be back";

    // August: drag it into view, tap its third week (index 11, week 33): closed.
    dragUp(app, 380, 240);
    QImage scrolled = app.shot("calendar-august");
    const std::optional<double> august = monthBandBottom(scrolled, "August");
    ASSERT_TRUE(august) << "August's header not found after the drag";
    const double thirdWeek = *august + 2 * kRowHeight + kRowHeight / 2;
    ASSERT_LT(thirdWeek, kTable.bottom() - 5);
    EXPECT_TRUE(readText(scrolled, QRectF(0, thirdWeek - 14, 50, 28)).contains("15"));
    app.click(160, thirdWeek);
    QImage expected(pixels(QRectF(0, 0, 320, 480)).size(), QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        painter.drawImage(pixels(kClosedPicture), QImage(VELMORA_BUILD_DIR "/Resources/images/closedNoShade@2x.png"));
    }
    QImage closed;
    EXPECT_TRUE(eventually([&] {
        closed = app.shot("closed-week");
        return differingShare(closed, expected, kClosedPicture) < 0.05;
    }, 15)) << "the closed picture should show; differing share "
            << differingShare(closed, expected, kClosedPicture);
    EXPECT_TRUE(askedForWeek(server, 33));
    EXPECT_TRUE(readText(closed, kTitle).contains("15")) << readText(closed, kTitle).toStdString();
    app.click(kBack.x(), kBack.y());
    QThread::msleep(1500);
    EXPECT_LT(differingShare(scrolled, app.shot("calendar-august-again"), kTable), 0.02);
    EXPECT_FALSE(app.log().contains("[ui] no picture named")) << app.log().toStdString();
}

// The week screen hides the tab bar while it is open, so the calendar
// waiting under it could grow for a while; back, every week and every
// month's header is where it was before the tap, and the week is no longer
// selected.
TEST_F(DesktopAgenda, aWeekOpenedInSeptemberComesBackWhereItWas) {
    App app(x, environment("en"), shotFolder("agenda/september"));
    ASSERT_TRUE(app.started()) << "no window: " << app.log().toStdString();
    app.click(kCalendarTab.x(), kCalendarTab.y());
    ASSERT_TRUE(eventually([&] { return readText(app.shot("calendar"), QRectF(0, 44, 200, 30)).contains("June"); }, 10));

    // To the end of the season: September's header at the top, October under it.
    for (int i = 0; i < 3; ++i) dragUp(app, 400, 300);
    const QImage before = settledShot(app, "september");
    const std::optional<double> september = monthBandBottom(before, "September");
    ASSERT_TRUE(september) << "September's header not found after the drags";
    const std::optional<double> october = monthBandBottom(before, "October");
    ASSERT_TRUE(october) << "October's header not found under September's";
    const std::vector<double> separators = weekSeparators(before);
    const std::vector<Band> bands = headerBands(before);
    ASSERT_GE(separators.size(), 6u) << describe(separators);
    EXPECT_NEAR(separators.back() + 1, kTable.bottom(), 1) << "scrolled to the end: " << describe(separators);

    // September's first week wholly in view, below its header.
    double week = -1;
    for (double line : separators) {
        if (line > *september + 1) {
            week = line + 1;
            break;
        }
    }
    ASSERT_GT(week, 0) << describe(separators);
    ASSERT_LT(week + kRowHeight, *october - kHeaderHeight) << "a September week under its header";
    const QString firstDay = readText(before, QRectF(0, week, 50, kRowHeight));
    app.click(160, week + kRowHeight / 2);
    QImage nights;
    ASSERT_TRUE(eventually([&] {
        nights = app.shot("week");
        return differingShare(before, nights, kTabBar) > 0.3 && readText(nights, kTitle).contains("Sep");
    }, 15)) << "title reads: " << readText(nights, kTitle).toStdString();
    EXPECT_TRUE(readText(nights, kTitle).contains(firstDay)) << readText(nights, kTitle).toStdString() << " for the week of "
                                                            << firstDay.toStdString();

    // Back: the same weeks and headers at the same heights, none selected.
    app.click(kBack.x(), kBack.y());
    ASSERT_TRUE(eventually([&] { return differingShare(before, app.shot("back"), kTabBar) < 0.02; }, 10))
        << "the tab bar should be back";
    const QImage back = settledShot(app, "back");
    const std::vector<double> separatorsAgain = weekSeparators(back);
    EXPECT_EQ(separatorsAgain, separators) << "the weeks' separators before the tap: " << describe(separators)
                                           << "\nafter back: " << describe(separatorsAgain);
    const std::vector<Band> bandsAgain = headerBands(back);
    ASSERT_EQ(bandsAgain.size(), bands.size());
    for (size_t i = 0; i < bands.size(); ++i)
        EXPECT_EQ(bandsAgain[i].top, bands[i].top) << "header band " << i << " moved by " << bandsAgain[i].top - bands[i].top
                                                   << " points";
    EXPECT_LT(differingShare(before, back, kTable), 0.02) << "the calendar as it was, the week deselected";
}

TEST_F(DesktopAgenda, theCalendarReadsInSpanish) {
    App app(x, environment("es"), shotFolder("agenda/spanish"));
    ASSERT_TRUE(app.started()) << "no window: " << app.log().toStdString();
    app.click(kCalendarTab.x(), kCalendarTab.y());
    QImage calendar;
    ASSERT_TRUE(eventually([&] {
        calendar = app.shot("calendario");
        return readText(calendar, QRectF(0, 44, 200, 30)).contains("Junio");
    }, 10)) << "header reads: " << readText(calendar, QRectF(0, 44, 200, 30)).toStdString();
    EXPECT_TRUE(readText(calendar, kTitle).contains("Calendario")) << readText(calendar, kTitle).toStdString();
    EXPECT_TRUE(readText(calendar, QRectF(0, 44 + kHeaderHeight + 5 * kRowHeight, 200, 30)).contains("Julio"));
    // The Spanish initials' band: "X" stands under Wednesday.
    EXPECT_TRUE(readText(calendar, QRectF(100, 74, 30, 30)).contains("X"))
        << readText(calendar, QRectF(100, 74, 30, 30)).toStdString();

    // A week in Spanish: the last of June, shared with July.
    app.click(160, 44 + kHeaderHeight + 4 * kRowHeight + kRowHeight / 2);
    QImage week;
    ASSERT_TRUE(eventually([&] {
        week = app.shot("semana");
        return readText(week, QRectF(0, 44, 80, 16)).contains("jun");
    }, 15)) << "first night's date reads: " << readText(week, QRectF(0, 44, 80, 16)).toStdString();
    EXPECT_TRUE(askedForWeek(server, 26));
    EXPECT_TRUE(server.waitForLog("webapp: events week 26 in es"));
}
