// The request queue with the disk cache in front of it, against a server in
// this process and against club-server's files: fresh copies without
// traffic, refetch and replace, failures that leave the old copy for the
// fallback, what only status 200 means, the User-Agent, cancelling and
// destroying, redirects, time-outs, size and transfer bounds, and the log's
// masking of session identifiers.
#include "HttpTestServer.h"

#include "Platform/UI/AddressForLog.h"
#include "Platform/UI/DataResponse.h"
#include "Platform/UI/DiskCache.h"
#include "Platform/UI/Request.h"
#include "Platform/UI/RequestQueue.h"
#include "tests/support/ClubServer.h"
#include "tests/support/QtLogWaits.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/StderrCapture.h"
#include "tests/support/WebAppUserAgent.h"

#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// Maximum age, in seconds, at which a stored copy still answers a request here. The tests place
// their copies clearly on one side of it: one dated 3600 s ago is fresh, one dated two days ago
// (172800 s) is not.
constexpr double kTwelveHours = 43200;
// Upper limit for the polling waits, not a delay: a QTRY macro returns as soon as its condition
// holds, so only a failing test spends the full 15 seconds.
constexpr int kWaitMs = 15000;

// A manager that counts what it is asked to send and keeps the last reply.
class CountingManager : public QNetworkAccessManager {
public:
    int created = 0;
    // A QPointer turns null once the reply is deleted, which lets a test wait for the deletion
    // itself. It holds only the newest reply, so it must be read before another request goes out.
    QPointer<QNetworkReply> last;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        ++created;
        last = QNetworkAccessManager::createRequest(op, request, data);
        return last;
    }
};

// Records every callback, where it ran and what the request held then.
class Listener : public ui::RequestDelegate {
public:
    int started = 0;
    int finished = 0;
    int failed = 0;
    QString error;
    QByteArray body;
    // Set once and not cleared, so a single callback on a wrong thread is still visible at the end
    // of a test.
    bool offMainThread = false;
    std::function<void(ui::Request*)> onFinish;  // run inside the finish callback
    std::function<void(ui::Request*)> onStart;
    std::function<void(ui::Request*)> onFail;

    int calls() const { return started + finished + failed; }
    // True after the first outcome of either kind. With a listener shared by several requests this
    // says nothing about the others, so such tests compare the counts instead.
    bool done() const { return finished + failed > 0; }

    void requestDidStartLoad(ui::Request* request) override {
        note();
        ++started;
        // The hook runs last, after the counter has moved, because it may cancel the request.
        if (onStart) onStart(request);
    }
    void requestDidFinishLoad(ui::Request* request) override {
        note();
        ++finished;
        // Copied before the hook runs, since the hook may destroy the request and its response
        // with it. A request without a response gives an empty body.
        body = request->response() ? request->response()->data() : QByteArray();
        if (onFinish) onFinish(request);
    }
    void requestDidFailLoadWithError(ui::Request* request, const QString& text) override {
        note();
        ++failed;
        error = text;
        // The failure is already counted here, so a hook can tell the first failure (failed == 1)
        // from a later one, which the resend test relies on to stop after one retry.
        if (onFail) onFail(request);
    }

private:
    void note() {
        if (QThread::currentThread() != qApp->thread()) offMainThread = true;
    }
};

// Builds a request that may be answered from disk and is stored there after a successful fetch. It
// is not sent yet, so a test can still change its policy or attach hooks to the listener.
std::unique_ptr<ui::Request> feedRequest(const QString& address, Listener* listener) {
    auto request = std::make_unique<ui::Request>(address, listener);
    request->setCacheExpirationAge(kTwelveHours);
    request->setCachePolicy(ui::CachePolicyDisk);
    request->setResponse(std::make_unique<ui::DataResponse>());
    return request;
}

// Sets only the body and leaves the status at its default, which has to be 200 for these requests
// to finish.
ScriptedReply ok(const QByteArray& body) {
    ScriptedReply reply;
    reply.body = body;
    return reply;
}


}  // namespace

class RequestQueueTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshCopyFinishesInsideSendWithoutTraffic();
    void oldCopyIsFetchedAgainAndReplaced();
    void serverDownLeavesTheOldCopyForTheFallback();
    void onlyStatus200Finishes_data();
    void onlyStatus200Finishes();
    void clubServerFilesAndStatuses();
    void addressThatIsNoWebAddressFailsLater_data();
    void addressThatIsNoWebAddressFailsLater();
    void userAgentOnEveryRequest();
    void cancelWithdrawsTheListener();
    void cancelInsideStartCallback();
    void destroyedRequestStopsAndCallsNothing();
    void listenerMayDestroyOrResendInsideCallbacks();
    void redirects_data();
    void redirects();
    void hostileClubServer_data();
    void hostileClubServer();
    void quietTransferTimesOut();
    void oversizedBodyFails_data();
    void oversizedBodyFails();
    void aReplyThatQtFailedIsLetGoWithoutASecondError_data();
    void aReplyThatQtFailedIsLetGoWithoutASecondError();
    void aBusyMainThreadLeavesTheAnswerUnread();
    void boundOnTransfersAtOnce();
    void addressForLogMasksSessionIdentifier_data();
    void addressForLogMasksSessionIdentifier();
    void logNeverShowsTheSessionToken();

