// The remote image view: where a picture comes from (memory, a fresh disk
// copy, the network, a stale copy when the network fails), that it is
// reported once and only for the address the view shows now, the bounds on
// hostile pictures, and that nothing reaches a view or an observer that is
// gone. Also the memory cache's bound and the view's drawing.
#include "PictureTestBed.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/RemoteImageView.h"
#include "Platform/UI/RequestQueue.h"
#include "tests/support/ClubServer.h"
#include "tests/support/WebAppUserAgent.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Upper limit for the QTRY waits, not a fixed delay: they poll while events run and return as soon
// as the condition holds, so a generous value costs time only when a test fails.
constexpr int kWaitMs = 15000;

// The bytes are produced in memory through a QBuffer, which must be open for writing before save()
// gets it. A quality of -1 leaves the choice to the format's default.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Noise, so that the picture does not compress to nothing.
QImage noise(int width, int height) {
    // RGB32 stores a pixel in one 32-bit word, so a scan line can be written as an array of QRgb
    // below.
    QImage image(width, height, QImage::Format_RGB32);
    // The seed is fixed, so each run gets the same picture and the same encoded size.
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; a signed type
            // would overflow with undefined behaviour.
            state = state * 1664525u + 1013904223u;
            // The low 8 bits of such a generator repeat quickly, so they are dropped and the upper
            // 24 become the colour under an opaque alpha. The first state is 87628868, whose upper
            // bits are 0x05391C, so the first pixel is 0xFF05391C.
            line[x] = 0xFF000000u | (state >> 8);
        }
    }
    return image;
}

// The checksum PNG puts at the end of each chunk, worked out bit by bit without a table. Slow, but
// the inputs here are a few bytes. Empty input gives 0, because the final inversion undoes the
// starting value.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        // Without the cast a negative char would be sign-extended and flip the upper 24 bits too:
        // 0x89 would enter as 0xFFFFFF89.
        crc ^= quint8(byte);
        // Subtracting the low bit from 0 gives a mask of all ones when it is set and 0 when it is
        // not, so the polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out length, type, data and checksum in that order, the numbers big-endian. A 13-byte IHDR
// becomes 4 + 4 + 13 + 4 = 25 bytes.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk(4, '\0');
    // The length counts the data alone, not the type or the checksum.
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    char crc[4];
    // The checksum covers type and data but not the length. It has to be right, or a reader may
    // reject the chunk as damaged before it looks at the claimed size.
    qToBigEndian(crc32(type + data), crc);
    chunk.append(crc, 4);
    return chunk;
}

// A PNG whose header claims width x height, followed by a little data.
QByteArray pngClaiming(quint32 width, quint32 height) {
    // Zero-filled, so the last three bytes, which are not set below, stay 0: compression, filter
    // and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    // The lengths are given explicitly because the IDAT bytes contain zeros, at which a QByteArray
    // built from a plain literal would end. The data does not grow with the claim, so 30000x30000
    // costs as little to build as 1x1.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10)) + pngChunk("IEND", {});
}

// Records the reports; may act inside them.
class Observer : public ui::RemoteImageViewDelegate {
public:
    // Counters rather than flags, so that a report made twice shows up as 2.
    int started = 0;
    int loaded = 0;
    int failed = 0;
    QImage image;
    QString error;
    // Run at the end of a load report; it may delete the view or give it another address.
    std::function<void(ui::RemoteImageView*)> onLoad;

    int reports() const { return started + loaded + failed; }
    // True once a load has ended either way; a start alone does not count.
    bool done() const { return loaded + failed > 0; }

    void imageViewDidStartLoad(ui::RemoteImageView*) override { ++started; }
    // The count and the picture are recorded before onLoad runs, since onLoad may delete the view.
    // After it nothing here touches the view, and a nested report made from inside onLoad finds
    // the counters up to date.
    void imageViewDidLoadImage(ui::RemoteImageView* view, const QImage& picture) override {
        ++loaded;
        image = picture;
        if (onLoad) onLoad(view);
    }
    void imageViewDidFailLoadWithError(ui::RemoteImageView*, const QString& text) override {
        ++failed;
        error = text;
    }
};

