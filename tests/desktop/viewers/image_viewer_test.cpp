/*
 * Checks the picture canvas alone, then the viewer window around it: paging, status line, saving,
 * editing and the decoding of very large pictures. Large pictures are decoded on workers and
 * delivered through the event loop, so those tests call settle() before they look at the result.
 * The canvas reports the picture's full size separately from the image it holds, which may be a
 * smaller rendering, with a sharp detail part added when zoomed in. The save dialog and the file
 * copy runner are program-wide hooks; tests replace them and must put them back.
 */
#include "desktop/viewers/image_viewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QScreen>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/capture/capture_save.h"
#include "desktop/capture/screen_capture.h"
#include "desktop/host/file_copy.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/picture_loader.h"
#include "desktop/viewers/edited_pictures.h"
#include "desktop/viewers/image_canvas.h"
#include "desktop/viewers/viewer_start.h"
#include "tests/support/english_texts.h"
#include "tests/support/text_fit.h"
#include "tests/support/hostile_pictures.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;

// Longer than any load: a note held this long is ended by the test itself.
constexpr int kHeldNoteMs = 600'000;

// The format is given to the writer rather than taken from the name, so a test can write a JPEG
// whose name has no suffix.
QString writePicture(const QDir& dir, const QString& name, QSize size, const char* format = "PNG") {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(90, 140, 200));
  const QString path = dir.filePath(name);
  QImageWriter writer(path, format);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return path;
}

TEST(ImageCanvas, FitTable) {
  test::qtApp();
  struct Case {
    QSize picture;
    QSize canvas;
    double scale;
  };
  // The scale is the smaller of the width and height ratios, held between 0.1 and 1. For 1000 x
  // 3000 in 800 x 600 the ratios are 0.8 and 0.2, so 0.2 wins; 100000 x 10 would give 0.008 and is
  // raised to 0.1.
  const Case cases[] = {
      {{200, 100}, {800, 600}, 1.0},   // never enlarged
      {{4000, 3000}, {800, 600}, 0.2},
      {{1000, 3000}, {800, 600}, 0.2},
      {{100000, 10}, {800, 600}, 0.1},  // the floor
  };
  for (const Case& c : cases) {
    ImageCanvas canvas;
    canvas.resize(c.canvas);
    // The pixels stay unset, since just the size matters here.
    QImage image(c.picture, QImage::Format_RGB32);
    canvas.setImage(image);
    EXPECT_NEAR(canvas.scale(), c.scale, 1e-9) << c.picture.width();
    EXPECT_TRUE(canvas.isFitMode());
  }
  // With no picture there is nothing to divide by, and the fit scale is plainly 1.
  ImageCanvas none;
  none.resize(800, 600);
  EXPECT_DOUBLE_EQ(none.fitScale(), 1.0);
}

TEST(ImageCanvas, ZoomClampsAndKeepsThePointUnderTheAnchor) {
  test::qtApp();
  ImageCanvas canvas;
  canvas.resize(800, 600);
  canvas.setImage(QImage(4000, 3000, QImage::Format_RGB32));
  // Both limits are reached by a relative step from just inside them: 7.5 × 1.25 = 9.375 is cut to
  // 8, and 0.11 × 0.8 = 0.088 is raised to 0.1.
  canvas.zoomTo(7.5, canvas.centre());
  canvas.zoomBy(1.25, canvas.centre());
  EXPECT_DOUBLE_EQ(canvas.scale(), 8.0);
  canvas.zoomTo(0.11, canvas.centre());
  canvas.zoomBy(0.8, canvas.centre());
  EXPECT_DOUBLE_EQ(canvas.scale(), 0.1);
  // The picture point under (600, 400) stays there when nothing clamps.
  canvas.zoomTo(1.0, canvas.centre());
  const QPointF anchor(600, 400);
  // Turns a canvas point into picture pixels counted from the picture's centre. With the centre at
  // (400, 300) and no offset, (600, 400) at scale 1 gives (200, 100). At scale 2 the offset must
  // become (-200, -100) to give the same point.
  auto pictureAt = [&canvas](QPointF p) {
    return (p - canvas.centre() - canvas.offset()) / canvas.scale();
  };
  const QPointF before = pictureAt(anchor);
  canvas.zoomTo(2.0, anchor);
  EXPECT_NEAR(pictureAt(anchor).x(), before.x(), 1e-9);
  EXPECT_NEAR(pictureAt(anchor).y(), before.y(), 1e-9);
  EXPECT_FALSE(canvas.isFitMode());
  // A resize keeps the zoom; a small picture stays centred whatever the drag.
  canvas.resize(700, 500);
  EXPECT_DOUBLE_EQ(canvas.scale(), 2.0);
  // A new picture replaces the old zoom and offset. At 100 x 100 it is smaller than the canvas, so
  // the drag below has nothing to reveal and must not move it.
  canvas.setImage(QImage(100, 100, QImage::Format_RGB32));
  canvas.show();
  QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(&canvas, QPoint(300, 200));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(300, 200));
  EXPECT_EQ(canvas.offset(), QPointF());
}

