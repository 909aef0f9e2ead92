// Pictures of the document viewer: preparing, an error, and pages at fit width, in both themes.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "desktop/viewers/documents/doc_viewer.h"
#include "tests/desktop/viewers/documents/pdf_fixtures.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;
using test::saveGalleryPicture;

// The parameter picks the theme, true for dark, so each picture below is taken once per theme.
class DocumentsGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { theme.apply(GetParam()); }
  void TearDown() override {
    // Layout direction and palette belong to the whole application. Without this reset, the
    // right-to-left round of the save note would carry over into later tests.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    test::GalleryTheme::restore();
    QApplication::setPalette(QPalette());
  }
  test::GalleryTheme theme;
};

TEST_P(DocumentsGallery, DocViewerStates) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_TRUE(test::writePdf(pdf, {test::kA4Points, test::kA4Points, test::kA4Points}));
  const QSize size(900, 760);

  // One viewer passes through the three states in the order of the pictures, so each picture also
  // shows that nothing of the state before is left.
  auto* viewer = new DocViewer(englishTexts());
  viewer->setTitle(QStringLiteral("Quarterly report – final version (reviewed by the whole team).docx"));
  viewer->setForwardVisible(true);
  EXPECT_FALSE(saveGalleryPicture(viewer, QStringLiteral("doc_viewer_preparing"), GetParam(), size).isNull());
  // Code -1 is the network error, which offers both the retry and the open-externally button, so
  // this picture has the fullest message state.
  viewer->showError(-1);
  EXPECT_FALSE(saveGalleryPicture(viewer, QStringLiteral("doc_viewer_error"), GetParam(), size).isNull());
  viewer->setTitle(QStringLiteral("report.pdf"));
  ASSERT_TRUE(test::openInViewer(viewer, pdf));
  EXPECT_FALSE(saveGalleryPicture(viewer, QStringLiteral("doc_viewer_pages"), GetParam(), size).isNull());
  delete viewer;
}

// A save told while the document loads, still showing once its pages are open, in a left-to-right,
// a long-worded and a right-to-left language, at the viewer's first and least size.
TEST_P(DocumentsGallery, DocViewerSaveNote) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_TRUE(test::writePdf(pdf, {test::kA4Points, test::kA4Points}));
  for (const char* language : {"en", "de", "ar"}) {
    const I18n& texts = test::translationTables(language);
    const bool arabic = QLatin1String(language) == QLatin1String("ar");
    // Set before the viewer is built, so that its widgets start out in the direction of the
    // language.
    QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto* viewer = new DocViewer(texts);
    viewer->setTitle(QStringLiteral("Quarterly report – final version (reviewed by the whole team).pdf"));
    viewer->setForwardVisible(true);
    viewer->resize(900, 760);
    viewer->show();
    const QString failed = texts.tr(QStringLiteral("files.save_failed"));
    // The wait for the open may take up to 20 seconds by default, so a minute keeps the note up
    // through the load and both pictures.
    viewer->setToastMs(60'000);
    // Told before the file is opened, so the change from message to pages happens beneath a
    // visible note.
    viewer->showToast(failed);
    ASSERT_TRUE(test::openInViewer(viewer, pdf));
    const QString name = QStringLiteral("doc_viewer_note_") + QLatin1String(language);
    EXPECT_FALSE(saveGalleryPicture(viewer, name + QStringLiteral("_default"), GetParam(), QSize(900, 760)).isNull());
    // The same window is now brought down to its least size, so the note has to wrap and move
    // while it shows. The Arabic one is named "doc_viewer_note_ar_minimum".
    EXPECT_FALSE(saveGalleryPicture(viewer, name + QStringLiteral("_minimum"), GetParam(), viewer->minimumSize()).isNull());
    delete viewer;
  }
}

// The generator turns the parameter into a readable test name, such as
// "Themes/DocumentsGallery.DocViewerStates/Dark".
INSTANTIATE_TEST_SUITE_P(Themes, DocumentsGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
