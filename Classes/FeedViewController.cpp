#include "FeedViewController.h"

#include "Datos.h"

#include "Platform/Log.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/AddressForLog.h"
#include "Platform/UI/DataResponse.h"
#include "Platform/UI/DiskCache.h"
#include "Platform/UI/MainThread.h"
#include "Platform/UI/PropertyList.h"

#include <limits>

FeedViewController::FeedViewController(QWidget* parent) : ViewController(parent) {}

FeedViewController::~FeedViewController() {
    if (request) request->cancel();
}

void FeedViewController::loadFeed() {
    Datos& datos = Datos::sharedDatos();
    const QString base = datos.urlBase();
    const QString address = feedAddress(base, Datos::queryValue(datos.idSession()));
    platform::logLine("app", feedLogFormat(), qPrintable(ui::addressForLog(address)));
    // A screen loaded again replaces its request: the earlier one is withdrawn first.
    if (request) request->cancel();
    request = std::make_unique<ui::Request>(address, this);
    request->setCacheExpirationAge(kCacheExpirationAgeSeconds);
    request->setCachePolicy(ui::CachePolicyDisk);
    request->setResponse(std::make_unique<ui::DataResponse>());
    // Last: a fresh stored copy finishes inside the send.
    request->send();
}

void FeedViewController::requestDidFinishLoad(ui::Request* finished) {
    performFinishedRequest(finished, finished->response()->data());
}

void FeedViewController::requestDidFailLoadWithError(ui::Request* failed, const QString&) {
    performFinishedRequest(failed, loadRequestFromCache(failed));
}

std::optional<QByteArray> FeedViewController::loadRequestFromCache(ui::Request* failed) {
    return ui::DiskCache::shared().dataForURL(failed->urlPath(), std::numeric_limits<double>::infinity());
}

void FeedViewController::performFinishedRequest(ui::Request*, const std::optional<QByteArray>& body) {
    // Missing bytes are not handed to the parser: they count as no dictionary.
    const std::optional<QVariantMap> dictionary = body ? ui::dictionaryWithContentsOfData(body) : std::nullopt;
    keepFeed(dictionary);
    if (iboActView) iboActView->stopAnimating();
    // Queued even on the main thread, so the refresh always comes after the
    // current callback (and after viewDidLoad, for a fresh stored copy).
    ui::performOnMainThread(this, [this, dictionary] { refreshFeed(dictionary); });
}
