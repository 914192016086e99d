// The news feed from bytes to pixels: arbitrary bytes handed to the news
// list as its feed's body (no network), the table laid out and painted
// offscreen at its top and its end, then the detail laid out and painted for
// the first few items. Nothing may crash, leak or run without bound. Every
// address a feed names is refused, as by a closed port.
//
// Speed: making the screens (their tables, labels and the style sheets of
// their bars) cost far more than showing a feed, so one list and one detail
// serve every input: the list takes each feed as a refresh does and is
// emptied after it, the detail sets itself up anew for each item, and their
// bars, the same for every feed, are not painted. Every emptied cell and
// the emptied detail must show nothing, and every feed must show from the
// top; the first feed with items, and every 1024th after it, also goes to a
// new list and new details, which must show the same. libFuzzer scans the
// whole heap for leaks after an input that allocates more blocks than it
// frees, twice running: so no input leaves anything of its own behind (the
// screens emptied, deferred deletions run), and refusals come on the main
// thread, not from Qt's network thread, whose allocations straddle inputs.
#include "NewsDetailViewController.h"
#include "NewsCell.h"
#include "NewsViewController.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/RemoteImageView.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TextLabel.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kMaxInputBytes = 64 * 1024;  // bounded work per input
constexpr int kMaxDetails = 3;
constexpr unsigned kCheckEvery = 1024;  // feeds with items between comparisons with new screens
const QSize kListSize(320, 431);
const QSize kDetailSize(320, 480);

// The answer of a closed port, on the main thread on the next pass of the
// event loop, with the signals of Qt's own reply: no socket, no thread.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent) {
        setOperation(op);
        setRequest(request);
        setUrl(request.url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QMetaObject::invokeMethod(this, [this] { end(ConnectionRefusedError, QStringLiteral("Connection refused")); },
                                  Qt::QueuedConnection);
    }
    void abort() override {
        if (isFinished()) return;
        close();
        end(OperationCanceledError, QStringLiteral("Operation canceled"));
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }

private:
    // The signals in the order Qt's own reply gives them.
    void end(NetworkError code, const QString& text) {
        if (isFinished()) return;
        setError(code, text);
        emit errorOccurred(code);
        setFinished(true);
        emit downloadProgress(0, 0);
        emit readChannelFinished();
        emit finished();
    }
};

// Whatever a feed names, the request is refused.
class NowhereManager : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice*) override {
        return new RefusedReply(op, request, this);
    }
};

// The list without its own request: the fuzzer hands it the body.
class OfflineNews : public NewsViewController {
public:
    // A feed already parsed, kept and shown as a finished request's is.
    void showParsed(const std::optional<QVariantMap>& feed) {
        keepFeed(feed);
        refreshTable();
    }

protected:
    void viewDidLoad() override {}
};

// One detail shows each item in turn. Its parts are made once; what the
// screen sets up from its item (viewDidLoad) is set up anew for each, its
// picture view going first, as it goes with the screen.
class ReusedDetail : public NewsDetailViewController {
public:
    void showItem(const std::optional<QVariantMap>& item) {
        setDiccionarioNoticia(item);
        if (!isViewLoaded()) {
            resize(kDetailSize);
            loadViewIfNeeded();
            return;
        }
        delete pictureView();
        viewDidLoad();
    }
};

// Keeps a shown screen from painting itself into its window's backing store
// on every update: each input paints it into an image instead.
class NoWindowPainting : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::UpdateRequest; }
};

std::unique_ptr<OfflineNews> makeList() {
    auto list = std::make_unique<OfflineNews>();
    list->resize(kListSize);
    // Shown (laid out, visible to its children) without a window of its own.
    list->setAttribute(Qt::WA_DontShowOnScreen);
    list->loadViewIfNeeded();
    static NoWindowPainting noWindowPainting;
    list->installEventFilter(&noWindowPainting);
    list->show();
    return list;
}

// Painted into a canvas kept for its size (a new image per paint cost more
// than the painting). The screens every input goes to are painted all but
// their header, whose bar looks the same whatever the feed says; new ones
// whole. What the canvas held before is painted over or left: its pixels
// are not looked at.
enum class Header { Left, Painted };
void paint(QWidget& widget, QImage& canvas, Header header = Header::Left) {
    if (canvas.size() != widget.size()) canvas = QImage(widget.size(), QImage::Format_ARGB32_Premultiplied);
    const int top = header == Header::Left ? ui::NavigationBar::kHeight : 0;
    widget.render(&canvas, QPoint(0, top), QRegion(0, top, widget.width(), widget.height() - top));
}

