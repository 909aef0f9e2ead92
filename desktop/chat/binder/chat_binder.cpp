/*
 * Fills chat panels from the message store and keeps them wired to the engine, the REST client and
 * the optional services. show() runs at each change of conversation: it reads a page, places the
 * unread marks, hands both to the panel and then starts the lookups that answer later. bindPanel()
 * runs just once per panel and connects its signals for good, so those handlers take the
 * conversation from the signal or from the panel at that moment. Late answers are matched against
 * counters kept as dynamic properties on the widgets, and dropped when the panel has moved on.
 * Read positions go out through reportReadIfVisible() and the peer's come in through
 * fetchPeerRead().
 */
#include "desktop/chat/binder/chat_binder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>

#include "core/engine/chat_engine.h"
#include "core/models/conv_ids.h"
#include "core/store/message_store.h"
#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/composer/voice_recorder.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/unread_marks.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "desktop/host/rest_path.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kConvSingle = 1;
constexpr int kConvGroup = 2;
constexpr int kConvChannel = 3;
constexpr int kConvSystem = 4;

// Names of dynamic properties that keep state on the widget itself, so it goes away with the
// widget. The first three are set on the panel, the last on its message list.
constexpr char kBoundProperty[] = "pellumoBound";
constexpr char kPullTokenProperty[] = "unreadPullToken";
constexpr char kJumpShownProperty[] = "unreadJumpShownAtOpen";
constexpr char kPeerDeleteProperty[] = "peerDeleteLookup";

std::string utf8(const QString& text) { return text.toStdString(); }

// The peer's "peer_read_seq": digits only, 1 up to the largest signed 64-bit value; else 0.
quint64 readPeerSeq(const QJsonValue& value) {
  // The digits are checked by hand because toLongLong() also takes signs and surrounding spaces:
  // "+5" gives 0 here. A value too large for 64 signed bits passes the digit check but fails the
  // conversion, and gives 0 too.
  if (value.isString()) {
    const QString text = value.toString();
    if (text.isEmpty()) return 0;
    for (const QChar c : text) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    }
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    return ok && parsed > 0 ? quint64(parsed) : 0;
  }
  // A missing, null or negative value ends as 0, which applyPeerRead() skips.
  const qint64 parsed = value.toVariant().toLongLong();
  return parsed > 0 ? quint64(parsed) : 0;
}

// The peers' read positions of the conversations asked for, once each, at most as many as asked.
ChatBinder::PeerReads readPeerReads(const QByteArray& data, const QSet<QString>& asked) {
  ChatBinder::PeerReads reads;
  const QJsonValue items = QJsonDocument::fromJson(data).object().value(QStringLiteral("items"));
  if (!items.isArray()) return reads;
  QSet<QString> taken;
  const QJsonArray elements = items.toArray();
  // Stops once each asked conversation has been found: with 2 asked and 1000 elements in the
  // answer, the loop ends at the second match.
  for (qsizetype i = 0; i < elements.size() && taken.size() < asked.size(); ++i) {
    const QJsonObject object = elements.at(i).toObject();
    const QString convId = object.value(QStringLiteral("conv_id")).toString();
    if (!asked.contains(convId) || taken.contains(convId)) continue;
    // Marked as taken before its number is read, so the first element for a conversation counts
    // even if its number is unusable, and later duplicates are ignored.
    taken.insert(convId);
    reads.append({convId, readPeerSeq(object.value(QStringLiteral("peer_read_seq")))});
  }
  return reads;
}

}  // namespace

// The kind rests on the id's prefix alone; any other id, the empty one included, counts as a
// system conversation.
int convKindOf(const QString& convId) {
  if (convId.startsWith(QLatin1String("s_"))) return kConvSingle;
  if (convId.startsWith(QLatin1String("g_"))) return kConvGroup;
  if (convId.startsWith(QLatin1String("c_"))) return kConvChannel;
  return kConvSystem;
}

