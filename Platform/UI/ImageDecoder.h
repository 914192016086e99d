#pragma once
// Pictures from the network turned into QImages within bounds, on the main
// thread for tiny ones and on a small pool of threads for the rest.
//
// Bounds on one picture: PNG, JPEG, GIF, BMP or WebP only (told by content);
// its size is read from the header before anything is decoded, and a
// picture whose decoder must allocate it whole (PNG, GIF, BMP, WebP) may
// have at most kMaximumSourcePixels, one that decodes scaled (JPEG) at most
// kMaximumScaledSourcePixels; QImageReader's allocation limit backs this
// up. A picture longer than kMaximumImageSide on either side is decoded
// scaled down to it, keeping its proportions.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ui {

inline constexpr int kMaximumImageSide = 2048;
inline constexpr qint64 kMaximumSourcePixels = 4096LL * 4096;
inline constexpr qint64 kMaximumScaledSourcePixels = 8192LL * 8192;
// Pictures at most this large (bytes and pixels) decode on the main thread.
inline constexpr qsizetype kTinyPictureBytes = 64 * 1024;
inline constexpr qint64 kTinyPicturePixels = 256LL * 256;

struct DecodedImage {
    QImage image;   // null on failure
    QString error;  // why, on failure
};

// Decodes bytes within the bounds above. Any thread; no shared state.
DecodedImage decodeImage(const QByteArray& bytes);
// Whether bytes are a picture small enough to decode on the main thread.
bool isTinyPicture(const QByteArray& bytes);

// The decoding pool. Made on first use (on the main thread) as a child of
// the application object; going, it drops the decodes not yet begun and
// waits for the running ones, so that none reports to it afterwards.
class ImageDecoder : public QObject {
public:
    // Set to true to drop a decode: a decode not yet begun is skipped, a
    // finished one is not reported.
    using Cancel = std::shared_ptr<std::atomic<bool>>;
    using Done = std::function<void(DecodedImage)>;

    static ImageDecoder& shared();
    ~ImageDecoder() override;

    // Decodes bytes on the pool and calls done on the main thread, unless
    // cancelled first. Main thread only.
    Cancel decode(QByteArray bytes, Done done);

    // Waits until every decode queued so far has run (for tests).
    void waitForDone() { pool_.waitForDone(); }

private:
    // A decode waiting for a pool thread. Jobs go to the threads through
    // jobs_ under our own lock (not inside the pool's tasks), so that the
    // thread checker sees them handed over.
    struct Job {
        QByteArray bytes;
        Done done;
        Cancel cancelled;
    };

    explicit ImageDecoder(QObject* parent);
    void decodeNext();

    QThreadPool pool_;
    std::mutex jobsMutex_;
    std::deque<Job> jobs_;  // guarded by jobsMutex_
};

}  // namespace ui
