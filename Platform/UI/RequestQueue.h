#pragma once
// The request queue: one QNetworkAccessManager on the main thread that
// fetches the requests' addresses, with the shared disk cache in front of
// it. At most maximumTransfers() transfers run at once, the rest wait in
// the order sent. Every request carries the header "User-Agent" with
// userAgent(). Bounds on each transfer:
//
// - redirects are followed to http and https addresses only, at most
//   maximumRedirects() of them (a loop ends there and fails);
// - a transfer that receives nothing for timeoutSeconds() fails;
// - a body beyond maximumResponseBytes() (as announced, or as received)
//   fails. Failing rather than dropping the request silently lets a screen
//   fall back on its stored copy.
//
// Addresses in the log are shown through addressForLog(): never a session
// token. Main thread only; see Request for the rules a listener relies on.

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>
#include <unordered_map>

class QNetworkAccessManager;

namespace ui {

class DiskCache;
class Request;

class RequestQueue : public QObject {
public:
    static constexpr int kDefaultMaximumTransfers = 6;
    static constexpr double kDefaultTimeoutSeconds = 30.0;
    static constexpr qint64 kDefaultMaximumResponseBytes = 16 * 1024 * 1024;
    static constexpr int kDefaultMaximumRedirects = 5;
    static constexpr qint64 kReadBufferBytes = 256 * 1024;  // per transfer, before the main thread reads it

    static const QByteArray& userAgent();

    // The application's queue, made on first use as a child of the
    // application object (it goes with it).
    static RequestQueue& mainQueue();

    explicit RequestQueue(QObject* parent = nullptr);
    ~RequestQueue() override;

    // The manager that fetches (not owned; it must outlive its use here).
    // nullptr: the queue's own.
    void setNetworkAccessManager(QNetworkAccessManager* manager);
    QNetworkAccessManager* networkAccessManager();
    // The cache of the disk policy (not owned). nullptr: DiskCache::shared().
    void setDiskCache(DiskCache* cache) { diskCache_ = cache; }
    DiskCache& diskCache();

    void setMaximumTransfers(int count) { maximumTransfers_ = count < 1 ? 1 : count; }
    int maximumTransfers() const { return maximumTransfers_; }
    void setTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }
    double timeoutSeconds() const { return timeoutSeconds_; }
    void setMaximumResponseBytes(qint64 bytes) { maximumResponseBytes_ = bytes; }
    qint64 maximumResponseBytes() const { return maximumResponseBytes_; }
    void setMaximumRedirects(int count) { maximumRedirects_ = count; }
    int maximumRedirects() const { return maximumRedirects_; }

    int transferCount() const { return int(transfers_.size()); }
    int waitingCount() const { return int(waiting_.size()); }

private:
    friend class Request;
    struct Transfer;

    // From Request::send: true when a fresh stored copy finished it.
    bool send(Request* request);
    // From Request::cancel and its destructor: forgets it, calls nothing.
    void withdraw(Request* request);

    void startWaiting();
    void startTransfer(Request* request);
    void get(Request* request, Transfer& transfer, const QUrl& url);
    void received(Request* request);
    void checkAnnouncedLength(Request* request);
    // True when the answer was a redirect, now followed or failed.
    bool followRedirect(Request* request, int status);
    void transferFinished(Request* request);
    // Ends the transfer (no more signals from it), then fails the request.
    void fail(Request* request, const QString& error);
    // Logs the failure and tells the request's listener (the last step).
    void reportFailure(Request* request, const QString& error);
    // Takes the transfer out of the queue and lets the next one start.
    std::unique_ptr<Transfer> takeTransfer(Request* request);

    QPointer<QNetworkAccessManager> manager_;
    std::unique_ptr<QNetworkAccessManager> ownManager_;
    DiskCache* diskCache_ = nullptr;
    int maximumTransfers_ = kDefaultMaximumTransfers;
    double timeoutSeconds_ = kDefaultTimeoutSeconds;
    qint64 maximumResponseBytes_ = kDefaultMaximumResponseBytes;
    int maximumRedirects_ = kDefaultMaximumRedirects;

    std::deque<Request*> waiting_;
    std::unordered_map<Request*, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace ui
