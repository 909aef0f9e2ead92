#include "desktop/host/answer_reader.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include "desktop/host/reply_limits.h"

#include <algorithm>
#include <utility>

namespace pellumo::desktop {

struct AnswerReader::State {
  QNetworkReply* reply = nullptr;
  qint64 maxBytes = 0;
  QByteArray bytes;
  bool tooLarge = false;
  bool finished = false;
  bool sliceQueued = false;
  QPointer<QObject> receiver;
  std::function<void()> done;  // set by whenRead until it runs

  void refuse() {
    if (tooLarge) return;
    tooLarge = true;
    bytes = QByteArray();
    qWarning("回复超过 %lld 字节，已中止：%s", static_cast<long long>(maxBytes),
             qUtf8Printable(reply->url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    reply->abort();
  }

  // False when the answer passed its bound.
  bool withinBound() {
    if (tooLarge) return false;
    if (reply->bytesAvailable() <= maxBytes - bytes.size()) return true;
    refuse();
    return false;
  }

  // Reads up to `most` bytes straight into the answer, which grows in place: into the room its
  // announced length made, else by doubling up to the bound (the copies then add up to less than
  // the answer).
  void readUpTo(qint64 most) {
    if (!withinBound()) return;
    const qint64 count = std::min(reply->bytesAvailable(), most);
    if (count <= 0) return;
    const qsizetype had = bytes.size();
    if (bytes.capacity() < had + count)
      bytes.reserve(std::max<qint64>(had + count, std::min<qint64>(2 * bytes.capacity(), maxBytes)));
    bytes.resize(had + count);
    const qint64 got = reply->read(bytes.data() + had, count);
    bytes.resize(had + std::max<qint64>(got, 0));
  }

  void readSlice() { readUpTo(kSliceBytes); }

  void readAll() { readUpTo(maxBytes); }

  // An answer that announces its length (within the bound) gets its room at once: read into one
  // block, never copied into a larger one as it grows.
  void makeRoom() {
    if (tooLarge) return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) return;
    const qint64 announced = length.toLongLong();
    if (announced > maxBytes) {
      refuse();
      return;
    }
    if (announced > bytes.capacity()) bytes.reserve(announced);
  }

  // What is left is read a slice a turn; once all is read of a finished reply, `done` runs.
  static void advance(const std::shared_ptr<State>& state) {
    if (state->sliceQueued) return;
    if (!state->tooLarge && state->reply->bytesAvailable() > 0) {
      state->sliceQueued = true;
      QMetaObject::invokeMethod(
          state->reply,
          [state] {
            state->sliceQueued = false;
            state->readSlice();
            advance(state);
          },
          Qt::QueuedConnection);
      return;
    }
    if (!state->finished || !state->done) return;
    const std::function<void()> done = std::exchange(state->done, {});
    if (state->receiver) done();
  }

  static void onReadyRead(const std::shared_ptr<State>& state) {
    // While the program was busy the reply may have taken in far more than its read-ahead: what
    // arrived counts at once, not when the queued slice comes round.
    if (!state->withinBound()) return;
    if (state->sliceQueued) return;  // the queued slice reads it
    state->readSlice();
    if (state->finished || state->reply->bytesAvailable() > 0) advance(state);
  }

  static void onFinished(const std::shared_ptr<State>& state) {
    state->finished = true;
    if (!state->sliceQueued) state->readSlice();
    advance(state);
  }
};

AnswerReader::AnswerReader(QNetworkReply* reply, qint64 maxBytes) : state_(std::make_shared<State>()) {
  state_->reply = reply;
  state_->maxBytes = maxBytes;
  reply->setReadBufferSize(std::min(kReadAheadBytes, maxBytes + 1));
  const std::shared_ptr<State> state = state_;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state] { state->makeRoom(); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [state] { State::onReadyRead(state); });
  // Bytes Qt holds still compressed do not show in bytesAvailable; what it reports received does.
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [state](qint64 received, qint64) {
    if (received > state->maxBytes) state->refuse();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [state] { State::onFinished(state); });
  // `done` may hold this reader: a reply gone unfinished lets go of it.
  QObject::connect(reply, &QObject::destroyed, reply, [state] { state->done = {}; });
}

bool AnswerReader::tooLarge() const { return state_ && state_->tooLarge; }

qint64 AnswerReader::bytesRead() const { return state_ ? state_->bytes.size() : 0; }

void AnswerReader::whenRead(QObject* receiver, std::function<void()> done) const {
  if (!state_) return;
  state_->receiver = receiver;
  state_->done = std::move(done);
  if (state_->finished) State::advance(state_);
}

QByteArray AnswerReader::take() const {
  if (!state_) return {};
  state_->readAll();
  return std::exchange(state_->bytes, QByteArray());
}

}  // namespace pellumo::desktop
