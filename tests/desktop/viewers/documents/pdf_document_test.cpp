// Opening PDF files: result codes, page sizes and rendered pages.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "desktop/viewers/documents/pdf_document.h"
#include "tests/desktop/viewers/documents/pdf_fixtures.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::kA4Points;

// Gives each test its own folder for PDF files and drives PdfDocument directly, without a window
// or a worker.
class PdfDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drawing text into a PDF needs fonts, and Qt offers those only once an application object
    // exists, so this comes before any file is written.
    test::qtApp();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { setPdfLibraryAvailableForTesting(true); }

  QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

  // The local QFile closes on return, so the bytes are on disk before the caller opens the path.
  QString writeBytes(const char* name, const QByteArray& bytes) const {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  QString threePages() const {
    const QString file = path("three.pdf");
    EXPECT_TRUE(test::writePdf(file, {kA4Points, kA4Points, kA4Points}));
    return file;
  }

  QTemporaryDir dir;
};

TEST_F(PdfDocumentTest, OpenAnswersOneCodePerKindOfFile) {
  const QString encrypted = path("locked.pdf");
  ASSERT_TRUE(test::writeEncryptedPdf(encrypted));
  struct Case {
    const char* name;
    QString file;
    int code;
    int pages;
  };
  const Case cases[] = {
      {"missing", path("none.pdf"), PdfDocument::Unreadable, 0},
      {"empty", writeBytes("empty.pdf", {}), PdfDocument::Unreadable, 0},
      {"text named .pdf", writeBytes("notes.pdf", "just some words\n"), PdfDocument::Damaged, 0},
      {"password", encrypted, PdfDocument::Password, 0},
      {"three pages", threePages(), PdfDocument::Opened, 3},
  };
  // One document takes all the files in turn. The good one comes last, so it also shows that four
  // failed opens leave nothing that blocks the next.
  PdfDocument document;
  for (const Case& c : cases) {
    EXPECT_EQ(document.open(c.file), c.code) << c.name;
    EXPECT_EQ(document.pageCount(), c.pages) << c.name;
  }
}

TEST_F(PdfDocumentTest, WithoutTheLibraryNothingOpensAndAFailureClosesThePreviousDocument) {
  PdfDocument document;
  ASSERT_EQ(document.open(threePages()), PdfDocument::Opened);
  // Switched off while a document is open, so the next open has something to close: its pages must
  // be gone although the new file was never loaded.
  setPdfLibraryAvailableForTesting(false);
  EXPECT_FALSE(pdfiumAvailable());
  EXPECT_EQ(document.open(threePages()), PdfDocument::NoLibrary);
  EXPECT_EQ(document.pageCount(), 0);
  EXPECT_TRUE(document.renderPage(0, 100).isNull());
}

TEST_F(PdfDocumentTest, TwoHundredMebibytesIsTheLastSizeRead) {
  QFile atLimit(path("limit.pdf"));
  ASSERT_TRUE(atLimit.open(QIODevice::WriteOnly));
  // Growing an empty file fills it with zeros, which is cheap and gives content that is no PDF.
  ASSERT_TRUE(atLimit.resize(PdfDocument::kMaxFileBytes));
  atLimit.close();
  PdfDocument document;
  // Read, then refused as no document: the size passed.
  EXPECT_EQ(document.open(atLimit.fileName()), PdfDocument::Damaged);
  // QFile can resize a closed file by its name. One byte over the limit changes the answer from
  // Damaged to Unreadable, so the size is checked before the content counts.
  ASSERT_TRUE(atLimit.resize(PdfDocument::kMaxFileBytes + 1));
  EXPECT_EQ(document.open(atLimit.fileName()), PdfDocument::Unreadable);
}