private:
    // One queue is shared by all test functions, so every bound a test changes on it stays in
    // force until cleanup puts the default back.
    ui::RequestQueue& queue() { return ui::RequestQueue::mainQueue(); }

    std::unique_ptr<QTemporaryDir> cacheFolder_;
    std::unique_ptr<HttpTestServer> server_;
    CountingManager manager_;
};

void RequestQueueTest::initTestCase() {
    // Installed once for the whole run. The manager is a member of the test object, so it outlives
    // each test function and the replies made in it.
    queue().setNetworkAccessManager(&manager_);
}

// Runs before every test function and every data row. A new cache folder and a new server keep
// stored copies and request counts from leaking from one row into the next.
void RequestQueueTest::init() {
    cacheFolder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cacheFolder_->isValid());
    ui::DiskCache::shared().setCacheDirectory(cacheFolder_->path());
    server_ = std::make_unique<HttpTestServer>();
    QVERIFY(server_->listen());
    // The manager is the one object that lives on between tests, so its count has to be zeroed by
    // hand.
    manager_.created = 0;
}

void RequestQueueTest::cleanup() {
    // Restored here rather than at the end of each test, because a failing QVERIFY or QCOMPARE
    // returns from the test function at once and would skip it.
    queue().setTimeoutSeconds(ui::RequestQueue::kDefaultTimeoutSeconds);
    queue().setMaximumResponseBytes(ui::RequestQueue::kDefaultMaximumResponseBytes);
    queue().setMaximumTransfers(ui::RequestQueue::kDefaultMaximumTransfers);
    // Transfers must be gone before their server is. The requests were locals of the test function
    // and are already destroyed by now, so anything left would be a transfer that outlived its
    // request.
    QTRY_COMPARE_WITH_TIMEOUT(queue().transferCount(), 0, kWaitMs);
    server_.reset();
}

void RequestQueueTest::freshCopyFinishesInsideSendWithoutTraffic() {
    const QString address = server_->url("/webapp/AppPLISTnews?jsessionid=S1");
    // One hour old against a limit of twelve, and with a different body from the routed one, so
    // the body received shows which source answered.
    ui::DiskCache::shared().storeData(address, "stored feed", QDateTime::currentDateTimeUtc().addSecs(-3600));
    server_->route("/webapp/AppPLISTnews", ok("network feed"));
    Listener listener;
    auto request = feedRequest(address, &listener);
    QVERIFY(request->send());
    // Before send returned: finished, from the copy.
    QCOMPARE(listener.finished, 1);
    QCOMPARE(listener.failed, 0);
    QCOMPARE(listener.body, QByteArray("stored feed"));
    QCOMPARE(request->response()->data(), QByteArray("stored feed"));
    QVERIFY(request->respondedFromCache());
    QVERIFY(!request->isLoading());
    // Lets the event loop run, so that a request started late or a second finish callback would
    // show up in the counts below.
    QTest::qWait(200);
    QCOMPARE(server_->requestCount(), 0);
    QCOMPARE(manager_.created, 0);
    QCOMPARE(listener.finished, 1);
}

void RequestQueueTest::oldCopyIsFetchedAgainAndReplaced() {
    const QString address = server_->url("/webapp/AppPLISTnews?jsessionid=S1");
    // Two days is 172800 s, beyond the 43200 s limit, so the copy exists but may not answer.
    ui::DiskCache::shared().storeData(address, "old feed", QDateTime::currentDateTimeUtc().addDays(-2));
    server_->route("/webapp/AppPLISTnews", ok("new feed"));
    Listener listener;
    std::optional<QByteArray> storedAtFinish;
    // Looks into the cache from within the finish callback. Checking after the wait would also
    // pass if the body were stored only later, and a listener that reads the cache in its callback
    // would then get the old one.
    listener.onFinish = [&](ui::Request* request) {
        storedAtFinish = ui::DiskCache::shared().dataForURL(request->urlPath(), kTwelveHours);
    };
    auto request = feedRequest(address, &listener);
    QVERIFY(!request->send());
    QCOMPARE(listener.finished, 0);
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.finished, 1);
    QCOMPARE(listener.body, QByteArray("new feed"));
    QVERIFY(!request->respondedFromCache());
    QCOMPARE(request->httpStatusCode(), 200);
    QCOMPARE(storedAtFinish, QByteArray("new feed"));  // stored before the finish callback
    QCOMPARE(server_->requestCount(), 1);
    // The replaced copy must carry the time of this fetch. If the old date of two days ago
    // survived, the next send would go to the network again.
    QVERIFY(ui::DiskCache::shared().storedAtForURL(address)->secsTo(QDateTime::currentDateTimeUtc()) < 60);
    QVERIFY(!listener.offMainThread);

    // Sent again at once: now the fresh copy answers.
    Listener second;
    auto again = feedRequest(address, &second);
    QVERIFY(again->send());
    QCOMPARE(second.body, QByteArray("new feed"));
    // Still the one request from the first send, so the second was answered from disk alone.
    QCOMPARE(server_->requestCount(), 1);
}