// The type is image/png whatever the bytes are, so the HTML and SVG rows in failures() arrive
// labelled as pictures too. The status is left at the reply's default; a caller that needs another
// sets it afterwards.
ScriptedReply picture(const QByteArray& bytes, int delayMs = 0) {
    ScriptedReply reply;
    reply.body = bytes;
    reply.delayMs = delayMs;
    reply.headers = {{"Content-Type", "image/png"}};
    return reply;
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test, and for a test with a _data()
// function around each of its rows, so no row finds the cache entries or routes of another.
class RemoteImageViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadsAndReportsOnce();
    void memoryCacheHitReportsInsideSetUrlPath();
    void freshDiskCopy_data();
    void freshDiskCopy();
    void reusedViewReportsOnlyItsNewPicture_data();
    void reusedViewReportsOnlyItsNewPicture();
    void sameAddressAgainAfterUnset();
    void failures_data();
    void failures();
    void staleCopyWhenTheNetworkFails();
    void goneViewOrWithdrawnObserverHearsNothing_data();
    void goneViewOrWithdrawnObserverHearsNothing();
    void observerMayDestroyTheViewInsideItsReport();
    void decodeBounds_data();
    void decodeBounds();
    void galleryFromClubServer();
    void memoryCacheIsBoundedLeastRecentlyUsedFirst();
    void imageRect_data();
    void imageRect();
    void paintsThePictureIntoItsRectangle();

private:
    // Sets up the route first and then returns its full address, ready for setUrlPath(). Usable
    // only between init() and cleanup(), while server_ is set. A delay holds the reply back, which
    // keeps a load on the network long enough to act on it.
    QString serve(const QByteArray& path, const QByteArray& bytes, int delayMs = 0) {
        server_->route(path, picture(bytes, delayMs));
        return server_->url(QString::fromLatin1(path));
    }

    PictureTestBed bed_;
    HttpTestServer* server_ = nullptr;  // the bed's, for the case under way
};

void RemoteImageViewTest::init() {
    bed_.start();
    // Taken after start(), which makes a new server for each case; a pointer kept from the case
    // before would dangle.
    server_ = &bed_.server();
}

void RemoteImageViewTest::cleanup() {
    // finish() destroys the server, so the borrowed pointer is cleared with it.
    bed_.finish();
    server_ = nullptr;
}

