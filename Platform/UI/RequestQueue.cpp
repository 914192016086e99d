#include "Platform/UI/RequestQueue.h"

#include "Platform/Log.h"
#include "Platform/UI/AddressForLog.h"
#include "Platform/UI/DiskCache.h"
#include "Platform/UI/MainThread.h"
#include "Platform/UI/Request.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui {

// One transfer under way. Its reply's signals reach the queue only while
// the transfer is in transfers_; ending it cuts them off first.
struct RequestQueue::Transfer {
    QPointer<QNetworkReply> reply;
    // The receiver of the reply's signals, on the main thread. Deleting it
    // cuts them off and destroys their slots here: a plain disconnect would
    // leave them for Qt to free on whichever thread next touches the
    // reply's connections, its network thread too, under a lock of Qt's
    // that the thread checker cannot see.
    std::unique_ptr<QObject> replySignals;
    QByteArray body;
    int redirects = 0;  // followed so far
    // Fires after timeoutSeconds() without progress. On the heap and let go
    // with deleteLater: a transfer may end from inside its timer's signal.
    QPointer<QTimer> quietTimer;

    ~Transfer() {
        if (quietTimer) quietTimer->deleteLater();
    }

    void madeProgress() {
        // Starting a running timer restarts it, so the interval counts from the last progress and
        // not from the start of the transfer.
        if (quietTimer) quietTimer->start();
    }

    // Lets go of the reply: its signals no longer reach the queue, and it is
    // deleted on the next pass of the event loop, which stops its transfer.
    // Not aborted: Qt may have failed the reply already, or have its failure
    // on the way from the network thread, and an abort on top of that makes
    // the reply report a second error.
    void dropReply() {
        replySignals.reset();
        if (!reply) return;
        reply->deleteLater();
        reply = nullptr;
    }

    void stop() {
        if (quietTimer) {
            quietTimer->stop();
            quietTimer->deleteLater();
            quietTimer = nullptr;
        }
        dropReply();
    }
};

namespace {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QUrl& url) {
    // QUrl keeps the scheme in lower case, so an address typed with HTTP in capitals matches too.
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QString tooLarge(qint64 maximumBytes) {
    return QStringLiteral("the response is larger than the %1 bytes accepted").arg(maximumBytes);
}

int timeoutMilliseconds(double seconds) {
    // Written as a negation so that NaN also gives 0, which means no timer. The cap of one day is
    // 86,400,000 ms and fits an int: 100,000 s would be 100,000,000 ms and is cut to that.
    if (!(seconds > 0)) return 0;
    return int(std::min(seconds * 1000.0, 24.0 * 3600 * 1000));
}

}  // namespace

const QByteArray& RequestQueue::userAgent() {
    static const QByteArray agent(
        "Mozilla/5.0 (iPhone; U; CPU iPhone OS 2_2 like Mac OS X; en-us) AppleWebKit/525.181 (KHTML, like Gecko) "
        "Version/3.1.1 Mobile/5H11 Safari/525.20");
    return agent;
}

RequestQueue& RequestQueue::mainQueue() {
    // The application object owns the queue. The guarded pointer turns null when the queue is
    // deleted, and a later call makes a new one.
    static QPointer<RequestQueue> queue;
    if (!queue) queue = new RequestQueue(QCoreApplication::instance());
    return *queue;
}

RequestQueue::RequestQueue(QObject* parent) : QObject(parent) {}

RequestQueue::~RequestQueue() {
    // Requests outlive their queue only at the application's end: they
    // forget it and stay silent.
    for (Request* request : waiting_) request->queue_ = nullptr;
    for (auto& [request, transfer] : transfers_) {
        transfer->stop();
        request->queue_ = nullptr;
    }
}

void RequestQueue::setNetworkAccessManager(QNetworkAccessManager* manager) {
    manager_ = manager;
}

QNetworkAccessManager* RequestQueue::networkAccessManager() {
    if (manager_) return manager_;
    if (!ownManager_) ownManager_ = std::make_unique<QNetworkAccessManager>();
    return ownManager_.get();
}

DiskCache& RequestQueue::diskCache() {
    return diskCache_ ? *diskCache_ : DiskCache::shared();
}

