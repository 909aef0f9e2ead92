// The paged view: fit zoom, layout, zoom limits, the current page, keys and oversize pages.
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "desktop/viewers/documents/pdf_document.h"
#include "desktop/viewers/documents/pdf_pages_view.h"
#include "tests/desktop/viewers/documents/pdf_fixtures.h"
#include "tests/support/peak_memory.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

using test::kA4Points;

class PdfPagesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(dir.isValid());
    // The viewport keeps the widget's whole width, as the fit rule assumes.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // Detaches the view while the document is still whole. Tests that open a second file detach
  // first too, because both files go through the same document object.
  void TearDown() override { view.setDocument(nullptr); }

  // The counter gives each call a file name of its own within the test. A failed ASSERT in here
  // ends this helper but not the test that called it.
  void open(const QList<QSizeF>& pages, QSize viewSize = QSize(900, 700)) {
    const QString file = dir.filePath(QStringLiteral("doc%1.pdf").arg(++files));
    ASSERT_TRUE(test::writePdf(file, pages));
    ASSERT_EQ(document.open(file), PdfDocument::Opened);
    view.resize(viewSize);
    view.show();
    view.setDocument(&document);
  }

  // Computes the fit zoom independently of the view. Points become pixels at 96 per 72 points, and
  // the 24 pixels are the side margins. With a 12 pixel bar, 900 - 12 - 24 = 864, and 864 / 793.33
  // is about 1.089 for an A4 width of 595 points.
  double expectedFit(double pagePoints) const {
    const int available = view.viewport()->width() - view.verticalScrollBar()->sizeHint().width() - 24;
    return std::clamp(available / (pagePoints * 96 / 72), 0.25, 1.5);
  }

  // A delta of 120 is one wheel notch. The event goes straight to the viewport and is handled
  // before sendEvent returns, so the zoom can be read on the next line.
  void wheel(int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF at(100, 100);
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
  }

  QTemporaryDir dir;
  int files = 0;
  // Declared before the view, so the view is destroyed first and does not outlive the document it
  // was given.
  PdfDocument document;
  PdfPagesView view;
};

TEST_F(PdfPagesViewTest, AnA4PageFitsTheWidthLessScrollBarAndMargins) {
  open({kA4Points});
  ASSERT_EQ(view.viewport()->width(), 900);
  EXPECT_TRUE(view.isFitToWidth());
  EXPECT_NEAR(view.zoom(), expectedFit(595), 1e-9);
  // A fixed number checks the formula itself, but it holds just for styles whose scroll bar is 12
  // pixels wide.
  if (view.verticalScrollBar()->sizeHint().width() == 12) {
    EXPECT_NEAR(view.zoom(), 1.089, 0.001);
  }
}

TEST_F(PdfPagesViewTest, FitZoomStaysBetweenAQuarterAndOneAndAHalf) {
  // 100 points are about 133 pixels, which would fit at more than six times, so the upper limit
  // applies. 14000 points are about 18667 pixels and would need less than 0.05, so the lower one
  // does.
  open({QSizeF(100, 300)});
  EXPECT_DOUBLE_EQ(view.zoom(), 1.5);
  view.setDocument(nullptr);
  open({QSizeF(14000, 300)});
  EXPECT_DOUBLE_EQ(view.zoom(), 0.25);
}

TEST_F(PdfPagesViewTest, PagesLieTwelvePixelsApartAtTheirRoundedSize) {
  open({kA4Points, kA4Points});
  view.setZoom(1.0);
  // One gap of 12 comes before each page and one after the last: the second top is 12 + 1123 + 12
  // = 1147, and the content ends at 1147 + 1123 + 12 = 2282.
  EXPECT_EQ(view.pageRect(0).top(), 12);
  EXPECT_EQ(view.pageRect(0).height(), 1123);
  EXPECT_EQ(view.pageRect(1).top(), 1147);
  EXPECT_EQ(view.contentHeight(), 2282);
  EXPECT_EQ(view.pageRect(0).left(), (900 - 793) / 2);
  EXPECT_TRUE(view.pageRect(2).isNull());
  view.setDocument(nullptr);
  // Without pages just the margins remain: 12 on either side and a single gap in height.
  EXPECT_EQ(view.contentWidth(), 24);
  EXPECT_EQ(view.contentHeight(), 12);
  EXPECT_EQ(view.currentPage(), -1);
}

