// How long a reply may run. Qt's transfer time-out measures only silence, and every byte resets
// it: a server that sends one byte a second would hold a request open for ever. These limits
// bound the whole of it.
#pragma once

#include <QtGlobal>

class QNetworkReply;

namespace pellumo::desktop {

class DrivenClock;

// How far Qt's network thread reads ahead of a reply's reader: while that reader's thread is busy
// elsewhere, a download stops there instead of piling up past its bound.
inline constexpr qint64 kReadAheadBytes = 1024 * 1024;

// A REST answer, whole, within a minute.
inline constexpr int kAnswerDeadlineMs = 60000;
// A transfer moves at least 32 KiB in every 30 s while it runs (about 1 KB/s).
inline constexpr int kPaceWindowMs = 30000;
inline constexpr qint64 kPaceMinBytes = 32 * 1024;

struct ReplyLimits {
  // Without a pace: the whole reply. With one: each wait for the other side (the answer to start,
  // or to come after the request's body went out).
  int deadlineMs = 0;
  // While bytes flow (the request's body going out, or the answer's coming in), every window of
  // this length moves at least paceMinBytes; 0 sets no pace.
  int paceWindowMs = 0;
  qint64 paceMinBytes = 0;
  // Measures the deadline instead of the system's clock (tests); must outlive the reply.
  const DrivenClock* clock = nullptr;
};

// An answer of bounded size: all of it by the deadline.
[[nodiscard]] ReplyLimits answerLimits(int deadlineMs = kAnswerDeadlineMs);
// A file of any size: the waits bounded by waitMs, the flow by the pace.
[[nodiscard]] ReplyLimits transferLimits(int waitMs, int paceWindowMs = kPaceWindowMs,
                                         qint64 paceMinBytes = kPaceMinBytes);

// Watches the reply from now on; past a limit it is aborted (it then ends with
// OperationCanceledError, as a transfer time-out does) and replyLimitPassed says so.
void limitReply(QNetworkReply* reply, const ReplyLimits& limits);
[[nodiscard]] bool replyLimitPassed(const QNetworkReply* reply);

}  // namespace pellumo::desktop