bool RequestQueue::send(Request* request) {
    QPointer<Request> alive(request);
    request->loading_ = true;
    request->httpStatusCode_ = 0;
    if (request->cachePolicy() & CachePolicyDisk) {
        if (auto body = diskCache().dataForURL(request->urlPath(), request->cacheExpirationAge())) {
            request->didStart();
            // The listener may have destroyed or cancelled the request in its start callback;
            // cancel() clears loading_, so no finish follows.
            if (alive && request->isLoading()) request->didFinish(*body, true);
            return true;
        }
    }
    request->queue_ = this;
    waiting_.push_back(request);
    startWaiting();
    // Comes last, because the listener may destroy the request. It is called even while the
    // request still waits for a place, and a bad address fails only from the event loop, so the
    // start is reported before that failure.
    request->didStart();
    return false;
}

void RequestQueue::withdraw(Request* request) {
    request->queue_ = nullptr;
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), request), waiting_.end());
    if (auto transfer = takeTransfer(request)) {
        transfer->stop();
        platform::logLine("net", "cancelled %s", qPrintable(addressForLog(request->urlPath())));
    }
}

// Frees the request's place and hands the transfer to the caller, who must stop() it: the reply's
// handlers look the request up with transfers_.at(), which throws once the entry is gone. Null
// when the request has no transfer.
std::unique_ptr<RequestQueue::Transfer> RequestQueue::takeTransfer(Request* request) {
    const auto found = transfers_.find(request);
    if (found == transfers_.end()) return nullptr;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    // Started later, from the event loop: a listener that sends from inside
    // its callback must not recurse through here.
    QMetaObject::invokeMethod(this, &RequestQueue::startWaiting, Qt::QueuedConnection);
    return transfer;
}

void RequestQueue::startWaiting() {
    // Requests start in the order they were sent. With room for four and six sent, two wait until
    // takeTransfer() frees a place.
    while (!waiting_.empty() && int(transfers_.size()) < maximumTransfers_) {
        Request* request = waiting_.front();
        waiting_.pop_front();
        startTransfer(request);
    }
}

void RequestQueue::startTransfer(Request* request) {
    auto transfer = std::make_unique<Transfer>();
    Transfer& started = *transfer;
    // Entered before the address is checked, so a bad address also holds a place until its queued
    // failure runs. The reference taken above stays valid, since the transfer itself lives on the
    // heap.
    transfers_.emplace(request, std::move(transfer));
    const QUrl url(request->urlPath());
    if (!url.isValid() || !isWebScheme(url)) {
        // Failed from the event loop, as any network failure is.
        QMetaObject::invokeMethod(this, [this, alive = QPointer<Request>(request)] {
            // By now the request may have been destroyed, or cancelled and so gone from
            // transfers_.
            if (alive && transfers_.count(alive.data()))
                fail(alive.data(), QStringLiteral("not an http or https address"));
        }, Qt::QueuedConnection);
        return;
    }

    platform::logLine("net", "GET %s", qPrintable(addressForLog(request->urlPath())));
    get(request, started, url);
    if (const int quietMs = timeoutMilliseconds(timeoutSeconds_); quietMs > 0) {
        started.quietTimer = new QTimer;
        started.quietTimer->setSingleShot(true);
        started.quietTimer->setInterval(quietMs);
        // The bare request pointer is good here because stop() halts this timer when the transfer
        // ends, and destroying the request ends its transfer.
        connect(started.quietTimer, &QTimer::timeout, this, [this, request] {
            fail(request, QStringLiteral("no data for %1 s").arg(timeoutSeconds_));
        });
        started.quietTimer->start();
    }
}

void RequestQueue::get(Request* request, Transfer& transfer, const QUrl& url) {
    QNetworkRequest networkRequest(url);
    networkRequest.setRawHeader("User-Agent", userAgent());
    // Redirects are ours to follow (followRedirect).
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Our disk cache decides; no HTTP cache takes part.
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply* reply = networkAccessManager()->get(networkRequest);
    // Qt's network thread stops reading the socket while this much waits for
    // the main thread; unbounded, a fast server could fill memory before a
    // busy main thread sees that the answer is too long.
    reply->setReadBufferSize(kReadBufferBytes);
    transfer.reply = reply;
    transfer.replySignals = std::make_unique<QObject>();
    QObject* receiver = transfer.replySignals.get();
    connect(reply, &QNetworkReply::metaDataChanged, receiver, [this, request] { checkAnnouncedLength(request); });
    connect(reply, &QNetworkReply::readyRead, receiver, [this, request] { received(request); });
    connect(reply, &QNetworkReply::downloadProgress, receiver, [this, request] { transfers_.at(request)->madeProgress(); });
    connect(reply, &QNetworkReply::finished, receiver, [this, request] { transferFinished(request); });
}

