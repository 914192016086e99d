#include "Platform/UI/DiskCache.h"

#include "Platform/Log.h"
#include "Platform/UI/AddressForLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QNetworkDiskCache>
#include <QTimeZone>
#include <QtEndian>

#include <cmath>

namespace ui {

namespace {

// A copy as stored: magic, stored-at time (ms since the epoch), body length,
// BLAKE2b-256 of the body (integers big-endian), then the body. Qt reads the
// metadata and the body of a copy through separate opens, so what must
// agree with the body travels in the same bytes as the body.
constexpr char kMagic[4] = {'V', 'O', 'C', '1'};
constexpr qsizetype kHashBytes = 32;
constexpr qsizetype kFrameBytes = 4 + 8 + 8 + kHashBytes;

// A copy this far in the future still counts as stored now (clock jitter).
constexpr double kClockSkewSeconds = 60.0;

QByteArray bodyHash(QByteArrayView body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Blake2b_256);
}

QByteArray frame(const QByteArray& body, qint64 storedAtMs) {
    QByteArray framed;
    framed.reserve(kFrameBytes + body.size());
    framed.append(kMagic, 4);
    char number[8];
    qToBigEndian<qint64>(storedAtMs, number);
    framed.append(number, 8);
    qToBigEndian<qint64>(body.size(), number);
    framed.append(number, 8);
    framed.append(bodyHash(body));
    framed.append(body);
    return framed;
}

// The URL Qt keys the copy by: the BLAKE2b-256 of the address's UTF-16 code
// units, so that only the very same string finds it.
QUrl keyUrl(const QString& address) {
    const QByteArrayView units(reinterpret_cast<const char*>(address.utf16()), address.size() * 2);
    const QByteArray hash = QCryptographicHash::hash(units, QCryptographicHash::Blake2b_256).toHex();
    return QUrl(QStringLiteral("velmora-cache:") + QString::fromLatin1(hash));
}

bool isFresh(qint64 storedAtMs, double expirationAgeSeconds) {
    if (std::isnan(expirationAgeSeconds)) return false;
    if (expirationAgeSeconds < 0 || std::isinf(expirationAgeSeconds)) return true;
    const double ageSeconds = double(QDateTime::currentMSecsSinceEpoch() - storedAtMs) / 1000.0;
    return ageSeconds >= -kClockSkewSeconds && ageSeconds <= expirationAgeSeconds;
}

}  // namespace

DiskCache& DiskCache::shared() {
    static DiskCache cache;
    return cache;
}

QString DiskCache::defaultDirectory() {
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString base = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/velmora-oriso");
}

DiskCache::DiskCache(const QString& directory) : cache_(std::make_unique<QNetworkDiskCache>()) {
    cache_->setCacheDirectory(directory);
    cache_->setMaximumCacheSize(kDefaultMaximumBytes);
}

DiskCache::~DiskCache() = default;

QString DiskCache::cacheDirectory() const {
    return cache_->cacheDirectory();
}

void DiskCache::setCacheDirectory(const QString& directory) {
    cache_->setCacheDirectory(directory);
}

void DiskCache::setMaximumCacheSize(qint64 bytes) {
    cache_->setMaximumCacheSize(bytes);
}

qint64 DiskCache::maximumCacheSize() const {
    return cache_->maximumCacheSize();
}

namespace {

// Whether a stored frame holds its whole body: length and checksum agree.
bool isWhole(const QByteArray& framed) {
    const bool framedWhole = framed.size() >= kFrameBytes && framed.startsWith(QByteArrayView(kMagic, 4)) &&
                             qFromBigEndian<qint64>(framed.constData() + 12) == framed.size() - kFrameBytes;
    return framedWhole &&
           bodyHash(QByteArrayView(framed).sliced(kFrameBytes)) == QByteArrayView(framed).sliced(20, kHashBytes);
}

}  // namespace

std::optional<DiskCache::Copy> DiskCache::readCopy(const QString& address) {
    const QUrl url = keyUrl(address);
    // Qt itself removes a copy whose metadata it cannot read.
    const std::unique_ptr<QIODevice> device(cache_->data(url));
    if (!device) return std::nullopt;
    const QByteArray framed = device->readAll();
    if (isWhole(framed))
        return Copy{QByteArrayView(framed).sliced(kFrameBytes).toByteArray(), qFromBigEndian<qint64>(framed.constData() + 4)};
    cache_->remove(url);
    ++damagedCopies_;
    platform::logLine("cache", "removed a damaged copy of %s (%lld bytes); it counts as missing",
                      qPrintable(addressForLog(address)), static_cast<long long>(framed.size()));
    return std::nullopt;
}

DiskCache::Census DiskCache::checkEveryCopy() const {
    Census census;
    QDirIterator files(cacheDirectory(), {QStringLiteral("*.d")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("/prepared/"))) {
            ++census.unfinished;
            continue;
        }
        const QNetworkCacheMetaData metaData = cache_->fileMetaData(path);
        const std::unique_ptr<QIODevice> device(metaData.isValid() ? cache_->data(metaData.url()) : nullptr);
        if (device && isWhole(device->readAll()))
            ++census.whole;
        else
            ++census.damaged;
    }
    return census;
}

bool DiskCache::hasDataForURL(const QString& address, double expirationAgeSeconds) {
    return dataForURL(address, expirationAgeSeconds).has_value();
}

std::optional<QByteArray> DiskCache::dataForURL(const QString& address, double expirationAgeSeconds) {
    auto copy = readCopy(address);
    if (!copy || !isFresh(copy->storedAtMs, expirationAgeSeconds)) return std::nullopt;
    return std::move(copy->body);
}

std::optional<QDateTime> DiskCache::storedAtForURL(const QString& address) {
    const auto copy = readCopy(address);
    if (!copy) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(copy->storedAtMs, QTimeZone::utc());
}

void DiskCache::storeData(const QString& address, const QByteArray& body) {
    storeData(address, body, QDateTime::currentDateTimeUtc());
}

void DiskCache::storeData(const QString& address, const QByteArray& body, const QDateTime& storedAt) {
    const QByteArray framed = frame(body, storedAt.toMSecsSinceEpoch());
    QNetworkCacheMetaData metaData;
    metaData.setUrl(keyUrl(address));
    metaData.setSaveToDisk(true);
    metaData.setLastModified(storedAt);
    // Qt refuses an item beyond three quarters of the cache by this header.
    metaData.setRawHeaders({{QByteArray("Content-Length"), QByteArray::number(framed.size())}});
    QIODevice* device = cache_->prepare(metaData);
    if (!device) {
        platform::logLine("cache", "cannot store %s (%lld bytes) in %s: too large or the folder is not writable",
                          qPrintable(addressForLog(address)), static_cast<long long>(body.size()),
                          qPrintable(cacheDirectory()));
        return;
    }
    if (device->write(framed) != framed.size()) {
        // Dropping the half-written item also drops the old copy: there is
        // no way to abandon one without the other.
        cache_->remove(metaData.url());
        platform::logLine("cache", "cannot write %s to %s: %s; no copy is kept", qPrintable(addressForLog(address)),
                          qPrintable(cacheDirectory()), qPrintable(device->errorString()));
        return;
    }
    cache_->insert(device);
}

void DiskCache::removeURL(const QString& address) {
    cache_->remove(keyUrl(address));
}

void DiskCache::removeAll() {
    cache_->clear();
}

}  // namespace ui