void RequestQueueTest::serverDownLeavesTheOldCopyForTheFallback() {
    // The address is taken while the server still exists, because its port is needed and the next
    // line destroys it.
    const QString address = server_->url("/webapp/AppPLISTgal?jsessionid=S1");
    server_.reset();  // nobody listens on that port any more
    ui::DiskCache::shared().storeData(address, "days old", QDateTime::currentDateTimeUtc().addDays(-5));
    Listener listener;
    auto request = feedRequest(address, &listener);
    QVERIFY(!request->send());
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.failed, 1);
    QCOMPARE(listener.finished, 0);
    QVERIFY(!listener.error.isEmpty());
    // What a screen's fallback asks for.
    QVERIFY(ui::DiskCache::shared().hasDataForURL(request->urlPath(), -1));
    // An age of -1 asks for the copy however old it is. This one is five days old and would be
    // refused under the twelve-hour limit.
    QCOMPARE(ui::DiskCache::shared().dataForURL(request->urlPath(), -1), QByteArray("days old"));
    server_ = std::make_unique<HttpTestServer>();
    QVERIFY(server_->listen());
}

void RequestQueueTest::onlyStatus200Finishes_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("finishes");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
    // 203 and 204 are success codes, and Qt reports no error for them. They are the rows that
    // would wrongly finish if the queue relied on Qt's error or accepted the whole 2xx range.
    QTest::newRow("204") << 204 << false;
    QTest::newRow("203") << 203 << false;
    QTest::newRow("304") << 304 << false;
    QTest::newRow("403") << 403 << false;
    QTest::newRow("503") << 503 << false;
}

void RequestQueueTest::onlyStatus200Finishes() {
    QFETCH(int, status);
    QFETCH(bool, finishes);
    const QString address = server_->url("/webapp/AppPLISTnews?jsessionid=S1");
    ui::DiskCache::shared().storeData(address, "old", QDateTime::currentDateTimeUtc().addDays(-3));
    // The same body goes with each status, so the status alone decides the outcome. Were a failed
    // answer stored, this text would replace "old" in the cache.
    ScriptedReply reply = ok("<plist/>");
    reply.status = status;
    server_->route("/webapp/AppPLISTnews", reply);
    Listener listener;
    auto request = feedRequest(address, &listener);
    request->send();
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.finished, finishes ? 1 : 0);
    QCOMPARE(listener.failed, finishes ? 0 : 1);
    // The status stays readable after a failure as well, so a listener can tell a 404 from a
    // broken connection, for which the error text would be the only hint.
    QCOMPARE(request->httpStatusCode(), status);
    // Only a finished body replaces the stored copy.
    QCOMPARE(ui::DiskCache::shared().dataForURL(address, -1), finishes ? QByteArray("<plist/>") : QByteArray("old"));
    // The text handed to the listener must name the number, such as "404" for that row.
    if (!finishes) QVERIFY2(listener.error.contains(QString::number(status)), qPrintable(listener.error));
}

void RequestQueueTest::clubServerFilesAndStatuses() {
    QTemporaryDir files;
    QFile feed(files.filePath("news.xml"));
    QVERIFY(feed.open(QIODevice::WriteOnly));
    feed.write("<plist><dict/></plist>");
    feed.close();
    testsupport::ClubServer club({"--files", files.path().toStdString()});
    QVERIFY(club.running());
    const QString base = QString::fromStdString(club.url("/files/"));

    Listener found;
    auto request = feedRequest(base + "news.xml", &found);
    request->send();
    QTRY_VERIFY_WITH_TIMEOUT(found.done(), kWaitMs);
    QCOMPARE(found.finished, 1);
    QCOMPARE(found.body, QByteArray("<plist><dict/></plist>"));

    Listener missing;
    auto absent = feedRequest(base + "absent.xml", &missing);
    absent->send();
    QTRY_VERIFY_WITH_TIMEOUT(missing.done(), kWaitMs);
    QCOMPARE(missing.failed, 1);
    QCOMPARE(absent->httpStatusCode(), 404);
    // The server writes its log on its own schedule, so the lines are waited for before they are
    // counted.
    QVERIFY(testsupport::waitForLogServingEvents(club, testsupport::kWebAppUserAgentLogLine));
    // One line for news.xml and one for absent.xml: the User-Agent goes out whatever the status of
    // the answer.
    QCOMPARE(club.countLog(testsupport::kWebAppUserAgentLogLine), std::size_t(2));

    testsupport::ClubServer failing({"--respond", "500"});
    Listener broken;
    auto failed = feedRequest(QString::fromStdString(failing.url("/stream?jsessionid=S")), &broken);
    failed->send();
    QTRY_VERIFY_WITH_TIMEOUT(broken.done(), kWaitMs);
    QCOMPARE(broken.failed, 1);
    QCOMPARE(failed->httpStatusCode(), 500);
}

