#pragma once
// The way the three feed screens (news, a week's nights, galleries) load
// their feed from the club's web application: one request through the
// request queue with its 12-hour disk cache; the finished body parsed as a
// property list whose root is a dictionary; on failure, whatever copy of
// the same address the disk cache holds, of any age. The screen's refresh
// is then queued on the main thread. The visitor never sees a feed error:
// with nothing to show, the screen shows nothing (or its closed picture).
// Main thread only.

#include "Platform/UI/Request.h"
#include "Platform/UI/ViewController.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace ui {
class ActivityIndicatorView;
}

class FeedViewController : public ui::ViewController, public ui::RequestDelegate {
    Q_OBJECT
public:
    static constexpr double kCacheExpirationAgeSeconds = 43200;

    explicit FeedViewController(QWidget* parent = nullptr);
    // A request still out is cancelled (its listener withdrawn first), so no
    // callback reaches the screen once it has gone.
    ~FeedViewController() override;

    void requestDidFinishLoad(ui::Request* request) override;
    void requestDidFailLoadWithError(ui::Request* request, const QString& error) override;
    // The bytes the disk cache holds for the request's address, of any age.
    std::optional<QByteArray> loadRequestFromCache(ui::Request* request);
    void performFinishedRequest(ui::Request* request, const std::optional<QByteArray>& body);

    ui::Request* feedRequest() const { return request.get(); }

protected:
    // Sends the screen's one feed request; the subclass calls it at the end
    // of its viewDidLoad. A fresh stored copy is handled before it returns.
    void loadFeed();

    // The screen's address from the base address and the session identifier.
    virtual QString feedAddress(const QString& urlBase, const QString& sessionQueryValue) const = 0;
    // The log line's format, with one %s for the address.
    virtual const char* feedLogFormat() const = 0;
    // Keeps what the screen keeps of the parsed feed (none when there was
    // nothing to parse).
    virtual void keepFeed(const std::optional<QVariantMap>& dictionary) {}
    // The refresh, queued on the main thread after the result was handled.
    virtual void refreshFeed(const std::optional<QVariantMap>& dictionary) = 0;

    ui::ActivityIndicatorView* iboActView = nullptr;  // outlet of the screen's interface file

private:
    std::unique_ptr<ui::Request> request;
};