void RequestQueue::checkAnnouncedLength(Request* request) {
    Transfer& transfer = *transfers_.at(request);
    transfer.madeProgress();
    const QVariant length = transfer.reply->header(QNetworkRequest::ContentLengthHeader);
    // An answer without a length gives an invalid value and passes; received() then counts the
    // bytes as they come.
    if (length.isValid() && length.toLongLong() > maximumResponseBytes_)
        fail(request, QStringLiteral("the response announces %1 bytes, more than the %2 accepted")
                          .arg(length.toLongLong())
                          .arg(maximumResponseBytes_));
}

void RequestQueue::received(Request* request) {
    Transfer& transfer = *transfers_.at(request);
    transfer.madeProgress();
    // Also empties the reply's bounded buffer, without which reading from the socket would stop.
    transfer.body += transfer.reply->readAll();
    // A body of exactly the maximum passes, one byte more fails. fail() destroys the transfer, so
    // nothing may use it afterwards.
    if (transfer.body.size() > maximumResponseBytes_)
        fail(request, tooLarge(maximumResponseBytes_));
}

// A redirect is followed by a new GET within the same transfer: to an http
// or https address only, at most maximumRedirects() times.
bool RequestQueue::followRedirect(Request* request, int status) {
    Transfer& transfer = *transfers_.at(request);
    const QUrl location = transfer.reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!isRedirect(status) || location.isEmpty()) return false;
    const QUrl target = transfer.reply->url().resolved(location);
    if (!target.isValid() || !isWebScheme(target)) {
        fail(request, QStringLiteral("a redirect to a %1 address is not followed").arg(target.scheme()));
        return true;
    }
    if (transfer.redirects >= maximumRedirects_) {
        fail(request, QStringLiteral("more than %1 redirects").arg(maximumRedirects_));
        return true;
    }
    ++transfer.redirects;
    platform::logLine("net", "redirect %s -> %s", qPrintable(addressForLog(request->urlPath())),
                      qPrintable(addressForLog(target.toString())));
    transfer.dropReply();
    transfer.body.clear();
    transfer.madeProgress();
    get(request, transfer, target);
    return true;
}

void RequestQueue::transferFinished(Request* request) {
    const int status = transfers_.at(request)->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (followRedirect(request, status)) return;
    std::unique_ptr<Transfer> transfer = takeTransfer(request);
    QNetworkReply* reply = transfer->reply;
    transfer->body += reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    transfer->stop();
    request->httpStatusCode_ = status;

    const QString address = addressForLog(request->urlPath());
    if (transfer->body.size() > maximumResponseBytes_) {
        reportFailure(request, tooLarge(maximumResponseBytes_));
        return;
    }
    if (status == 200 && error == QNetworkReply::NoError) {
        platform::logLine("net", "200 %s (%lld bytes)", qPrintable(address),
                          static_cast<long long>(transfer->body.size()));
        if (request->cachePolicy() & CachePolicyDisk) diskCache().storeData(request->urlPath(), transfer->body);
        request->didFinish(transfer->body, false);
        return;
    }
    QString reason;
    if (status != 0 && status != 200)
        reason = QStringLiteral("HTTP status %1").arg(status);
    else
        reason = addressForLog(errorText);
    reportFailure(request, reason);
}

void RequestQueue::fail(Request* request, const QString& error) {
    if (std::unique_ptr<Transfer> transfer = takeTransfer(request)) transfer->stop();
    reportFailure(request, error);
}

void RequestQueue::reportFailure(Request* request, const QString& error) {
    // Logged first, because didFail() may destroy the request.
    platform::logLine("net", "failed %s: %s", qPrintable(addressForLog(request->urlPath())), qPrintable(error));
    request->didFail(error);
}

}  // namespace ui
