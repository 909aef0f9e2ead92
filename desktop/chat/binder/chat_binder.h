// Binds every open chat panel to one conversation: fills its message list from the store, keeps
// the rows in step with each engine change, reports reads, sends what the user writes, carries out
// message operations and shows their failures, loads older history, and keeps the pin, notice and
// call bars and the channel parts current. One binder per signed-in account, on the GUI thread.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "core/engine/engine_records.h"
#include "core/engine/read_members_result.h"
#include "core/store/stored_message.h"
#include "desktop/chat/actions/menu_action.h"
#include "desktop/chat/binder/binder_services.h"
#include "desktop/chat/items/coin_card_ref.h"
#include "desktop/chat/items/message_item.h"
#include "desktop/chat/items/peer_marks.h"

namespace pellumo::desktop {

class ApiClient;
class ChatPanel;
class DerivedFiles;
class EngineHost;
class I18n;
class ItemBuilder;
class LocalTips;
class MediaDownloader;
class MediaUploader;
class MessageReminders;
class ReadMembersDialog;
class TitleCache;
class VoiceRecorder;
struct ApiResult;
struct LocalTip;

// The conversation type from the id's prefix: 1 one-to-one ("s_"), 2 group ("g_"), 3 channel
// ("c_"), 4 anything else.
[[nodiscard]] int convKindOf(const QString& convId);

class ChatBinder : public QObject {
  Q_OBJECT

 public:
  struct PendingEdit {
    QString key;
    QString previousText;
    QString attemptedText;
    quint64 editGeneration = 0;
  };

  // Pages and caps of the list.
  static constexpr int kFirstPage = 50;
  static constexpr int kReloadMax = 1000;
  static constexpr int kReloadGrowthCap = 2000;
  static constexpr int kPeerReadChunk = 200;
  // Upload progress reaches a conversation's rows at most this often.
  static constexpr int kUploadReloadMs = 250;

  ChatBinder(EngineHost* host, ApiClient* api, const I18n& i18n, QString selfId, QObject* parent = nullptr);
  ~ChatBinder() override;
  ChatBinder(const ChatBinder&) = delete;
  ChatBinder& operator=(const ChatBinder&) = delete;

  // ---- Binding (slot of MainWindow::conversationShown) ----
  void show(const QString& convId, ChatPanel* panel);
  void setSelfName(const QString& name);
  void setTitleCache(TitleCache* cache);
  void setLocalTips(LocalTips* tips);
  void setUploader(MediaUploader* uploader);
  void setDownloader(MediaDownloader* downloader);
  void setDerivedFiles(DerivedFiles* files);
  void setGroupPins(GroupPinsService* pins);
  void setGroupCalls(GroupCallsService* calls);
  void setChannelInfoFactory(ChannelInfoFactory factory);
  void setChannelPostCalls(ChannelPostCalls calls);
  // The coin status cache (red packet?, id) -> card state; unset: coins are off in the panels.
  void setCoinCardState(std::function<CoinCardState(bool, const QString&)> state);
  void setFavoritesEnabled(bool on) { favoritesEnabled_ = on; }
  void setStickersEnabled(bool on) { stickersEnabled_ = on; }
  // Connections that other areas make when a panel is bound for the first time (forwarding, media,
  // reminders, transcripts, translations), run in the order added.
  void addPanelBinding(std::function<void(ChatPanel*)> binding);
  bool eventFilter(QObject* watched, QEvent* event) override;

  // ---- Read members (group messages) ----
  void showReadMembers(ChatPanel* panel, const QString& key);
  void requestReadMembers();
  void onReadMembersResult(qulonglong queryId, const pellumo::ReadMembersResult& result, int code);
  void renderReadMembers();
  [[nodiscard]] ReadMembersDialog* readMembersDialog() const;

  // ---- Reminders ----
  // The account's reminder service; null: reminders are off in the panels.
  void setReminders(MessageReminders* reminders);
  void showReminderMarks(ChatPanel* panel);
  void onRemindRequested(ChatPanel* panel, const QString& key, bool remind);
  // The local time the remind dialog starts from; empty: the current time.
  std::function<QDateTime()> remindNow;

  // ---- Voice transcripts and translations (the line under a bubble) ----
  void requestTranscript(ChatPanel* panel, const QString& key);
  void hideTranscript(ChatPanel* panel, const QString& key);
  void storeTranscript(const QString& convId, quint64 seq, const QByteArray& data);
  [[nodiscard]] QString transcriptErrorText(int code) const;
  void requestTranslation(ChatPanel* panel, const QString& key);
  void hideTranslation(ChatPanel* panel, const QString& key);
  [[nodiscard]] QString translationErrorText(int code) const;

  // ---- Rows ----
  void reload(ChatPanel* panel);
  void reloadAll();
  // Something the rows show changed in this conversation's stored data: rebuilds its panels' rows.
  void onConversationChanged(const QString& convId);
  // The stored message of a row key ("seq:N" or a client message id), found directly.
  [[nodiscard]] std::optional<StoredMessage> storedByKey(const QString& convId, const QString& key) const;
  [[nodiscard]] QList<MessageItem> loadItems(const QString& convId, quint64 beforeSeq, int limit, quint64* oldestSeq);
  [[nodiscard]] MessageItem tipItem(const LocalTip& tip) const;
  [[nodiscard]] ItemBuilder& itemBuilder() { return *builder_; }

