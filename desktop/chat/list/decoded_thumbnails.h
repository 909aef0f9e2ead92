// Thumbnails decoded from local picture files, kept so that a row built again (scrolled back,
// rebuilt after a state change) does not decode the same file again.
#pragma once

#include <QCache>
#include <QPixmap>
#include <QString>

#include <functional>

namespace pellumo::desktop {

// A byte-bounded cache of rendered thumbnails. An entry is found by the file's path, size and
// change times together with the rendering it holds (kind, pixel size, device pixel ratio), so a
// file written again under the same path is decoded anew. Failed decodes are not kept. GUI thread only.
class DecodedThumbnails {
public:
    static constexpr qint64 kDefaultMaxBytes = 48LL * 1024 * 1024;

    // The one cache the message rows share.
    static DecodedThumbnails& shared();

    explicit DecodedThumbnails(qint64 maxBytes = kDefaultMaxBytes);

    // The kept rendering of the file, or what `render` makes of it (kept when not null).
    // `variant` names the rendering (kind, size, ratio); an empty path renders nothing.
    [[nodiscard]] QPixmap pixmap(const QString& path, const QString& variant, const std::function<QPixmap()>& render);

    // The kept rendering, or a null pixmap; never reads the file.
    [[nodiscard]] QPixmap find(const QString& path, const QString& variant);
    // Keeps a rendering made elsewhere (a worker's decode); counted as a render.
    void keep(const QString& path, const QString& variant, const QPixmap& made);

    void setMaxBytes(qint64 bytes);
    [[nodiscard]] qint64 maxBytes() const { return cache.maxCost(); }
    [[nodiscard]] qint64 usedBytes() const { return cache.totalCost(); }
    [[nodiscard]] int count() const { return int(cache.count()); }
    // How often `render` ran (each run reads the file) and how often a kept rendering served.
    [[nodiscard]] quint64 renderCount() const { return renders; }
    [[nodiscard]] quint64 hitCount() const { return hits; }
    void clear();

private:
    QCache<QString, QPixmap> cache;
    quint64 renders = 0;
    quint64 hits = 0;
};

}  // namespace pellumo::desktop