ChatBinder::ChatBinder(EngineHost* host, ApiClient* api, const I18n& i18n, QString selfId, QObject* parent)
    : QObject(parent), host_(host), api_(api), i18n_(i18n), selfId_(std::move(selfId)) {
  ItemServices services;
  services.store = host_->store();
  services.i18n = &i18n_;
  services.selfId = selfId_;
  services.filesDir = host_->filesDir().toStdString();
  // The builder gets the addresses of the binder's own members, so these must stay in place for as
  // long as builder_ exists.
  services.recalledTexts = &recalledTexts_;
  services.transcribing = &transcribing_;
  services.emptyTranscripts = &emptyTranscripts_;
  services.translating = &translating_;
  // Asks the host for the store at each call and answers with an empty map while there is none.
  services.readMetaBatch = [this](const std::vector<std::string>& keys) {
    MessageStore* store = host_->store();
    return store != nullptr ? store->metaMany(keys) : std::map<std::string, std::string>{};
  };
  // The setters below write to builder_->services(), so the builder has to exist before any of
  // them is called.
  builder_ = std::make_unique<ItemBuilder>(std::move(services));

  connect(host_, &EngineHost::conversationChanged, this, &ChatBinder::onEngineChanged);
  connect(host_, &EngineHost::opResult, this, &ChatBinder::onOpResult);
  // Reading depends on the window being active, so a change of focus can make messages count as
  // read without any new message. The cast gives null in a process without a GUI application, and
  // this trigger is then left out.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::focusWindowChanged, this, [this] {
      for (ChatPanel* panel : livePanels()) reportReadIfVisible(panel);
    });
  }
  connect(host_, &EngineHost::sendFailed, this, &ChatBinder::onSendFailed);
  reloadTimer_.setSingleShot(true);
  reloadTimer_.setInterval(300);
  connect(&reloadTimer_, &QTimer::timeout, this, &ChatBinder::reloadAll);
  uploadTimer_.setSingleShot(true);
  uploadTimer_.setInterval(kUploadReloadMs);
  connect(&uploadTimer_, &QTimer::timeout, this, &ChatBinder::flushUploadReloads);
  // This timer gets no interval here, so it must be given one when started. The precise type
  // avoids the few percent of drift that Qt allows its default coarse timers.
  changeTimer_.setSingleShot(true);
  changeTimer_.setTimerType(Qt::PreciseTimer);
  connect(&changeTimer_, &QTimer::timeout, this, &ChatBinder::flushEngineChanges);
  changeClock_.start();
  installFeatures();
  installMediaRows();
}

ChatBinder::~ChatBinder() = default;

// ---- Services ----

void ChatBinder::setSelfName(const QString& name) {
  selfName_ = name;
  for (ChatPanel* panel : livePanels()) {
    // In a single chat the panel's title serves as the peer's name; elsewhere there is no single
    // peer, so the name stays empty.
    const bool single = convKindOf(panel->conversationId()) == kConvSingle;
    panel->messageList()->setNames(name, single ? panel->title() : QString());
  }
}

void ChatBinder::setTitleCache(TitleCache* cache) {
  // Cuts every connection from the old cache to this binder. Without it a replaced cache would go
  // on triggering reloads, and setting the same one twice would double them.
  if (titleCache_) disconnect(titleCache_, nullptr, this, nullptr);
  titleCache_ = cache;
  builder_->services().titleCache = cache;
  if (cache == nullptr) return;
  connect(cache, &TitleCache::changed, this, &ChatBinder::reloadAll);
  // Pins and the notice are refreshed apart from the message rows, so they need their own handler
  // for changed titles.
  connect(cache, &TitleCache::changed, this, [this] {
    for (ChatPanel* panel : livePanels()) refreshPinsAndNotice(panel);
  });
}

void ChatBinder::setUploader(MediaUploader* uploader) {
  if (uploader_) disconnect(uploader_, nullptr, this, nullptr);
  uploader_ = uploader;
  if (uploader == nullptr) return;
  connect(uploader, &MediaUploader::progress, this,
          [this](const QString& convId, const QString& clientMsgId, int percent) {
            onUploadProgress(convId, clientMsgId, percent);
          });
  connectUploader(uploader);
}