  // ---- Reads ----
  quint64 reportReadIfVisible(ChatPanel* panel);
  void fetchPeerRead(const QStringList& convIds);

  // ---- Sending and message operations ----
  void sendComposedText(ChatPanel* panel, const QString& convId, const QString& text, const QString& quoteKey,
                        const QStringList& atUsers);
  void sendTyping(const QString& convId);
  [[nodiscard]] QuoteRef quoteRefFor(const QString& convId, const QString& key) const;
  void quoteMessage(ChatPanel* panel, const QString& key);
  void messageAction(ChatPanel* panel, const QString& key, MenuAction action);
  void editMessage(ChatPanel* panel, const QString& key);
  void submitEdit(ChatPanel* panel, const QString& key, const QString& text);
  void retryMessage(const QString& convId, const QString& key);
  void onOpResult(const QString& convId, const QString& clientOpId, int code);
  void onSendFailed(const QString& convId, const QString& clientMsgId, int code);
  // Asks the server to clear the conversation up to its newest stored message. `done` gets the
  // server's answer (0 cleared, -1 no connection, else the refusal code); with nothing stored it
  // gets 0 at once. False, with `done` not called, when nothing could be sent.
  bool clearHistory(const QString& convId, std::function<void(int code)> done);

  // ---- History ----
  void loadOlder(ChatPanel* panel, const QString& convId, quint64 beforeSeq);
  void pullUnreadOlder(ChatPanel* panel, const QString& convId, quint64 unreadCount, quint64 readSeq,
                       quint64 beforeSeq, int pass, quint64 token);
  void refreshUnreadAfterPull(ChatPanel* panel, const QString& convId, quint64 unreadCount, quint64 readSeq);
  bool loadBackTo(ChatPanel* panel, const QString& convId, quint64 seq);

  // ---- Bars: pins, notice, group call ----
  void setPinned(ChatPanel* panel, quint64 seq, bool pin);
  void refreshCallBar(ChatPanel* panel);
  void refreshPinsAndNotice(ChatPanel* panel);
  void refreshPanelBars();

  // ---- Channels ----
  void bindChannel(ChatPanel* panel);
  void reloadChannel(ChatPanel* panel);
  void openDiscussion(ChatPanel* panel);
  void loadReactions(ChatPanel* panel, const QList<quint64>& seqs);
  void loadCommentCounts(ChatPanel* panel, const QList<quint64>& seqs);
  void react(ChatPanel* panel, quint64 seq, const QString& emoji);
  void openComments(ChatPanel* panel, quint64 seq);
  void handleCommentReply(const QByteArray& payload);

  // ---- Media: sending stickers, voice and files; transfer results ----
  // (media-send members)

  // ---- Media: rows, downloads, thumbnails and opening a message ----
  // (media-rows members)

  // ---- Media: saving, voice playback and text recognition ----
  // (media-save members)

  // ---- Forwarding, merged records and favourites delivery ----
  // (forward members)

  // ---- Hooks; empty until the controller installs them ----
  // Whether the panel's reads may be reported; empty: visible in the active window.
  std::function<bool(ChatPanel*)> readGate;
  // A non-empty text: the conversation can no longer be written to (the user was removed).
  std::function<QString(const QString& convId)> sendBlockHook;
  std::function<quint64(const QString& convId)> unreadCountProvider;
  std::function<quint64(const QString& convId)> readSeqProvider;
  // Refreshes the panel's reminder marks for the conversation it shows.
  std::function<void(ChatPanel*)> reminderMarks;
  QPointer<VoiceRecorder> voiceRecorder;

  // ---- Counters read by tests and benchmarks ----
  [[nodiscard]] quint64 reloadCount() const { return reloads_; }
  [[nodiscard]] quint64 rowUpdates() const { return rowUpdates_; }
  [[nodiscard]] const QList<QPointer<ChatPanel>>& boundPanels() const { return panels_; }

 signals:
  void tokenRejected();
  void readReported(QString convId, qulonglong seq);
  void favoriteRequested(pellumo::desktop::ChatPanel* panel, QString convId, qulonglong seq);
  void mergedFavoriteRequested(pellumo::desktop::ChatPanel* panel, QString convId, QList<quint64> seqs, QString title,
                               QJsonObject senderNames);
  void addStickerRequested(pellumo::desktop::ChatPanel* panel, QString fileId);
  void reportMessagesRequested(pellumo::desktop::ChatPanel* panel, QString convId, QList<quint64> seqs);
  void noteShareOpenRequested(pellumo::desktop::ChatPanel* panel, QString shareId);
  void friendVerificationRequested(QString peer);
  void appLinkRequested(QString link);
  void coinOpenRequested(pellumo::desktop::ChatPanel* panel, pellumo::desktop::CoinCardRef card);
  void conversationOpenRequested(QString convId);

