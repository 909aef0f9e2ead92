// Screen capture from the chat panels and the capture hotkey, the image viewer and the
// text-recognition window of the chat binder. Made once the chat binder exists; the panels'
// process-wide capture and recognition hooks end with it.
#pragma once

#include <QObject>

#include <functional>

namespace pellumo::desktop {

class Account;
class ChatPanel;

class CaptureWiring : public QObject {
  Q_OBJECT

 public:
  explicit CaptureWiring(Account& account);
  ~CaptureWiring() override;
  CaptureWiring(const CaptureWiring&) = delete;
  CaptureWiring& operator=(const CaptureWiring&) = delete;

  // What the capture hotkey runs; captureFromHotkey by default, tests replace it. Null leaves the
  // capture key unregistered.
  std::function<void()> hotkeyAction;
  // Into the chat the user looks at (its own window first), else a capture to the clipboard.
  void captureFromHotkey();

 private:
  void wireViewers();
  [[nodiscard]] ChatPanel* captureTargetPanel() const;

  Account& account_;
};

}  // namespace pellumo::desktop
