// What building message rows reads: the account's store, names, translations, transfer services
// and the binder's in-memory state. Every pointer and hook may be unset; unset means "absent".
#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/chat/items/coin_card_ref.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/media_downloader.h"

namespace pellumo {
class MessageStore;
}

namespace pellumo::desktop {

class I18n;
class ItemRow;
struct MessageItem;

struct ItemServices {
  const MessageStore* store = nullptr;
  const I18n* i18n = nullptr;  // required
  QString selfId;
  // The account's folder of downloaded files: a body's "file://" path from someone else counts only
  // inside it.
  std::string filesDir;
  QPointer<TitleCache> titleCache;
  QPointer<MediaDownloader> downloader;
  QPointer<DerivedFiles> derivedFiles;

  // The binder's state: recalled texts (conversation id + "\n" + row key), and the messages whose
  // transcription or translation runs or whose transcript came back empty (convSeqKey).
  const QHash<QString, QString>* recalledTexts = nullptr;
  const QSet<QString>* transcribing = nullptr;
  const QSet<QString>* emptyTranscripts = nullptr;
  const QSet<QString>* translating = nullptr;

  // Whether the user shows member names in a group (selfId, convId); unset: shown.
  std::function<bool(const QString&, const QString&)> showGroupMemberNames;
  // The coin status cache (redPacket, id); unset: every card shows its label.
  std::function<CoinCardState(bool, const QString&)> coinCardState;
  // The media fill of picture, video, voice and file rows; unset: they show their preview text.
  std::function<void(MessageItem&, const ItemRow&)> fillMedia;
  // Starts the automatic download of a link's picture, whose size only the server knows; larger
  // ones wait for a click. Unset: link pictures do not download by themselves.
  std::function<void(const QString& fileId, const QString& name)> autoDownloadLinkImage;
  // The key of the voice message playing now; empty when idle.
  std::function<QString()> playingVoiceKey;
  // The chosen translation target; empty or unset: the interface language.
  std::function<QString()> targetLanguageProvider;
  // Reads many key/value entries in one store query (absent keys may be left out);
  // unset: one read per key.
  std::function<std::map<std::string, std::string>(const std::vector<std::string>&)> readMetaBatch;
};

}  // namespace pellumo::desktop
