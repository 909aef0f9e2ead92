#include "desktop/host/answer_reader.h"

#include <QNetworkReply>
#include <QNetworkRequest>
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

  void refuse() {
    if (tooLarge) return;
    tooLarge = true;
    bytes = QByteArray();
    qWarning("回复超过 %lld 字节，已中止：%s", static_cast<long long>(maxBytes),
             qUtf8Printable(reply->url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    reply->abort();
  }

  void collect() {
    if (tooLarge) return;
    if (reply->bytesAvailable() > maxBytes - bytes.size()) {
      refuse();
      return;
    }
    bytes += reply->readAll();
  }
};

AnswerReader::AnswerReader(QNetworkReply* reply, qint64 maxBytes) : state_(std::make_shared<State>()) {
  state_->reply = reply;
  state_->maxBytes = maxBytes;
  reply->setReadBufferSize(std::min(kReadAheadBytes, maxBytes + 1));
  const std::shared_ptr<State> state = state_;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state] {
    const QVariant length = state->reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > state->maxBytes) state->refuse();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [state] { state->collect(); });
}

bool AnswerReader::tooLarge() const { return state_ && state_->tooLarge; }

QByteArray AnswerReader::take() const {
  if (!state_) return {};
  state_->collect();
  return std::exchange(state_->bytes, QByteArray());
}

}  // namespace pellumo::desktop
