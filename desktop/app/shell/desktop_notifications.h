// Balloons through the desktop's notification service (org.freedesktop.Notifications) for
// desktops without a notification area. A click on a notification is reported as `clicked`.
#pragma once

#include <QObject>
#include <QString>

namespace pellumo::desktop {

class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifications(QObject* parent = nullptr);
  ~DesktopNotifications() override;

  // Whether a session bus is there to send to.
  [[nodiscard]] static bool isAvailable();

  // Shows (or replaces) this object's notification; returns at once, the service answers later.
  void show(const QString& title, const QString& body, int timeoutMs);
  [[nodiscard]] uint currentId() const { return currentId_; }

 signals:
  void clicked();

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);
  void onClosed(uint id, uint reason);

 private:
  uint currentId_ = 0;
  bool undelivered_ = false;  // the last answer was a refusal
};

}  // namespace pellumo::desktop