void RequestQueueTest::addressThatIsNoWebAddressFailsLater_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("a file") << "file:///etc/passwd";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x";
    QTest::newRow("no scheme") << "127.0.0.1/webapp/AppPLISTnews";
}

void RequestQueueTest::addressThatIsNoWebAddressFailsLater() {
    QFETCH(QString, address);
    Listener listener;
    auto request = feedRequest(address, &listener);
    QVERIFY(!request->send());
    // A failure reported inside send would reach a caller that has not yet finished setting up
    // around the call, so it has to wait for the event loop.
    QCOMPARE(listener.failed, 0);  // like any network failure, from the event loop
    QTRY_COMPARE_WITH_TIMEOUT(listener.failed, 1, kWaitMs);
    QCOMPARE(listener.finished, 0);
    // The address is refused before Qt sees it. That matters most for the file row, since
    // QNetworkAccessManager can open local files.
    QCOMPARE(manager_.created, 0);
}

void RequestQueueTest::userAgentOnEveryRequest() {
    server_->route("/feed", ok("feed"));
    server_->route("/picture.jpg", ok("jpeg"));
    ScriptedReply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/feed"}};
    server_->route("/moved", moved);
    Listener a, b, c;
    auto first = feedRequest(server_->url("/feed?jsessionid=S"), &a);
    auto second = feedRequest(server_->url("/picture.jpg"), &b);
    auto third = feedRequest(server_->url("/moved"), &c);
    // Keeps the disk cache out of the redirected request, so nothing but the network can answer
    // it.
    third->setCachePolicy(ui::CachePolicyNone);
    first->send();
    second->send();
    third->send();
    QTRY_VERIFY_WITH_TIMEOUT(a.done() && b.done() && c.done(), kWaitMs);
    QCOMPARE(a.finished + b.finished + c.finished, 3);
    // The sum is /feed, /picture.jpg, /moved and then /feed again as the redirect's target.
    QCOMPARE(server_->requestCount(), 4);  // the redirect's second request too
    for (const RecordedRequest& request : server_->requests()) {
        QCOMPARE(request.method, QByteArray("GET"));
        // The redirect's second request is in this list too. It would fail here if the header were
        // set only on the first hop.
        QCOMPARE(request.headers.value("user-agent"), QByteArray(testsupport::kWebAppUserAgent));
    }
}

void RequestQueueTest::cancelWithdrawsTheListener() {
    ScriptedReply slow = ok("late");
    slow.delayMs = 400;
    server_->route("/slow", slow);
    Listener listener;
    auto request = feedRequest(server_->url("/slow"), &listener);
    request->send();
    QCOMPARE(listener.started, 1);
    // Cancelling only after the request has reached the server makes sure a running transfer is
    // stopped, not one that had yet to connect.
    QTRY_COMPARE_WITH_TIMEOUT(server_->requestCount(), 1, kWaitMs);
    request->cancel();
    QVERIFY(!request->isLoading());
    QCOMPARE(request->delegate(), nullptr);
    // The slot is free as soon as cancel returns, without a turn of the event loop, so a waiting
    // request need not wait for Qt to wind down the reply.
    QCOMPARE(queue().transferCount(), 0);
    // Twice the server's delay of 400 ms, so the answer would have arrived by now had the transfer
    // gone on.
    QTest::qWait(800);
    QCOMPARE(listener.finished + listener.failed, 0);
    QTRY_COMPARE_WITH_TIMEOUT(server_->droppedByClient(), 1, kWaitMs);
    // A cancelled request leaves nothing in the cache either, not even a part of the body.
    QCOMPARE(ui::DiskCache::shared().dataForURL(server_->url("/slow"), -1), std::nullopt);
}

void RequestQueueTest::cancelInsideStartCallback() {
    const QString address = server_->url("/feed");
    // Stored without a date and expected to count as fresh, so this send takes the path that
    // answers from disk.
    ui::DiskCache::shared().storeData(address, "fresh");
    Listener listener;
    // On the cache path, start and finish both happen inside send. Cancelling between them must
    // withdraw the listener in time to suppress a finish that is only a few steps away.
    listener.onStart = [](ui::Request* request) { request->cancel(); };
    auto fromCache = feedRequest(address, &listener);
    fromCache->send();
    QCOMPARE(listener.started, 1);
    QCOMPARE(listener.finished, 0);

    server_->route("/network", ok("body"));
    auto fromNetwork = feedRequest(server_->url("/network"), &listener);
    fromNetwork->send();
    QTest::qWait(300);
    // The listener is shared by both requests, so two starts means one from the cache path and one
    // from the network path.
    QCOMPARE(listener.started, 2);
    QCOMPARE(listener.finished + listener.failed, 0);
}

