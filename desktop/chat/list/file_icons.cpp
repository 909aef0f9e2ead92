/*
 * Turns file names and picture files into the small pixmaps that message rows show. Icons are
 * chosen by the name's extension and come from built-in resources, while thumbnails are read from
 * the file's content through PictureReader, scaled to cover their box, cropped at the centre and
 * clipped to round corners. The functions returning QImage do the plain rendering; the QPixmap
 * ones wrap them and, for thumbnails of files, go through the shared DecodedThumbnails cache.
 * Sizes are given in logical pixels and multiplied by the device pixel ratio for the bitmap.
 */
#include "desktop/chat/list/file_icons.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <cmath>

#include "desktop/chat/list/decoded_thumbnails.h"
#include "desktop/ui/line_icons.h"

namespace pellumo::desktop {

namespace {

const QHash<QString, QString>& extensionKinds() {
    // Built once, on the first lookup. When the resource cannot be opened the table stays empty
    // and every name resolves to "unknown". An extension listed under two kinds belongs to the one
    // inserted last.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> out;
        QFile file(QStringLiteral(":/file_icons/extension_map.json"));
        if (!file.open(QIODevice::ReadOnly)) return out;
        const QJsonObject kinds = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("kinds")).toObject();
        for (auto it = kinds.begin(); it != kinds.end(); ++it) {
            const QJsonArray extensions = it.value().toObject().value(QStringLiteral("extensions")).toArray();
            for (const QJsonValue& ext : extensions)
                if (ext.isString()) out.insert(ext.toString(), it.key());
        }
        return out;
    }();
    return table;
}

QSize scaledSize(QSize size, qreal dpr) {
    // Rounded to whole pixels on each side: 32 × 40 at ratio 1.25 gives 40 × 50.
    return {int(std::lround(size.width() * dpr)), int(std::lround(size.height() * dpr))};
}

// A picture from outside, read at a reduced size that just covers `target`.
QImage readCovering(const QString& path, QSize target, PictureInfo* info = nullptr) {
    return PictureReader::read(path, PictureRequest::cover(target), info);
}

}  // namespace

QString dprText(qreal dpr) { return QString::number(dpr, 'g', 16); }

QString fileKindOfName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot at the very start or end does not begin an extension: ".profile" and "notes." are
    // unknown, while "a.tar.gz" is looked up as "gz".
    if (dot <= 0 || dot == fileName.size() - 1) return QStringLiteral("unknown");
    return extensionKinds().value(fileName.mid(dot + 1).toLower(), QStringLiteral("unknown"));
}

QPixmap fileIconPixmap(const QString& fileName, qreal dpr, QSize size) {
    const QSize pixels = scaledSize(size, dpr);
    // Rounds up so that a bitmap is shrunk rather than enlarged: 40 pixels / 32 = 1.25 picks the
    // 2x one. Above 96 pixels the 3x bitmap is the largest there is and gets enlarged.
    const int scale = std::clamp(int(std::ceil(pixels.width() / 32.0)), 1, 3);
    QImage image(QStringLiteral(":/file_icons/file_%1@%2x.png").arg(fileKindOfName(fileName)).arg(scale));
    // A kind from the map may have no bitmap of its own at this scale; the unknown icon then takes
    // its place.
    if (image.isNull()) image.load(QStringLiteral(":/file_icons/file_unknown@%1x.png").arg(scale));
    if (!image.isNull() && image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

void setFileIcon(QLabel* label, const QString& fileName, bool dark) {
    if (!label) return;
    const qreal dpr = label->devicePixelRatioF();
    // The key holds all that was asked for, including the ratio, so a label that moves to a screen
    // with another ratio gets a new pixmap at the next call.
    const QString key = QStringLiteral("file:%1|%2|%3").arg(fileName, dark ? QStringLiteral("1") : QStringLiteral("0"), dprText(dpr));
    if (label->property("iconKey").toString() == key) return;
    label->setProperty("iconKey", key);
    label->setPixmap(fileIconPixmap(fileName, dpr, QSize(32, 40)));
}

bool isImageFileName(const QString& fileName) {
    static const QSet<QString> suffixes = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                           QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"),
                                           QStringLiteral("bmp"),  QStringLiteral("gif"),  QStringLiteral("tif"),
                                           QStringLiteral("tiff")};
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Looser than fileKindOfName: ".png" counts as an image name here. A name ending in a dot
    // gives an empty suffix, which is not in the set.
    if (dot < 0) return false;
    return suffixes.contains(fileName.mid(dot + 1).toLower());
}

QString avatarInitial(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane, such as an emoji, takes two UTF-16 units; cutting after
    // one would leave half a character.
    const int len = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(len).toUpper();
}

QImage roundedCoverImage(const QImage& image, QSize size, qreal dpr) {
    const QSize target = scaledSize(size, dpr);
    if (image.isNull() || target.isEmpty()) return {};
    // Scaled until both sides reach the target, so one side may stick out: 200 × 100 for a 50 × 50
    // target becomes 100 × 50, and the source rectangle below starts at x = 25.
    const QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The painter works in logical units because the image carries the ratio, so the radius of 6
    // is 12 device pixels at ratio 2. The source rectangle below is in pixels of the scaled image
    // instead.
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    p.setClipPath(clip);
    const QRectF source((scaled.width() - target.width()) / 2.0, (scaled.height() - target.height()) / 2.0,
                        target.width(), target.height());
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), scaled, source);
    return out;
}

