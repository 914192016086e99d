/*
 * Keeps the state of one request and passes the queue's results on to its delegate. loading_ and
 * queue_ are reset before a finish or failure is reported, so the delegate can send the request
 * again from inside the callback.
 */
#include "Platform/UI/Request.h"

#include "Platform/UI/DataResponse.h"
#include "Platform/UI/MainThread.h"
#include "Platform/UI/RequestQueue.h"

namespace ui {

Request::Request(const QString& address, RequestDelegate* delegate) : address_(address), delegate_(delegate) {}

Request::~Request() {
    if (queue_) queue_->withdraw(this);
}

void Request::setResponse(std::unique_ptr<DataResponse> response) {
    response_ = std::move(response);
}

bool Request::send() {
    Q_ASSERT(isMainThread());
    if (loading_) return false;
    return RequestQueue::mainQueue().send(this);
}

void Request::cancel() {
    delegate_ = nullptr;
    if (queue_) queue_->withdraw(this);
    loading_ = false;
}

void Request::didStart() {
    if (delegate_) delegate_->requestDidStartLoad(this);
}

void Request::didFinish(const QByteArray& body, bool fromCache) {
    loading_ = false;
    queue_ = nullptr;
    respondedFromCache_ = fromCache;
    // A non-empty text from the response refuses the body and turns the finish into a failure.
    // Without a response holder the body is accepted as it is.
    const QString refused = response_ ? response_->processResponse(this, body) : QString();
    if (!refused.isEmpty()) {
        didFail(refused);
        return;
    }
    if (delegate_) delegate_->requestDidFinishLoad(this);
}

void Request::didFail(const QString& error) {
    loading_ = false;
    queue_ = nullptr;
    if (delegate_) delegate_->requestDidFailLoadWithError(this, error);
}

}  // namespace ui
