// The core transfer jobs' HttpClient over a QNetworkAccessManager, on the thread that made it.
#pragma once

#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

#include "core/engine/http_client.h"
#include "desktop/host/answer_reader.h"
#include "desktop/host/reply_limits.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace pellumo::desktop {

class QtHttpClient : public QObject, public HttpClient {
  Q_OBJECT
 public:
  using ResponseCallback = std::function<void(quint64 requestId, const HttpResponse& response)>;

  QtHttpClient(QUrl apiBase, ResponseCallback onResponse, int defaultTimeoutMs, QObject* parent = nullptr);
  ~QtHttpClient() override;

  // Used for relative requests started afterwards; full URLs never carry it.
  void setBearerToken(const std::string& token) { token_ = token; }

  void start(uint64_t requestId, const HttpRequest& request) override;
  void cancel(uint64_t requestId) override;

  [[nodiscard]] QUrl resolveUrl(const std::string& url) const;
  // Transfer time-out the request gets: the longest silence it may meet.
  [[nodiscard]] int timeoutFor(const HttpRequest& request) const;
  // Beyond silence: each wait for the server within twice the time-out, and the bytes flowing at
  // the pace of transferLimits, so no trickle keeps a request open. Set replaces it for later
  // requests (tests).
  [[nodiscard]] ReplyLimits limitsFor(const HttpRequest& request) const;
  void setTransferLimits(const ReplyLimits& limits) { limits_ = limits; }
  [[nodiscard]] int inFlight() const { return int(inFlight_.size()); }

 private:
  void onReplyFinished(quint64 requestId, QNetworkReply* reply, const AnswerReader& answer);
  void refuse(quint64 requestId, const std::string& url);
  void discard(QNetworkReply* reply);

  QUrl apiBase_;
  ResponseCallback onResponse_;
  int defaultTimeoutMs_;
  std::string token_;
  std::optional<ReplyLimits> limits_;
  QNetworkAccessManager* manager_;
  QHash<quint64, QNetworkReply*> inFlight_;
};

}  // namespace pellumo::desktop
