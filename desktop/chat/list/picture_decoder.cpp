#include "desktop/chat/list/picture_decoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <limits>

#include "desktop/chat/list/decoded_thumbnails.h"
#include "desktop/chat/list/file_icons.h"

namespace pellumo::desktop {

PictureDecoder& PictureDecoder::shared() {
    static PictureDecoder decoder;
    // Image readers must not run while the application object goes away.
    static const bool stopsWithTheApplication = [] {
        qAddPostRoutine([] {
            decoder.pool.clear();
            decoder.pool.waitForDone();
        });
        return true;
    }();
    (void)stopsWithTheApplication;
    return decoder;
}

PictureDecoder::PictureDecoder(QObject* parent) : QObject(parent) {
    // Two workers keep a scroll through a picture chat moving without taking the whole machine.
    pool.setMaxThreadCount(2);
    pool.setExpiryTimeout(5000);
}

PictureDecoder::~PictureDecoder() {
    pool.clear();
    pool.waitForDone();
}

bool PictureDecoder::decodesQuickly(const QString& path) {
    // A big file may hold a small picture behind much else for the decoder to read through.
    if (QFileInfo(path).size() > kQuickBytes) return false;
    const QSize size = QImageReader(path).size();
    // An unknown size means the decoder must read the whole file to learn it.
    if (!size.isValid()) return false;
    return qint64(size.width()) * size.height() <= kQuickPixels;
}

void PictureDecoder::request(const QString& path, QSize box, qreal dpr, QObject* context, Done done) {
    if (path.isEmpty() || box.isEmpty() || !done) return;
    const QString variant = thumbnailVariant(box, dpr);
    const QString key = path + u'#' + variant;
    auto found = waiting.find(key);
    if (found != waiting.end()) {
        found->append({context, std::move(done)});
        return;
    }
    waiting.insert(key, {{context, std::move(done)}});
    if (nextPriority == std::numeric_limits<int>::max()) nextPriority = 0;
    pool.start(
        [this, key, path, variant, box, dpr] {
            const QImage image = thumbnailImage(path, box, dpr);
            QImageReader reader(path);
            const bool animated = !image.isNull() && reader.supportsAnimation() && reader.imageCount() != 1;
            QMetaObject::invokeMethod(
                this, [this, key, path, variant, image, animated] { deliver(key, path, variant, image, animated); },
                Qt::QueuedConnection);
        },
        ++nextPriority);
}

void PictureDecoder::deliver(const QString& key, const QString& path, const QString& variant, const QImage& image,
                             bool animated) {
    const QList<Waiter> waiters = waiting.take(key);
    const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    DecodedThumbnails::shared().keep(path, variant, picture);
    for (const Waiter& waiter : waiters)
        if (waiter.context) waiter.done(picture, animated);
}

bool PictureDecoder::waitForIdle(int msecs) {
    const QDeadlineTimer deadline(msecs);
    while (!waiting.isEmpty()) {
        if (!pool.waitForDone(int(std::max<qint64>(0, deadline.remainingTime())))) return false;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (deadline.hasExpired() && !waiting.isEmpty()) return false;
    }
    return true;
}

}  // namespace pellumo::desktop
