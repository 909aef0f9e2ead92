// Reads the answer of a reply as it arrives, up to a bound, so no server can fill the memory.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class QNetworkReply;
class QObject;

namespace pellumo::desktop {

// The most bytes a file answer (a range, a rendition, a preview) may bring.
inline constexpr qint64 kMaxFileAnswerBytes = qint64(64) * 1024 * 1024;

// Made right after the request is sent. It takes the bytes off the reply as they arrive, and an
// answer known to pass `maxBytes` (by its Content-Length, or by what arrived) ends the reply at
// once, the rest unread. The bytes are taken at most kSliceBytes a turn of the event loop, so a
// large answer that piled up while the program was busy costs many short turns, not one long one.
// A copyable handle: every copy reads the same answer.
class AnswerReader {
 public:
  static constexpr qint64 kSliceBytes = 256 * 1024;

  AnswerReader() = default;
  AnswerReader(QNetworkReply* reply, qint64 maxBytes);

  [[nodiscard]] bool tooLarge() const;
  [[nodiscard]] qint64 bytesRead() const;
  // Calls `done` once, when the reply has finished and every byte it brought is read (or it was
  // too large), unless `receiver` is gone by then. An answer read whole by its end is handed on in
  // the turn the reply finishes, as QNetworkReply::finished would.
  void whenRead(QObject* receiver, std::function<void()> done) const;
  // Everything the answer brought, once the reply has finished; empty when it was too large.
  [[nodiscard]] QByteArray take() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pellumo::desktop