QPixmap roundedCover(const QImage& image, QSize size, qreal dpr) {
    const QImage out = roundedCoverImage(image, size, dpr);
    // The step from image to pixmap belongs to the GUI thread; a worker calls roundedCoverImage
    // and leaves this step to the receiver.
    return out.isNull() ? QPixmap() : QPixmap::fromImage(out);
}

namespace {

// No size is needed in the name, as this crop is 40 × 40 logical pixels at every ratio. The
// "square" prefix keeps it apart from the "cover" entries of the same file.
QString fileThumbVariant(qreal dpr) { return QStringLiteral("square|%1").arg(dprText(dpr)); }

}  // namespace

QImage fileThumbImage(const QString& path, qreal dpr) {
    const int side = int(std::lround(40 * dpr));
    const QImage image = readCovering(path, QSize(side, side));
    if (image.isNull()) return {};
    // Brings the shorter side to exactly `side` whatever size was read. At ratio 2 the side is 80,
    // so a 160 × 80 picture stays as it is and the crop starts at x = 40.
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 40, 40), 4, 4);
    p.setClipPath(clip);
    const QRectF source((scaled.width() - side) / 2.0, (scaled.height() - side) / 2.0, side, side);
    p.drawImage(QRectF(0, 0, 40, 40), scaled, source);
    return out;
}

QPixmap keptFileThumb(const QString& path, qreal dpr) { return DecodedThumbnails::shared().find(path, fileThumbVariant(dpr)); }

void keepFileThumb(const QString& path, qreal dpr, const QImage& made) {
    // A null image is passed on as a null pixmap: the cache counts the attempt but stores nothing.
    DecodedThumbnails::shared().keep(path, fileThumbVariant(dpr), made.isNull() ? QPixmap() : QPixmap::fromImage(made));
}

QString thumbnailVariant(QSize size, qreal dpr) {
    // A 120 × 80 thumbnail at ratio 2 is named "cover|120x80|2". A worker's result has to be
    // stored under this same name for thumbnailPixmap to find it.
    return QStringLiteral("cover|%1x%2|%3").arg(size.width()).arg(size.height()).arg(dprText(dpr));
}

QImage thumbnailImage(const QString& path, QSize size, qreal dpr, PictureInfo* info) {
    // On this early return `info` is left untouched, so the caller must have set it to something
    // meaningful beforehand.
    if (path.isEmpty() || size.isEmpty()) return {};
    const QImage image = readCovering(path, scaledSize(size, dpr), info);
    return roundedCoverImage(image, size, dpr);
}

QPixmap thumbnailPixmap(const QString& path, QSize size, qreal dpr) {
    if (path.isEmpty() || size.isEmpty()) return {};
    // The callback runs inside this call or not at all, which is why it may capture the arguments
    // by reference.
    return DecodedThumbnails::shared().pixmap(path, thumbnailVariant(size, dpr), [&]() -> QPixmap {
        const QImage image = thumbnailImage(path, size, dpr);
        return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    });
}

QPixmap fileThumbPixmap(const QString& path, qreal dpr) {
    if (path.isEmpty()) return {};
    return DecodedThumbnails::shared().pixmap(path, fileThumbVariant(dpr), [&] {
        const QImage image = fileThumbImage(path, dpr);
        return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    });
}

bool isAnimatedImage(const QString& path) { return PictureReader::playable(PictureReader::probe(path)); }

void startImageMovie(QLabel* label, const QString& path, QSize size) {
    if (!label) return;
    // The format the content shows, so that the movie never picks a decoder by the file's name.
    const PictureInfo info = PictureReader::probe(path);
    if (!PictureReader::playable(info)) return;
    // The label is the movie's parent and the context of the connection below, so both end with
    // the label.
    auto* movie = new QMovie(path, info.format, label);
    movie->setObjectName(QStringLiteral("msgMovie"));
    // Decoded frames are not held in memory; each one is decoded again on every loop.
    movie->setCacheMode(QMovie::CacheNone);
    // The movie is not handed to the label with setMovie, because each frame must first be cropped
    // and rounded. The ratio is read per frame, so a move to another screen shows from the next
    // frame on.
    QObject::connect(movie, &QMovie::frameChanged, label, [label, movie, size] {
        label->setPixmap(roundedCover(movie->currentImage(), size, label->devicePixelRatioF()));
    });
    movie->start();
}

QPixmap linkPlaceholderPixmap(qreal dpr, bool dark) {
    const int side = int(std::lround(40 * dpr));
    QPixmap out(side, side);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(dark ? QStringLiteral("#3A3B3D") : QStringLiteral("#E5E6EB")));
    p.drawRoundedRect(QRectF(0, 0, 40, 40), 4, 4);
    // The 22-wide icon at offset 9 is centred: 9 + 22 + 9 = 40.
    p.drawPixmap(QPointF(9, 9), renderLineIcon(70, 22, QColor(QStringLiteral("#8A94A6")), dpr, false));
    return out;
}

}  // namespace pellumo::desktop
