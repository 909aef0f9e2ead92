// Login by a QR code that the service's phone application scans, learned by long polling.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "desktop/auth/login_info.h"

class QTimer;

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;

class QrLogin : public QObject {
  Q_OBJECT

 public:
  enum State { Idle, Requesting, Waiting, Scanned, Confirmed, Expired, Canceled, Failed };
  Q_ENUM(State)

  // `deviceJson`: this machine's device record as compact JSON (deviceDescriptorJson).
  QrLogin(ApiClient& api, QByteArray deviceJson, QObject* parent = nullptr);

  // A fresh attempt: cancel, then request a code.
  void start();
  // Ends the attempt; replies still in flight are dropped.
  void cancel();
  void requestQr();
  // One status poll; only while Waiting or Scanned.
  void poll();

  [[nodiscard]] State state() const { return state_; }
  // Asking for a code or waiting for the phone.
  [[nodiscard]] bool isRunning() const { return state_ == Requesting || state_ == Waiting || state_ == Scanned; }
  [[nodiscard]] const QString& qrText() const { return qrText_; }
  [[nodiscard]] int errorCode() const { return errorCode_; }
  [[nodiscard]] bool isOffline() const { return offline_; }

 signals:
  void stateChanged(pellumo::desktop::QrLogin::State state);
  void loggedIn(const pellumo::desktop::LoginInfo& info);

 private:
  void setState(State state);
  void scheduleRetry(bool requestQr);
  void onQrIssued(const ApiResult& reply);
  void onPollReply(const ApiResult& reply);
  void onExpired();
  // Sends the next poll, no sooner than one second after the previous one was sent.
  void pollAgain();
  void stopTimers();

  ApiClient& api_;
  QByteArray deviceJson_;
  State state_ = Idle;
  QString qrId_;
  QString qrText_;
  QByteArray pollToken_;
  bool offline_ = false;
  int errorCode_ = 0;
  bool retryRequestsQr_ = false;
  qint64 generation_ = 0;
  qint64 lastPollSentMs_ = 0;
  QTimer* expiryTimer_;
  QTimer* retryTimer_;
  QTimer* paceTimer_;
};

// "waiting", "scanned", "confirmed", "expired", "canceled" exactly; anything else is Failed.
[[nodiscard]] QrLogin::State parseQrStatus(const QString& status);

}  // namespace pellumo::desktop
