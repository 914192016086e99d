#include "Platform/UI/ImageDecoder.h"

#include "Platform/UI/MainThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>

#include <algorithm>
#include <mutex>

namespace ui {

namespace {

// Backs up the pixel bounds: what a decoder may allocate for one picture.
constexpr int kAllocationLimitMiB = 72;

bool isAcceptedFormat(const QByteArray& format) {
    return format == "png" || format == "jpeg" || format == "gif" || format == "bmp" || format == "webp";
}

// Opens a reader on bytes with the format its content shows; none (and
// why) for a format we do not decode.
struct OpenedReader {
    QBuffer buffer;
    std::unique_ptr<QImageReader> reader;
    QString error;
};

void open(const QByteArray& bytes, OpenedReader& opened) {
    opened.buffer.setData(bytes);
    opened.buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&opened.buffer);
    if (!isAcceptedFormat(format)) {
        opened.error = format.isEmpty() ? QStringLiteral("not a picture")
                                        : QStringLiteral("pictures in %1 format are not shown").arg(QString::fromLatin1(format));
        return;
    }
    opened.buffer.seek(0);
    opened.reader = std::make_unique<QImageReader>(&opened.buffer, format);
    opened.reader->setDecideFormatFromContent(false);
    opened.reader->setAllocationLimit(kAllocationLimitMiB);
}

}  // namespace

DecodedImage decodeImage(const QByteArray& bytes) {
    OpenedReader opened;
    open(bytes, opened);
    if (!opened.reader) return {QImage(), opened.error};
    QImageReader& reader = *opened.reader;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return {QImage(), QStringLiteral("the picture's size cannot be read")};
    // Qt's PNG reader (among others) takes a scaled size but decodes the
    // whole picture first; JPEG alone decodes at a fraction of its size.
    const bool decodesScaled = reader.format() == "jpeg";
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > (decodesScaled ? kMaximumScaledSourcePixels : kMaximumSourcePixels))
        return {QImage(), QStringLiteral("a picture of %1x%2 pixels is larger than accepted")
                              .arg(size.width())
                              .arg(size.height())};
    if (std::max(size.width(), size.height()) > kMaximumImageSide)
        reader.setScaledSize(size.scaled(kMaximumImageSide, kMaximumImageSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {QImage(), QStringLiteral("the picture cannot be decoded: %1").arg(reader.errorString())};
    // Drawn often, decoded once: the formats QPainter draws fastest.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return {std::move(image), QString()};
}

bool isTinyPicture(const QByteArray& bytes) {
    if (bytes.size() > kTinyPictureBytes) return false;
    OpenedReader opened;
    open(bytes, opened);
    if (!opened.reader) return true;  // fails at once, as cheaply
    const QSize size = opened.reader->size();
    return size.isValid() && qint64(size.width()) * size.height() <= kTinyPicturePixels;
}

ImageDecoder& ImageDecoder::shared() {
    static QPointer<ImageDecoder> decoder;
    if (!decoder) decoder = new ImageDecoder(QCoreApplication::instance());
    return *decoder;
}

ImageDecoder::ImageDecoder(QObject* parent) : QObject(parent) {
    // A few threads: the machine's cores are shared with the audio engine.
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    // The hand-off queue to the main thread is made by its first user: let
    // that be the main thread, so that the decoding threads find it made
    // (the thread checker cannot see Qt's own ordering of a queue made on
    // a decoding thread).
    performOnMainThread(this, [] {});
}

ImageDecoder::~ImageDecoder() {
    pool_.clear();
    pool_.waitForDone();
}

ImageDecoder::Cancel ImageDecoder::decode(QByteArray bytes, Done done) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        jobs_.push_back(Job{std::move(bytes), std::move(done), cancelled});
    }
    pool_.start([this] { decodeNext(); });
    return cancelled;
}

// On a pool thread: one job per task started, taken in order.
void ImageDecoder::decodeNext() {
    Job job;
    {
        std::lock_guard<std::mutex> lock(jobsMutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    if (job.cancelled->load()) return;
    DecodedImage decoded = decodeImage(job.bytes);
    // This object outlives every running decode (its destructor waits).
    performOnMainThread(this, [cancelled = job.cancelled, decoded = std::move(decoded), done = std::move(job.done)] {
        if (!cancelled->load()) done(decoded);
    });
}

}  // namespace ui
