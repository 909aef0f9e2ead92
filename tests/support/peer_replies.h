// Small builders for the local test peer's answers, and a reader for the JSON body of a request.
#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <functional>

#include "tests/support/test_peer.h"

namespace pellumo::testing {

// The same answer, sent after `delayMs`.
inline PeerResponse delayed(PeerResponse response, int delayMs) {
  response.delayMs = delayMs;
  return response;
}

// The answer followed by a gigabyte, with no length declared: only what arrives tells its size.
inline PeerResponse endlessStream(PeerResponse response) {
  response.streamBytes = qint64(1) << 30;
  response.chunked = true;
  return response;
}

// The answer followed by `bytes`, one byte a second: it never falls silent and never ends in time.
inline PeerResponse tricklingStream(PeerResponse response, qint64 bytes) {
  response.streamBytes = bytes;
  response.streamPieceBytes = 1;
  response.streamIntervalMs = 1000;
  return response;
}

// A slot that keeps its thread away once, at its first call, as a program busy elsewhere is: at the
// peer's 64 MB a second, some 96 MB are sent meanwhile.
inline std::function<void()> busyOnce() {
  return [away = false]() mutable {
    if (away) return;
    away = true;
    QThread::msleep(1500);
  };
}

// No answer at all: the connection closes, as a broken network would.
inline PeerResponse dropped() {
  PeerResponse response;
  response.drop = true;
  return response;
}

// The phone confirmed a QR sign-in of user 10001 ("Ann") or another, with tokens valid for an hour
// and a day.
inline PeerResponse qrLoginConfirmed(const QString& userId = QStringLiteral("10001"),
                                     const QString& nickname = QStringLiteral("Ann")) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  return PeerResponse::envelope(
      0, QStringLiteral(R"({"status":"confirmed","login":{"access_token":"qr-access","refresh_token":"qr-refresh",)"
                        R"("access_expire_ms":%1,"refresh_expire_ms":%2,"user":{"user_id":"%3","nickname":"%4"}}})")
             .arg(now + 3600000)
             .arg(now + 86400000)
             .arg(userId, nickname)
             .toUtf8());
}

inline QJsonObject jsonBody(const PeerRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

}  // namespace pellumo::testing