void ChatBinder::setDownloader(MediaDownloader* downloader) {
  if (downloader_) disconnect(downloader_, nullptr, this, nullptr);
  downloader_ = downloader;
  builder_->services().downloader = downloader;
  // Called with null as well when the downloader is taken away, so connectDownloader() has to
  // accept it.
  connectDownloader(downloader);
}

void ChatBinder::setDerivedFiles(DerivedFiles* files) {
  derivedFiles_ = files;
  builder_->services().derivedFiles = files;
  watchDerivedFiles();
}

void ChatBinder::setCoinCardState(std::function<CoinCardState(bool, const QString&)> state) {
  // Tested before the move, since a moved-from function has no defined content. bindPanel() passes
  // the flag on when a panel is first shown.
  coinsEnabled_ = static_cast<bool>(state);
  builder_->services().coinCardState = std::move(state);
}

void ChatBinder::addPanelBinding(std::function<void(ChatPanel*)> binding) {
  // Empty functions are refused because calling one in bindPanel() would throw. A binding added
  // later reaches only panels that are bound after it.
  if (binding) panelBindings_.append(std::move(binding));
}

// ---- Binding ----

void ChatBinder::show(const QString& convId, ChatPanel* panel) {
  if (panel == nullptr) return;
  MessageListView* list = panel->messageList();
  const int kind = convKindOf(convId);

  // Taken before the rows are read: a change that lands during the read then leaves the panel with
  // an older stamp, which costs a further refresh instead of a lost change.
  const quint64 stamp = host_->store() != nullptr ? host_->store()->changeStamp() : 0;
  quint64 oldestSeq = 0;
  MessageItems items = loadItems(convId, 0, kFirstPage, &oldestSeq);

  // Unread marks, chosen before the panel switches so the page can reach the anchor.
  const quint64 unread = unreadCountProvider ? unreadCountProvider(convId) : 0;
  const quint64 readSeq = readSeqProvider ? readSeqProvider(convId) : 0;
  UnreadMarks marks;
  quint64 count = 0;
  bool pull = false;
  quint64 pullBefore = 0;
  MessageStore* store = host_->store();
  if (unread > 0 && store != nullptr) {
    // Large counts are placed by the read position, small ones by counting rows. With 250 unread
    // and readSeq 4000 the newest 1000 messages are examined by number; with 40 unread, or with
    // 250 but no read position, it is 300 by count.
    const bool bySeq = unread >= 100 && readSeq != 0;
    const int examined = bySeq ? 1000 : 300;
    const std::vector<StoredMessage> newest = store->history(utf8(convId), 0, examined);
    const std::string self = utf8(selfId_);
    if (bySeq) {
      marks = unreadMarksBySeq(newest, self, readSeq, kind == kConvGroup);
      count = pickUnreadCount(unread, countUnreadFromOthers(newest, self, readSeq));
      for (const StoredMessage& m : newest) {
        // Finds the lowest number held locally among the examined messages; those with number 0
        // are passed over. Numbers 0, 4120 and 4101 give 4101.
        if (m.seq != 0 && (pullBefore == 0 || m.seq < pullBefore)) pullBefore = m.seq;
      }
      // Older messages are fetched when no numbered one is stored, or when the stored ones do not
      // join up with the read position.
      pull = pullBefore == 0 || hasSeqGap(readSeq, pullBefore);
    } else {
      marks = unreadMarksByCount(newest, self, unread, kind == kConvGroup);
      count = unread;
    }
    // The anchor must be among the loaded rows. If it lies 180 rows from the bottom and the first
    // page holds 50, the page is read again with 180; the reach never exceeds what was examined.
    const int reach = std::min(marks.rowsFromBottom, examined);
    if (reach > items.size()) items = loadItems(convId, 0, reach, &oldestSeq);
  }

  // Comes before the marks and lookups below, because they act on the rows and the conversation
  // the panel now has.
  panel->setConversation(convId, panel->title(), items, oldestSeq);
  pushShown(panel, items, true);
  stateOf(panel).countedSeq = 0;
  // After a failed read 0 is noted in place of the stamp, so the panel does not pass for up to
  // date with rows it never got. The flag belongs to the latest loadItems(), which may be the
  // second one above.
  markSynced(panel, convId, lastReadFailed_ ? 0 : stamp);
  fetchPeerRead({convId});
  lookUpPeerDelete(panel, convId);
  list->setUnreadMarks(marks.firstUnreadSeq, count, marks.mentionSeq);
  // An unset property reads as 0, so the first show gets token 1. Each further show raises it,
  // even for the same conversation, which lets a pull started earlier be told from the current
  // one.
  const quint64 token = panel->property(kPullTokenProperty).toULongLong() + 1;
  panel->setProperty(kPullTokenProperty, token);
  panel->setProperty(kJumpShownProperty, marks.firstUnreadSeq != 0);
  if (pull && api_) pullUnreadOlder(panel, convId, unread, readSeq, pullBefore, 1, token);

  list->setGroupChat(kind == kConvGroup);
  list->setChannelChat(kind == kConvChannel);
  bindChannel(panel);
  list->setShowAvatars(kind != kConvChannel);
  list->setNames(selfName_, kind == kConvSingle ? panel->title() : QString());
  panel->input()->setMentionsEnabled(kind == kConvGroup);
  panel->setVoiceRecorder(voiceRecorder.data(), host_->filesDir());
  panel->setFilesDir(host_->filesDir());
  if (reminderMarks) reminderMarks(panel);

  // Any text from the hook means that sending is blocked. Pins are then not loaded, and the call
  // service is told that the group counts as removed.
  const bool blocked = sendBlockHook && !sendBlockHook(convId).isEmpty();
  if (groupPins_ && kind == kConvGroup && !blocked) groupPins_->ensureLoaded(convId);
  refreshPinsAndNotice(panel);
  // The call service knows groups without the "g_" prefix: "g_42" is passed as "42".
  if (groupCalls_ && kind == kConvGroup) groupCalls_->watchGroup(convId.mid(2), blocked, true);
  refreshCallBar(panel);
  reportReadIfVisible(panel);

  // A panel is reused for many conversations. Without this guard each show would connect its
  // signals again, and one press of send would run the handler several times.
  if (panel->property(kBoundProperty).toBool()) return;
  panel->setProperty(kBoundProperty, true);
  bindPanel(panel);
}

