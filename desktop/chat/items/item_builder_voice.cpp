// Voice rows, transcript lines and translation lines.
#include "core/store/message_store.h"
#include "core/util/format.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/item_row.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

std::optional<MediaView> ItemBuilder::mediaView(const StoredMessage& message) const {
  if (services_.store == nullptr) return std::nullopt;
  // Counts the calls that go on to the store; a call without a store returns before this.
  ++storeReads_;
  return mediaViewOf(message, *services_.store, services_.filesDir, services_.selfId.toStdString());
}

void ItemBuilder::fillVoice(MessageItem& item, const MediaView& media) const {
  // The hook returns an empty key when nothing plays, so an item without a key would match it and
  // appear to be playing if the empty check were dropped.
  const bool playing = services_.playingVoiceKey && !item.key.isEmpty() && services_.playingVoiceKey() == item.key;
  item.kind = MessageItem::KindVoice;
  item.text = QString::fromStdString(formatDuration(media.durationMs));
  item.voicePlaying = playing;
  item.displaySize.setWidth(voiceBubbleWidth(media.durationMs));
  item.detail.clear();
  const QString fileId = QString::fromStdString(media.fileId);
  // item.localPath must be filled before this call, or a voice file already on disk would be
  // requested again.
  if (item.localPath.isEmpty() && !fileId.isEmpty() && services_.downloader) {
    services_.downloader->download(fileId, QString::fromStdString(media.name));
  }
  // The check also covers derivedFiles being null, so the pointer can be used here without another
  // test.
  if (needsPlayableAudio(media, item.mine)) services_.derivedFiles->fetch(fileId, DerivedKind::Play);
}

bool ItemBuilder::needsPlayableAudio(const MediaView& media, bool mine) const {
  // Own messages and those without a file id never ask for a converted copy; for the rest, the
  // file name decides.
  if (!services_.derivedFiles || mine || media.fileId.empty()) return false;
  return !isAudioFileName(QString::fromStdString(media.name));
}

bool ItemBuilder::isVoicePlayed(const ItemRow& row) const {
  const StoredMessage& stored = row.stored();
  // Messages without a sequence and the user's own count as played, with no key/value lookup.
  if (stored.seq == 0 || isMine(stored)) return true;
  return !metaValue(row, voicePlayedKey(stored)).empty();
}

// The order of the checks sets the priority: a running transcription, then an empty result, then
// the hidden mark, then the stored text. The first two set transcriptHint, which marks a notice
// and not a transcript.
void ItemBuilder::fillTranscript(MessageItem& item, const ItemRow& row) const {
  const StoredMessage& stored = row.stored();
  if (stored.seq == 0 || stored.recalled) return;
  const QString key = convSeqKey(row.convId(), stored.seq);
  if (services_.transcribing != nullptr && services_.transcribing->contains(key)) {
    item.transcript = tr(QStringLiteral("chat.to_text_loading"));
    item.transcriptHint = true;
    return;
  }
  if (services_.emptyTranscripts != nullptr && services_.emptyTranscripts->contains(key)) {
    item.transcript = tr(QStringLiteral("chat.to_text_empty"));
    item.transcriptHint = true;
    return;
  }
  // Any non-empty value hides the text. The two notices above are shown even when this mark is
  // set.
  if (!metaValue(row, voiceTextHiddenKey(stored.convId, stored.seq)).empty()) return;
  item.transcript = QString::fromStdString(metaValue(row, voiceTextKey(stored.convId, stored.seq)));
}

void ItemBuilder::fillTranslation(MessageItem& item, const ItemRow& row) const {
  const StoredMessage& stored = row.stored();
  if (stored.type != v1::MSG_TEXT || stored.seq == 0 || stored.recalled) return;
  const QString text = QString::fromStdString(stored.text);
  // Set before the later returns, so a row whose translation is hidden or not yet made still
  // reports that it can be translated.
  item.translatable = isTranslatable(text);
  if (!item.translatable) return;
  if (services_.translating != nullptr && services_.translating->contains(convSeqKey(row.convId(), stored.seq))) {
    // Translations share the transcript field with voice rows; the type check above limits this
    // use to text messages.
    item.transcript = tr(QStringLiteral("chat.translating"));
    item.transcriptHint = true;
    return;
  }
  if (!metaValue(row, translationHiddenKey(stored.convId, stored.seq)).empty()) return;
  // The language is part of the key, so after a change of target the row looks up a different
  // entry.
  const std::string language = targetLanguage().toStdString();
  item.transcript = cachedTranslation(metaValue(row, translationMetaKey(stored.convId, stored.seq, language)), text);
}

// The user's choice comes first; an unset hook or an empty answer falls back to the interface
// language, and without that to an empty string.
QString ItemBuilder::targetLanguage() const {
  if (services_.targetLanguageProvider) {
    const QString language = services_.targetLanguageProvider();
    if (!language.isEmpty()) return language;
  }
  return services_.i18n != nullptr ? services_.i18n->language : QString();
}

}  // namespace pellumo::desktop