void RemoteImageViewTest::loadsAndReportsOnce() {
    const QString address = serve("/thumb.png", encoded(filled(44, 44, Qt::red), "PNG"));
    // Declared before the view and so destroyed after it: the view holds a plain pointer to its
    // delegate, which must outlive it or be withdrawn.
    Observer observer;
    ui::RemoteImageView view;
    view.setDelegate(&observer);
    view.setUrlPath(address);
    QCOMPARE(view.urlPath(), address);
    // No events have run yet, so the start was reported from inside setUrlPath().
    QCOMPARE(observer.started, 1);
    QVERIFY(view.isLoading());
    QVERIFY(view.image().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(observer.done(), kWaitMs);
    // Events keep running after the first report, so that a second one would arrive and be counted
    // below.
    QTest::qWait(200);
    QCOMPARE(observer.loaded, 1);
    QCOMPARE(observer.failed, 0);
    QCOMPARE(observer.started, 1);
    QCOMPARE(view.image().size(), QSize(44, 44));
    QCOMPARE(view.image().pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(observer.image, view.image());
    QVERIFY(!view.isLoading());
    QCOMPARE(server_->requestCount(), 1);
    QCOMPARE(server_->requests().first().headers.value("user-agent"), QByteArray(testsupport::kWebAppUserAgent));
    // The body is in the disk cache, the picture in the memory cache.
    QVERIFY(ui::DiskCache::shared().hasDataForURL(address, -1));
    QVERIFY(ui::ImageCache::shared().hasImageForURL(address));
    // The same address again: nothing new.
    view.setUrlPath(address);
    // One start and one load from the first call; the repeated address added neither.
    QCOMPARE(observer.reports(), 2);
}

void RemoteImageViewTest::memoryCacheHitReportsInsideSetUrlPath() {
    const QString address = serve("/logo.png", encoded(noise(600, 400), "PNG"));
    Observer first;
    ui::RemoteImageView loader;
    loader.setDelegate(&first);
    loader.setUrlPath(address);
    // The first view has to finish before the second asks, because its load is what fills the
    // memory cache.
    QTRY_COMPARE_WITH_TIMEOUT(first.loaded, 1, kWaitMs);

    Observer second;
    ui::RemoteImageView view;
    view.setDelegate(&second);
    view.setUrlPath(address);
    QCOMPARE(second.loaded, 1);  // before setUrlPath returned
    // A memory hit goes straight to the loaded report, with no start before it.
    QCOMPARE(second.started, 0);
    QCOMPARE(view.image().size(), QSize(600, 400));
    QVERIFY(!view.isLoading());
    QCOMPARE(server_->requestCount(), 1);
}

void RemoteImageViewTest::freshDiskCopy_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("insideTheCall");
    // The rows differ in decoding cost: a plain 88x88 square is small both encoded and decoded,
    // while 800x600 of noise holds about 1.4 MB of colour that hardly compresses.
    QTest::newRow("tiny thumbnail: decoded inside setUrlPath") << filled(88, 88, Qt::blue) << true;
    QTest::newRow("large picture: decoded off the main thread") << noise(800, 600) << false;
}

void RemoteImageViewTest::freshDiskCopy() {
    QFETCH(QImage, image);
    QFETCH(bool, insideTheCall);
    // Only an address is needed: the server has no route for it, and the test ends by checking
    // that no request came.
    const QString address = server_->url("/stored.png");
    ui::DiskCache::shared().storeData(address, encoded(image, "PNG"));
    Observer observer;
    ui::RemoteImageView view;
    view.setDelegate(&observer);
    view.setUrlPath(address);
    // Read before any event is handled, so 1 can only mean that the picture was decoded and
    // reported within the call.
    QCOMPARE(observer.loaded, insideTheCall ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(observer.loaded, 1, kWaitMs);
    QCOMPARE(view.image().size(), image.size());
    QCOMPARE(server_->requestCount(), 0);
    QVERIFY(ui::ImageCache::shared().hasImageForURL(address));
}

void RemoteImageViewTest::reusedViewReportsOnlyItsNewPicture_data() {
    QTest::addColumn<QString>("earlier");  // where the earlier picture is when the view moves on
    QTest::newRow("earlier still on the network") << "network";
    QTest::newRow("earlier being decoded") << "decoding";
}

void RemoteImageViewTest::reusedViewReportsOnlyItsNewPicture() {
    QFETCH(QString, earlier);
    QString old;
    if (earlier == "network") {
        // The 400 ms delay lets the new picture, served without one, overtake the old.
        old = serve("/old.png", encoded(filled(40, 40, Qt::green), "PNG"), 400);
    } else {
        old = server_->url("/old.png");
        // A copy on disk skips the network, and this much noise takes long enough to decode that
        // the view can move on meanwhile.
        ui::DiskCache::shared().storeData(old, encoded(noise(1600, 1200), "PNG"));
    }
    const QString fresh = serve("/new.png", encoded(filled(30, 30, Qt::yellow), "PNG"));
    Observer observer;
    ui::RemoteImageView view;
    view.setDelegate(&observer);
    view.setUrlPath(old);
    // Guards the test itself: if the old picture were already finished, moving on would prove
    // nothing.
    QVERIFY(view.isLoading());
    view.setUrlPath(fresh);
    QTRY_COMPARE_WITH_TIMEOUT(observer.loaded, 1, kWaitMs);
    ui::ImageDecoder::shared().waitForDone();
    // Longer than the 400 ms delay of the old reply, so a late answer or a decoded picture still
    // queued for the main thread would be delivered by now and spoil the counts.
    QTest::qWait(700);
    QCOMPARE(observer.loaded, 1);
    QCOMPARE(observer.failed, 0);
    QCOMPARE(view.image().size(), QSize(30, 30));
    QCOMPARE(view.urlPath(), fresh);
}

void RemoteImageViewTest::sameAddressAgainAfterUnset() {
    // A cell handed the same item again: stop, clear, the same address.
    const QString address = serve("/row.png", encoded(filled(44, 44, Qt::red), "PNG"));
    Observer observer;
    ui::RemoteImageView view;
    view.setDelegate(&observer);
    view.setUrlPath(address);
    QTRY_COMPARE_WITH_TIMEOUT(observer.loaded, 1, kWaitMs);
    view.stopLoading();
    view.unsetImage();
    QVERIFY(view.image().isNull());
    view.setUrlPath(address);
    // unsetImage() must also have made the view forget its address, or the call would be taken for
    // a repeat and do nothing.
    QCOMPARE(observer.loaded, 2);  // from memory, inside the call
    QVERIFY(!view.image().isNull());
    QCOMPARE(server_->requestCount(), 1);
}

void RemoteImageViewTest::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // A part of the expected message. An empty string is contained in any text, so those rows
    // check only that the load fails.
    QTest::addColumn<QString>("error");
    QTest::newRow("a header claiming 30000x30000 pixels") << 200 << pngClaiming(30000, 30000) << "30000x30000";
    QTest::newRow("an HTML page") << 200 << QByteArray("<html><body>Not here</body></html>") << "not a picture";
    QTest::newRow("an SVG drawing") << 200 << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>") << "";
    // The first 5000 bytes keep the header whole, so the size looks acceptable and the failure
    // comes from the missing pixel data.
    QTest::newRow("a truncated PNG") << 200 << encoded(noise(300, 300), "PNG").left(5000) << "";
    QTest::newRow("404 and no stored copy") << 404 << QByteArray("missing") << "404";
}

void RemoteImageViewTest::failures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    ScriptedReply reply = picture(body);
    reply.status = status;
    server_->route("/bad.png", reply);
    const QString address = server_->url("/bad.png");
    Observer observer;
    ui::RemoteImageView view;
    view.setDelegate(&observer);
    view.setUrlPath(address);
    QTRY_VERIFY_WITH_TIMEOUT(observer.done(), kWaitMs);
    QTest::qWait(100);
    QCOMPARE(observer.failed, 1);
    QCOMPARE(observer.loaded, 0);
    QVERIFY(view.image().isNull());
    QVERIFY2(observer.error.contains(error), qPrintable(observer.error));
    // A body that is no picture is not kept to fail again.
    QCOMPARE(ui::DiskCache::shared().dataForURL(address, -1), std::nullopt);
    QVERIFY(!ui::ImageCache::shared().hasImageForURL(address));
}