QImage listCanvas, detailCanvas;

[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::abort();
}

// What the table shows: its content, its place, and each row in view with
// its cell's frame and the title and the picture address the cell draws.
QString describe(ui::TableView& table) {
    QString text =
        QStringLiteral("content %1 offset %2:").arg(table.contentSize().height()).arg(table.contentOffset().y());
    for (const ui::IndexPath& path : table.indexPathsForVisibleRows()) {
        text += QStringLiteral("\n  row %1").arg(path.row);
        auto* cell = static_cast<NewsCell*>(table.cellForRowAtIndexPath(path));
        if (!cell) continue;
        const std::optional<QVariantMap>& item = cell->dictionaryNews();
        const std::optional<QString> title =
            item ? ui::stringValue(*item, QStringLiteral("tituloNoticia")) : std::nullopt;
        const QRectF frame = cell->frame();
        text += QStringLiteral(" at %1,%2 %3x%4 title %5 picture '%6'")
                    .arg(frame.x())
                    .arg(frame.y())
                    .arg(frame.width())
                    .arg(frame.height())
                    .arg(title ? QLatin1Char('\'') + *title + QLatin1Char('\'') : QStringLiteral("none"))
                    .arg(cell->thumb()->urlPath());
    }
    return text;
}

// The list fed with bytes, laid out and painted at its top and its end;
// what it showed there goes to *shown when asked for.
void showFeed(OfflineNews& list, const QByteArray& bytes, QString* shown = nullptr, Header header = Header::Left) {
    list.performFinishedRequest(nullptr, bytes);
    QCoreApplication::processEvents();  // the queued refresh
    ui::TableView* table = list.tableView();
    // As a new list, from its top.
    if (table->contentOffset() != QPointF())
        fail(QStringLiteral("the list showed a feed from its middle:\n") + describe(*table));
    paint(list, listCanvas, header);
    if (shown) *shown = describe(*table);
    const QPointF top = table->contentOffset();
    table->setContentOffset(QPointF(0, table->contentSize().height()));
    QCoreApplication::processEvents();
    // A list that fits has its end in view already: painted as it was.
    if (table->contentOffset() != top) paint(list, listCanvas, header);
    if (shown) *shown += QLatin1Char('\n') + describe(*table);
}

// What the detail shows of its item.
QString describe(NewsDetailViewController& detail) {
    const ui::TextLabel* body = detail.bodyLabel();
    const ui::RemoteImageView* picture = detail.pictureView();
    return QStringLiteral("title '%1' date '%2' body '%3' %4x%5 lines %6 content %7x%8 picture '%9'")
        .arg(detail.titleLabel()->text(), detail.dateLabel()->text(), body->text())
        .arg(body->width())
        .arg(body->height())
        .arg(body->numberOfLines())
        .arg(detail.scrollView()->contentSize().width())
        .arg(detail.scrollView()->contentSize().height())
        .arg(picture ? picture->urlPath() + (picture->isVisibleTo(&detail) ? "" : " hidden") : QStringLiteral("none"));
}

QVariantList feedItems(const std::optional<QVariantMap>& feed) {
    return feed ? ui::arrayValue(*feed, "noticias").value_or(QVariantList()) : QVariantList();
}

// The detail of each of the first items, laid out and painted; what each
// showed goes to *shown when asked for.
void showDetails(ReusedDetail& detail, const QVariantList& items, QStringList* shown = nullptr) {
    for (qsizetype i = 0; i < items.size() && i < kMaxDetails; ++i) {
        detail.showItem(ui::dictionaryAt(items, i));
        paint(detail, detailCanvas);
        if (shown) shown->append(describe(detail));
    }
}

// The same on new screens, one per item.
QStringList showNewDetails(const QVariantList& items) {
    QStringList shown;
    for (qsizetype i = 0; i < items.size() && i < kMaxDetails; ++i) {
        NewsDetailViewController detail;
        detail.resize(kDetailSize);
        detail.setDiccionarioNoticia(ui::dictionaryAt(items, i));
        detail.loadViewIfNeeded();
        paint(detail, detailCanvas, Header::Painted);
        shown.append(describe(detail));
    }
    return shown;
}

void check(const char* what, const QString& reused, const QString& expected) {
    if (reused == expected) return;
    fail(QStringLiteral("the reused %1 showed this feed unlike a new one:\n%2\n-- a new one:\n%3")
             .arg(QLatin1String(what), reused, expected));
}

