// The account's chat backgrounds: the user's own picture behind a conversation, stored on the
// server per user and conversation, uploaded from a chosen file and shown in every chat panel of
// the conversation. Made once the main window exists, after the chat lock's step on a shown
// conversation, so that a locked chat is gated before its background shows.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "desktop/app/controller/keyed_upload.h"

namespace pellumo::desktop {

class Account;
class ChatPanel;
class MediaUploader;
struct ControllerSeams;

class BackgroundWiring : public QObject {
  Q_OBJECT

 public:
  BackgroundWiring(Account& account, const ControllerSeams& seams);
  ~BackgroundWiring() override;
  BackgroundWiring(const BackgroundWiring&) = delete;
  BackgroundWiring& operator=(const BackgroundWiring&) = delete;

  void pickChatBackground(const QString& convId);
  void setChatBackground(const QString& convId, const QString& path);
  void clearChatBackground(const QString& convId);
  void loadChatBackground(ChatPanel* panel);
  // A panel just switched to a conversation: a remembered download failure of its background is
  // forgotten, then the background is shown.
  void showChatBackground(const QString& convId, ChatPanel* panel);
  void reloadChatBackgrounds();
  void showBackgroundResult(int code, const QString& successKey);
  [[nodiscard]] MediaUploader* backgroundUploader() const { return backgroundUpload_.uploader(); }

 private:
  // Chat panels that showed a background, with the file id and path applied to each.
  struct BackgroundPanel {
    QPointer<ChatPanel> panel;
    QString fileId;
    QString path;
  };

  Account& account_;
  const ControllerSeams& seams_;
  QList<BackgroundPanel> backgroundPanels_;
  KeyedUpload backgroundUpload_;
};

}  // namespace pellumo::desktop
