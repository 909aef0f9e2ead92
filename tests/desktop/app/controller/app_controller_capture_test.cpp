// Screen capture, the image viewer and the text-recognition window as the signed-in program reaches
// them: the capture hotkey into the shown chat or to the clipboard, recognition from a panel.
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "desktop/app/shell/global_hotkeys.h"
#include "desktop/capture/screen_capture.h"
#include "desktop/capture/screen_grabber.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/hotkey_settings.h"
#include "desktop/viewers/image_viewer.h"
#include "desktop/viewers/ocr_result_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;


// Fixture that runs a capture from hotkey or panel button through to its result without a real
// screen. A test calls signedIn() first, triggers the capture, takes the overlay from
// shownOverlay(), and then sets a selection and accepts or recognizes it.
class AppControllerCapture : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                         R"("has_more":false})"));
    // The screen as the test draws it: offscreen screens grab nothing useful.
    setScreenGrabber([](QScreen* screen, QObject*, GrabDone done) {
      // The picture has the screen's logical size and a pixel ratio of 1, so a selection of 100 by
      // 80 yields 100 by 80 pixels, as the size checks below expect.
      QImage image(screen->geometry().size(), QImage::Format_RGB32);
      image.fill(QColor(20, 160, 90));
      // Answers before the grabber returns, which lets the tests look for the overlay right after
      // the trigger without waiting.
      done(QPixmap::fromImage(image), GrabOutcome::Grabbed);
    });
  }
  void TearDown() override {
    // The grabber is set through a free function and outlives the fixture, so it is cleared here.
    setScreenGrabber({});
    // A test that stops at a failed assertion can leave its overlay open, and shownOverlay() would
    // find it in the next test. The list is a copy, so deleting during the walk does not disturb
    // it.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<ScreenCapture*>(w) != nullptr) delete w;
    ControllerTest::TearDown();
  }

  // The refresh route has to be in place before startOnline().
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    return startOnline();
  }

  // Skips hidden overlays and returns null when none is visible, so callers assert on the result
  // before using it.
  static ScreenCapture* shownOverlay() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* overlay = qobject_cast<ScreenCapture*>(w);
      if (overlay != nullptr && overlay->isVisible()) return overlay;
    }
    return nullptr;
  }
};

TEST_F(AppControllerCapture, HotkeyCapturesIntoTheShownConversation) {
  signedIn();
  MainWindow* window = mainWindow();
  window->showConversation(kChat);
  ChatPanel* panel = window->chatPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isCaptureButtonVisible());
  // Attached before the hotkey, because a spy records only signals emitted after it is created.
  QSignalSpy chosen(panel, &ChatPanel::filesChosen);
  onHotkey(HotkeyAction::Capture);
  ScreenCapture* overlay = shownOverlay();
  ASSERT_NE(overlay, nullptr);
  overlay->setSelection(QRect(10, 10, 100, 80));
  overlay->accept();
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.first().at(0).toString(), kChat);
  const QStringList paths = chosen.first().at(1).toStringList();
  ASSERT_EQ(paths.size(), 1);
  // Reads the file back from disk. An unreadable path would give a null image of size 0 by 0.
  EXPECT_EQ(QImage(paths.first()).size(), QSize(100, 80));
}

TEST_F(AppControllerCapture, HotkeyWithNoConversationShownPutsThePictureOnTheClipboard) {
  signedIn();
  ASSERT_TRUE(mainWindow()->currentConversationId().isEmpty());
  // Emptied so that a picture left from earlier cannot satisfy the size check.
  QApplication::clipboard()->clear();
  onHotkey(HotkeyAction::Capture);
  ScreenCapture* overlay = shownOverlay();
  ASSERT_NE(overlay, nullptr);
  overlay->setSelection(QRect(0, 0, 64, 48));
  overlay->accept();
  EXPECT_EQ(QApplication::clipboard()->pixmap().size(), QSize(64, 48));
}

TEST_F(AppControllerCapture, RecognitionFromAPanelInsertsIntoItsComposer) {
  signedIn();
  mainWindow()->showConversation(kChat);
  ChatPanel* panel = mainWindow()->chatPanel();
  panel->startCapture();
  ScreenCapture* overlay = shownOverlay();
  ASSERT_NE(overlay, nullptr);
  overlay->setSelection(QRect(0, 0, 50, 50));
  overlay->recognize();
  auto* ocr = panel->findChild<OcrResultWindow*>();
  ASSERT_NE(ocr, nullptr);
  EXPECT_TRUE(ocr->canInsert());
  // Replaces recognition with a fixed answer given at once, so the text is there when start()
  // returns and the insert button can be clicked without a wait.
  ocr->setRecognizer([](const QImage&, const QString&, QObject*, RecognizeDone done) {
    done({true, QStringLiteral("recognised words"), {}});
  });
  ocr->start();
  ocr->findChild<QPushButton*>(QStringLiteral("ocrInsert"))->click();
  EXPECT_TRUE(panel->input()->toPlainText().contains(QStringLiteral("recognised words")));
  // The window was found as a child of the panel. Deleting it here also takes it off the panel, so
  // it is not deleted twice.
  delete ocr;
}

TEST_F(AppControllerCapture, TheBinderOpensTheImageViewer) {
  signedIn();
  mainWindow()->showConversation(kChat);
  ChatBinder* binder = chatBinder();
  ASSERT_NE(binder, nullptr);
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString path = QDir(dir.path()).filePath(QStringLiteral("seen.png"));
  // The viewer is given a path, so the picture has to exist on disk before showImages().
  ASSERT_TRUE(picture.save(path));
  binder->showImages(mainWindow()->chatPanel(), {ViewerImage{QStringLiteral("k"), path, QString()}}, 0);
  auto* viewer = qobject_cast<ImageViewer*>(binder->imageViewer());
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->index(), 0);
  EXPECT_FALSE(viewer->loadFailed());
  delete viewer;
}

}  // namespace
}  // namespace pellumo::desktop::test
