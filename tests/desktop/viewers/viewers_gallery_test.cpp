// Pictures of the image viewer and the text-recognition window, in both themes.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/capture/capture_save.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/viewers/image_canvas.h"
#include "desktop/viewers/image_viewer.h"
#include "desktop/viewers/ocr_result_window.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/hostile_pictures.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;
using test::saveGalleryPicture;

// Paints the sample in code, so the tests need no picture file: a 1200 x 800 sheet whose text
// rectangle leaves 80 pixels on each side (1200 - 2 * 80 = 1040, 800 - 2 * 80 = 640).
QImage notePicture() {
  QImage image(1200, 800, QImage::Format_RGB32);
  image.fill(QColor(0xfa, 0xf6, 0xe9));
  QPainter painter(&image);
  QFont font = painter.font();
  font.setPixelSize(40);
  painter.setFont(font);
  painter.setPen(QColor(0x33, 0x33, 0x33));
  painter.drawText(QRect(80, 80, 1040, 640), Qt::TextWordWrap,
                   QStringLiteral("Shopping list\n\n- oat milk\n- two lemons\n- coffee beans\n- batteries (AA)"));
  return image;
}

// The parameter is the theme, false for light and true for dark. It goes both to theme.apply() and
// to saveGalleryPicture(), so a picture is filed under the theme it was drawn in.
class ViewersGallery : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { theme.apply(GetParam()); }
  // Runs even when an ASSERT ends a test early. Layout direction and palette belong to the whole
  // application, and the save-note test finishes on Arabic, so without this the next test would be
  // drawn right to left.
  void TearDown() override {
    setSavePathDialog({});
    QApplication::setLayoutDirection(Qt::LeftToRight);
    test::GalleryTheme::restore();
    QApplication::setPalette(QPalette());
  }
  test::GalleryTheme theme;
};

TEST_P(ViewersGallery, ImageViewer) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("note.png"));
  ASSERT_TRUE(notePicture().save(path));
  auto* viewer = new ImageViewer(englishTexts());
  viewer->setExtractTextEnabled(true);
  // Both entries point at the same file; two of them make the viewer show a list rather than a
  // single picture, with index 0 opened.
  viewer->setImages({{QStringLiteral("a"), path, QStringLiteral("f1")}, {QStringLiteral("b"), path, {}}}, 0);
  EXPECT_FALSE(saveGalleryPicture(viewer, QStringLiteral("image_viewer"), GetParam(), QSize(900, 640)).isNull());
  delete viewer;
}

// A save that failed while the picture loads: the note in the bar, in a left-to-right, a long-worded
// and a right-to-left language, at the viewer's first and least size.
TEST_P(ViewersGallery, ImageViewerSaveNote) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("note.png"));
  ASSERT_TRUE(notePicture().save(path));
  // Answers in place of a dialog that would wait for a user. The folder in the path does not
  // exist, so the write has to fail.
  setSavePathDialog([&dir](QWidget*, const QString&, const QString&, const QString&) {
    return QDir(dir.path()).filePath(QStringLiteral("no/such/folder/note.png"));
  });
  for (const char* language : {"en", "de", "ar"}) {
    const I18n& texts = test::translationTables(language);
    const bool arabic = QLatin1String(language) == QLatin1String("ar");
    QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto* viewer = new ImageViewer(texts);
    viewer->setExtractTextEnabled(true);
    // A minute outlasts the longest waits below, 10 s for the note and 30 s for the loader, so the
    // note is still up when both pictures are taken.
    viewer->setNoteMs(60'000);
    viewer->setImages({{QStringLiteral("a"), path, QStringLiteral("f1")}, {QStringLiteral("b"), path, {}}}, 0);
    viewer->saveAs();
    const QString failed = texts.tr(QStringLiteral("files.save_failed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->statusText() == failed; }, 10'000)) << language;
    // The load must be over as well, or the pictures would depend on how far it had come.
    ASSERT_TRUE(PictureLoader::shared().waitForIdle(30'000));
    const QString name = QStringLiteral("image_viewer_note_") + QLatin1String(language);
    EXPECT_FALSE(saveGalleryPicture(viewer, name + QStringLiteral("_default"), GetParam(), QSize(900, 640)).isNull());
    EXPECT_FALSE(saveGalleryPicture(viewer, name + QStringLiteral("_minimum"), GetParam(), viewer->minimumSize()).isNull());
    delete viewer;
  }
}

// A PNG declaring 11000 x 11000 pixels, opened (decoded at the screen's size) and zoomed in once.
TEST_P(ViewersGallery, ImageViewerHugePicture) {
  QTemporaryDir dir;
  // Held as a 32-bit image this would take 11000 * 11000 * 4 = 484,000,000 bytes, so a helper
  // supplies the PNG bytes instead of a QImage saved here.
  const QString path =
      test::writeBytes(QDir(dir.path()).filePath(QStringLiteral("huge.png")), test::bandedPng({11000, 11000}));
  auto* viewer = new ImageViewer(englishTexts());
  viewer->resize(900, 640);
  viewer->show();
  viewer->setImages({{QStringLiteral("a"), path, QStringLiteral("f1")}}, 0);
  ASSERT_TRUE(PictureLoader::shared().waitForIdle(30'000));
  EXPECT_FALSE(saveGalleryPicture(viewer, QStringLiteral("image_viewer_huge"), GetParam(), QSize(900, 640)).isNull());
  viewer->canvas()->zoomTo(0.5, viewer->canvas()->centre());
  // Gives the event loop time to start any load the zoom asks for; without it the loader could
  // still be idle and the next wait would return at once.
  QTest::qWait(300);
  ASSERT_TRUE(PictureLoader::shared().waitForIdle(30'000));
  EXPECT_FALSE(saveGalleryPicture(viewer, QStringLiteral("image_viewer_huge_zoomed"), GetParam(), QSize(900, 640)).isNull());
  delete viewer;
}

TEST_P(ViewersGallery, OcrWindow) {
  auto* window = new OcrResultWindow(notePicture(), englishTexts());
  // The stub calls done() before it returns, so the picture needs neither a recognition engine nor
  // a wait.
  window->setRecognizer([](const QImage&, const QString&, QObject*, RecognizeDone done) {
    done({true, QStringLiteral("Shopping list\n- oat milk\n- two lemons\n- coffee beans\n- batteries (AA)"), {}});
  });
  window->setCanInsert(true);
  window->show();
  window->start();
  EXPECT_FALSE(saveGalleryPicture(window, QStringLiteral("ocr_window"), GetParam(), QSize(880, 640)).isNull());
  delete window;
}

// The names replace gtest's default suffixes 0 and 1, so a filter such as *Dark picks one theme.
INSTANTIATE_TEST_SUITE_P(Themes, ViewersGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop
