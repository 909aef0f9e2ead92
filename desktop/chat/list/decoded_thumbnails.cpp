/*
 * Serves rendered thumbnails from a byte-bounded QCache whose key joins the file's state on disk
 * with the name of the rendering. A caller either passes a render callback and gets the kept or
 * fresh pixmap in one call, or looks first with find and stores a finished decode later with keep.
 * Both ways build the same key, so what one stores the other finds. The two counters run alongside
 * and go back to zero together with the entries.
 */
#include "desktop/chat/list/decoded_thumbnails.h"

#include <QFileInfo>

#include <algorithm>

namespace pellumo::desktop {

namespace {

// The file as it is now: a rewrite changes the size or one of the times.
QString fileIdentity(const QString& path) {
    const QFileInfo info(path);
    // An empty identity stands for a missing path or a directory; find and keep then do nothing
    // more, while pixmap still renders without storing.
    if (!info.exists() || !info.isFile()) return {};
    return QStringLiteral("%1|%2|%3|%4")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.metadataChangeTime().toMSecsSinceEpoch());
}

qint64 pixmapBytes(const QPixmap& pixmap) {
    // Bytes from width × height × bits: 80 × 80 at depth 32 costs 25600. The cast on the first
    // factor makes the whole product 64-bit, and the floor of 1 gives an empty pixmap a cost too.
    return std::max<qint64>(1, qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth()) / 8);
}

}  // namespace

DecodedThumbnails& DecodedThumbnails::shared() {
    static DecodedThumbnails cache;
    return cache;
}

DecodedThumbnails::DecodedThumbnails(qint64 maxBytes) { cache.setMaxCost(qsizetype(std::max<qint64>(0, maxBytes))); }

QPixmap DecodedThumbnails::pixmap(const QString& path, const QString& variant, const std::function<QPixmap()>& render) {
    if (path.isEmpty() || !render) return {};
    const QString identity = fileIdentity(path);
    if (identity.isEmpty()) {
        ++renders;
        return render();  // not a file we can tell apart later: nothing to keep
    }
    const QString key = identity + u'#' + variant;
    if (const QPixmap* kept = cache.object(key)) {
        ++hits;
        // Returned as a copy, because the cache owns the object and may delete it at the next
        // insert.
        return *kept;
    }
    ++renders;
    QPixmap made = render();
    if (made.isNull()) return made;
    const qint64 bytes = pixmapBytes(made);
    // QCache drops an object costlier than the whole budget at once; such a thumbnail is not kept.
    if (bytes <= cache.maxCost()) cache.insert(key, new QPixmap(made), qsizetype(bytes));
    return made;
}

QPixmap DecodedThumbnails::find(const QString& path, const QString& variant) {
    if (path.isEmpty()) return {};
    const QString identity = fileIdentity(path);
    if (identity.isEmpty()) return {};
    const QPixmap* kept = cache.object(identity + u'#' + variant);
    if (!kept) return {};
    ++hits;
    return *kept;
}

void DecodedThumbnails::keep(const QString& path, const QString& variant, const QPixmap& made) {
    ++renders;
    if (made.isNull()) return;
    const QString identity = fileIdentity(path);
    if (identity.isEmpty()) return;
    const qint64 bytes = pixmapBytes(made);
    if (bytes <= cache.maxCost()) cache.insert(identity + u'#' + variant, new QPixmap(made), qsizetype(bytes));
}

void DecodedThumbnails::setMaxBytes(qint64 bytes) { cache.setMaxCost(qsizetype(std::max<qint64>(0, bytes))); }

void DecodedThumbnails::clear() {
    cache.clear();
    renders = 0;
    hits = 0;
}

}  // namespace pellumo::desktop