void RemoteImageViewTest::staleCopyWhenTheNetworkFails() {
    const QString address = server_->url("/gone.png");
    // Dated 30 days back, so the copy is on disk but too old to count as fresh.
    ui::DiskCache::shared().storeData(address, encoded(filled(50, 20, Qt::cyan), "PNG"),
                                      QDateTime::currentDateTimeUtc().addDays(-30));
    ScriptedReply broken;
    broken.status = 500;
    server_->route("/gone.png", broken);
    Observer observer;
    ui::RemoteImageView view;
    view.setDelegate(&observer);
    view.setUrlPath(address);
    QCOMPARE(observer.loaded, 0);  // too old to be used without asking
    QTRY_VERIFY_WITH_TIMEOUT(observer.done(), kWaitMs);
    QCOMPARE(observer.loaded, 1);
    QCOMPARE(observer.failed, 0);
    QCOMPARE(view.image().size(), QSize(50, 20));
    // The network was asked once before the old copy was used; the failure did not lead to a
    // second request.
    QCOMPARE(server_->requestCount(), 1);
}

void RemoteImageViewTest::goneViewOrWithdrawnObserverHearsNothing_data() {
    QTest::addColumn<QString>("when");    // where the load is when view or observer goes
    QTest::addColumn<QString>("action");  // destroy the view, withdraw the observer, stop loading
    // Two places times three actions gives six rows, each with a name of its own in the output.
    for (const char* when : {"network", "decoding"}) {
        const QString at = when == QString("network") ? "picture on the network" : "picture being decoded";
        QTest::newRow(qPrintable("view destroyed, " + at)) << when << "destroy";
        QTest::newRow(qPrintable("observer withdrawn, " + at)) << when << "withdraw";
        QTest::newRow(qPrintable("loading stopped, " + at)) << when << "stop";
    }
}

