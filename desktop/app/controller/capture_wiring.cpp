// Screen capture from the chat panels and the capture hotkey, the image viewer and the
// text-recognition window of the chat binder.
#include <QApplication>
#include <QClipboard>
#include <QPointer>

#include "desktop/app/controller/app_controller.h"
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
    requestMediaPermissions({PermissionKind::ScreenCapture}, context,
                            [answer](std::optional<PermissionKind> refused) { answer(!refused.has_value()); });
  };
  hooks.notice = [](QWidget* window, const I18n& i18n) {
    showPermissionNotice(window, i18n, PermissionKind::ScreenCapture);
  };
  setCapturePermissionHooks(std::move(hooks));
}

}  // namespace

void AppController::wireViewers(ChatBinder* binder) {
  installCaptureStarter();
  installCapturePermission();
  const I18n* i18n = &i18n_;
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

ChatPanel* AppController::captureTargetPanel() const {
  if (!mainWindow()) return nullptr;
  if (auto* chatWindow = qobject_cast<ChatWindow*>(QApplication::activeWindow())) return chatWindow->panel();
  if (!mainWindow()->currentConversationId().isEmpty()) return mainWindow()->chatPanel();
  return nullptr;
}

void AppController::captureFromHotkey() {
  if (!mainWindow()) return;
  if (ChatPanel* panel = captureTargetPanel()) {
    panel->startCapture();
    return;
  }
  ScreenCapture::startWithSetting(i18n_, mainWindow(), this, [](ScreenCapture* overlay) {
    if (overlay == nullptr) return;
    QObject::connect(overlay, &ScreenCapture::captured, overlay,
                     [](const QPixmap& picture) { QGuiApplication::clipboard()->setPixmap(picture); });
  });
}

}  // namespace pellumo::desktop
