// Reads the answer of a reply as it arrives, up to a bound, so no server can fill the memory.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class QNetworkReply;

namespace pellumo::desktop {

// The most bytes a file answer (a range, a rendition, a preview) may bring.
inline constexpr qint64 kMaxFileAnswerBytes = qint64(64) * 1024 * 1024;

// Made right after the request is sent. It takes the bytes off the reply as they arrive, and an
// answer known to pass `maxBytes` (by its Content-Length, or by what arrived) ends the reply at
// once, the rest unread. A copyable handle: every copy reads the same answer.
class AnswerReader {
 public:
  AnswerReader() = default;
  AnswerReader(QNetworkReply* reply, qint64 maxBytes);

  [[nodiscard]] bool tooLarge() const;
  // Everything the answer brought, once the reply has finished; empty when it was too large.
  [[nodiscard]] QByteArray take() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pellumo::desktop
