/*
 * Connects screen capture, its permission hooks, the text-recognition window and the image viewer
 * to the chat panels and the chat binder. The constructor installs them as hooks and factories to
 * be called later; without a chat binder none are installed. The hotkey takes its own path: it
 * starts the capture of the chat panel in use if there is one, else an overlay whose picture goes
 * to the clipboard. The destructor empties the two static hooks of ChatPanel.
 */
#include "desktop/app/controller/capture_wiring.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>

#include "desktop/app/controller/account.h"
#include "desktop/calls/call_permissions.h"
#include "desktop/calls/media/media_permissions.h"
#include "desktop/capture/capture_permission.h"
#include "desktop/capture/screen_capture.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/window/main_window.h"
#include "desktop/viewers/image_viewer.h"
#include "desktop/viewers/ocr_result_window.h"

namespace pellumo::desktop {

namespace {

void installCaptureStarter() {
  ChatPanel::setCaptureStarter(
      [](const I18n& i18n, QWidget* window, QObject* context, ChatPanel::CaptureCallbacks callbacks) {
        ScreenCapture::startWithSetting(i18n, window, context, [context, callbacks](ScreenCapture* overlay) {
          // Reported before the null check, so the panel also hears of a capture that did not
          // start, as `started(false)`.
          if (callbacks.started) callbacks.started(overlay != nullptr);
          if (overlay == nullptr) return;
          if (callbacks.captured) QObject::connect(overlay, &ScreenCapture::captured, context, callbacks.captured);
          if (callbacks.recognizeRequested)
            QObject::connect(overlay, &ScreenCapture::recognizeRequested, context, callbacks.recognizeRequested);
        });
      });
}

void installCapturePermission() {
  CapturePermissionHooks hooks;
  hooks.status = [] { return mediaPermissionStatus(PermissionKind::ScreenCapture); };
  hooks.request = [](QObject* context, std::function<void(bool)> answer) {
    // The request answers with a refused kind or with nothing, while the hook wants a yes or no:
    // nothing refused becomes true.
    requestMediaPermissions({PermissionKind::ScreenCapture}, context,
                            [answer](std::optional<PermissionKind> refused) { answer(!refused.has_value()); });
  };
  hooks.notice = [](QWidget* window, const I18n& i18n) {
    showPermissionNotice(window, i18n, PermissionKind::ScreenCapture);
  };
  setCapturePermissionHooks(std::move(hooks));
}

}  // namespace

CaptureWiring::CaptureWiring(Account& account) : account_(account) {
  wireViewers();
  hotkeyAction = [this] { captureFromHotkey(); };
}

CaptureWiring::~CaptureWiring() {
  // The recognition opener holds a pointer to the account's texts, so it must not outlive the
  // account; empty functions take the place of both hooks.
  ChatPanel::setCaptureStarter({});
  ChatPanel::setOcrOpener({});
}

void CaptureWiring::wireViewers() {
  ChatBinder* binder = account_.chatBinder();
  if (!binder) return;
  installCaptureStarter();
  installCapturePermission();
  const I18n* i18n = &account_.i18n();
  ChatPanel::setOcrOpener([i18n](QWidget* panelWidget, const QImage& image, const QString& convRef) {
    auto* panel = qobject_cast<ChatPanel*>(panelWidget);
    auto* window = new OcrResultWindow(image, *i18n, panelWidget);
    QPointer<ChatPanel> weak(panel);
    window->setCanInsert(panel != nullptr);
    // Only into the conversation the capture was made for, and only while the panel shows it.
    QObject::connect(window, &OcrResultWindow::insertRequested, window, [weak, convRef](const QString& text) {
      if (weak && weak->conversationId() == convRef) weak->input()->insertText(text);
    });
    window->show();
    window->start();
  });
  binder->imageViewerFactory = [](const I18n& texts, QWidget* parent) -> ImageViewerWindow* {
    return new ImageViewer(texts, parent);
  };
  binder->ocrWindowFactory = [](const QImage& image, const I18n& texts, QWidget* parent) -> OcrWindow* {
    return new OcrResultWindow(image, texts, parent);
  };
}

// An active separate chat window wins over the main window. The main window's panel counts only
// while a conversation is open in it; otherwise the result is null and captureFromHotkey falls
// back to the clipboard.
ChatPanel* CaptureWiring::captureTargetPanel() const {
  MainWindow* window = account_.mainWindow();
  if (!window) return nullptr;
  if (auto* chatWindow = qobject_cast<ChatWindow*>(QApplication::activeWindow())) return chatWindow->panel();
  if (!window->currentConversationId().isEmpty()) return window->chatPanel();
  return nullptr;
}

void CaptureWiring::captureFromHotkey() {
  if (!account_.mainWindow()) return;
  if (ChatPanel* panel = captureTargetPanel()) {
    panel->startCapture();
    return;
  }
  ScreenCapture::startWithSetting(account_.i18n(), account_.mainWindow(), this, [](ScreenCapture* overlay) {
    if (overlay == nullptr) return;
    // The overlay is both sender and context, so the clipboard connection lasts exactly as long as
    // the overlay does.
    QObject::connect(overlay, &ScreenCapture::captured, overlay,
                     [](const QPixmap& picture) { QGuiApplication::clipboard()->setPixmap(picture); });
  });
}

}  // namespace pellumo::desktop
