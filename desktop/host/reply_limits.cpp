#include "desktop/host/reply_limits.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include "desktop/host/driven_clock.h"

namespace pellumo::desktop {

namespace {

constexpr char kLimitPassed[] = "pellumoReplyLimitPassed";

// Lives as the reply's child, on its thread.
class ReplyWatch final : public QObject {
 public:
  ReplyWatch(QNetworkReply* reply, const ReplyLimits& limits) : QObject(reply), reply_(reply), limits_(limits) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { stop("超过时限"); });
    if (limits_.clock != nullptr) {
      connect(limits_.clock, &DrivenClock::advanced, this, [this](qint64 nowMs) {
        if (drivenDueMs_ >= 0 && nowMs >= drivenDueMs_) stop("超过时限");
      });
    }
    connect(&window_, &QTimer::timeout, this, &ReplyWatch::checkPace);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
      count(sent, &lastSent_);
      uploading_ = total > 0 && sent < total;
      update();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
      answering_ = true;
      update();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
      count(received, &lastReceived_);
      update();
    });
    // Each hop of a redirect waits for its own answer.
    connect(reply, &QNetworkReply::redirected, this, [this] {
      answering_ = false;
      lastReceived_ = 0;
      update();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
      stopDeadline();
      window_.stop();
    });
    if (limits_.deadlineMs > 0) startDeadline();
  }

 private:
  [[nodiscard]] bool paced() const { return limits_.paceWindowMs > 0; }

  void startDeadline() {
    if (limits_.clock != nullptr) {
      drivenDueMs_ = limits_.clock->nowMs() + limits_.deadlineMs;
      return;
    }
    deadline_.start(limits_.deadlineMs);
  }

  void stopDeadline() {
    deadline_.stop();
    drivenDueMs_ = -1;
  }

  void count(qint64 now, qint64* last) {
    // A restarted transfer (a redirect, a resent body) counts from zero again.
    if (now < *last) *last = 0;
    moved_ += now - *last;
    *last = now;
  }

  // With a pace, the deadline bounds each wait and the pace each stretch of flow.
  void update() {
    if (!paced() || reply_->isFinished()) return;
    const bool flowing = uploading_ || answering_;
    if (flowing == flowing_) return;
    flowing_ = flowing;
    if (flowing) {
      stopDeadline();
      startWindow();
      window_.start(limits_.paceWindowMs);
    } else {
      window_.stop();
      if (limits_.deadlineMs > 0) startDeadline();
    }
  }

  void startWindow() {
    windowStart_ = moved_;
    clock_.start();
  }

  void checkPace() {
    // A window that ran far long means this thread was held up elsewhere, not that the server was
    // slow: what came meanwhile may not be counted yet.
    if (clock_.elapsed() > limits_.paceWindowMs + limits_.paceWindowMs / 2) {
      startWindow();
      return;
    }
    if (moved_ - windowStart_ < limits_.paceMinBytes) {
      stop("传输过慢");
      return;
    }
    startWindow();
  }

  void stop(const char* why) {
    if (reply_->isFinished()) return;
    stopDeadline();
    window_.stop();
    qWarning("%s，已中止：%s", why,
             qUtf8Printable(reply_->url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    reply_->setProperty(kLimitPassed, true);
    reply_->abort();
  }

  QNetworkReply* reply_;
  ReplyLimits limits_;
  QTimer deadline_{this};
  QTimer window_{this};
  QElapsedTimer clock_;
  qint64 drivenDueMs_ = -1;  // on the driven clock, while its deadline runs
  qint64 moved_ = 0;
  qint64 windowStart_ = 0;
  qint64 lastSent_ = 0;
  qint64 lastReceived_ = 0;
  bool uploading_ = false;
  bool answering_ = false;
  bool flowing_ = false;
};

}  // namespace

ReplyLimits answerLimits(int deadlineMs) {
  ReplyLimits limits;
  limits.deadlineMs = deadlineMs;
  return limits;
}

ReplyLimits transferLimits(int waitMs, int paceWindowMs, qint64 paceMinBytes) {
  ReplyLimits limits;
  limits.deadlineMs = waitMs;
  limits.paceWindowMs = paceWindowMs;
  limits.paceMinBytes = paceMinBytes;
  return limits;
}

void limitReply(QNetworkReply* reply, const ReplyLimits& limits) {
  if (reply == nullptr || reply->isFinished()) return;
  if (limits.deadlineMs <= 0 && limits.paceWindowMs <= 0) return;
  new ReplyWatch(reply, limits);
}

bool replyLimitPassed(const QNetworkReply* reply) { return reply->property(kLimitPassed).toBool(); }

}  // namespace pellumo::desktop
