#pragma once
// One request of the request queue: an address, a listener, a cache policy
// with its expiration age, and a response holder for the body.
//
// send() first looks for a fresh stored copy (disk policy): one at most the
// expiration age old, counted from when it was stored, finishes the request
// before send() returns, with no network traffic. Otherwise the queue
// fetches the address with an HTTP GET and calls back later. Only status
// 200 finishes; any other status, a network error, a time-out, a refused
// redirect or a body beyond the queue's size bound fails. With the disk
// policy a body fetched from the network is stored under the address before
// the finish callback.
//
// Main thread only: requests are made, sent, cancelled and destroyed there,
// and every callback arrives there. A listener may cancel, send again or
// destroy the request from inside a callback. After cancel() or the
// request's destruction its listener hears nothing more.

#include "Platform/UI/CachePolicy.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace ui {

class DataResponse;
class Request;
class RequestQueue;

// The listener of a request. Every callback is optional; all on the main
// thread.
class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;
    // The request is under way (from the cache or queued for the network).
    virtual void requestDidStartLoad(Request* request) {}
    // The body is in request->response().
    virtual void requestDidFinishLoad(Request* request) {}
    virtual void requestDidFailLoadWithError(Request* request, const QString& error) {}
};

class Request : public QObject {
public:
    Request(const QString& address, RequestDelegate* delegate);
    // Stops an outstanding transfer; calls nothing.
    ~Request() override;

    // The address exactly as given (also the disk cache's key).
    const QString& urlPath() const { return address_; }

    RequestDelegate* delegate() const { return delegate_; }
    void setDelegate(RequestDelegate* delegate) { delegate_ = delegate; }

    // Seconds a stored copy stays fresh (disk policy); negative or infinite:
    // any stored copy is fresh. 0 until set: only a copy stored this very
    // moment would do.
    double cacheExpirationAge() const { return cacheExpirationAgeSeconds_; }
    void setCacheExpirationAge(double seconds) { cacheExpirationAgeSeconds_ = seconds; }
    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }

    // The holder that receives the body before the finish callback.
    DataResponse* response() const { return response_.get(); }
    void setResponse(std::unique_ptr<DataResponse> response);

    // True when a fresh stored copy finished the request inside this call.
    // Sending a request that is still loading does nothing (false).
    bool send();
    // Withdraws the listener, then stops the transfer. No callback follows.
    void cancel();

    bool isLoading() const { return loading_; }
    // Whether the last finish came from a stored copy.
    bool respondedFromCache() const { return respondedFromCache_; }
    // The HTTP status of the last network answer; 0 when there was none.
    int httpStatusCode() const { return httpStatusCode_; }

private:
    friend class RequestQueue;
    // Called by the queue; each may end with this request destroyed.
    void didStart();
    void didFinish(const QByteArray& body, bool fromCache);
    void didFail(const QString& error);

    const QString address_;
    RequestDelegate* delegate_;
    double cacheExpirationAgeSeconds_ = 0;
    CachePolicy cachePolicy_ = CachePolicyNone;
    std::unique_ptr<DataResponse> response_;
    QPointer<RequestQueue> queue_;  // while loading through the network
    bool loading_ = false;
    bool respondedFromCache_ = false;
    int httpStatusCode_ = 0;
};

}  // namespace ui