// The connections name the binder as context, so Qt drops them when the binder or the sending
// widget is destroyed. The hooks handed over as plain functions have no such link and therefore
// check their QPointers.
void ChatBinder::bindPanel(ChatPanel* panel) {
  MessageListView* list = panel->messageList();
  ChatInput* input = panel->input();
  QPointer<ChatPanel> weak(panel);

  // The hooks stay with the panel, which may outlive the binder (account teardown).
  QPointer<ChatBinder> self(this);
  panel->setMemberSource([self, weak] {
    return self && weak ? self->builder_->mentionCandidates(weak->conversationId()) : MentionSource{};
  });
  panel->loadBackHook = [self, weak](const QString& convId, quint64 seq) {
    return self && weak && self->loadBackTo(weak, convId, seq);
  };
  panels_.append(weak);
  // By the time destroyed() is sent the panel's own part is already gone, so the pointer serves as
  // a key only. Without the removal, a new panel at the same address would take over the old
  // state. The entry in panels_ turns null by itself.
  connect(panel, &QObject::destroyed, this, [this, panel] { panelState_.remove(panel); });
  // Lets eventFilter() see when the panel is shown, which is a moment to report reads.
  panel->installEventFilter(this);
  panel->setCoinsEnabled(coinsEnabled_);
  list->setFavoritesEnabled(favoritesEnabled_);
  list->setStickersEnabled(stickersEnabled_);
  panel->setStickersEnabled(stickersEnabled_);

  connect(input, &ChatInput::sendRequested, this,
          [this, panel](const QString& convId, const QString& text, const QString& quoteKey, const QStringList& at) {
            sendComposedText(panel, convId, text, quoteKey, at);
          });
  connect(list, &MessageListView::reactionsNeeded, this,
          [this, panel](const QList<quint64>& seqs) { loadReactions(panel, seqs); });
  connect(list, &MessageListView::reactRequested, this,
          [this, panel](qulonglong seq, const QString& emoji) { react(panel, seq, emoji); });
  connect(list, &MessageListView::commentsRequested, this, [this, panel](qulonglong seq) { openComments(panel, seq); });
  connect(list, &MessageListView::discussionRequested, this, [this, panel](qulonglong) { openDiscussion(panel); });
  connect(list, &MessageListView::quoteRequested, this, [this, panel](const QString& key) { quoteMessage(panel, key); });
  connect(list, &MessageListView::pinRequested, this,
          [this, panel](qulonglong seq, bool pin) { setPinned(panel, seq, pin); });
  // Not each panel has a pin bar, hence the test. The bar offers unpinning only, so the flag is
  // fixed to false.
  if (PinBar* pins = chatPanelParts(panel).pinBar) {
    connect(pins, &PinBar::unpinRequested, this, [this, panel](qulonglong seq) { setPinned(panel, seq, false); });
  }
  connect(input, &ChatInput::typing, this, &ChatBinder::sendTyping);
  connect(list, &MessageListView::friendVerificationRequested, this, &ChatBinder::friendVerificationRequested);
  connect(list, &MessageListView::linkActivated, this, [this, panel](const QString& link) { openLink(panel, link); });
  connect(list, &MessageListView::retryRequested, this,
          [this, panel](const QString& key) { retryMessage(panel->conversationId(), key); });
  connect(list, &MessageListView::recallRequested, this,
          [this, panel](const QString& key) { messageAction(panel, key, MenuAction::Recall); });
  connect(list, &MessageListView::deleteRequested, this,
          [this, panel](const QString& key) { messageAction(panel, key, MenuAction::DeleteForMe); });
  connect(list, &MessageListView::deleteBothConfirmed, this,
          [this, panel](const QString& key) { messageAction(panel, key, MenuAction::DeleteForBoth); });
  connect(list, &MessageListView::editMessageRequested, this,
          [this, panel](const QString& key) { editMessage(panel, key); });
  connect(input, &ChatInput::editRequested, this,
          [this, panel](const QString&, const QString& key, const QString& text) { submitEdit(panel, key, text); });
  connect(panel, &ChatPanel::olderRequested, this,
          [this, panel](const QString& convId, qulonglong beforeSeq) { loadOlder(panel, convId, beforeSeq); });
  // The list holds a window of the conversation: rows it drops are read again as the reader
  // scrolls back, and the newest ones replace it on request.
  connect(panel, &ChatPanel::newerRequested, this,
          [this, panel](const QString& convId, qulonglong afterSeq) { loadNewer(panel, convId, afterSeq); });
  connect(panel, &ChatPanel::newestRequested, this, [this, panel] { showNewest(panel); });
  connect(list, &MessageListView::rowsDropped, this,
          [this, panel](const QStringList& keys, bool newer) { onRowsDropped(panel, keys, newer); });

  installMediaSend(panel);
  connectForwarding(panel);
  // Run after the binder's own connections, so an added binding finds the panel already wired.
  // Handlers for the same signal run in the order they were connected.
  for (const auto& binding : panelBindings_) binding(panel);

  // A store the host gave the composer stays: it may tell others of each draft.
  if (input->hasDraftStore()) return;
  // With no binder or no store left, reading gives an empty draft and saving does nothing, so the
  // composer can go on working during teardown.
  input->setDraftStore(
      [self](const QString& convId) {
        MessageStore* store = self ? self->host_->store() : nullptr;
        return store != nullptr ? QString::fromStdString(store->draft(utf8(convId))) : QString();
      },
      [self](const QString& convId, const QString& text) {
        MessageStore* store = self ? self->host_->store() : nullptr;
        if (store != nullptr) store->saveDraft(utf8(convId), utf8(text), serverNowMs());
      });
}

