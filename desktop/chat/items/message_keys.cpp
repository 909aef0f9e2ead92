#include "desktop/chat/items/message_keys.h"

#include <QCryptographicHash>

#include "core/store/stored_message.h"

namespace pellumo::desktop {
namespace {

constexpr int kTranslatableMaxCodePoints = 2000;
constexpr int kTranslationKeyLength = 16;

std::string convSeqText(const std::string& convId, quint64 seq) { return convId + ':' + std::to_string(seq); }

}  // namespace

QString rowKey(const StoredMessage& message) {
  if (!message.clientMsgId.empty()) return QString::fromStdString(message.clientMsgId);
  return QStringLiteral("seq:%1").arg(message.seq);
}

std::string friendVerificationKey(const std::string& clientMsgId) { return "friend_verification:" + clientMsgId; }

std::string voicePlayedKey(const StoredMessage& message) {
  return "voice_played:" + convSeqText(message.convId, message.seq);
}

std::string voiceTextKey(const std::string& convId, quint64 seq) { return "voice_text:" + convSeqText(convId, seq); }

std::string voiceTextHiddenKey(const std::string& convId, quint64 seq) {
  return "voice_text_hidden:" + convSeqText(convId, seq);
}

QString convSeqKey(const QString& convId, quint64 seq) { return convId + QLatin1Char(':') + QString::number(seq); }

QString translationKey(const QString& text) {
  const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QString::fromLatin1(digest.left(kTranslationKeyLength));
}

bool isTranslatable(const QString& text) {
  // The trimmed range is walked in place: a long text is neither copied nor walked to the end.
  const QStringView trimmed = QStringView(text).trimmed();
  if (trimmed.isEmpty()) return false;
  int codePoints = 0;
  for (qsizetype i = 0; i < trimmed.size(); ++i) {
    if (trimmed.at(i).isHighSurrogate() && i + 1 < trimmed.size() && trimmed.at(i + 1).isLowSurrogate()) ++i;
    if (++codePoints > kTranslatableMaxCodePoints) return false;
  }
  return true;
}

QString cachedTranslation(const std::string& value, const QString& text) {
  const QString decoded = QString::fromStdString(value);
  const qsizetype lineFeed = decoded.indexOf(QLatin1Char('\n'));
  if (lineFeed <= 0) return {};
  if (decoded.left(lineFeed) != translationKey(text)) return {};
  return decoded.mid(lineFeed + 1);
}

std::string translationMetaKey(const std::string& convId, quint64 seq, const std::string& language) {
  return "msg_translation:" + convSeqText(convId, seq) + ':' + language;
}

std::string translationHiddenKey(const std::string& convId, quint64 seq) {
  return "msg_translation_hidden:" + convSeqText(convId, seq);
}

}  // namespace pellumo::desktop
