#pragma once
// What a test of remote pictures stands on, made afresh for each test case:
// a disk cache in a folder of its own, an empty memory cache and a scripted
// HTTP server. finish() lets every decode and transfer end, so that none
// reaches the next case. Main thread only.

#include "HttpTestServer.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/RequestQueue.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class PictureTestBed {
public:
    static constexpr int kWaitMs = 15000;

    // In the test's init().
    void start() {
        cacheFolder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(cacheFolder_->isValid());
        ui::DiskCache::shared().setCacheDirectory(cacheFolder_->path());
        ui::ImageCache::shared().removeAll();
        server_ = std::make_unique<HttpTestServer>();
        QVERIFY(server_->listen());
    }

    // In the test's cleanup().
    void finish() {
        ui::ImageDecoder::shared().waitForDone();
        QTRY_COMPARE_WITH_TIMEOUT(ui::RequestQueue::mainQueue().transferCount(), 0, kWaitMs);
        QCoreApplication::processEvents();
        server_.reset();
        ui::ImageCache::shared().removeAll();
    }

    HttpTestServer& server() { return *server_; }

private:
    std::unique_ptr<QTemporaryDir> cacheFolder_;
    std::unique_ptr<HttpTestServer> server_;
};
