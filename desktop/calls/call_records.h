// The formats of a one-to-one call between two clients: the server's call record, the signalling
// messages, REST paths and the keys of start errors and end notices.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace pellumo::desktop {

struct CallInfo {
  QString callId;
  QString callerId;
  QString calleeId;
  bool video = false;  // "media" is exactly "video"
  QString state;       // "ringing", "ended", ...
  QString endReason;
};

// One message between the two clients: "offer", "answer", "candidate" or "media".
struct CallSignal {
  QString kind;
  QJsonObject data;
};

// No record when the call id is missing or empty. Numeric ids become their decimal text.
[[nodiscard]] std::optional<CallInfo> parseCallInfo(const QJsonObject& json);

// "/v1/calls/<id>/<action>", the id as one encoded path segment.
[[nodiscard]] QString callActionPath(const QString& callId, const QString& action);

// The notice key of a start or accept that failed; -1 is a network failure.
[[nodiscard]] QString callErrorKey(int code);

// The notice key of a call the server reports as ended, as the caller (outgoing) or callee sees it.
[[nodiscard]] QString endReasonKey(const QString& endReason, bool outgoing);

}  // namespace pellumo::desktop