TEST_F(PdfPagesViewTest, ExplicitZoomIsClampedAndLeavesFitMode) {
  open({kA4Points});
  QSignalSpy zooms(&view, &PdfPagesView::zoomChanged);
  const struct {
    double asked;
    double zoom;
    int emitted;
  } cases[] = {{5, 4.0, 1}, {0.1, 0.25, 1}, {0.25, 0.25, 0}, {2.0, 2.0, 1}};
  for (const auto& c : cases) {
    view.fitToWidth();
    // For the case that expects no signal, the zoom is set once beforehand, since fitToWidth() has
    // just moved it away. The call under test then repeats the current value.
    if (c.emitted == 0) view.setZoom(c.asked);
    zooms.clear();
    view.setZoom(c.asked);
    EXPECT_DOUBLE_EQ(view.zoom(), c.zoom) << c.asked;
    EXPECT_EQ(zooms.size(), c.emitted) << c.asked;
    EXPECT_FALSE(view.isFitToWidth()) << c.asked;
  }
}

TEST_F(PdfPagesViewTest, ControlWheelZoomsByOnePointTwoPerNotch) {
  open({kA4Points});
  view.setZoom(1.0);
  wheel(120, Qt::ControlModifier);
  EXPECT_NEAR(view.zoom(), 1.2, 1e-9);
  // Two notches in one event multiply twice: 1.2 × 1.2 = 1.44, on top of the 1.2 already reached.
  wheel(240, Qt::ControlModifier);
  EXPECT_NEAR(view.zoom(), 1.2 * 1.44, 1e-9);
  wheel(-120, Qt::NoModifier);
  EXPECT_NEAR(view.zoom(), 1.2 * 1.44, 1e-9) << "without Control the wheel scrolls";
}

TEST_F(PdfPagesViewTest, TheCurrentPageIsTheFirstReachingTheMiddleElseTheLast) {
  open({kA4Points, kA4Points, kA4Points});
  view.setZoom(1.0);
  EXPECT_EQ(view.currentPage(), 0);
  QSignalSpy pages(&view, &PdfPagesView::currentPageChanged);
  view.goToPage(2);
  EXPECT_EQ(view.currentPage(), 2);
  ASSERT_FALSE(pages.isEmpty());
  EXPECT_EQ(pages.last().at(0).toInt(), 2);
  // Page 7 does not exist. The current page must still be the last one, index 2.
  view.goToPage(7);
  EXPECT_EQ(view.currentPage(), 2);
  view.setDocument(nullptr);
  // Two small pages in a tall window: none reaches the middle line.
  open({QSizeF(100, 50), QSizeF(100, 50)}, QSize(900, 2000));
  // Each page is about 67 pixels high, so both end near 158, far above the middle of the 2000
  // pixel window. The last page is the answer then.
  view.setZoom(1.0);
  EXPECT_EQ(view.currentPage(), 1);
}

TEST_F(PdfPagesViewTest, ScrollKeysMoveByStepPageAndEnds) {
  open({kA4Points, kA4Points, kA4Points});
  view.setZoom(1.0);
  QScrollBar* bar = view.verticalScrollBar();
  QTest::keyClick(&view, Qt::Key_Home);
  QTest::keyClick(&view, Qt::Key_Down);
  // Three pages make 3 × 1123 + 4 × 12 = 3417 pixels, so neither the step of 40 nor the page step
  // after it is cut short by the end of the range.
  EXPECT_EQ(bar->value(), 40);
  QTest::keyClick(&view, Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), 40 + view.viewport()->height());
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(PdfPagesViewTest, APageTooCostlyForTheCacheStillComesBackAndPaints) {
  open({kA4Points});
  // 5653 × 7999 pixels at four bytes each: above the 160 MiB cache.
  const QImage page = view.pageImage(0, 5653);
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.width(), 5653);
  // The page is not counted as cached, yet the equal cache key below shows that the second call
  // returned the same image data.
  EXPECT_EQ(view.cachedPages(), 0);
  EXPECT_EQ(view.pageImage(0, 5653).cacheKey(), page.cacheKey()) << "kept aside, not rendered again";
  EXPECT_FALSE(view.pageImage(0, 600).isNull());
  EXPECT_EQ(view.cachedPages(), 1);
}