void RequestQueueTest::destroyedRequestStopsAndCallsNothing() {
    ScriptedReply slow = ok("late");
    slow.delayMs = 300;
    server_->route("/slow", slow);
    Listener listener;
    {
        // The inner block ends the request's life while the server still holds back its answer,
        // which is 300 ms away.
        auto request = feedRequest(server_->url("/slow"), &listener);
        request->send();
        QTRY_COMPARE_WITH_TIMEOUT(server_->requestCount(), 1, kWaitMs);
    }
    QCOMPARE(queue().transferCount(), 0);
    // Waiting requests go too.
    queue().setMaximumTransfers(1);
    auto running = feedRequest(server_->url("/slow"), &listener);
    running->send();
    {
        auto waiting = feedRequest(server_->url("/slow?second"), &listener);
        waiting->send();
        // With a single slot taken by the running request, this one is queued and has not touched
        // the network.
        QCOMPARE(queue().waitingCount(), 1);
    }
    QCOMPARE(queue().waitingCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server_->requestCount(), 2, kWaitMs);
    // Destroyed only after its request arrived. This frees the slot, and the wait that follows
    // would reveal a destroyed waiting request being started in it.
    running.reset();
    QTest::qWait(600);
    QCOMPARE(listener.finished + listener.failed, 0);
    // The first request and the running one. The address with "?second" was never sent.
    QCOMPARE(server_->requestCount(), 2);
}

void RequestQueueTest::listenerMayDestroyOrResendInsideCallbacks() {
    server_->route("/feed", ok("body"));
    Listener listener;
    auto request = feedRequest(server_->url("/feed"), &listener);
    // Destroys the request from within its own callback. The code that made the call must not
    // touch the request once the callback has returned.
    listener.onFinish = [&](ui::Request*) { request.reset(); };
    request->send();
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QVERIFY(!request);

    // From the fresh copy, inside send itself.
    Listener inside;
    // The first request stored its body under this same address, so this send is answered from
    // disk.
    auto cached = feedRequest(server_->url("/feed"), &inside);
    // A harder case than the network path: send is itself a method of the request and is still
    // running when the request is destroyed, so it may not read any member after the callback.
    inside.onFinish = [&](ui::Request*) { cached.reset(); };
    cached->send();
    QCOMPARE(inside.finished, 1);
    QVERIFY(!cached);

    // Sent again from its own failure callback, once.
    Listener retrying;
    auto retried = feedRequest(server_->url("/absent"), &retrying);
    retrying.onFail = [&](ui::Request* r) {
        // Resends on the first failure only; on the second, failed is 2 and the chain ends. send
        // must return false here, as the retry goes to the network and reports later.
        if (retrying.failed == 1) QVERIFY(!r->send());
    };
    retried->send();
    QTRY_COMPARE_WITH_TIMEOUT(retrying.failed, 2, kWaitMs);
    QCOMPARE(server_->requestCount("/absent"), 2);
}

void RequestQueueTest::redirects_data() {
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<QString>("error");
    QTest::newRow("one hop to a page") << QByteArray("/feed") << true << QString();
    // The /loop route redirects to itself, so only the queue's own bound on redirects can end it.
    QTest::newRow("a loop to itself") << QByteArray("/loop") << false << QString("redirects");
    // The target is refused by its scheme. If it were followed, a server could make the client
    // read a local file.
    QTest::newRow("to a file address") << QByteArray("file:///etc/passwd") << false << QString("not followed");
    QTest::newRow("to an ftp address") << QByteArray("ftp://127.0.0.1/x") << false << QString("not followed");
}

void RequestQueueTest::redirects() {
    QFETCH(QByteArray, location);
    QFETCH(bool, finishes);
    QFETCH(QString, error);
    server_->route("/feed", ok("feed"));
    ScriptedReply moved;
    moved.status = 302;
    moved.headers = {{"Location", location}};
    server_->route("/loop", moved);
    Listener listener;
    auto request = feedRequest(server_->url("/loop"), &listener);
    request->send();
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.finished, finishes ? 1 : 0);
    QCOMPARE(listener.failed, finishes ? 0 : 1);
    if (!error.isEmpty()) QVERIFY2(listener.error.contains(error), qPrintable(listener.error));
    // The first request plus one for each redirect allowed. With a bound of 5, for example, the
    // sixth answer would still be a redirect and the request would fail there, after six requests.
    if (location == "/loop") QCOMPARE(server_->requestCount("/loop"), queue().maximumRedirects() + 1);
    QVERIFY(server_->requestCount() <= queue().maximumRedirects() + 1);
}

void RequestQueueTest::hostileClubServer_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("error");
    QTest::newRow("redirect loop") << "redirect-loop" << "redirects";
    QTest::newRow("redirect to a file address") << "redirect-file" << "not followed";
    QTest::newRow("a billion bytes announced") << "long-content-length" << "announces";
    QTest::newRow("never answers") << "never-answer" << "no data";
    // An empty text means that only the failure itself is checked, not its wording.
    QTest::newRow("endless header lines") << "endless-headers" << "";
}

