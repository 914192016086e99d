// The gallery tab as a visitor meets it, in the installed program's real
// window: the club's galleries listed with their pictures, a tap opens a
// gallery's grid of thumbnails, a tap on a thumbnail shows that photo with
// where it stands ("1 of 24"), the Right and Left arrow keys step to the
// next photo and back, and the back control returns to the list. Each step
// is checked by what the window shows and by what club-server was asked.
#include "ClubDesktop.h"

#include "tests/support/ClubServer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <functional>

using namespace desktop;

namespace {


// Where things are, in points of the 320x480 window.
QPointF tab(int index) { return QPointF(40 + 80 * index, 455); }
QRectF rowName(int row) { return QRectF(72, 44 + 52 * row + 2, 236, 24); }
QPointF rowCentre(int row) { return QPointF(160, 44 + 52 * row + 26); }
const QRectF kBrowserTitle(96, 0, 150, 44);
const QRectF kGridArea(0, 48, 320, 400);
const QPointF kFirstThumbnail(4 + 37, 48 + 37);
const QRectF kPosition(100, 436, 120, 44);  // "N of M" in the toolbar
const QRectF kPhotoArea(0, 134, 320, 212);   // a 3:2 photo fitted to the window
const QPointF kBack(50, 22);
const QRectF kTabBar(0, 431, 320, 49);


// How far a part of the window is from black, 0 to 255.
int brightness(const QImage& shot, const QRectF& area) {
    const QColor mean = meanColor(shot, area);
    return (mean.red() + mean.green() + mean.blue()) / 3;
}

// Every request to the web application but the session's went through the
// request queue and carried its User-Agent.
bool everyRequestCarriesTheUserAgent(const testsupport::ClubServer& server) {
    const std::size_t requests =
        server.countLog("request: GET /webapp/") - server.countLog("request: GET /webapp/AppGetSession");
    return requests > 0 && server.countLog(kUserAgentHeader) >= requests;
}


}  // namespace

using DesktopGallery = ClubDesktopTest;

TEST_F(DesktopGallery, listsGalleriesBrowsesThumbnailsAndStepsThroughPhotos) {
    App app(x, clubEnvironment(server, home.path()), shotFolder("gallery"));
    ASSERT_TRUE(app.started()) << "no window: " << app.log().toStdString();

    // The Gallery tab: the club's galleries, each with its picture.
    app.click(tab(3).x(), tab(3).y());
    QImage list;
    ASSERT_TRUE(eventually([&] {
        list = app.shot("gallery-list");
        return readText(list, rowName(0)).contains("Opening Party") &&
               readText(list, rowName(4)).contains("Closing Party") && brightness(list, QRectF(15, 44 + 4, 44, 44)) > 30;
    }, 30)) << "first row reads: " << readText(list, rowName(0)).toStdString();
    EXPECT_TRUE(readText(list, rowName(1)).contains("White Night")) << readText(list, rowName(1)).toStdString();
    EXPECT_LT(brightness(list, QRectF(0, 44 + 5 * 52 + 4, 320, 120)), 10) << "black below the last row";
    EXPECT_TRUE(server.waitForLog("request: GET /webapp/AppPLISTgal?jsessionid="));
    EXPECT_GE(server.countLog("%0A HTTP/1.1"), 1u) << "the session identifier is sent encoded";
    EXPECT_TRUE(server.waitForLog("request: GET /webapp/img/galleries/noche%20blanca/cover.jpg HTTP/1.1"));

    // A gallery: its grid of thumbnails under the browser's own bar.
    app.click(rowCentre(0).x(), rowCentre(0).y());
    QImage grid;
    ASSERT_TRUE(eventually([&] {
        grid = app.shot("grid");
        return readText(grid, kBrowserTitle).contains("Photo Gallery") && brightness(grid, kGridArea) > 25 &&
               brightness(grid, QRectF(4, 48 + 79 * 4, 75, 75)) > 25;
    }, 30)) << "title reads: " << readText(grid, kBrowserTitle).toStdString()
            << ", grid brightness " << brightness(grid, kGridArea);
    EXPECT_GT(differingShare(list, grid, kGridArea), 0.3);
    // Where the list showed the tab bar, the grid goes on with its photos.
    EXPECT_GT(differingShare(list, grid, kTabBar), 0.3) << "the tab bar makes way for the photos";
    EXPECT_TRUE(server.waitForLog("request: GET /webapp/img/galleries/opening-party/thumb1.jpg HTTP/1.1"));
    EXPECT_TRUE(server.waitForLog("request: GET /webapp/img/galleries/opening-party/thumb24.jpg HTTP/1.1"));
    EXPECT_EQ(server.countLog("request: GET /webapp/img/galleries/opening-party/1.jpg"), 0u)
        << "the grid asks for thumbnails only";

    // A thumbnail: that photo, and where it stands.
    app.click(kFirstThumbnail.x(), kFirstThumbnail.y());
    QImage first;
    ASSERT_TRUE(eventually([&] {
        first = app.shot("photo");
        return readText(first, kPosition).contains("1 of 24") && brightness(first, kPhotoArea) > 25;
    }, 30)) << "the toolbar reads: " << readText(first, kPosition).toStdString();
    EXPECT_TRUE(server.waitForLog("request: GET /webapp/img/galleries/opening-party/1.jpg HTTP/1.1"));
    EXPECT_LT(brightness(first, QRectF(0, 60, 320, 60)), 10) << "black around the photo";

    // Right: the next photo (its picture was fetched meanwhile, as the
    // next one's is now).
    QThread::msleep(1000);
    app.key("Right");
    QImage second;
    ASSERT_TRUE(eventually([&] {
        second = app.shot("next-photo");
        return readText(second, kPosition).contains("2 of 24") && differingShare(first, second, kPhotoArea) > 0.05;
    }, 20)) << "the toolbar reads: " << readText(second, kPosition).toStdString();
    EXPECT_TRUE(server.waitForLog("request: GET /webapp/img/galleries/opening-party/2.jpg HTTP/1.1"));
    EXPECT_TRUE(server.waitForLog("request: GET /webapp/img/galleries/opening-party/3.jpg HTTP/1.1"));
    EXPECT_TRUE(eventually([&] { return everyRequestCarriesTheUserAgent(server); }, 10));

    // Left: back to the first.
    app.key("Left");
    QImage again;
    ASSERT_TRUE(eventually([&] {
        again = app.shot("previous-photo");
        return readText(again, kPosition).contains("1 of 24") && differingShare(first, again, kPhotoArea) < 0.02;
    }, 20)) << "the toolbar reads: " << readText(again, kPosition).toStdString();

    // Back: the list again, with the tab bar, and no row left selected.
    app.click(kBack.x(), kBack.y());
    QImage back;
    ASSERT_TRUE(eventually([&] {
        back = app.shot("back-to-list");
        return readText(back, rowName(0)).contains("Opening Party") && differingShare(list, back, QRectF(0, 0, 320, 480)) < 0.02;
    }, 20)) << "first row reads: " << readText(back, rowName(0)).toStdString();
    EXPECT_TRUE(everyRequestCarriesTheUserAgent(server));
    EXPECT_EQ(app.log().count("Galeria "), 1) << app.log().toStdString();
}
