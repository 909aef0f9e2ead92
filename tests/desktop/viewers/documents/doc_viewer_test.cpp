// The document viewer window: its message and pages states, bar, keys, size, toast and title.
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "desktop/viewers/documents/doc_viewer.h"
#include "desktop/viewers/documents/pdf_document.h"
#include "desktop/viewers/documents/pdf_pages_view.h"
#include "tests/desktop/viewers/documents/pdf_fixtures.h"
#include "tests/support/english_texts.h"
#include "tests/support/text_fit.h"

namespace pellumo::desktop {
namespace {

using test::englishTexts;
using test::kA4Points;

// Looks the key up in the same English table the viewers are built with, so a test checks which
// text is chosen and not its wording.
QString viewerText(const char* key) { return englishTexts().tr(QLatin1String(key)); }

// Gives each test a fresh viewer and an empty folder. The viewer is held by a QPointer because
// closing the window deletes it, and the pointer then turns null by itself.
class DocViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    viewer = new DocViewer(englishTexts());
  }
  void TearDown() override {
    // A test that closed its window leaves null here, and deleting null does nothing.
    delete viewer.data();
    // The switch is a free function and not part of the viewer, so it is put back here, which also
    // covers a test that stopped early at an ASSERT.
    setPdfLibraryAvailableForTesting(true);
  }

  // Uses EXPECT and not ASSERT because ASSERT returns without a value and cannot stand in a
  // function that returns one.
  QString threePages() {
    const QString file = dir.filePath(QStringLiteral("three.pdf"));
    EXPECT_TRUE(test::writePdf(file, {kA4Points, kA4Points, kA4Points}));
    return file;
  }

  // 100,000 small pages, 12 MB: the library takes a good part of a second to parse them.
  QString hundredThousandPages() {
    const QString file = dir.filePath(QStringLiteral("many.pdf"));
    EXPECT_TRUE(test::writeManyPagesPdf(file, 100000, QSizeF(200, 300)));
    return file;
  }

  // Every worker done and its handover delivered.
  static void settleWorkers() {
    // The first wait ends the running jobs, the event turn delivers what they queued for this
    // thread, and the second wait covers jobs that such a delivery may have started.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
  }

  // Rounds to the nearest whole percent as the bar is expected to: a zoom of 1.256 gives "126%".
  QString zoomPercent() const { return QStringLiteral("%1%").arg(std::lround(viewer->pagesView()->zoom() * 100)); }

  QTemporaryDir dir;
  QPointer<DocViewer> viewer;
};

