// Keeps the signed-in account's access token usable: refreshes it before it expires and when the
// server rejects it, stores each new pair and releases the requests the REST client held back.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace pellumo::desktop {

class ApiClient;
class CredentialStore;
struct ApiResult;
struct LoginInfo;
struct Session;

class TokenKeeper : public QObject {
  Q_OBJECT

 public:
  TokenKeeper(ApiClient& api, CredentialStore& store, Session& session, QString deviceId,
              QObject* parent = nullptr);

  // Starts a refresh unless one is in flight.
  void refreshNow();
  // On demand (the server rejected the token): at once, unless new tokens were stored less than
  // ten seconds ago; then after a back-off of 2 s doubling up to 60 s.
  void requestRefresh();
  // Takes tokens the server issued outside the refresh path; ignored unless valid.
  void adopt(const LoginInfo& info);
  // Now in epoch ms; by default the server-corrected clock.
  void setClock(std::function<qint64()> clock);
  // Milliseconds until the timer fires, or -1 when it does not run.
  [[nodiscard]] int msUntilRefresh() const;

 signals:
  void refreshed(const QString& accessToken);
  // "error.2001" or "error.2002": the session cannot be refreshed any more.
  void expired(const QString& reasonKey);
  // Any other failed refresh; a retry is already scheduled.
  void refreshFailed(bool networkError);

 private:
  void applySchedule();
  void onRefreshReply(const ApiResult& reply);
  void applyRefresh(const LoginInfo& info);

  ApiClient& api_;
  CredentialStore& store_;
  Session& session_;
  QString deviceId_;
  std::function<qint64()> clock_;
  QTimer* timer_;
  qint64 generation_ = 0;
  bool refreshing_ = false;
  int networkFailures_ = 0;
  // monotonicMs of the last stored refresh; nothing until the first.
  std::optional<qint64> lastRefreshMs_;
  int backoffSteps_ = 0;
  bool backoffPending_ = false;
};

}  // namespace pellumo::desktop
