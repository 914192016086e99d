#pragma once
// The shared disk cache of response bodies, on Qt's QNetworkDiskCache used
// directly (no network manager consults it, so HTTP cache headers decide
// nothing). Our rules on top of it:
//
// - The key is exactly the address string, session identifier included.
//   Qt's cache keys by QUrl, which drops fragments and passwords and evens
//   out percent-encoding; we hand it a URL made of the BLAKE2b-256 of the
//   address instead, so that equal keys mean equal strings and the address
//   itself (with its session token) is not written to disk.
// - Each copy carries the time it was stored; freshness is our own rule:
//   a copy is fresh while its age is at most the expiration age given.
// - A copy is framed with its length and a BLAKE2b-256 checksum (Qt checks
//   only its own header): a truncated or garbled copy is treated as
//   missing and removed.
//
// On disk (Qt 6 on Linux) a copy is written to an unnamed O_TMPFILE file in
// "prepared/" and, once whole, linked into place under "data8/"; the old
// copy is unlinked just before. A writer killed mid-copy leaves nothing
// behind (at worst, killed between unlink and link, no copy), and two
// writers of one address (two processes too) leave one whole copy: the
// last linked, or when two links race, the first (the other is dropped).
//
// One thread: the main thread. No lock.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class QNetworkDiskCache;

namespace ui {

class DiskCache {
public:
    static constexpr qint64 kDefaultMaximumBytes = 64 * 1024 * 1024;

    // The application's cache, in defaultDirectory() until told otherwise.
    static DiskCache& shared();

    // $XDG_CACHE_HOME/velmora-oriso when that is an absolute path, else
    // ~/.cache/velmora-oriso.
    static QString defaultDirectory();

    explicit DiskCache(const QString& directory = defaultDirectory());
    ~DiskCache();
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    QString cacheDirectory() const;
    void setCacheDirectory(const QString& directory);
    // Beyond this the oldest copies go (Qt's expiry, by file time).
    void setMaximumCacheSize(qint64 bytes);
    qint64 maximumCacheSize() const;

    // Whether a whole copy at most expirationAgeSeconds old is stored; any
    // age for a negative or infinite value, none for NaN. A copy stored
    // more than a minute in the future (the clock was set back) is not
    // fresh, though it still counts for any age.
    bool hasDataForURL(const QString& address, double expirationAgeSeconds);
    std::optional<QByteArray> dataForURL(const QString& address, double expirationAgeSeconds);
    // When the whole copy of address was stored, if there is one.
    std::optional<QDateTime> storedAtForURL(const QString& address);

    // Stores body under address, stored now (or at storedAt). A copy that
    // cannot be written leaves no copy of the address.
    void storeData(const QString& address, const QByteArray& body);
    void storeData(const QString& address, const QByteArray& body, const QDateTime& storedAt);

    void removeURL(const QString& address);
    void removeAll();

    // Every copy in the folder, read and checked as it lies there (another
    // process's too), removing nothing: whole ones, damaged ones, and files
    // a writer left unfinished.
    struct Census {
        int whole = 0;
        int damaged = 0;
        int unfinished = 0;
    };
    Census checkEveryCopy() const;

    // How many damaged copies (truncated, garbled, of another length or
    // checksum) reads have found and removed so far.
    qint64 damagedCopyCount() const { return damagedCopies_; }

private:
    struct Copy {
        QByteArray body;
        qint64 storedAtMs;
    };
    std::optional<Copy> readCopy(const QString& address);

    std::unique_ptr<QNetworkDiskCache> cache_;
    qint64 damagedCopies_ = 0;
};

}  // namespace ui