void RemoteImageViewTest::goneViewOrWithdrawnObserverHearsNothing() {
    QFETCH(QString, when);
    QFETCH(QString, action);
    QString address;
    if (when == "network") {
        address = serve("/slow.png", encoded(noise(500, 500), "PNG"), 300);
    } else {
        address = server_->url("/stored.png");
        ui::DiskCache::shared().storeData(address, encoded(noise(2000, 1500), "PNG"));
    }
    Observer observer;
    auto view = std::make_unique<ui::RemoteImageView>();
    view->setDelegate(&observer);
    view->setUrlPath(address);
    QVERIFY(view->isLoading());
    // The start may already have been reported, so the test compares with this count instead of 0.
    const int reportsSoFar = observer.reports();
    if (action == "destroy")
        view.reset();
    else if (action == "withdraw")
        view->setDelegate(nullptr);
    else
        view->stopLoading();
    // The order matters: a transfer that ends may start a decode, and a decode may leave a result
    // for the main thread. So transfers are waited for first, then the decoder, and then events
    // run for longer than the 300 ms reply delay.
    QTRY_COMPARE_WITH_TIMEOUT(ui::RequestQueue::mainQueue().transferCount(), 0, kWaitMs);
    ui::ImageDecoder::shared().waitForDone();
    QTest::qWait(700);
    QCOMPARE(observer.reports(), reportsSoFar);
    if (action == "withdraw") QTRY_VERIFY_WITH_TIMEOUT(!view->image().isNull(), kWaitMs);  // still loading for itself
    if (action == "stop") {
        QVERIFY(!view->isLoading());
        QVERIFY(view->image().isNull());
    }
}

void RemoteImageViewTest::observerMayDestroyTheViewInsideItsReport() {
    const QString address = serve("/p.png", encoded(noise(400, 300), "PNG"));
    for (int pass = 0; pass < 2; ++pass) {  // from the network, then from memory inside setUrlPath
        Observer observer;
        // A plain pointer, because the observer deletes the view inside its report; an owning
        // pointer would delete it a second time.
        auto* view = new ui::RemoteImageView;
        observer.onLoad = [](ui::RemoteImageView* loaded) { delete loaded; };
        view->setDelegate(&observer);
        view->setUrlPath(address);
        // In the second pass the view is already gone when setUrlPath() returns, so only the
        // observer may be looked at here.
        QTRY_COMPARE_WITH_TIMEOUT(observer.loaded, 1, kWaitMs);
    }
    // Or gives it another address.
    Observer observer;
    ui::RemoteImageView view;
    const QString other = serve("/other.png", encoded(filled(10, 10, Qt::black), "PNG"));
    observer.onLoad = [&](ui::RemoteImageView* loaded) {
        // The address check stops the chain: the report for the second picture comes through here
        // too and must not ask again.
        if (loaded->urlPath() == address) loaded->setUrlPath(other);
    };
    view.setDelegate(&observer);
    view.setUrlPath(address);
    // The first load comes from memory, inside setUrlPath(), and the second from the network. The
    // view must cope with a new address set while it is still reporting the old one.
    QTRY_COMPARE_WITH_TIMEOUT(observer.loaded, 2, kWaitMs);
    QCOMPARE(view.image().size(), QSize(10, 10));
}