// Rows that are no dictionary: empty rows, whose cells hold no item. As
// many as the table shows at most, and enough to scroll by a row.
std::optional<QVariantMap> blankFeed() {
    QVariantList rows;
    for (int i = 0; i < 12; ++i) rows.append(false);
    return QVariantMap{{QStringLiteral("noticias"), rows}};
}

// The list as a new one is before its feed: no rows, at the top. A feed
// that had rows leaves its items in the cells it bound, and the cells in
// the reuse queue keep them: first each cell the table holds is bound to an
// empty row (at an offset of a row less a point the table shows as many
// rows as it ever can, so as many as it has cells). A feed without rows
// bound no cell, and the cells still hold nothing.
void emptyList(OfflineNews& list) {
    static const std::optional<QVariantMap> blank = blankFeed();
    ui::TableView* table = list.tableView();
    const bool hadRows = table->numberOfSections() > 0 && table->numberOfRowsInSection(0) > 0;
    if (hadRows) {
        list.showParsed(blank);
        table->setContentOffset(QPointF(0, NewsViewController::kRowHeight - 1));
        for (ui::TableViewCell* cell : table->visibleCells()) {
            const auto* row = static_cast<NewsCell*>(cell);
            if (row->dictionaryNews() || !row->thumb()->urlPath().isEmpty())
                fail(QStringLiteral("a reused cell kept an item for an empty row:\n") + describe(*table));
        }
    }
    // A feed that failed left the list as it is now, so as a new one.
    if (hadRows || list.diccionarioNoticias()) list.showParsed(std::nullopt);
}

// The detail without an item, so that nothing of the last one is left in it.
void emptyDetail(ReusedDetail& detail) {
    detail.showItem(std::nullopt);
    static const QString blank = describe(detail);  // as the first one, made without an item
    if (const QString shown = describe(detail); shown != blank)
        fail(QStringLiteral("the reused detail kept something of an item:\n") + shown);
}

// Nothing of this input outlives it: transfers withdrawn, decodes done, and
// what went with deleteLater deleted (outside an event loop Qt leaves that
// to whoever turns the loop).
void settle() {
    const ui::RequestQueue& queue = ui::RequestQueue::mainQueue();
    if (queue.transferCount() > 0 || queue.waitingCount() > 0) fail(QStringLiteral("a request outlived its screen"));
    ui::ImageDecoder::shared().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::ImageCache::shared().removeAll();
}

// A feed with every kind of value the screens draw.
const QByteArray kWarmUpFeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>noticias</key><array>"
    "<dict><key>tituloNoticia</key><string>A title \xc3\xb1 long enough to wrap in its box and be cut at its end"
    "</string><key>imgThumbNoticia</key><string>http://127.0.0.1:1/a b.jpg</string>"
    "<key>fechaNoticia</key><string>1 June</string>"
    "<key>cuerpoNoticia</key><string>Body\n\nof two paragraphs</string>"
    "<key>imgDetalleNoticia</key><string>http://127.0.0.1:1/d.jpg</string></dict></array></dict></plist>";

// The screens every input goes to; never destroyed, as the application.
OfflineNews* theList = nullptr;
ReusedDetail* theDetail = nullptr;

// The first feed with items, and every kCheckEvery-th after it, also goes
// to new screens (without items, a new list has nothing to tell apart).
// What the reused list shows is noted in case the feed has items.
unsigned feedsWithItems = 0;

void exercise(const QByteArray& bytes) {
    const bool checkIfItems = feedsWithItems % kCheckEvery == 0;
    QString list;
    QStringList details;
    showFeed(*theList, bytes, checkIfItems ? &list : nullptr);
    const QVariantList items = feedItems(theList->diccionarioNoticias());
    const bool checkWithNewScreens = checkIfItems && !items.isEmpty();
    if (!items.isEmpty()) ++feedsWithItems;
    showDetails(*theDetail, items, checkWithNewScreens ? &details : nullptr);
    if (checkWithNewScreens) {
        QString newList;
        showFeed(*makeList(), bytes, &newList, Header::Painted);
        check("news list", list, newList);
        check("news detail", details.join('\n'), showNewDetails(items).join('\n'));
    }
    emptyList(*theList);
    if (!items.isEmpty()) emptyDetail(*theDetail);
    settle();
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
    theList = makeList().release();
    theDetail = new ReusedDetail;
    emptyDetail(*theDetail);
    // Fonts, styles and the like set themselves up once per process: before
    // the first input, so that they count as no input's leak.
    exercise(kWarmUpFeed);
    feedsWithItems = 0;  // the first input with items is checked too
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInputBytes) return 0;
    exercise(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
