#pragma once
// The response holder of a request that keeps the body as raw bytes. The
// request queue hands it the body of a request that has finished, on the
// main thread, before the listener hears of it.

#include <QByteArray>
#include <QString>

namespace ui {

class Request;

class DataResponse {
public:
    virtual ~DataResponse() = default;

    // Takes the body of a finished request. An error text turns the finish
    // into a failure with that text; an empty one accepts the body. This
    // holder keeps any body.
    virtual QString processResponse(Request* request, const QByteArray& body);

    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
};

}  // namespace ui