// Deleting for both sides is switched off first and comes back only with a fitting answer from the
// server, so a slow or failed request leaves it off.
void ChatBinder::lookUpPeerDelete(ChatPanel* panel, const QString& convId) {
  MessageListView* list = panel->messageList();
  list->setPeerDeleteAllowed(false);
  const quint64 token = list->property(kPeerDeleteProperty).toULongLong() + 1;
  list->setProperty(kPeerDeleteProperty, token);
  // The peer is empty for anything but a single chat, and the lookup ends there with the action
  // switched off.
  const QString peer = QString::fromStdString(peerOfSingleConv(utf8(convId), utf8(selfId_)));
  if (!api_ || peer.isEmpty()) return;
  QPointer<ChatPanel> weak(panel);
  api_->request("GET", QStringLiteral("/v1/users/") + restPathSegment(peer), {},
                [weak, convId, token, peer](const ApiResult& result) {
                  if (!weak || weak->conversationId() != convId) return;
                  MessageListView* view = weak->messageList();
                  // The conversation check alone misses a switch from A to B and back to A: the
                  // answer to request 1 would match A again, though request 3 is now the current
                  // one. The token tells them apart.
                  if (view->property(kPeerDeleteProperty).toULongLong() != token) return;
                  if (!result.ok()) {
                    view->setPeerDeleteAllowed(false);
                    return;
                  }
                  const QJsonObject data = QJsonDocument::fromJson(result.data).object();
                  // Passing through a variant lets the id arrive as a number or as text: 42 and
                  // "42" compare equal. A missing permission reads as false.
                  const bool same = data.value(QStringLiteral("id")).toVariant().toString() == peer;
                  view->setPeerDeleteAllowed(same && data.value(QStringLiteral("allow_peer_delete")).toBool());
                });
}

