// PDF files for the document tests and benchmarks: written with QPdfWriter, plus a small
// password-protected file built by hand.
#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

namespace pellumo::desktop::test {

// One page per size (in points), each with its number and a black frame; true when written.
bool writePdf(const QString& path, const QList<QSizeF>& pagePoints);
// `pages` A4 pages, each carrying about `noiseBytes` of incompressible picture data.
bool writeHeavyPdf(const QString& path, int pages, int noiseBytes);
// A one-page document that opens only with a password.
bool writeEncryptedPdf(const QString& path);

inline const QSizeF kA4Points(595, 842);

}  // namespace pellumo::desktop::test