TEST(ImageCanvas, WheelZoomsAboutTheCursor) {
  test::qtApp();
  ImageCanvas canvas;
  canvas.resize(800, 600);
  canvas.setImage(QImage(4000, 3000, QImage::Format_RGB32));
  // An angle of 60 is half a notch. Zoom steps multiply, so half a step is the square root of
  // 1.25: from the fit scale 0.2 to about 0.2236.
  QWheelEvent half(QPointF(400, 300), QPointF(400, 300), {}, QPoint(0, 60), Qt::NoButton, {}, Qt::NoScrollPhase,
                   false);
  QCoreApplication::sendEvent(&canvas, &half);
  EXPECT_NEAR(canvas.scale(), 0.2 * std::sqrt(1.25), 1e-9);
}

class ImageViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    viewer = new ImageViewer(englishTexts());
    viewer->resize(900, 700);
  }
  void TearDown() override {
    // The pointer clears itself if a test has already destroyed the window, and deleting null does
    // nothing.
    delete viewer.data();
    // The dialog hook outlives the test, and the replacements capture test locals, so it must be
    // cleared here.
    setSavePathDialog({});
  }
  // Runs what the workers finished (the viewer's decodes) and the quiet time before a sharper one.
  static bool settle() {
    if (!PictureLoader::shared().waitForIdle(30'000)) return false;
    // The event loop has to run here: it delivers the finished decodes and lets the delayed
    // request for a sharper one start. The second wait then covers that request.
    QTest::qWait(200);
    return PictureLoader::shared().waitForIdle(30'000);
  }
  QTemporaryDir dir;
  QPointer<ImageViewer> viewer;
};

TEST_F(ImageViewerTest, PagingStatusAndKeys) {
  const QDir d(dir.path());
  QList<ViewerImage> images;
  for (int i = 0; i < 5; ++i) images.append({QString::number(i), writePicture(d, QStringLiteral("p%1.png").arg(i), {200, 100}), {}});
  // One entry in the middle points to a file that does not exist, so paging has to pass through a
  // failed load and recover after it.
  images[2].path = d.filePath(QStringLiteral("missing.png"));
  // The start index 7 lies outside the five entries, and the viewer is expected to begin at the
  // first.
  viewer->setImages(images, 7);
  viewer->show();
  EXPECT_EQ(viewer->index(), 0);
  // Nothing is waited for before this check, so a picture this small must be shown at once. It is
  // smaller than the window and is not enlarged, hence 100%.
  EXPECT_EQ(viewer->statusText(), QStringLiteral("1 / 5  100%"));
  QTest::keyClick(viewer, Qt::Key_Left);
  EXPECT_EQ(viewer->index(), 0);
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 2);
  EXPECT_TRUE(viewer->loadFailed());
  EXPECT_EQ(viewer->statusText(), QStringLiteral("3 / 5  ") + englishTexts().tr(QStringLiteral("file.read_error")));
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Right);
  // The third press comes when the last entry is already shown. Paging stops at the ends and does
  // not wrap round.
  QTest::keyClick(viewer, Qt::Key_Right);
  EXPECT_EQ(viewer->index(), 4);
  QTest::keyClick(viewer, Qt::Key_Plus);
  EXPECT_EQ(viewer->statusText(), QStringLiteral("5 / 5  125%"));
  // Each key step multiplies or divides by 1.25, so two steps down from 125% pass through 100% and
  // end at 80%.
  QTest::keyClick(viewer, Qt::Key_Minus);
  QTest::keyClick(viewer, Qt::Key_Minus);
  EXPECT_EQ(viewer->statusText(), QStringLiteral("5 / 5  80%"));
  QTest::keyClick(viewer, Qt::Key_0);
  EXPECT_TRUE(viewer->canvas()->isFitMode());
}