void RequestQueueTest::hostileClubServer() {
    QFETCH(QString, mode);
    QFETCH(QString, error);
    // Shortened for the row that never answers, which otherwise would have to wait for the default
    // time-out.
    queue().setTimeoutSeconds(1.0);
    testsupport::ClubServer club({"--hostile", mode.toStdString()});
    QVERIFY(club.running());
    // The hostile modes apply to the stream's paths (any but those the server names).
    const QString address = QString::fromStdString(club.url("/hostile?jsessionid=S"));
    Listener listener;
    auto request = feedRequest(address, &listener);
    request->send();
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.failed, 1);
    QCOMPARE(listener.finished, 0);
    if (!error.isEmpty()) QVERIFY2(listener.error.contains(error), qPrintable(listener.error));
    // Holds in every mode: the looping one may use up the redirect bound, and none of the others
    // may cause repeated attempts beyond it.
    QVERIFY(club.countLog("request: GET") <= std::size_t(queue().maximumRedirects() + 1));
    QCOMPARE(ui::DiskCache::shared().dataForURL(address, -1), std::nullopt);
}

void RequestQueueTest::quietTransferTimesOut() {
    queue().setTimeoutSeconds(0.5);
    ScriptedReply silent;
    silent.neverAnswer = true;
    server_->route("/silent", silent);
    const QString address = server_->url("/silent?jsessionid=S");
    ui::DiskCache::shared().storeData(address, "old", QDateTime::currentDateTimeUtc().addDays(-1));
    Listener listener;
    auto request = feedRequest(address, &listener);
    QElapsedTimer clock;
    clock.start();
    request->send();
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.failed, 1);
    QVERIFY2(listener.error.contains("no data"), qPrintable(listener.error));
    // Guards against a failure for some other, immediate reason. The limit lies 100 ms under the
    // 500 ms time-out, so that a timer firing slightly early does not fail the test.
    QVERIFY(clock.elapsed() >= 400);
    QCOMPARE(ui::DiskCache::shared().dataForURL(address, -1), QByteArray("old"));
}

void RequestQueueTest::oversizedBodyFails_data() {
    QTest::addColumn<qint64>("announced");  // -1: no Content-Length
    QTest::addColumn<qint64>("streamed");
    QTest::addColumn<bool>("stopsEarly");  // the transfer ends long before the body does
    const qint64 limit = 1024 * 1024;
    // Announces 20 MiB but carries 64 KiB, far below the 1 MiB bound, so only a check of the
    // announced length can fail this row.
    QTest::newRow("announced beyond the bound") << 20 * limit << qint64(64 * 1024) << false;
    // With no length to check, the bytes have to be counted as they arrive: 64 MiB are on offer
    // and the transfer must break off soon after the first.
    QTest::newRow("no length, streamed far beyond the bound") << qint64(-1) << 64 * limit << true;
    // 1048577 bytes against a bound of 1048576, which catches a comparison that is off by one.
    QTest::newRow("one byte beyond, announced") << limit + 1 << limit + 1 << false;
}

void RequestQueueTest::oversizedBodyFails() {
    QFETCH(qint64, announced);
    QFETCH(qint64, streamed);
    QFETCH(bool, stopsEarly);
    queue().setMaximumResponseBytes(1024 * 1024);
    ScriptedReply huge;
    huge.streamBytes = streamed;
    huge.announceLength = announced;
    server_->route("/huge", huge);
    const QString address = server_->url("/huge");
    ui::DiskCache::shared().storeData(address, "old", QDateTime::currentDateTimeUtc().addDays(-1));
    Listener listener;
    auto request = feedRequest(address, &listener);
    request->send();
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.failed, 1);  // a failure, so that the screen falls back
    QCOMPARE(listener.finished, 0);
    QCOMPARE(ui::DiskCache::shared().dataForURL(address, -1), QByteArray("old"));
    // The server saw its client go away before the whole body was sent, so the rest was not
    // downloaded and thrown away.
    if (stopsEarly) QTRY_COMPARE_WITH_TIMEOUT(server_->droppedByClient(), 1, kWaitMs);
}

// A gzip answer that is no gzip: Qt fails the reply when the first bytes do
// not decode and reports the error, yet the reply stays open, its transfer
// unfinished, until the queue lets go of it. Letting go must not make the
// reply report a second error of its own (Qt's reply then warns that its
// error "must only be called once"), whether the listener cancels or the
// quiet time-out fails the request.
void RequestQueueTest::aReplyThatQtFailedIsLetGoWithoutASecondError_data() {
    QTest::addColumn<bool>("cancelled");  // else it times out
    QTest::newRow("cancelled as Qt reports the error") << true;
    QTest::newRow("timed out after Qt failed it") << false;
}

