#pragma once
// What the calendar's and the week's tests share: the whole window of the
// main interface without the radio engine, club-server's web application
// switched at run time, and hand-drawn views painted into pictures with
// the places their colours landed.

#include "AgendaViewController.h"
#include "Datos.h"
#include "MainViewController.h"
#include "SpecialTabBarController.h"
#include "VelmoraOrisoAppDelegate.h"

#include "Platform/Net/HttpFetch.h"
#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/View.h"
#include "tests/support/ClubServer.h"

#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>

namespace agendatest {

// A new process's state: the language given (none: the desktop's), no
// session, empty caches, no radio engine.
inline void resetProcess(const QString& lang = QString()) {
    if (lang.isEmpty())
        QSettings().remove("AppleLanguages");
    else
        QSettings().setValue("AppleLanguages", QStringList{lang});
    Datos::sharedDatos().reset();
    ui::DiskCache::shared().removeAll();
    ui::ImageCache::shared().removeAll();
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker([] { return std::shared_ptr<RadioFacade>(); });
}

// Switches the web application's faults ("feeds=500", "feeds=ok&pictures=404" ...).
inline bool switchWebApp(const testsupport::ClubServer& server, const std::string& query) {
    platform::FetchRequest request;
    request.url = server.url("/control/webapp?" + query);
    return platform::fetchUrl(request).statusCode == 200;
}

// The launched window with the calendar tab chosen.
struct Shell {
    std::unique_ptr<VelmoraOrisoAppDelegate> delegate = VelmoraOrisoAppDelegate::fromMainInterface();

    Shell() {
        delegate->setUsageReportStarter([](const QString&) {});
        delegate->applicationDidFinishLaunching();
        delegate->window()->show();
        tabs()->setCurrentIndex(2);
        // The layouts of the window, as before its first paint.
        if (!QTest::qWaitForWindowExposed(delegate->window())) qWarning("the window was not exposed");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    SpecialTabBarController* tabs() const { return delegate->tabBarController(); }
    ui::NavigationController* navigation() const {
        return qobject_cast<ui::NavigationController*>(tabs()->widget(2));
    }
    AgendaViewController* calendar() const {
        return qobject_cast<AgendaViewController*>(navigation()->viewControllers().value(0));
    }
};

// The view drawn on a picture of its size filled with backdrop first.
inline QImage render(ui::View& view, QColor backdrop = Qt::green, qreal ratio = 1) {
    QImage image((view.bounds().size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(backdrop);
    QPainter painter(&image);
    view.display(painter, view.bounds());
    return image;
}

// The bounding box, in points, of the pixels in area (points) that match.
inline QRectF boxOf(const QImage& image, const QRectF& area, const std::function<bool(QColor)>& matches) {
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(image.rect());
    QRect box;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (matches(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    if (box.isNull()) return QRectF();
    return QRectF(QPointF(box.topLeft()) / ratio, QSizeF(box.size()) / ratio);
}

// The bounding box of the pixels where two pictures of one size differ.
inline QRectF differenceOf(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    const qreal ratio = a.devicePixelRatio();
    if (box.isNull()) return QRectF();
    return QRectF(QPointF(box.topLeft()) / ratio, QSizeF(box.size()) / ratio);
}

// Whether some pixel that differs between the pictures matches in the second.
inline bool someChangedPixel(const QImage& before, const QImage& after, const std::function<bool(QColor)>& matches) {
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y) && matches(after.pixelColor(x, y))) return true;
    return false;
}

inline bool isWhite(QColor c) {
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

inline bool isDark(QColor c) {
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

// The house red, or close to it where text is smoothed.
inline bool isReddish(QColor c) {
    return c.red() > 100 && c.red() > 2 * c.green() + 20 && c.red() > 2 * c.blue() + 20;
}

}  // namespace agendatest