void RemoteImageViewTest::decodeBounds_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A default QSize is -1x-1 and so invalid, which marks the rows that must give no picture.
    QTest::addColumn<QSize>("decoded");  // invalid: fails
    QTest::newRow("PNG claiming 30000x30000") << pngClaiming(30000, 30000) << QSize();
    // Each side is far below 30000, but together they make 25 million pixels, which is refused as
    // well.
    QTest::newRow("PNG claiming 5000x5000 (25 Mpx)") << pngClaiming(5000, 5000) << QSize();
    QTest::newRow("PNG claiming 0x0") << pngClaiming(0, 0) << QSize();
    // The longer side is brought to 2048 and the other follows: 1000 * 2048 / 4000 = 512. In the
    // next row 1000 * 2048 / 3000 = 682.67, and 682 is expected.
    QTest::newRow("4000x1000 PNG is scaled to 2048 wide") << encoded(filled(4000, 1000, Qt::red), "PNG") << QSize(2048, 512);
    QTest::newRow("1000x3000 JPEG is scaled to 2048 high") << encoded(filled(1000, 3000, Qt::red), "JPEG")
                                                            << QSize(682, 2048);
    QTest::newRow("2048x100 is kept") << encoded(filled(2048, 100, Qt::red), "PNG") << QSize(2048, 100);
    QTest::newRow("text") << QByteArray("hello") << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void RemoteImageViewTest::decodeBounds() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, decoded);
    QElapsedTimer clock;
    clock.start();
    const ui::DecodedImage result = ui::decodeImage(bytes);
    // Picture and error exclude each other: a null image comes with a message, a decoded one with
    // an empty error, as the check two lines down completes.
    QCOMPARE(result.image.isNull(), !decoded.isValid());
    if (decoded.isValid()) QCOMPARE(result.image.size(), decoded);
    QCOMPARE(result.error.isEmpty(), decoded.isValid());
    // Refused by the size in its header, before anything was decoded.
    if (bytes.startsWith("\x89PNG") && !decoded.isValid())
        QVERIFY2(result.error.contains("pixels is larger") || result.error.contains("size cannot"), qPrintable(result.error));
    // A loose limit that catches a decoder working through a huge claimed size, not a measure of
    // speed.
    QVERIFY(clock.elapsed() < 5000);
}

void RemoteImageViewTest::galleryFromClubServer() {
    // Twelve photos and their thumbnails through club-server's files, slowed.
    QTemporaryDir files;
    for (int i = 1; i <= 12; ++i) {
        QVERIFY(noise(1200, 900).save(files.filePath(QString("gal%1.jpg").arg(i)), "JPEG", 85));
        // The hue runs from 25 to 300, inside the 0 to 359 that fromHsv() accepts, so each
        // thumbnail has its own colour.
        QVERIFY(filled(88, 88, QColor::fromHsv(i * 25, 200, 200)).save(files.filePath(QString("galthumb%1.jpg").arg(i)), "JPEG"));
    }
    testsupport::ClubServer club({"--files", files.path().toStdString(), "--file-rate", "2000000"});
    QVERIFY(club.running());
    std::vector<std::unique_ptr<ui::RemoteImageView>> views;
    Observer observer;
    for (int i = 1; i <= 12; ++i) {
        for (const char* name : {"gal", "galthumb"}) {
            views.push_back(std::make_unique<ui::RemoteImageView>());
            views.back()->setDelegate(&observer);
            views.back()->setUrlPath(QString::fromStdString(club.url("/files/" + std::string(name) + std::to_string(i) + ".jpg")));
        }
    }
    // Twelve photos and twelve thumbnails share one observer, hence 24 loads. The limit is longer
    // than kWaitMs because the server sends at a restricted rate.
    QTRY_COMPARE_WITH_TIMEOUT(observer.loaded, 24, 60000);
    QCOMPARE(observer.failed, 0);
    // The views were added in pairs, photo then thumbnail, so the even positions hold the photos.
    for (std::size_t i = 0; i < views.size(); i += 2) QCOMPARE(views[i]->image().size(), QSize(1200, 900));
    QCOMPARE(club.countLog(testsupport::kWebAppUserAgentLogLine), std::size_t(24));
}

void RemoteImageViewTest::memoryCacheIsBoundedLeastRecentlyUsedFirst() {
    const QImage picture = filled(100, 100, Qt::red);  // 40000 bytes decoded
    // Room for exactly three such pictures, 120000 bytes; being full is allowed, as the total
    // checked below shows.
    ui::ImageCache cache(3 * picture.sizeInBytes());
    cache.storeImage("a", picture);
    cache.storeImage("b", picture);
    cache.storeImage("c", picture);
    QCOMPARE(cache.totalBytes(), 3 * picture.sizeInBytes());
    // Reading a picture counts as use, which leaves b as the one unused for longest.
    QVERIFY(!cache.imageForURL("a").isNull());  // now the most recently used
    // A fourth picture would make 160000 bytes, so one has to go, and it is b.
    cache.storeImage("d", picture);
    QVERIFY(cache.hasImageForURL("a"));
    QVERIFY(!cache.hasImageForURL("b"));
    QVERIFY(cache.hasImageForURL("c") && cache.hasImageForURL("d"));
    QVERIFY(cache.totalBytes() <= cache.maximumBytes());
    // 400 * 400 * 4 = 640000 bytes against a bound of 120000. It must be turned away without
    // emptying the cache for it, so the count stays 3.
    cache.storeImage("huge", filled(400, 400, Qt::red));  // beyond the whole bound: not kept
    QVERIFY(!cache.hasImageForURL("huge"));
    QCOMPARE(cache.count(), 3);
    QCOMPARE(ui::ImageCache::shared().maximumBytes(), ui::ImageCache::kDefaultMaximumBytes);
}