bool ChatBinder::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    if (auto* panel = qobject_cast<ChatPanel*>(watched)) {
      QPointer<ChatPanel> weak(panel);
      // The filter runs before the panel has handled its Show event. Queuing puts the check after
      // that, and the QPointer covers a panel deleted in between.
      QMetaObject::invokeMethod(
          this, [this, weak] { reportReadIfVisible(weak.data()); }, Qt::QueuedConnection);
    }
  }
  // The base class returns false, so the event goes on to the panel as usual.
  return QObject::eventFilter(watched, event);
}

// ---- Reads ----

quint64 ChatBinder::reportReadIfVisible(ChatPanel* panel) {
  if (panel == nullptr || panel->conversationId().isEmpty()) return 0;
  // When set, the gate decides alone; visibility and the active window are not looked at in
  // addition.
  if (readGate) {
    if (!readGate(panel)) return 0;
  } else if (!panel->isVisible() || !panel->window()->isActiveWindow()) {
    return 0;
  }
  ChatEngine* engine = host_->engine();
  MessageStore* store = host_->store();
  if (engine == nullptr || store == nullptr) return 0;
  MessageListView* list = panel->messageList();
  // The newest numbered row (waiting own rows have none), read from the bottom in growing
  // windows: every change notice comes here, and most find it among the last few rows.
  quint64 seq = 0;
  // With 100 rows this looks at rows 92 to 99, then 60 to 91, then 0 to 59, and stops at the first
  // numbered row from the bottom. The index starts at end - from - 1, which leaves out the rows at
  // the tail that an earlier round has checked.
  for (int end = list->rowCount(), window = 8; seq == 0 && end > 0; window *= 4) {
    const int from = std::max(0, end - window);
    const QStringList keys = list->rowKeysFrom(from);
    for (int i = end - from - 1; i >= 0 && seq == 0; --i) seq = list->seqOfKey(keys[i]);
    end = from;
  }
  if (seq == 0) return 0;
  const QString convId = panel->conversationId();
  // The stored position never moves back: with 120 stored and 118 as the newest row, the engine is
  // not called. The signal still goes out with 120, so listeners learn that the conversation is
  // read.
  if (const quint64 stored = store->readSeq(utf8(convId), utf8(selfId_)); stored >= seq) {
    emit readSeen(convId, stored);
    return 0;
  }
  engine->markRead(utf8(convId), seq, false);
  emit readReported(convId, seq);
  return seq;
}