TEST_F(DocViewerTest, ANewWindowIsPreparingWithoutButtonsOrPageControls) {
  EXPECT_EQ(viewer->messageText(), viewerText("viewer.preparing"));
  EXPECT_FALSE(viewer->isRetryVisible());
  EXPECT_FALSE(viewer->isOpenExternalVisible());
  EXPECT_TRUE(viewer->pageText().isEmpty());
  EXPECT_TRUE(viewer->zoomText().isEmpty());
  // The window was not shown, so isVisible would be false for every child; isHidden tells that
  // this button itself is hidden.
  EXPECT_TRUE(viewer->findChild<QPushButton*>(QStringLiteral("docViewerZoomIn"))->isHidden());
  EXPECT_FALSE(viewer->isForwardVisible());
  EXPECT_EQ(viewer->objectName(), QStringLiteral("docViewer"));
  // The window owns its own end: after a close the pointer must not be used, which is why the
  // tests hold it in a QPointer.
  EXPECT_TRUE(viewer->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(DocViewerTest, AnOpenedDocumentShowsItsPageAndFitZoomAndControlPlusZoomsIn) {
  viewer->resize(900, 800);
  viewer->show();
  ASSERT_TRUE(test::openInViewer(viewer, threePages()));
  EXPECT_TRUE(viewer->isShowingPages());
  EXPECT_EQ(viewer->pageCount(), 3);
  EXPECT_EQ(viewer->pageText(), QStringLiteral("1 / 3"));
  EXPECT_EQ(viewer->zoomText(), zoomPercent());
  EXPECT_TRUE(viewer->messageText().isEmpty());
  // The fit depends on the window's width, so it is read here and the step is checked against it:
  // one Control+Plus multiplies the zoom by 1.2.
  const double fit = viewer->pagesView()->zoom();
  QTest::keyClick(viewer, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_NEAR(viewer->pagesView()->zoom(), fit * 1.2, 1e-9);
  EXPECT_FALSE(viewer->pagesView()->isFitToWidth());
  EXPECT_EQ(viewer->zoomText(), zoomPercent());
  // Control+0 goes back to following the window's width, which the zoom step before had switched
  // off.
  QTest::keyClick(viewer, Qt::Key_0, Qt::ControlModifier);
  EXPECT_TRUE(viewer->pagesView()->isFitToWidth());
  // Pages count from 0 in calls and from 1 in the bar, so index 2 reads as "3 / 3".
  viewer->pagesView()->goToPage(2);
  EXPECT_EQ(viewer->pageText(), QStringLiteral("3 / 3"));
}

TEST_F(DocViewerTest, TheZoomButtonsStopAtTheLimits) {
  ASSERT_TRUE(test::openInViewer(viewer, threePages()));
  auto* zoomIn = viewer->findChild<QPushButton*>(QStringLiteral("docViewerZoomIn"));
  auto* zoomOut = viewer->findChild<QPushButton*>(QStringLiteral("docViewerZoomOut"));
  viewer->pagesView()->setZoom(4.0);
  EXPECT_FALSE(zoomIn->isEnabled());
  EXPECT_TRUE(zoomOut->isEnabled());
  // Control with the equals key also zooms in. A step from 4.0 would give 4.8, so an unchanged 4.0
  // shows that the key obeys the limit as the button does.
  QTest::keyClick(viewer, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(viewer->pagesView()->zoom(), 4.0);
  EXPECT_EQ(viewer->zoomText(), QStringLiteral("400%"));
  viewer->pagesView()->setZoom(0.25);
  EXPECT_FALSE(zoomOut->isEnabled());
  QTest::keyClick(viewer, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(viewer->pagesView()->zoom(), 0.25);
  EXPECT_EQ(viewer->zoomText(), QStringLiteral("25%"));
}

TEST_F(DocViewerTest, ErrorsOfferRetryOnlyForNetworkAndBusy) {
  // The last row is a code without a text of its own: it borrows the wording of 1003 but gets no
  // retry, so the button must follow the code and not the text shown.
  const struct {
    int code;
    const char* key;
    bool retry;
  } cases[] = {{-1, "common.network_error", true}, {1003, "error.1003", true}, {6001, "error.6001", false},
               {987654, "error.1003", false}};
  // One viewer runs through all rows, so the step from 1003 to 6001 also checks that a retry
  // button shown earlier is taken away again.
  for (const auto& c : cases) {
    viewer->showError(c.code);
    EXPECT_EQ(viewer->messageText(), viewerText(c.key)) << c.code;
    EXPECT_EQ(viewer->isRetryVisible(), c.retry) << c.code;
    EXPECT_TRUE(viewer->isOpenExternalVisible()) << c.code;
    EXPECT_TRUE(viewer->pageText().isEmpty()) << c.code;
  }
}

TEST_F(DocViewerTest, AFileThatIsNoOpenPdfShowsTheCantPreviewText) {
  // Opens a good file first, so that the refused one has three pages to clear and the page count
  // of 0 below means something.
  ASSERT_TRUE(test::openInViewer(viewer, threePages()));
  const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
  ASSERT_TRUE(test::writeEncryptedPdf(locked));
  EXPECT_FALSE(test::openInViewer(viewer, locked));
  EXPECT_FALSE(viewer->isShowingPages());
  EXPECT_EQ(viewer->messageText(), viewerText("error.6006"));
  EXPECT_FALSE(viewer->isRetryVisible());
  EXPECT_TRUE(viewer->isOpenExternalVisible());
  EXPECT_EQ(viewer->pageCount(), 0);
  EXPECT_TRUE(viewer->zoomText().isEmpty());

  // The same file opened a moment ago; with the library switched off it must end in the same
  // message as a locked one.
  setPdfLibraryAvailableForTesting(false);
  EXPECT_FALSE(test::openInViewer(viewer, threePages()));
  EXPECT_EQ(viewer->messageText(), viewerText("error.6006"));
}

TEST_F(DocViewerTest, ALargeFileOpensOnAWorkerWhileTheWindowShowsItPreparingAndKeepsTurning) {
  const QString many = hundredThousandPages();
  viewer->resize(900, 800);
  viewer->show();
  // The spy is in place before the open starts, so the signal cannot be missed.
  QSignalSpy opened(viewer.data(), &DocViewer::fileOpened);
  viewer->openFile(many);
  // No event runs between the call and these checks, so they see the state that openFile itself
  // leaves behind.
  EXPECT_TRUE(viewer->isLoading());
  EXPECT_FALSE(viewer->isShowingPages());
  EXPECT_EQ(viewer->messageText(), viewerText("viewer.preparing"));
  EXPECT_EQ(viewer->pageCount(), 0);
  EXPECT_TRUE(viewer->pageText().isEmpty());
  bool turnedWhileLoading = false;
  // Fires at the first turn of the event loop inside the wait below. It records true only if the
  // loop turns before the load has ended.
  QTimer::singleShot(0, viewer, [&] { turnedWhileLoading = viewer->isLoading(); });

  ASSERT_TRUE(opened.wait(60000));
  EXPECT_TRUE(turnedWhileLoading) << "the GUI thread ran an event while the file was parsed";
  EXPECT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened.first().first().toBool());
  EXPECT_FALSE(viewer->isLoading());
  EXPECT_TRUE(viewer->isShowingPages());
  EXPECT_EQ(viewer->pageCount(), 100000);
  EXPECT_EQ(viewer->pageText(), QStringLiteral("1 / 100000"));
  // At the full 900 pixels of width a 200 by 300 page would be about 1350 high, more than the
  // window's 800, so the fit has to stop at a smaller zoom.
  EXPECT_LE(viewer->pagesView()->pageRect(0).height(), viewer->pagesView()->viewport()->height());
}

TEST_F(DocViewerTest, WhatComesWhileAFileOpensCallsTheOpenOffAndLeavesNothingOpenBehind) {
  const QString many = hundredThousandPages();
  const QString three = threePages();
  // Each case names what happens during the load and what must be left: the pages shown, the
  // message (null when it is not checked) and the number of documents still open.
  struct Case {
    const char* name;
    std::function<void(DocViewer*)> meanwhile;
    int pages;
    const char* message;
    int openDocuments;
  };
  const Case cases[] = {
      {"window closed", [](DocViewer* window) { window->close(); }, 0, nullptr, 0},
      {"another file", [&](DocViewer* window) { window->openFile(three); }, 3, nullptr, 1},
      {"an error shown", [](DocViewer* window) { window->showError(-1); }, 0, "common.network_error", 0},
      {"preparing again", [](DocViewer* window) { window->showPreparing(); }, 0, "viewer.preparing", 0},
  };
  for (const Case& c : cases) {
    // Each case needs a window of its own, since the first one closes and so deletes it. The
    // fixture's viewer stays idle and holds no document that would disturb the count.
    QPointer<DocViewer> window = new DocViewer(englishTexts());
    window->show();
    QSignalSpy opened(window.data(), &DocViewer::fileOpened);
    window->openFile(many);
    ASSERT_TRUE(window->isLoading()) << c.name;
    c.meanwhile(window);
    // A closed window is deleted later from the event loop, so either a null pointer or a finished
    // load ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull() || !window->isLoading(), 60000);
    // A called-off open may still be parsing on its worker. The count is read only after that has
    // ended, and is polled because the document may be let go in a later event.
    settleWorkers();
    QTRY_COMPARE_WITH_TIMEOUT(PdfDocument::openDocuments(), c.openDocuments, 10000);
    if (window.isNull()) {
      EXPECT_EQ(c.pages, 0) << c.name;
      continue;
    }
    EXPECT_EQ(window->pageCount(), c.pages) << c.name;
    EXPECT_EQ(window->isShowingPages(), c.pages > 0) << c.name;
    if (c.message != nullptr) {
      EXPECT_EQ(window->messageText(), viewerText(c.message)) << c.name;
    }
    // With another file, openFile ran twice but only the second open may report, so one signal is
    // expected; the other cases expect none.
    EXPECT_EQ(opened.size(), c.pages > 0 ? 1 : 0) << c.name << ": only the open that stands reports";
    // Deleting the window must close its document too, which also lets the next case start from a
    // count of 0.
    delete window.data();
    settleWorkers();
    QTRY_COMPARE_WITH_TIMEOUT(PdfDocument::openDocuments(), 0, 10000);
  }
}

TEST_F(DocViewerTest, OpensNineHundredWideAndMostOfTheScreensHeight) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // On a screen with 1000 usable pixels this gives 850; on one with 500 it would give 425, so the
  // minimum height of 480 takes over.
  const int height = std::max(480, static_cast<int>(screen->availableSize().height() * 0.85));
  EXPECT_EQ(viewer->size(), QSize(900, height));
  EXPECT_EQ(viewer->minimumSize(), QSize(380, 480));
}

TEST_F(DocViewerTest, AToastShowsCentredAndGoesAfterTwoSeconds) {
  viewer->resize(900, 700);
  viewer->show();
  viewer->showToast(QStringLiteral("Saved"));
  EXPECT_EQ(viewer->toastText(), QStringLiteral("Saved"));
  auto* toast = viewer->findChild<QLabel*>(QStringLiteral("docViewerToast"));
  // The toast is placed by hand over the window, and whole-number division rounds down: a toast
  // 101 wide starts at 399.
  EXPECT_EQ(toast->pos(), QPoint((900 - toast->width()) / 2, (700 - toast->height()) / 2));
  // A second toast while the first still shows replaces its text and does not wait in a queue.
  viewer->showToast(QStringLiteral("Save failed"));
  EXPECT_EQ(viewer->toastText(), QStringLiteral("Save failed"));
  // Allows a second beyond the toast's own time for a slow machine.
  QTRY_VERIFY_WITH_TIMEOUT(viewer->toastText().isEmpty(), 3000);
}

// A toast told in a wide window stays whole in its middle once the window is made narrow.
TEST_F(DocViewerTest, AToastStaysWholeInTheMiddleWhenTheWindowNarrows) {
  viewer->resize(900, 700);
  viewer->show();
  // Long enough that the toast cannot run out before the narrowed window is checked.
  viewer->setToastMs(60'000);
  viewer->showToast(test::translationTables("de").tr(QStringLiteral("files.save_failed")));
  viewer->resize(viewer->minimumSize());
  QCoreApplication::processEvents();
  auto* toast = viewer->findChild<QLabel*>(QStringLiteral("docViewerToast"));
  ASSERT_NE(toast, nullptr);
  ASSERT_TRUE(toast->isVisible());
  // Compares the joined list of texts that do not fit with an empty one, so a failure prints the
  // texts concerned.
  EXPECT_EQ(test::unfitTexts(*viewer).join(u'\n').toStdString(), "");
  EXPECT_EQ(toast->geometry().center().x(), viewer->rect().center().x());
}

TEST_F(DocViewerTest, AMarkupTitleShowsAsText) {
  const QString title = QStringLiteral("<b>bold</b> & <img src=x>.pdf");
  viewer->setTitle(title);
  auto* label = viewer->findChild<QLabel*>(QStringLiteral("docViewerName"));
  // QLabel guesses the format by default and would draw this title as bold text with a picture.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), title);
  EXPECT_EQ(viewer->windowTitle(), title);
  // A tooltip has no plain-text setting of its own, so the title has to reach it escaped, while
  // the label and the window title keep the raw characters.
  EXPECT_FALSE(label->toolTip().contains(QStringLiteral("<b>")));
  EXPECT_TRUE(label->toolTip().contains(QStringLiteral("&lt;b&gt;")));
}

TEST_F(DocViewerTest, EscapeClosesAndDeletesTheWindow) {
  viewer->show();
  QTest::keyClick(viewer, Qt::Key_Escape);
  // The deletion runs from the event loop after the close, so it is waited for.
  QTRY_VERIFY(viewer.isNull());
}

}  // namespace
}  // namespace pellumo::desktop