 private:
  // (media-send private)
  // (media-rows private)
  // (media-save private)
  // (forward private)
  // What the binder last gave a panel's list, by row key: unchanged rows are not pushed again.
  struct PanelState {
    QHash<QString, MessageItem> shown;
    QPointer<QTimer> muteTimer;
    QPointer<ChannelInfoSource> channel;
  };
  // The last newest page built for a conversation: rows whose stored data did not change are
  // reused when the engine announces a change.
  struct CachedRow {
    StoredMessage stored;
    MessageItem item;
    quint64 seen = 0;  // the build that last found the row on its page
  };
  struct PageCache {
    PeerMarks marks;
    QHash<QString, CachedRow> rows;
  };

  void bindPanel(ChatPanel* panel);
  // Connections of the read-members, reminder and text features; run once by the constructor.
  void installFeatures();
  [[nodiscard]] QString readMemberName(const std::string& userId, QStringList* unnamed) const;
  void chooseUnreadMarks(ChatPanel* panel, const QString& convId, MessageItems* items, quint64* oldestSeq);
  void lookUpPeerDelete(ChatPanel* panel, const QString& convId);
  void onEngineChanged(const QString& convId);
  void reloadPanel(ChatPanel* panel, bool reuseRows);
  void resetToNewestPage(ChatPanel* panel, const QString& convId);
  [[nodiscard]] QList<MessageItem> buildItems(const QString& convId, const std::vector<StoredMessage>& page,
                                              bool reuseRows, bool keepPage);
  // Asks for the names that the given rows of the page need.
  void prefetchNames(const QString& convId, const std::vector<StoredMessage>& page, const std::vector<size_t>& rows);
  void prefetchRowSenders(const QString& convId, const QList<MessageItem>& items);
  void mergeTips(const QString& convId, quint64 beforeSeq, int limit, const std::vector<StoredMessage>& page,
                 QList<MessageItem>& items);
  void pushShown(ChatPanel* panel, const MessageItems& items, bool replace);
  void applyPeerRead(const QByteArray& data);
  void showSendFailure(const QString& convId, int code);
  void restoreRejectedText(const QString& convId, const QString& clientMsgId);
  void onUploadProgress(const QString& convId);
  void flushUploadReloads();
  void armMuteTimer(ChatPanel* panel, const QString& convId, qint64 delayMs);
  [[nodiscard]] QList<ChatPanel*> panelsShowing(const QString& convId) const;
  [[nodiscard]] QList<ChatPanel*> livePanels() const;
  [[nodiscard]] PanelState& stateOf(ChatPanel* panel);
  [[nodiscard]] QString errorTextOf(int code) const;
  void toast(ChatPanel* panel, int code);

  EngineHost* host_;
  QPointer<ApiClient> api_;
  const I18n& i18n_;
  QString selfId_;
  QPointer<TitleCache> titleCache_;
  QPointer<LocalTips> localTips_;
  QPointer<MediaUploader> uploader_;
  QPointer<MediaDownloader> downloader_;
  QPointer<DerivedFiles> derivedFiles_;
  QPointer<GroupPinsService> groupPins_;
  QPointer<GroupCallsService> groupCalls_;
  ChannelInfoFactory channelFactory_;
  ChannelPostCalls postCalls_;
  bool coinsEnabled_ = false;
  bool favoritesEnabled_ = false;
  bool stickersEnabled_ = false;
  QString selfName_;
  QHash<QString, QString> recalledTexts_;
  QSet<QString> transcribing_;
  QSet<QString> emptyTranscripts_;
  QSet<QString> translating_;
  std::unique_ptr<ItemBuilder> builder_;
  QHash<QString, QPointer<ChatPanel>> pendingOps_;
  QHash<QString, PendingEdit> pendingEdits_;
  QHash<QString, std::function<void(int)>> pendingClears_;
  QList<QPointer<ChatPanel>> panels_;
  QHash<const ChatPanel*, PanelState> panelState_;
  QHash<QString, PageCache> pageCache_;
  quint64 cacheGeneration_ = 0;
  QList<std::function<void(ChatPanel*)>> panelBindings_;
  QTimer reloadTimer_;
  QTimer uploadTimer_;
  QSet<QString> uploadDirty_;
  quint64 reactionGeneration_ = 0;
  QHash<QString, quint64> reactionTokens_;
  quint64 commentCountGeneration_ = 0;
  QHash<QString, quint64> commentCountTokens_;
  QPointer<QWidget> commentsDialog_;
  QPointer<ReadMembersDialog> readMembersDialog_;
  QString readMembersConvId_;
  quint64 readMembersSeq_ = 0;
  quint64 readMembersQueryId_ = 0;
  std::optional<ReadMembersResult> readMembersResult_;
  QPointer<MessageReminders> reminders_;
  // The next newest page may reuse unchanged rows (engine changes only).
  bool reuseNext_ = false;
  // The last page read of the store failed.
  bool lastReadFailed_ = false;
  quint64 reloads_ = 0;
  quint64 rowUpdates_ = 0;
};

}  // namespace pellumo::desktop
