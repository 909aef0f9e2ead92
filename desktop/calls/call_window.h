// The small always-on-top window of a one-to-one call. It keeps no call state: every change of the
// call controller re-derives the name, status, notice, video, buttons, size and sound from the
// current call. It shows itself for each new call and hides when no call is current.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "desktop/calls/call_ring_sound.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pellumo::desktop {

class CallController;
class ElidingLabel;
class I18n;
struct CurrentCall;
class VideoView;

class CallWindow : public QWidget {
  Q_OBJECT
 public:
  using PeerNameFn = std::function<QString(const QString& peerId)>;
  // Shows the user's picture on the label, else the first character of the name, and keeps it
  // current; without one the label shows the character.
  using AvatarBinder = std::function<void(QLabel* label, const QString& userId, const QString& name)>;

  // `dark` picks the theme's brand colour, read once here.
  CallWindow(CallController* controller, const I18n& i18n, PeerNameFn peerName, bool dark, QWidget* parent = nullptr);
  ~CallWindow() override;

  void refresh();
  void clickButton(const QString& name);
  void tickDuration();
  // Loops the named built-in sound; an empty name stops it. A repeated name changes nothing.
  void setRingSound(const QString& name);
  void fitSize(bool video);
  void setAvatarBinder(AvatarBinder binder);
  [[nodiscard]] bool hasAvatarBinder() const { return static_cast<bool>(avatarBinder_); }

  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString nameText() const;
  [[nodiscard]] QString avatarText() const;
  [[nodiscard]] QLabel* avatarLabel() const { return avatarLabel_; }
  [[nodiscard]] bool remoteVideoVisible() const;
  [[nodiscard]] bool localPreviewVisible() const;
  // The notice of the moment (a weak network, the switch to voice, the camera); empty while none.
  [[nodiscard]] QString noticeText() const;
  // That the peer muted their microphone, beside any other notice; empty while it is not.
  [[nodiscard]] QString peerMutedText() const;
  [[nodiscard]] QString remotePlaceholder() const;
  [[nodiscard]] bool buttonVisible(const QString& name) const;
  [[nodiscard]] bool buttonChecked(const QString& name) const;
  [[nodiscard]] bool voiceRowVisible() const;
  [[nodiscard]] QMargins layoutMargins() const;
  [[nodiscard]] const QString& ringName() const { return ring_.name(); }
  [[nodiscard]] bool ringPlaying() const { return ring_.playing(); }
  [[nodiscard]] bool durationRunning() const { return durationTimer_.isActive(); }
  [[nodiscard]] bool noticeRunning() const { return noticeTimer_.isActive(); }
  [[nodiscard]] VideoView* remoteView() const { return remoteView_; }
  [[nodiscard]] VideoView* localPreview() const { return localPreview_; }
  // How often the window put itself in front (show, raise, activate) since it was built.
  [[nodiscard]] int timesShown() const { return timesShown_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* makeCallButton(const QString& name, const QString& caption, const QString& color, bool small);
  void clearCall();
  void updateNotice(const CurrentCall& call, bool videoShown);
  void showPeer(const QString& peerId, const QString& name);

  QPointer<CallController> controller_;
  const I18n& i18n_;
  PeerNameFn peerNameFn_;
  AvatarBinder avatarBinder_;
  QString brand_;
  QLabel* avatarLabel_ = nullptr;
  ElidingLabel* nameLine_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QLabel* noticeLine_ = nullptr;
  QLabel* peerMutedLine_ = nullptr;
  QWidget* voiceRow_ = nullptr;
  VideoView* remoteView_ = nullptr;
  VideoView* localPreview_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QHash<QString, QWidget*> buttonCells_;
  QHash<QString, QToolButton*> callButtons_;
  QTimer durationTimer_;
  QTimer noticeTimer_;
  bool switchNoticeShown_ = false;
  QString shownCallId_;
  CallRingSound ring_{this};
  int timesShown_ = 0;
};

}  // namespace pellumo::desktop