// A document of 100,000 tiny pages (12 MB): it opens, zooms, scrolls and jumps measuring only the
// pages it shows, each page not yet measured laid out at the first page's size, and its memory goes
// back when it closes. Measuring every page took the library 8.5 s and 190 MB.
TEST_F(PdfPagesViewTest, AHundredThousandPagesAreMeasuredOnlyAsTheyComeIntoView) {
  constexpr int kPages = 100000;
  constexpr int kDeep = 70000;
  const QSizeF usual(200, 300);
  // Pages of another size: one among those measured at once, one deep inside.
  const QMap<int, QSizeF> others{{10, QSizeF(200, 600)}, {kDeep, QSizeF(400, 900)}};
  const QString file = dir.filePath(QStringLiteral("many.pdf"));
  ASSERT_TRUE(test::writeManyPagesPdf(file, kPages, usual, others));
  // Work left over from earlier tests must end first, or its memory would shift the baseline.
  QThreadPool::globalInstance()->waitForDone();
  const qint64 before = test::residentKb();
  const bool peakMeasured = test::resetPeakResident();

  ASSERT_EQ(document.open(file), PdfDocument::Opened);
  EXPECT_EQ(document.pageCount(), kPages);
  EXPECT_LE(document.measuredPages(), PdfDocument::kPagesMeasuredAtOpen);
  view.resize(900, 700);
  view.show();
  view.setDocument(&document);
  view.setZoom(1.0);
  const auto px = [&](double points) { return int(std::lround(points * view.pixelsPerPoint())); };
  // Pages 0 to 9 have the usual height and page 10 is the tall one. At 4/3 pixels per point that
  // is 12 + 10 × 412 + 800 + 12 = 4944.
  EXPECT_EQ(view.pageRect(11).top(), 12 + 10 * (px(300) + 12) + px(600) + 12);
  EXPECT_EQ(view.pageRect(kDeep).height(), px(300)) << "not measured yet: the first page's size";
  EXPECT_EQ(view.contentHeight(), 12 + kPages * (px(300) + 12) + px(600) - px(300));

  // Grabbing the viewport forces a paint at each zoom, which is what brings pages into view and
  // has them measured.
  for (const double zoom : {1.2, 1.44, 0.5, 4.0, 1.0}) {
    view.setZoom(zoom);
    (void)view.viewport()->grab();
  }
  QTest::keyClick(&view, Qt::Key_End);
  (void)view.viewport()->grab();
  EXPECT_EQ(view.currentPage(), kPages - 1);

  view.goToPage(kDeep);
  (void)view.viewport()->grab();
  ASSERT_TRUE(document.isPageMeasured(kDeep));
  // The page measured in view keeps its top; those below it move by the difference.
  EXPECT_EQ(view.pageRect(kDeep).top(), view.verticalScrollBar()->value() + 12);
  EXPECT_EQ(view.pageRect(kDeep).size(), QSize(px(400), px(900)));
  EXPECT_EQ(view.pageRect(kDeep + 1).top(), view.pageRect(kDeep).bottom() + 1 + 12);
  // Page 70000 now counts with its own height, so two usual heights are replaced: one by px(600),
  // one by px(900).
  EXPECT_EQ(view.contentHeight(), 12 + kPages * (px(300) + 12) + px(600) + px(900) - 2 * px(300));
  EXPECT_EQ(view.currentPage(), kDeep);
  EXPECT_LT(document.measuredPages(), 200) << "only the pages shown";
  if (peakMeasured) {
    EXPECT_LT(test::peakResidentKb() - before, 100 * 1024);
  } else {
    ADD_FAILURE() << "the peak of resident memory cannot be measured here";
  }

  // The view lets go before the document closes, and the workers finish before memory is read, so
  // nothing still in use counts as kept.
  view.setDocument(nullptr);
  document.close();
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_LT(test::residentKb() - before, 24 * 1024) << "kept after closing";
}

TEST_F(PdfPagesViewTest, PaintedPagesShowInkOnWhite) {
  open({kA4Points, kA4Points});
  view.show();
  const QImage shot = view.viewport()->grab().toImage();
  const QRect page = view.pageRect(0);
  EXPECT_EQ(QColor(shot.pixel(page.left() + 3, page.center().y())).rgb() & 0xffffff, 0xffffffu);
  // The first page starts 12 pixels down, so this point lies in the gap and shows the background.
  EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(0x28, 0x28, 0x28));
  // At the fit zoom the first page is taller than the 700 pixel viewport, so the second is not
  // painted or cached.
  EXPECT_EQ(view.cachedPages(), 1);
}

}  // namespace
}  // namespace pellumo::desktop