TEST_F(ImageViewerTest, EmptyListShowsNothingAndOffersNothing) {
  QSignalSpy extract(viewer.data(), &ImageViewerWindow::extractTextRequested);
  // Extraction is switched on first, so the hidden button below is due to the empty list and not
  // to the setting.
  viewer->setExtractTextEnabled(true);
  viewer->setImages({}, 0);
  EXPECT_EQ(viewer->index(), -1);
  EXPECT_TRUE(viewer->statusText().isEmpty());
  auto* button = viewer->findChild<QPushButton*>(QStringLiteral("viewerExtract"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isHidden());
  // With no entry to edit, the call must return without opening an editor.
  viewer->edit();
  EXPECT_EQ(viewer->editor(), nullptr);
}

TEST_F(ImageViewerTest, SaveAsSuggestsTheDetectedFormatAndReports) {
  const QDir d(dir.path());
  const QString jpeg = writePicture(d, QStringLiteral("noext"), {20, 20}, "JPEG");
  // The suffix comes from the file's content, as the name has none. Content that is no picture
  // falls back to png, as the junk file shows.
  EXPECT_EQ(ImageViewer::suggestedName(jpeg), QStringLiteral("noext.jpeg"));
  QFile junk(d.filePath(QStringLiteral("junk")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  EXPECT_EQ(ImageViewer::suggestedName(junk.fileName()), QStringLiteral("junk.png"));
  // The dialog captures this variable by reference, so assigning it later changes the next answer.
  // The first answer is the source file itself: saving a picture onto its own path must also
  // report success.
  QString answer = jpeg;
  setSavePathDialog([&answer](QWidget*, const QString&, const QString&, const QString&) { return answer; });
  viewer->setImages({{QStringLiteral("k"), jpeg, {}}}, 0);
  // The copy runs on a worker: the status tells its end.
  viewer->saveAs();
  EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->statusText() == englishTexts().tr(QStringLiteral("files.saved")); },
                              30'000));
  // The folder does not exist, so the copy fails and the failure text must appear.
  answer = d.filePath(QStringLiteral("no/folder/x.jpeg"));
  viewer->saveAs();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return viewer->statusText() == englishTexts().tr(QStringLiteral("files.save_failed")); }, 30'000));
}

// At its least size, in every language, the viewer's bar shows every button and its status line whole,
// with the text extraction the program offers: the picture's line, a read error and a save's note.
TEST_F(ImageViewerTest, TheBarShowsItsWholeTextsAtTheLeastSizeInEveryLanguage) {
  const QDir d(dir.path());
  const QString picture = writePicture(d, QStringLiteral("a.png"), {640, 480});
  setSavePathDialog([&d](QWidget*, const QString&, const QString&, const QString&) {
    return d.filePath(QStringLiteral("no/folder/x.png"));
  });
  for (const QString& language : supportedLanguages()) {
    SCOPED_TRACE(language.toStdString());
    const I18n& texts = test::translationTables(language.toLatin1().constData());
    // The layout direction belongs to the whole application. It is set before the window is built
    // and put back to left-to-right after the loop.
    QApplication::setLayoutDirection(isRtlLanguage(texts) ? Qt::RightToLeft : Qt::LeftToRight);
    ImageViewer window(texts);
    // The save's note has to stay on the line until its fit has been checked.
    window.setNoteMs(60'000);
    window.setExtractTextEnabled(true);
    window.setImages({{QStringLiteral("a"), picture, QStringLiteral("f1")},
                      {QStringLiteral("b"), d.filePath(QStringLiteral("missing.png")), {}}}, 0);
    window.show();
    ASSERT_TRUE(settle());
    // The size is set again after each change of the status line, because the least size may
    // depend on the texts shown.
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    // Comparing the joined list with an empty string makes a failure print the texts that did not
    // fit.
    EXPECT_EQ(test::unfitTexts(window).join(u'\n').toStdString(), "");
    window.showEntry(1);
    ASSERT_TRUE(settle());
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(test::unfitTexts(window).join(u'\n').toStdString(), "");
    window.showEntry(0);
    ASSERT_TRUE(settle());
    window.saveAs();
    const QString failed = texts.tr(QStringLiteral("files.save_failed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.statusText() == failed; }, 10'000));
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(test::unfitTexts(window).join(u'\n').toStdString(), "");
  }
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

// A save that ends while the picture loads is still seen: neither the load ending nor a zoom
// rewrites the note before its time, and afterwards the line shows the picture again.
TEST_F(ImageViewerTest, ANoteToldWhileLoadingOutlastsTheLoad) {
  const QDir d(dir.path());
  std::vector<std::function<void()>> held;
  // The copy job is kept instead of run, so the test decides the moment at which the save ends.
  setFileCopyRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  // The guard puts the normal runner back even when an ASSERT leaves the test early. Otherwise
  // later saves would push into a vector that is gone.
  const auto restore = qScopeGuard([] { setFileCopyRunner({}); });
  setSavePathDialog([&d](QWidget*, const QString&, const QString&, const QString&) {
    return d.filePath(QStringLiteral("no/folder/x.png"));
  });
  viewer->setImages({{QStringLiteral("k"), writePicture(d, QStringLiteral("big.png"), {3000, 2000}), {}}}, 0);
  // The note holds past the load however slow the machine; the test ends it.
  viewer->setNoteMs(kHeldNoteMs);
  viewer->show();
  // The event loop has not run since the picture was set, so its result cannot have been delivered
  // yet.
  ASSERT_TRUE(viewer->loading());
  viewer->saveAs();
  ASSERT_EQ(held.size(), 1u);
  // Runs the copy here and now. It fails because the target folder does not exist, and the note is
  // then awaited through the event loop.
  held.front()();
  const QString failed = englishTexts().tr(QStringLiteral("files.save_failed"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->statusText() == failed; }, 10'000));
  ASSERT_TRUE(settle());
  ASSERT_FALSE(viewer->loading());
  // A zoom would normally write a new percentage, which makes it a good test that the note holds.
  QTest::keyClick(viewer, Qt::Key_Plus);
  EXPECT_EQ(viewer->statusText(), failed) << viewer->statusText().toStdString();
  // The new time must also apply to the note already showing, since the wait below is far shorter
  // than the 600 seconds it was given.
  viewer->setNoteMs(0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->statusText().startsWith(QStringLiteral("1 / 1  ")); }, 10'000))
      << viewer->statusText().toStdString();
  EXPECT_TRUE(viewer->statusText().endsWith(QLatin1Char('%')));
}

TEST_F(ImageViewerTest, EditOpensOneEditorAndWritesAPrivateCopy) {
  const QDir d(dir.path());
  viewer->setImages({{QStringLiteral("k"), writePicture(d, QStringLiteral("a.png"), {3000, 2000}), {}}}, 0);
  QSignalSpy edited(viewer.data(), &ImageViewerWindow::editFinished);
  ASSERT_TRUE(settle());
  viewer->edit();
  ASSERT_TRUE(settle());
  // A guarded pointer, because the second edit() cancels this editor and may destroy it.
  QPointer<ScreenCapture> first = viewer->editor();
  ASSERT_FALSE(first.isNull());
  QSignalSpy firstCanceled(first.data(), &ScreenCapture::canceled);
  EXPECT_EQ(first->tool(), AnnotationKind::Rect);
  // The selection covers the whole editor from the start, so accepting without a drag keeps the
  // whole picture.
  EXPECT_EQ(first->selection(), first->rect());
  EXPECT_LE(first->width(), 1200);
  viewer->edit();
  ASSERT_TRUE(settle());
  // At most one editor is open: asking again cancels the first exactly once before another takes
  // its place.
  EXPECT_EQ(firstCanceled.count(), 1);
  ScreenCapture* second = viewer->editor();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.data());
  // The editor reuses the screen capture window, but its text recognition and pin buttons must be
  // absent here.
  EXPECT_EQ(second->findChild<QWidget*>(QStringLiteral("captureOcr")), nullptr);
  EXPECT_EQ(second->findChild<QWidget*>(QStringLiteral("capturePin")), nullptr);
  // The file is written before accept() returns, since the signal is counted on the next line.
  second->accept();
  ASSERT_EQ(edited.count(), 1);
  const QString path = edited.first().first().toString();
  // Full resolution, up to the rounding of the logical selection.
  const QImage written(path);
  EXPECT_EQ(written.width(), 3000);
  EXPECT_NEAR(written.height(), 2000, 2);
  const QFileInfo folder(QFileInfo(path).path());
  // The copy may hold private content, so its folder must give the group and others no read
  // access, and others no way to enter.
  EXPECT_EQ(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::ExeOther),
            QFileDevice::Permissions());
  EXPECT_NE(QFileInfo(path).path(), QStandardPaths::writableLocation(QStandardPaths::TempLocation));
  // Old copies go at start-up; fresh ones stay.
  EXPECT_EQ(removeOldEditedPictures(), 0);
  EXPECT_TRUE(QFileInfo::exists(path));
  // The negative age makes even the copy written a moment ago count as old.
  EXPECT_GE(removeOldEditedPictures(-10), 1);
  EXPECT_FALSE(QFileInfo::exists(path));
}

// Qt's decode allocation limit stays at its default: every decode has a budget of its own.
TEST_F(ImageViewerTest, PreparingTheViewersKeepsQtsAllocationLimit) {
  // The limit is one value for the whole process, so changing it would affect image reading
  // elsewhere too.
  const int before = QImageReader::allocationLimit();
  prepareViewers();
  EXPECT_EQ(QImageReader::allocationLimit(), before);
}

// A phone photo opens at the size of the screen; zoomed to 1:1, the part in view is decoded at full
// resolution, never the whole photo.
TEST_F(ImageViewerTest, AFortyEightMegapixelPhotoOpensScaledAndZoomsSharp) {
  const QDir d(dir.path());
  QImage photo(8000, 6000, QImage::Format_RGB32);
  photo.fill(QColor(90, 140, 200));
  // The painter is a temporary that ends with this statement. The photo has no active painter when
  // it is written below.
  QPainter(&photo).fillRect(4000, 0, 4000, 6000, QColor(220, 60, 40));
  const QString big = d.filePath(QStringLiteral("big.jpg"));
  ASSERT_TRUE(QImageWriter(big, "JPEG").write(photo));
  // Frees the 192 MB of pixels before the viewer loads the file.
  photo = QImage();
  viewer->show();
  viewer->setImages({{QStringLiteral("k"), big, {}}}, 0);
  EXPECT_TRUE(viewer->loading());
  EXPECT_TRUE(viewer->statusText().endsWith(englishTexts().tr(QStringLiteral("common.loading"))));
  ASSERT_TRUE(settle());
  EXPECT_FALSE(viewer->loadFailed());
  ImageCanvas* canvas = viewer->canvas();
  // The picture's size is that of the file, although the image held for it is smaller.
  EXPECT_EQ(canvas->pictureSize(), QSize(8000, 6000));
  const QSize screen = viewer->screen()->availableSize().expandedTo(canvas->size()) * viewer->screen()->devicePixelRatio();
  EXPECT_LE(canvas->image().width(), screen.width());
  EXPECT_LE(canvas->image().height(), screen.height());
  EXPECT_TRUE(canvas->detail().isNull());

  // The anchor lies three quarters across the canvas, so the view moves off the middle of the
  // photo and the detail has to follow it.
  canvas->zoomTo(1.0, QPointF(canvas->width() * 0.75, canvas->height() / 2.0));
  ASSERT_TRUE(settle());
  ASSERT_FALSE(canvas->detail().isNull());
  EXPECT_EQ(canvas->detail().size(), canvas->detailPart().size()) << "one pixel of the photo per pixel shown";
  // One pixel is taken off each side to allow for rounding the visible part to whole pixels.
  EXPECT_TRUE(canvas->detailPart().contains(canvas->visiblePart().toRect().adjusted(1, 1, -1, -1)));
  EXPECT_LT(qint64(canvas->detailPart().width()) * canvas->detailPart().height(), 8000LL * 6000 / 4);
}

// The picture of a hostile sender: a PNG that declares 11000 x 11000 pixels in 0.4 MB. It opens
// decoded at the size of the screen on a worker, and zoomed in it is decoded again within the budget.
TEST_F(ImageViewerTest, AHugePngOpensScaledToTheScreenAndZoomsWithinTheBudget) {
  const QString path =
      test::writeBytes(QDir(dir.path()).filePath(QStringLiteral("huge.png")), test::bandedPng({11000, 11000}));
  viewer->show();
  viewer->setImages({{QStringLiteral("k"), path, {}}}, 0);
  // Checked before the event loop runs again, so a decode done inside setImages() would be
  // noticed.
  EXPECT_TRUE(viewer->canvas()->image().isNull()) << "nothing decoded on the GUI thread";
  ASSERT_TRUE(settle());
  ImageCanvas* canvas = viewer->canvas();
  ASSERT_FALSE(viewer->loadFailed());
  EXPECT_EQ(canvas->pictureSize(), QSize(11000, 11000));
  // The screen, or as large as the picture shows at the smallest zoom.
  const QSize screen = viewer->screen()->availableSize().expandedTo(canvas->size()) * viewer->screen()->devicePixelRatio();
  // At the smallest zoom of 0.1 the picture is still 1100 pixels wide on a screen of ratio 1. The
  // first rendering must be at least that large, even on a smaller screen.
  const int least = int(11000 * ImageCanvas::kMinScale * viewer->screen()->devicePixelRatio());
  EXPECT_LE(canvas->image().width(), std::max(screen.width(), least));
  EXPECT_LE(canvas->image().height(), std::max(screen.height(), least));
  EXPECT_GE(canvas->image().width(), least);
  EXPECT_TRUE(viewer->statusText().endsWith(QStringLiteral("%")));

  canvas->zoomTo(1.0, canvas->centre());
  // The sharper picture is asked for after a pause in zooming, then decoded off the GUI thread.
  const int shown = canvas->image().width();
  // A changed width shows that a new rendering has replaced the first. settle() alone might return
  // before the delayed request has begun.
  EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->image().width() != shown; }, 30'000));
  ASSERT_TRUE(settle());
  EXPECT_GT(canvas->image().width(), std::max(screen.width(), least)) << "sharper after the zoom";
  // Four bytes are counted for each pixel. All 11000 x 11000 pixels would take 484 MB.
  EXPECT_LE(qint64(canvas->image().width()) * canvas->image().height() * 4, ImageViewer::kRenderingBudgetBytes);
  EXPECT_EQ(canvas->pictureSize(), QSize(11000, 11000));
}

}  // namespace
}  // namespace pellumo::desktop
