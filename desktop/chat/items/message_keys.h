// Keys that identify a message row and the per-message entries of the store's key/value table.
#pragma once

#include <QString>
#include <QtGlobal>

#include <string>

namespace pellumo {
struct StoredMessage;
}

namespace pellumo::desktop {

// The row key: the client message id, or "seq:" and the decimal sequence when there is none.
[[nodiscard]] QString rowKey(const StoredMessage& message);

// "friend_verification:" + client message id: "1" while a one-to-one send waits for a friend request.
[[nodiscard]] std::string friendVerificationKey(const std::string& clientMsgId);

// "voice_played:" + conversation id + ":" + seq.
[[nodiscard]] std::string voicePlayedKey(const StoredMessage& message);
// "voice_text:" + conversation id + ":" + seq: the stored transcript.
[[nodiscard]] std::string voiceTextKey(const std::string& convId, quint64 seq);
// "voice_text_hidden:" + conversation id + ":" + seq: "1" while the transcript line is hidden.
[[nodiscard]] std::string voiceTextHiddenKey(const std::string& convId, quint64 seq);

// Conversation id + ":" + seq: the key of the in-flight and empty-result sets.
[[nodiscard]] QString convSeqKey(const QString& convId, quint64 seq);

// First 16 lowercase hex digits of the SHA-256 of the text's UTF-8 bytes.
[[nodiscard]] QString translationKey(const QString& text);
// The trimmed text is not empty and has at most 2000 code points.
[[nodiscard]] bool isTranslatable(const QString& text);
// The translation stored as "<translationKey>\n<translation>", when it was made from this text.
[[nodiscard]] QString cachedTranslation(const std::string& value, const QString& text);
// "msg_translation:" + conversation id + ":" + seq + ":" + language.
[[nodiscard]] std::string translationMetaKey(const std::string& convId, quint64 seq, const std::string& language);
// "msg_translation_hidden:" + conversation id + ":" + seq.
[[nodiscard]] std::string translationHiddenKey(const std::string& convId, quint64 seq);

}  // namespace pellumo::desktop