void RequestQueueTest::aReplyThatQtFailedIsLetGoWithoutASecondError() {
    QFETCH(bool, cancelled);
    // Turns Qt's warning into a test failure. Without this line the second error would merely be
    // printed and the test would pass.
    QTest::failOnWarning(QRegularExpression("must only be called once"));
    queue().setTimeoutSeconds(0.5);
    ScriptedReply undecodable;
    undecodable.headers = {{"Content-Encoding", "gzip"}};
    undecodable.streamBytes = 64 * 1024 * 1024;  // more than the sockets hold: still sending when let go of
    server_->route("/undecodable", undecodable);
    Listener listener;
    auto request = feedRequest(server_->url("/undecodable"), &listener);
    request->send();
    // Taken directly after send, as the queue does not hand out its reply. It must be non-null
    // here, or the wait for its deletion below would pass at once.
    const QPointer<QNetworkReply> reply = manager_.last;
    QVERIFY(reply);
    int qtErrors = 0;
    // The reply is also the context object, so the connection ends with it. Connecting before the
    // event loop runs again means that an error reported from there is counted.
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [&] {
        ++qtErrors;
        // Cancels while the reply is still emitting its error signal, the moment at which aborting
        // it would be most likely to raise another.
        if (cancelled) request->cancel();
    });
    QNetworkReply::NetworkError errorAtFailure = QNetworkReply::NoError;
    // Reads the error at the moment of the failure callback, because the reply may be deleted soon
    // after. If it is gone already, the earlier value is kept.
    listener.onFail = [&](ui::Request*) { errorAtFailure = reply ? reply->error() : errorAtFailure; };
    // Waiting for the deletion, not for the listener, covers both rows, since a cancelled request
    // calls no one. It also means that no further error can follow the count checked next.
    QTRY_VERIFY_WITH_TIMEOUT(!reply, kWaitMs);  // let go of and deleted
    QCOMPARE(qtErrors, 1);
    if (cancelled) {
        QCOMPARE(listener.calls(), 1);  // its start only
    } else {
        QCOMPARE(listener.failed, 1);
        QVERIFY2(listener.error.contains("no data"), qPrintable(listener.error));
        // Shows that the row tested what it claims: Qt's decoding error was in place before the
        // time-out, so the queue was letting go of a reply that had already failed.
        QCOMPARE(errorAtFailure, QNetworkReply::UnknownContentError);  // Qt had failed it first
    }
    QTRY_COMPARE_WITH_TIMEOUT(server_->droppedByClient(), 1, kWaitMs);
}

// While the main thread is busy, Qt's network thread may not read a long
// answer into memory ahead of it: the 50 MiB feed stays in the socket.
void RequestQueueTest::aBusyMainThreadLeavesTheAnswerUnread() {
    testsupport::ClubServer club({"--webapp-feeds", "huge"});
    QVERIFY(club.running());
    Listener listener;
    auto request = feedRequest(QString::fromStdString(club.url("/webapp/AppPLISTnews?jsessionid=S")), &listener);
    // Measured before sending, so that only memory taken by this transfer counts, not what earlier
    // tests left behind.
    const double before = testsupport::residentMiB();
    request->send();
    // Sleeping instead of calling qWait is the point: the event loop stands still, while Qt's
    // network thread is free to go on reading.
    QThread::msleep(1500);  // the main thread busy elsewhere
    const double growth = testsupport::residentMiB() - before;
    // Reading the whole 50 MiB ahead would go far past this limit, while 16 MiB leaves room for
    // buffers and ordinary growth.
    QVERIFY2(growth < 16, qPrintable(QStringLiteral("%1 MiB read ahead of the main thread").arg(growth)));
    QTRY_VERIFY_WITH_TIMEOUT(listener.done(), kWaitMs);
    QCOMPARE(listener.failed, 1);
}

void RequestQueueTest::boundOnTransfersAtOnce() {
    queue().setMaximumTransfers(3);
    ScriptedReply slow = ok("picture");
    // Long enough for the transfers to overlap, without which the server could not see three of
    // them at once.
    slow.delayMs = 150;
    server_->route("/p.jpg", slow);
    Listener listener;
    std::vector<std::unique_ptr<ui::Request>> requests;
    for (int i = 0; i < 10; ++i) {
        // The number in the query makes each address distinct, so no request can be answered from
        // the copy an earlier one stored.
        requests.push_back(feedRequest(server_->url(QString("/p.jpg?n=%1").arg(i)), &listener));
        requests.back()->send();
    }
    QCOMPARE(queue().transferCount(), 3);
    // Of ten requests three run and seven wait. The event loop has not run since the first send,
    // so none can have finished yet.
    QCOMPARE(queue().waitingCount(), 7);
    QTRY_COMPARE_WITH_TIMEOUT(listener.finished, 10, kWaitMs);
    // Equality checks both sides: more than 3 would break the bound, and fewer would mean that
    // freed slots were not used.
    QCOMPARE(server_->mostAtOnce(), 3);
    QCOMPARE(server_->requestCount(), 10);
}

