// Pictures for message rows: file-type icons, thumbnails, animated images and the link placeholder.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "desktop/ui/picture_reader.h"

class QLabel;

namespace pellumo::desktop {

// "word", "excel", "ppt", "pdf", "archive", "audio", "video", "text", "installer", "image" or "unknown",
// from the built-in extension map; only the last extension counts.
[[nodiscard]] QString fileKindOfName(const QString& fileName);
// The kind's bitmap at the nearest of three scales, scaled to exactly size × ratio pixels.
[[nodiscard]] QPixmap fileIconPixmap(const QString& fileName, qreal dpr, QSize size);
// Shows the 32 × 40 type icon on the label; nothing happens when it already shows that icon.
void setFileIcon(QLabel* label, const QString& fileName, bool dark);
// jpg, jpeg, png, webp, heic, heif, bmp, gif, tif and tiff, in any letter case.
[[nodiscard]] bool isImageFileName(const QString& fileName);
// The first character of the trimmed name, upper-cased; "?" for an empty name.
[[nodiscard]] QString avatarInitial(const QString& name);
// The image scaled to cover the size, centre-cropped, with corners rounded at radius 6.
[[nodiscard]] QPixmap roundedCover(const QImage& image, QSize size, qreal dpr);
// The same rendering as an image, safe to make on any thread.
[[nodiscard]] QImage roundedCoverImage(const QImage& image, QSize size, qreal dpr);
// The file decoded at a reduced size, upright, as a rounded cover; null when unreadable. Kept in
// DecodedThumbnails::shared(), so the same file at the same size is decoded once.
[[nodiscard]] QPixmap thumbnailPixmap(const QString& path, QSize size, qreal dpr);
// The rendering thumbnailPixmap keeps, read without the cache; safe on any thread. `info` tells
// what the file held.
[[nodiscard]] QImage thumbnailImage(const QString& path, QSize size, qreal dpr, PictureInfo* info = nullptr);
// The name under which DecodedThumbnails keeps that rendering.
[[nodiscard]] QString thumbnailVariant(QSize size, qreal dpr);
// A 40 × 40 rounded square crop of the file; null when the path is empty or unreadable. Kept like
// thumbnailPixmap.
[[nodiscard]] QPixmap fileThumbPixmap(const QString& path, qreal dpr);
// The same crop made without the cache; safe on any thread.
[[nodiscard]] QImage fileThumbImage(const QString& path, qreal dpr);
// The kept crop, or null; never reads the file.
[[nodiscard]] QPixmap keptFileThumb(const QString& path, qreal dpr);
// Keeps a crop a worker made.
void keepFileThumb(const QString& path, qreal dpr, const QImage& made);
// The file is an animation small enough to play (PictureReader::playable).
[[nodiscard]] bool isAnimatedImage(const QString& path);
// Plays the animated file in the label through a QMovie named "msgMovie" (deleted to stop it);
// nothing happens unless isAnimatedImage.
void startImageMovie(QLabel* label, const QString& path, QSize size);
// A 40 × 40 rounded tile with the link icon, for links without a picture.
[[nodiscard]] QPixmap linkPlaceholderPixmap(qreal dpr, bool dark);

// The shortest decimal form of a device pixel ratio, as used in cache keys.
[[nodiscard]] QString dprText(qreal dpr);

}  // namespace pellumo::desktop
