/*
 * Turns picture requests into pixmaps without decoding in the caller. Requests are filed in
 * `waiting` by path, box and dpr, and the first for a key starts a PictureLoader job. Its result
 * passes through deliver() to the thumbnail cache, then to the waiters.
 */
#include "desktop/chat/list/picture_decoder.h"

#include <QDeadlineTimer>
#include <QImage>

#include <algorithm>

#include "desktop/chat/list/decoded_thumbnails.h"
#include "desktop/chat/list/file_icons.h"
#include "desktop/ui/picture_loader.h"

namespace pellumo::desktop {

PictureDecoder& PictureDecoder::shared() {
    static PictureDecoder decoder;
    return decoder;
}

PictureDecoder::PictureDecoder(QObject* parent) : QObject(parent) {}

PictureDecoder::~PictureDecoder() = default;

bool PictureDecoder::decodesQuickly(const QString& path) { return PictureReader::decodesQuickly(path); }

void PictureDecoder::request(const QString& path, QSize box, qreal dpr, QObject* context, Done done) {
    // Dropped without calling `done`: the caller gets no answer.
    if (path.isEmpty() || box.isEmpty() || !done) return;
    const QString variant = thumbnailVariant(box, dpr);
    const QString key = path + u'#' + variant;
    auto found = waiting.find(key);
    // The key stays until deliver() takes it, so three overlapping requests share one decode and
    // get three calls.
    if (found != waiting.end()) {
        found->append({context, std::move(done)});
        return;
    }
    waiting.insert(key, {{context, std::move(done)}});
    PictureLoader::shared().request(
        QStringLiteral("row:") + key,
        [path, box, dpr] {
            PictureLoader::Loaded loaded;
            loaded.image = thumbnailImage(path, box, dpr, &loaded.info);
            return loaded;
        },
        this,
        [this, key, path, variant](const PictureLoader::Loaded& loaded) {
            const bool animated = !loaded.image.isNull() && PictureReader::playable(loaded.info);
            deliver(key, path, variant, loaded.image, animated);
        });
}

void PictureDecoder::deliver(const QString& key, const QString& path, const QString& variant, const QImage& image,
                             bool animated) {
    // Taken out before any callback runs, so a `done` that requests the same picture again starts
    // a new entry.
    const QList<Waiter> waiters = waiting.take(key);
    const QPixmap picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    DecodedThumbnails::shared().keep(path, variant, picture);
    for (const Waiter& waiter : waiters)
        if (waiter.context) waiter.done(picture, animated);
}

bool PictureDecoder::waitForIdle(int msecs) {
    const QDeadlineTimer deadline(msecs);
    // Callbacks may request more pictures, so this loops under one deadline: if the first round
    // uses 30 of 100 ms, the next gets 70.
    while (!waiting.isEmpty()) {
        if (!PictureLoader::shared().waitForIdle(int(std::max<qint64>(0, deadline.remainingTime())))) return false;
        if (deadline.hasExpired() && !waiting.isEmpty()) return false;
    }
    return true;
}

}  // namespace pellumo::desktop
