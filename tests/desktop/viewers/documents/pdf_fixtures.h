// PDF files for the document tests and benchmarks: written with QPdfWriter, plus a small
// password-protected file built by hand; and a viewer's open waited for.
#pragma once

#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>

namespace pellumo::desktop {
class DocViewer;
}

namespace pellumo::desktop::test {

// One page per size (in points), each with its number and a black frame; true when written.
bool writePdf(const QString& path, const QList<QSizeF>& pagePoints);
// `pages` A4 pages, each carrying about `noiseBytes` of incompressible picture data.
bool writeHeavyPdf(const QString& path, int pages, int noiseBytes);
// `pages` pages of `size` points sharing one tiny drawing (a blue square), written by hand, so a
// document of 100,000 pages takes some 12 MB and a moment; `otherSizes` gives single pages another
// size. True when written.
bool writeManyPagesPdf(const QString& path, int pages, const QSizeF& size, const QMap<int, QSizeF>& otherSizes = {});
// A one-page document that opens only with a password.
bool writeEncryptedPdf(const QString& path);
// Opens the file in the viewer and waits for its worker; true when the pages show.
bool openInViewer(DocViewer* viewer, const QString& path, int timeoutMs = 20000);

inline const QSizeF kA4Points(595, 842);

}  // namespace pellumo::desktop::test