void ChatBinder::fetchPeerRead(const QStringList& convIds) {
  if (!api_) return;
  const std::string self = utf8(selfId_);
  QSet<QString> seen;
  QStringList kept;
  for (const QString& id : convIds) {
    // Repeated ids are sent once, and the peer test below drops groups, channels and system
    // conversations, which have no single peer.
    if (seen.contains(id)) continue;
    seen.insert(id);
    if (peerOfSingleConv(utf8(id), self).empty()) continue;
    kept.append(id);
  }
  QPointer<ChatBinder> self_(this);
  // If the chunk size were 100, 250 ids would go out as requests of 100, 100 and 50, since mid()
  // stops at the end of the list. With no id left nothing is sent.
  for (qsizetype start = 0; start < kept.size(); start += kPeerReadChunk) {
    const QStringList chunk = kept.mid(start, kPeerReadChunk);
    QJsonObject body;
    body.insert(QStringLiteral("conv_ids"), QJsonArray::fromStringList(chunk));
    // Read where the answer is decoded, off the GUI thread when long; only the conversations
    // asked for are kept, however many the answer names.
    api_->requestRead<PeerReads>(
        "POST", QStringLiteral("/v1/conversations/peer-read"), QJsonDocument(body).toJson(QJsonDocument::Compact), {},
        [asked = QSet<QString>(chunk.cbegin(), chunk.cend())](const ApiResult& result) { return readPeerReads(result.data, asked); },
        [self_](const ApiResult& result, const PeerReads& reads) {
          // The binder may be gone when the answer comes. A failed chunk changes nothing and does
          // not affect the others.
          if (!self_ || !result.ok()) return;
          self_->applyPeerRead(reads);
        });
  }
}

void ChatBinder::applyPeerRead(const PeerReads& reads) {
  MessageStore* store = host_->store();
  if (store == nullptr) return;
  const std::string self = utf8(selfId_);
  for (const auto& [convId, seq] : reads) {
    const std::string peer = peerOfSingleConv(utf8(convId), self);
    if (peer.empty() || seq == 0) continue;
    // Positions only move forward: with 50 stored, an answer of 48 or 50 is skipped and 51 is
    // saved. Late or reordered answers therefore do no harm.
    if (store->readSeq(utf8(convId), peer) >= seq) continue;
    // Panels are told only after the new position is stored, so what they read back already
    // includes it.
    if (!store->saveRead(utf8(convId), peer, seq)) continue;
    onConversationChanged(convId);
  }
}

// ---- Small helpers ----

QList<ChatPanel*> ChatBinder::livePanels() const {
  // Builds a separate list, so a loop over it is not disturbed when panels_ changes. The pointers
  // in it are plain ones, meant for use at once and not for keeping.
  QList<ChatPanel*> out;
  for (const QPointer<ChatPanel>& panel : panels_) {
    if (panel) out.append(panel.data());
  }
  return out;
}

QList<ChatPanel*> ChatBinder::panelsShowing(const QString& convId) const {
  QList<ChatPanel*> out;
  for (ChatPanel* panel : livePanels()) {
    if (panel->conversationId() == convId) out.append(panel);
  }
  return out;
}

// Creates a default state on first use, so callers need not check whether the panel has one.
ChatBinder::PanelState& ChatBinder::stateOf(ChatPanel* panel) { return panelState_[panel]; }

QString ChatBinder::errorTextOf(int code) const {
  // -1 stands for a request that brought no server code, so it has a text of its own and is not
  // looked up among the error codes.
  return code == -1 ? i18n_.tr(QStringLiteral("common.network_error")) : i18n_.errorText(code);
}

void ChatBinder::toast(ChatPanel* panel, int code) {
  if (panel != nullptr) panel->showToast(errorTextOf(code));
}

}  // namespace pellumo::desktop
