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

class PdfDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override { setPdfLibraryAvailableForTesting(true); }

  QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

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
  PdfDocument document;
  for (const Case& c : cases) {
    EXPECT_EQ(document.open(c.file), c.code) << c.name;
    EXPECT_EQ(document.pageCount(), c.pages) << c.name;
  }
}

TEST_F(PdfDocumentTest, WithoutTheLibraryNothingOpensAndAFailureClosesThePreviousDocument) {
  PdfDocument document;
  ASSERT_EQ(document.open(threePages()), PdfDocument::Opened);
  setPdfLibraryAvailableForTesting(false);
  EXPECT_FALSE(pdfiumAvailable());
  EXPECT_EQ(document.open(threePages()), PdfDocument::NoLibrary);
  EXPECT_EQ(document.pageCount(), 0);
  EXPECT_TRUE(document.renderPage(0, 100).isNull());
}

TEST_F(PdfDocumentTest, TwoHundredMebibytesIsTheLastSizeRead) {
  QFile atLimit(path("limit.pdf"));
  ASSERT_TRUE(atLimit.open(QIODevice::WriteOnly));
  ASSERT_TRUE(atLimit.resize(PdfDocument::kMaxFileBytes));
  atLimit.close();
  PdfDocument document;
  // Read, then refused as no document: the size passed.
  EXPECT_EQ(document.open(atLimit.fileName()), PdfDocument::Damaged);
  ASSERT_TRUE(atLimit.resize(PdfDocument::kMaxFileBytes + 1));
  EXPECT_EQ(document.open(atLimit.fileName()), PdfDocument::Unreadable);
}

TEST_F(PdfDocumentTest, PagesRenderAtTheAskedWidthOnWhitePaper) {
  PdfDocument document;
  ASSERT_EQ(document.open(threePages()), PdfDocument::Opened);
  EXPECT_NEAR(document.pageSize(0).width(), 595, 0.5);
  EXPECT_NEAR(document.pageSize(2).height(), 842, 0.5);
  EXPECT_EQ(document.pageSize(-1), QSizeF(-1, -1));
  EXPECT_EQ(document.pageSize(3), QSizeF(-1, -1));
  EXPECT_TRUE(document.renderPage(-1, 500).isNull());
  EXPECT_TRUE(document.renderPage(3, 500).isNull());
  EXPECT_TRUE(document.renderPage(0, 0).isNull());

  const QImage page = document.renderPage(1, 864);
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.format(), QImage::Format_RGB32);
  EXPECT_EQ(page.width(), 864);
  EXPECT_NEAR(page.height(), 842.0 * 864 / 595, 1.0);
  // Paper between the frame and the edge, ink on the frame.
  EXPECT_EQ(page.pixel(2, page.height() / 2), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(page.width() - 3, 3), qRgb(255, 255, 255));
  const int frame = static_cast<int>(10 * 864 / 595.0);
  EXPECT_LT(qGray(page.pixel(frame, page.height() / 2)), 80);
}

TEST_F(PdfDocumentTest, NoSideOfARenderedPageExceedsEightThousandPixels) {
  const QString tall = path("tall.pdf");
  ASSERT_TRUE(test::writePdf(tall, {QSizeF(100, 20000)}));
  PdfDocument document;
  ASSERT_EQ(document.open(tall), PdfDocument::Opened);
  ASSERT_NEAR(document.pageSize(0).height(), 20000, 1);
  const QImage page = document.renderPage(0, 1000);
  EXPECT_EQ(page.size(), QSize(40, 8000));
}

}  // namespace
}  // namespace pellumo::desktop
