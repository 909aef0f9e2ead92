// The program's presence in the notification area: logo with a two-entry menu, the unread count in
// the tooltip and on the launcher badge, balloons for new messages, friend requests and reminders,
// and blinking while new messages wait unseen. Without a notification area (stock GNOME, Xvfb) the
// balloons go through the desktop's notification service instead. Opens no window itself.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

#include "desktop/app/shell/message_notifications.h"

class QMenu;
class QTimer;

namespace pellumo::desktop {

class DesktopNotifications;
class I18n;

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFlashIntervalMs = 500;
  static constexpr int kBalloonMs = 10000;

  explicit TrayIcon(const I18n& i18n, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Whether the app lock is engaged; null means no app lock. While it answers true, message
  // balloons show no names or text.
  std::function<bool()> appLocked;

  void setUnreadCount(qint64 count);
  // A balloon for the first of the conversations, in the stored detail mode (0 full, 1 names
  // only, 2 no details); chat-locked conversations always use mode 2. Starts blinking.
  void notifyMessages(const QList<MessageNotification>& items, int detailMode);
  // One balloon for `count` new friend requests (a burst gets one, not one each), naming the newest.
  void notifyFriendRequest(const QString& name, int detailMode, int count = 1);
  // A balloon about a conversation (a due reminder); does not blink.
  void showNotification(const QString& convId, const QString& title, const QString& body);
  void stopFlashing();

  [[nodiscard]] bool isFlashing() const;
  [[nodiscard]] bool flashOn() const { return flashOn_; }
  [[nodiscard]] qint64 unreadCount() const { return unreadCount_; }
  [[nodiscard]] const QString& lastConvId() const { return lastConvId_; }
  [[nodiscard]] const QString& lastTitle() const { return lastTitle_; }
  [[nodiscard]] const QString& lastBody() const { return lastBody_; }
  // Balloons shown since the icon was made.
  [[nodiscard]] int balloonsShown() const { return balloonsShown_; }
  [[nodiscard]] QString toolTip() const;
  [[nodiscard]] QSystemTrayIcon* systemTrayIcon() const { return tray_; }
  [[nodiscard]] QMenu* menu() const { return menu_; }
  [[nodiscard]] DesktopNotifications* desktopNotifications() const { return desktop_; }

  // What clicks on the icon and on a balloon do; public so the platform glue can call them.
  void onActivated(QSystemTrayIcon::ActivationReason reason);
  void onMessageClicked();

 signals:
  void showRequested();
  void conversationRequested(QString convId);
  void quitRequested();

 private:
  void showBalloon();
  void blinkStep();

  const I18n& i18n_;
  QSystemTrayIcon* tray_;
  QMenu* menu_;
  QTimer* flashTimer_;
  QIcon logoIcon_;
  QIcon balloonIcon_;
  QIcon blankIcon_;
  bool flashOn_ = false;
  qint64 unreadCount_ = 0;
  QString lastConvId_;
  QString lastTitle_;
  QString lastBody_;
  int balloonsShown_ = 0;
  DesktopNotifications* desktop_ = nullptr;
};

// The body of a message balloon: with preview "[n] [mentioned] preview", else "n new messages".
[[nodiscard]] QString messageNotificationBody(const MessageNotification& item, bool showPreview, const I18n& i18n);

// The unread number as badges show it: the number below 100, "99+" from 100 on.
[[nodiscard]] QString unreadBadgeText(qint64 count);

}  // namespace pellumo::desktop