TEST_F(PdfDocumentTest, PagesRenderAtTheAskedWidthOnWhitePaper) {
  PdfDocument document;
  ASSERT_EQ(document.open(threePages()), PdfDocument::Opened);
  EXPECT_NEAR(document.pageSize(0).width(), 595, 0.5);
  EXPECT_NEAR(document.pageSize(2).height(), 842, 0.5);
  // This is the invalid size a default QSizeF has; callers get it for an index out of range on
  // either side.
  EXPECT_EQ(document.pageSize(-1), QSizeF(-1, -1));
  EXPECT_EQ(document.pageSize(3), QSizeF(-1, -1));
  EXPECT_TRUE(document.renderPage(-1, 500).isNull());
  EXPECT_TRUE(document.renderPage(3, 500).isNull());
  EXPECT_TRUE(document.renderPage(0, 0).isNull());

  const QImage page = document.renderPage(1, 864);
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.format(), QImage::Format_RGB32);
  EXPECT_EQ(page.width(), 864);
  // The height follows from the page's proportions: 842 * 864 / 595 is about 1222.7, and one pixel
  // is left for rounding.
  EXPECT_NEAR(page.height(), 842.0 * 864 / 595, 1.0);
  // Paper between the frame and the edge, ink on the frame.
  EXPECT_EQ(page.pixel(2, page.height() / 2), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(page.width() - 3, 3), qRgb(255, 255, 255));
  // The scale is 864 / 595, about 1.45. The frame's line is 4 points wide around 10, so it covers
  // about pixels 11.6 to 17.4, and the 14 computed here lies inside it.
  const int frame = static_cast<int>(10 * 864 / 595.0);
  EXPECT_LT(qGray(page.pixel(frame, page.height() / 2)), 80);
}

// Only the first pages are read at opening; any other page counts as the first one's size until it
// is measured (asked for, or rendered), and the pages found of another size are listed.
TEST_F(PdfDocumentTest, PagesAreMeasuredWhenFirstNeeded) {
  const QString file = path("many.pdf");
  // The other sizes are keyed by index from 0. Page 5 lies among those read at opening, while 80
  // and 90 lie beyond them.
  ASSERT_TRUE(test::writeManyPagesPdf(file, 100, QSizeF(200, 300), {{5, QSizeF(250, 300)}, {80, QSizeF(100, 900)},
                                                                   {90, QSizeF(300, 100)}}));
  PdfDocument document;
  ASSERT_EQ(document.open(file), PdfDocument::Opened);
  EXPECT_EQ(document.pageCount(), 100);
  EXPECT_EQ(document.measuredPages(), PdfDocument::kPagesMeasuredAtOpen);
  EXPECT_EQ(document.estimatedPageSize(), QSizeF(200, 300));
  EXPECT_EQ(document.pageSize(5), QSizeF(250, 300));
  EXPECT_EQ(document.widestMeasuredWidth(), 250);
  EXPECT_FALSE(document.isPageMeasured(80));
  // Asking for the size does not measure the page: it answers with the first page's 200 by 300
  // though the file says 100 by 900.
  EXPECT_EQ(document.pageSize(80), QSizeF(200, 300));

  // The result tells whether the known size changed and not whether the page could be read: a
  // repeat gives false, and so does page 81, whose true size equals the estimate.
  EXPECT_TRUE(document.measurePage(80));
  EXPECT_FALSE(document.measurePage(80)) << "once";
  EXPECT_FALSE(document.measurePage(81)) << "the estimate's size";
  EXPECT_EQ(document.pageSize(80), QSizeF(100, 900));
  const QImage page = document.renderPage(90, 600);
  // Rendering measures first: 300 by 100 at a width of 600 gives a height of 200, where the
  // estimate's proportions would have given 900.
  EXPECT_EQ(page.size(), QSize(600, 200));
  EXPECT_TRUE(document.isPageMeasured(90));
  EXPECT_EQ(document.widestMeasuredWidth(), 300);
  QList<int> off;
  for (const auto& entry : document.pagesOffEstimate()) off.append(entry.first);
  // The list is in page order, not in the order of measuring, and leaves out page 81, which has
  // the estimate's size.
  EXPECT_EQ(off, (QList<int>{5, 80, 90}));
  EXPECT_FALSE(document.measurePage(100));
  EXPECT_FALSE(document.measurePage(-1));

  document.close();
  EXPECT_EQ(document.pageCount(), 0);
  EXPECT_EQ(document.measuredPages(), 0);
  EXPECT_TRUE(document.pagesOffEstimate().empty());
}

TEST_F(PdfDocumentTest, NoSideOfARenderedPageExceedsEightThousandPixels) {
  const QString tall = path("tall.pdf");
  ASSERT_TRUE(test::writePdf(tall, {QSizeF(100, 20000)}));
  PdfDocument document;
  ASSERT_EQ(document.open(tall), PdfDocument::Opened);
  ASSERT_NEAR(document.pageSize(0).height(), 20000, 1);
  const QImage page = document.renderPage(0, 1000);
  // At a width of 1000 this page would be 200,000 pixels high. The height is cut to 8000 and the
  // width shrinks with it, 8000 * 100 / 20000 = 40, so the proportions stay.
  EXPECT_EQ(page.size(), QSize(40, 8000));
}

}  // namespace
}  // namespace pellumo::desktop