void RemoteImageViewTest::imageRect_data() {
    // The mode travels as an int, a type Qt Test can already store in a column, and is cast back
    // in imageRect().
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QRectF>("placed");
    const QRectF bounds(0, 0, 300, 150);
    QTest::newRow("scale to fill") << int(ui::RemoteImageView::ScaleToFill) << QSizeF(100, 100) << bounds;
    // Fit takes the smaller of the scales 3 and 1.5, so the picture is 150x150 and centred at x =
    // (300 - 150) / 2 = 75. Fill takes the larger, giving 300x300 at y = (150 - 300) / 2 = -75,
    // cut off above and below.
    QTest::newRow("aspect fit, square") << int(ui::RemoteImageView::ScaleAspectFit) << QSizeF(100, 100)
                                        << QRectF(75, 0, 150, 150);
    QTest::newRow("aspect fill, square") << int(ui::RemoteImageView::ScaleAspectFill) << QSizeF(100, 100)
                                         << QRectF(0, -75, 300, 300);
}

void RemoteImageViewTest::imageRect() {
    QFETCH(int, mode);
    QFETCH(QSizeF, picture);
    QFETCH(QRectF, placed);
    // The bounds must stay equal to those in imageRect_data(), where the expected rectangles were
    // worked out.
    QCOMPARE(ui::RemoteImageView::imageRect(picture, QRectF(0, 0, 300, 150), ui::RemoteImageView::ContentMode(mode)),
             placed);
}

void RemoteImageViewTest::paintsThePictureIntoItsRectangle() {
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x) picture.setPixelColor(x, y, Qt::blue);
    const QString address = server_->url("/two.png");
    // Placed in the memory cache directly, so setUrlPath() has the picture at once and the test
    // can grab without waiting.
    ui::ImageCache::shared().storeImage(address, picture);

    QWidget root;
    root.resize(320, 480);
    root.setAutoFillBackground(true);
    QPalette palette = root.palette();
    palette.setColor(QPalette::Window, Qt::white);
    root.setPalette(palette);
    // Declared after its parent and so destroyed first, which takes it off the parent's list of
    // children; in the other order the parent would try to delete an object on the stack.
    ui::RemoteImageView view(QRect(10, 60, 300, 150), &root);
    QCOMPARE(view.geometry(), QRect(10, 60, 300, 150));
    view.setUrlPath(address);
    // grab() renders the widget and its children without a window being shown.
    QImage shot = root.grab().toImage();
    // The view starts at (10, 60) in the root. A quarter and three quarters of its 300 pixel
    // width, 75 and 225, lie well inside the two halves, away from the blended edge.
    QCOMPARE(shot.pixelColor(10 + 75, 60 + 75), QColor(Qt::red));    // stretched: left half red
    QCOMPARE(shot.pixelColor(10 + 225, 60 + 75), QColor(Qt::blue));  // right half blue
    QCOMPARE(shot.pixelColor(5, 5), QColor(Qt::white));

    // 20x10 has the same 2:1 shape as the view, so fitting scales both sides by 15 and leaves no
    // margin; hence the check only 2 pixels from the left edge.
    view.setContentMode(ui::RemoteImageView::ScaleAspectFit);  // 300x150 exactly: the same
    shot = root.grab().toImage();
    QCOMPARE(shot.pixelColor(10 + 2, 60 + 75), QColor(Qt::red));

    view.unsetImage();
    shot = root.grab().toImage();
    // With no picture the view paints nothing of its own, so the root's white shows through in the
    // middle.
    QCOMPARE(shot.pixelColor(10 + 150, 60 + 75), QColor(Qt::white));
}

// Makes the application object the widgets need and runs the tests. The generated moc file is
// included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(RemoteImageViewTest)
#include "RemoteImageView_qtest.moc"
