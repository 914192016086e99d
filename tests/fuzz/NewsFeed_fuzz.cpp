// The news feed from bytes to pixels: arbitrary bytes handed to the news
// list as its feed's body (no network), the table laid out and painted
// offscreen at its top and its end, then the detail made and painted for
// the first few items. Nothing may crash, leak or run without bound. Every
// address a feed names is requested only of a closed port on this machine.
#include "NewsDetailViewController.h"
#include "NewsViewController.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/TableView.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPainter>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kMaxInputBytes = 64 * 1024;  // bounded work per input
constexpr int kMaxDetails = 3;

// Whatever a feed names, the request goes to a port where nobody listens.
class NowhereManager : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        QNetworkRequest nowhere(request);
        nowhere.setUrl(QUrl(QStringLiteral("http://127.0.0.1:1/")));
        return QNetworkAccessManager::createRequest(op, nowhere, data);
    }
};

// The list without its own request: the fuzzer hands it the body.
class OfflineNews : public NewsViewController {
protected:
    void viewDidLoad() override {}
};

QImage paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

// A feed with every kind of value the screens draw.
const QByteArray kWarmUpFeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>noticias</key><array>"
    "<dict><key>tituloNoticia</key><string>A title \xc3\xb1 long enough to wrap in its box and be cut at its end</string>"
    "<key>imgThumbNoticia</key><string>http://127.0.0.1:1/a b.jpg</string><key>fechaNoticia</key><string>1 June</string>"
    "<key>cuerpoNoticia</key><string>Body\n\nof two paragraphs</string>"
    "<key>imgDetalleNoticia</key><string>http://127.0.0.1:1/d.jpg</string></dict></array></dict></plist>";

// The list fed with bytes, laid out and painted at its top and end, then the
// first items' details.
void exercise(const QByteArray& bytes) {
    {
        OfflineNews list;
        list.resize(320, 431);
        list.loadViewIfNeeded();
        list.show();
        list.performFinishedRequest(nullptr, bytes);
        QCoreApplication::processEvents();  // the queued refresh
        (void)paint(list);
        ui::TableView* table = list.tableView();
        table->setContentOffset(QPointF(0, table->contentSize().height()));
        QCoreApplication::processEvents();
        (void)paint(list);

        const QVariantList items = list.diccionarioNoticias()
                                       ? ui::arrayValue(*list.diccionarioNoticias(), "noticias").value_or(QVariantList())
                                       : QVariantList();
        for (qsizetype i = 0; i < items.size() && i < kMaxDetails; ++i) {
            NewsDetailViewController detail;
            detail.resize(320, 480);
            detail.setDiccionarioNoticia(ui::dictionaryAt(items, i));
            detail.loadViewIfNeeded();
            (void)paint(detail);
        }
    }
    // Nothing of this input outlives it: transfers withdrawn, decodes done.
    ui::ImageDecoder::shared().waitForDone();
    QCoreApplication::processEvents();
    ui::ImageCache::shared().removeAll();
}

}  // namespace

// The font library keeps what it looks up (a fallback font for a script it
// meets for the first time) for the life of the process: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QTemporaryDir home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    qputenv("VELMORA_WEBAPP_URL", "http://127.0.0.1:1/webapp/");
    // Never destroyed: the application outlives every input and the exit
    // (the string drawing's per-thread layouts go before static objects).
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    static NowhereManager manager;
    ui::RequestQueue::mainQueue().setNetworkAccessManager(&manager);
    ui::DiskCache::shared().setCacheDirectory(home.path() + "/cache/velmora-oriso");
    // Fonts, styles and the like set themselves up once per process: before
    // the first input, so that they count as no input's leak.
    exercise(kWarmUpFeed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInputBytes) return 0;
    exercise(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