void RequestQueueTest::addressForLogMasksSessionIdentifier_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("logged");
    // The escaped line feed is part of the value and disappears with it.
    QTest::newRow("news feed") << "http://h/webapp/AppPLISTnews?jsessionid=8F3A%0A"
                               << "http://h/webapp/AppPLISTnews?jsessionid=***";
    QTest::newRow("week feed, more parameters after it") << "http://h/webapp/AppPLISTevents?jsessionid=8F3A&week=22"
                                                          << "http://h/webapp/AppPLISTevents?jsessionid=***&week=22";
    QTest::newRow("after another parameter") << "http://h/x?lang=es&jsessionid=8F3A#top"
                                             << "http://h/x?lang=es&jsessionid=***#top";
    // The name is matched without regard to case but is written to the log as it stood.
    QTest::newRow("letter case") << "http://h/x?JSESSIONID=8F3A" << "http://h/x?JSESSIONID=***";
    // As a path parameter the identifier follows ';' and its value ends at the '?', so the query
    // after it stays readable.
    QTest::newRow("path parameter") << "http://h/x;jsessionid=8F3A?a=1" << "http://h/x;jsessionid=***?a=1";
    // An empty value is masked as well, so the log does not tell whether there was an identifier.
    QTest::newRow("empty value") << "http://h/x?jsessionid=&a=1" << "http://h/x?jsessionid=***&a=1";
    QTest::newRow("raw line feed in the value") << "http://h/x?jsessionid=8F3A\n" << "http://h/x?jsessionid=***";
    QTest::newRow("twice") << "http://h/x?jsessionid=A&jsessionid=B" << "http://h/x?jsessionid=***&jsessionid=***";
    // The name has to match from its beginning, right after '?', '&' or ';'. A parameter that
    // merely ends in it keeps its value.
    QTest::newRow("another parameter's name ending alike") << "http://h/x?myjsessionid=A"
                                                           << "http://h/x?myjsessionid=A";
    QTest::newRow("no session") << "http://h/files/a b.jpg" << "http://h/files/a b.jpg";
    // What follows the value in a text goes with it: a value runs to '&' or '#'.
    QTest::newRow("inside an error text") << "Error transferring http://h/x?jsessionid=SECRET - server replied: Not Found"
                                          << "Error transferring http://h/x?jsessionid=***";
}

void RequestQueueTest::addressForLogMasksSessionIdentifier() {
    QFETCH(QString, address);
    QFETCH(QString, logged);
    QCOMPARE(ui::addressForLog(address), logged);
}

void RequestQueueTest::logNeverShowsTheSessionToken() {
    const QByteArray token = "T0KEN4711";
    server_->route("/webapp/AppPLISTnews", ok("feed"));
    ScriptedReply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/webapp/AppPLISTnews?jsessionid=" + token}};
    server_->route("/moved", moved);
    // Capturing starts before the first send, so the lines written while sending are included.
    testsupport::StderrCapture log;
    Listener listener;
    // Keeps the requests alive until all three have reported; a request destroyed in the loop
    // would be stopped and call nobody.
    std::vector<std::unique_ptr<ui::Request>> requests;
    // Three ways for the token to reach the log: the address of a successful request, that of a
    // failing one, and the target a server names in a redirect.
    for (const QByteArray& target : {"/webapp/AppPLISTnews?jsessionid=" + token, "/absent?jsessionid=" + token,
                                     "/moved?jsessionid=" + token}) {
        requests.push_back(feedRequest(server_->url(QString::fromLatin1(target)), &listener));
        requests.back()->send();
    }
    QTRY_COMPARE_WITH_TIMEOUT(listener.finished + listener.failed, 3, kWaitMs);
    // The cache's line about a damaged copy shows the address too.
    const QString cached = server_->url("/cached?jsessionid=" + token);
    ui::DiskCache::shared().storeData(cached, "copy");
    // Finds every copy in this test's cache folder, including those stored by the finished
    // requests above. All of them are cut, but only the one read below matters.
    QDirIterator copies(cacheFolder_->path(), {"*.d"}, QDir::Files, QDirIterator::Subdirectories);
    while (copies.hasNext()) {
        QFile copy(copies.next());
        QVERIFY(copy.open(QIODevice::ReadWrite));
        // One byte less is enough for the cache to see that the copy is damaged when it is next
        // read.
        QVERIFY(copy.resize(copy.size() - 1));
    }
    // The read is what triggers the log line. A damaged copy must come back as no copy, even when
    // any age is accepted.
    QCOMPARE(ui::DiskCache::shared().dataForURL(cached, -1), std::nullopt);
    const QByteArray text = log.text();
    // Proves that the line in question was really written and captured. Without this, and the
    // masked form looked for below, an empty log would pass the check for the token.
    QVERIFY2(text.contains("[cache] removed a damaged copy"), text.constData());
    QVERIFY2(!text.contains(token), text.constData());
    QVERIFY2(text.contains("jsessionid=***"), text.constData());
    // The error text goes to the listener and may be shown or logged from there, so it must be
    // masked as well.
    QVERIFY(!listener.error.contains(token));
}

// Creates the application object before the test object, which the network manager member and the
// thread check through qApp both need. The .moc include follows because a class with Q_OBJECT is
// declared in this source file instead of a header.
QTEST_MAIN(RequestQueueTest)
#include "RequestQueue_qtest.moc"
