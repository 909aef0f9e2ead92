// Pictures a hostile sender or service might send, made small in the test: a PNG that declares
// 11000 × 11000 pixels in about 0.4 MB, an SVG that points at a local file, a cut JPEG, JPEGs of
// many segments or scans, PNGs whose compressed data stands for far more than their rows, GIFs
// with many frames, a huge screen or codes standing for billions of pixels.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>

namespace pellumo::desktop::test {

// An RGB PNG of `size` in horizontal bands of `bands` colours, with thin dark lines every 1000
// pixels; its rows repeat, so that it compresses about a thousand times. Made in milliseconds
// without ever holding the picture. `interlaced` only marks the header (its data is not Adam7).
[[nodiscard]] QByteArray bandedPng(QSize size, int bands = 8, bool interlaced = false);
// The colour of band `band` of `bands` in bandedPng.
[[nodiscard]] QColor bandColour(int band, int bands = 8);
// A grey PNG of `size` whose image data goes on past its rows with `extraMb` megabytes of zeros.
[[nodiscard]] QByteArray pngWithTrailingData(QSize size, int extraMb);
// A PNG of 16 x 16 with `chunks` compressed comments, each of `megabytes` zeros.
[[nodiscard]] QByteArray pngWithCompressedComments(int chunks, int megabytes);
// A PNG of 16 x 16 whose next chunk, a comment, declares `length` bytes and holds a few.
[[nodiscard]] QByteArray pngWithLongChunk(quint32 length);
// An SVG of 64 × 64 whose only content is the picture file at `path` (xlink:href).
[[nodiscard]] QByteArray svgShowingFile(const QString& path);
// A JPEG of `size` filled with `colour`, cut after `keep` of its bytes (a fraction).
[[nodiscard]] QByteArray cutJpeg(QSize size, QColor colour, double keep);
// A GIF of `frames` 1 × 1 frames on a screen of `screen`.
[[nodiscard]] QByteArray tinyFramesGif(int frames, QSize screen = QSize(1, 1));
// A GIF of one frame filling `screen` whose LZW codes, about `dataBytes` of them, each stand for
// up to 4096 pixels once the table is full.
[[nodiscard]] QByteArray lzwBombGif(QSize screen, int dataBytes);
// A GIF of `size`, its top half `top` and its bottom half `bottom`, coded one pixel per code.
[[nodiscard]] QByteArray plainGif(QSize size, QColor top, QColor bottom);
// A picture encoded by Qt in `format` ("PNG", "JPEG", "GIF", "BMP", "WEBP"), filled with `colour`.
[[nodiscard]] QByteArray encodedPicture(QSize size, QColor colour, const char* format);
// A JPEG of 16 x 16 with `count` comment segments before its frame, or after its scan.
[[nodiscard]] QByteArray commentedJpeg(int count, bool afterScan);
// A progressive JPEG of `size` filled with `colour`, its last scan repeated `repeats` times.
[[nodiscard]] QByteArray progressiveJpeg(QSize size, QColor colour, int repeats = 0);
// A JPEG of three components declaring `size` whose first scan holds only one of them.
[[nodiscard]] QByteArray separateScansJpeg(QSize size);
// A BMP header declaring `size` and nothing after it.
[[nodiscard]] QByteArray bmpHeader(QSize size);
// Writes `bytes` to `path`; the path, or empty when it cannot be written.
QString writeBytes(const QString& path, const QByteArray& bytes);

}  // namespace pellumo::desktop::test
