// Binds every open chat panel to one conversation: fills its message list from the store, keeps
// the rows in step with each engine change, reports reads, sends what the user writes, carries out
// message operations and shows their failures, loads older history, and keeps the pin, notice and
// call bars and the channel parts current. One binder per signed-in account, on the GUI thread.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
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
#include <map>
#include <memory>
#include <optional>

#include "core/engine/engine_records.h"
#include "core/engine/upload_result.h"
#include "core/engine/read_members_result.h"
#include "core/store/stored_message.h"
#include "desktop/chat/actions/menu_action.h"
#include "desktop/chat/binder/binder_services.h"
#include "desktop/chat/binder/forward_hooks.h"
#include "desktop/chat/items/coin_card_ref.h"
#include "desktop/chat/items/message_item.h"
#include "desktop/chat/items/peer_marks.h"

namespace pellumo {
struct MediaView;
}

namespace pellumo::desktop {

class ApiClient;
class ChatPanel;
class DerivedFiles;
class DocumentOpenerService;
class EngineHost;
class FileOpener;
class I18n;
class ImageViewerWindow;
class ItemBuilder;
class ItemRow;
class LocalTips;
class MediaDownloader;
class MediaUploader;
class MergedDialog;
class MessageLinks;
class MessageReminders;
class OcrWindow;
class ReadMembersDialog;
class ThumbnailCache;
class TitleCache;
class VideoPlayerWindow;
class VideoPosterService;
class VoicePlayback;
class VoicePlayer;
class VoiceRecorder;
struct ApiResult;
struct ForwardTarget;
struct LocalTip;
struct MergedRow;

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
  // The peers' read positions an answer gives, by conversation.
  using PeerReads = QList<std::pair<QString, quint64>>;
  // Rows read again at a time as the reader scrolls down a list that dropped its newest rows, and
  // messages counted at a time for its new-messages badge.
  static constexpr int kNewerPage = 50;
  static constexpr int kUnseenCountPage = 100;
  // Upload progress reaches a conversation's rows at most this often.
  static constexpr int kUploadReloadMs = 250;
  // Engine changes that come one at a time are reconciled at once, or at the latest a quiet gap
  // after the last reconcile. More than one change waiting for the same turn is a flood: then the
  // rows are reconciled at most once per frame until a turn finds a single change. Never sooner
  // after a reconcile than this many times what it cost: the GUI thread spends at most a quarter
  // of its time on rows, whatever the rate.
  static constexpr int kFrameMs = 16;
  static constexpr int kQuietGapMs = 4;
  static constexpr int kReconcileCostFactor = 3;
  // Less free space than this on the store's volume makes a refused write a full disk.
  static constexpr qint64 kLowDiskBytes = 8 * 1024 * 1024;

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
  void onReadMembersResult(qulonglong queryId, std::shared_ptr<const pellumo::ReadMembersResult> result, int code);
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
  // The monotonic clock, in nanoseconds, that spaces the reconciles of engine changes; empty: the
  // binder's own.
  void setReconcileClock(std::function<qint64()> nowNs) { reconcileClock_ = std::move(nowNs); }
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
  // The list dropped its newest rows and the reader scrolled down to the last one held: the next
  // rows are read again from the store, and the newest ones join the list once in reach.
  void loadNewer(ChatPanel* panel, const QString& convId, quint64 afterSeq);
  // The newest messages replace a stretch further up, and the view goes to the bottom.
  void showNewest(ChatPanel* panel);
  void pullUnreadOlder(ChatPanel* panel, const QString& convId, quint64 unreadCount, quint64 readSeq,
                       quint64 beforeSeq, int pass, quint64 token);
  void refreshUnreadAfterPull(ChatPanel* panel, const QString& convId, quint64 unreadCount, quint64 readSeq);
  // Makes the list hold the message: the rows from it up to those held are read, or, when they are
  // more than the list holds (and `mayReplace`), a stretch around it replaces the rows.
  bool loadBackTo(ChatPanel* panel, const QString& convId, quint64 seq, bool mayReplace = true);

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
  // Poster frames of local videos; null: absent. A ready frame reloads every bound panel.
  void setThumbnailer(VideoPosterService* thumbnailer);
  // The one place a pending media message becomes an upload job. Callers check the uploader.
  void startUpload(const QString& convId, const std::string& clientMsgId, const QString& localPath,
                   const QString& mime, const QString& purpose);
  void sendVoice(ChatPanel* panel, const QString& convId, const QString& path, const QString& mime,
                 qint64 durationMs);
  // An official sticker from the sticker panel; `panel` may be null.
  void sendSticker(ChatPanel* panel, const QString& convId, const QString& localPath, const QString& mime,
                   int width, int height);
  // Each path becomes one media message, in order; too-large files are skipped with one toast.
  // True when at least one was stored for sending.
  bool sendFiles(ChatPanel* panel, const QString& convId, const QStringList& paths);
  // A picture edited in the image viewer goes to a conversation the user picks (with a note).
  void sendEditedImage(const QString& path);
  // The largest file that may be sent, in MiB (clamped to 4096; empty or below 1: 2048).
  std::function<qint64()> fileLimitMb;
  [[nodiscard]] qint64 fileLimitMiB() const;
  void onUploadProgress(const QString& convId, const QString& clientMsgId, int percent);
  void onUploadFinished(const QString& convId, const QString& clientMsgId, const pellumo::UploadResult& result);
  void onUploadFailed(const QString& convId, const QString& clientMsgId, int code);
  // Re-submits the stored pending and failed media messages not uploaded yet; running uploads are
  // left alone.
  void resumeUploads();
  // After a token refresh: transfers held for it go again.
  void flushQueuedUploads();
  // The token refresh failed: held uploads fail with -1 (no network) or 2001.
  void failHeldUploads(bool networkError);
  void onDownloadFinished(const QString& fileId, const QString& path);
  void onDownloadFailed(const QString& fileId, int code);
  void onDownloadProgress(const QString& fileId, int percent);
  // Transfers waiting for a token refresh: (convId, clientMsgId) pairs and file ids.
  [[nodiscard]] const QList<QPair<QString, QString>>& heldUploads() const { return heldUploads_; }
  [[nodiscard]] const QStringList& heldDownloads() const { return heldDownloads_; }

  // ---- Media: rows, downloads, thumbnails and opening a message ----
  // Every file leaving the program for the desktop goes through this opener; unset: none leaves.
  void setFileOpener(FileOpener* opener);
  [[nodiscard]] FileOpener* fileOpener() const;
  // The slot of MessageListView::openRequested.
  void openMessage(ChatPanel* panel, const QString& key);
  void openImageGallery(ChatPanel* panel, const QString& key);
  // A row of the merged-record viewer that carries a file (installed as mergedRowOpener); the
  // viewer's status line tells how its download goes, and the file opens when it arrives.
  void openMergedRow(const struct MergedRow& row);
  void openLocalMedia(QWidget* anchor, int type, const QString& key, const QString& path);
  // The transfer results of the file a merged-record viewer waits for: onDownloadFinished calls
  // finishMergedDownload(id, path, 0), onDownloadFailed finishMergedDownload(id, {}, code) and
  // onDownloadProgress showMergedDownloadProgress(id, percent). Other files are ignored.
  void finishMergedDownload(const QString& fileId, const QString& path, int code);
  void showMergedDownloadProgress(const QString& fileId, int percent);
  // A new merged-record viewer follows no download yet (called when one opens).
  void forgetMergedDownload();
  [[nodiscard]] QString pendingMergedFileId() const { return pendingMergedFileId_; }
  void showImages(QWidget* anchor, const QList<struct ViewerImage>& images, int index);
  void showVideo(QWidget* anchor, const QString& path, const QString& title);
  // Through the file opener: runnable files are not opened, their folder is offered instead.
  void openLocalFile(const QString& path, QWidget* anchor = nullptr);
  // The server's thumbnail of a file, or a null image while it is not here (it is asked for).
  [[nodiscard]] QImage derivedThumbnail(const QString& fileId);
  // A row's download line: the percent, the failure, or empty.
  [[nodiscard]] QString downloadStatusText(const QString& fileId) const;
  // Starts the download of a video once the server's size allows it (asked for once).
  void autoDownloadVideo(const QString& fileId, const QString& name);
  [[nodiscard]] ImageViewerWindow* imageViewer() const;
  [[nodiscard]] ChatPanel* imageViewerPanel() const;
  [[nodiscard]] QString imageViewerConvId() const { return imageViewerConvId_; }
  [[nodiscard]] VideoPlayerWindow* videoWindow() const;
  [[nodiscard]] const ThumbnailCache& thumbnailCache() const { return *thumbnailCache_; }
  // Where location and link cards open; tests replace its opener.
  [[nodiscard]] MessageLinks& messageLinks();
  // A link clicked in a message's text or card: the application's own links come back through
  // appLinkRequested, web links open in the browser, anything else is dropped. A broken link of
  // the application, or a browser that could not be started, is told on the panel.
  void openLink(ChatPanel* panel, const QString& link);
  // The viewers; unset: pictures and videos open through the file opener.
  std::function<ImageViewerWindow*(const I18n&, QWidget*)> imageViewerFactory;
  std::function<VideoPlayerWindow*(const I18n&, QWidget*)> videoWindowFactory;
  // The setting "files/auto_download"; unset: read from the settings (default on).
  std::function<bool()> autoDownloadSetting;
  // Whether a text recogniser runs on this device (else the server's, when there is a REST client).
  bool localOcrAvailable = false;

  // ---- Media: saving, voice playback and text recognition ----
  // "Save As…" for one message's file, downloaded first when it is not on this device yet.
  void saveMessageAs(ChatPanel* panel, const QString& key);
  // Copies the selected messages' files into a chosen folder and starts downloads for the others.
  void saveSelectedMedia(ChatPanel* panel, const QStringList& keys);
  // The file dialogs; unset: the platform's. Tests install their own so that no dialog opens.
  std::function<QString(ChatPanel* parent, const QString& caption, const QString& name)> savePathChooser;
  std::function<QString(ChatPanel* parent, const QString& caption)> folderChooser;
  // The account's document viewer (not owned); its forward action forwards the open document.
  void setDocOpener(DocumentOpenerService* opener);
  [[nodiscard]] DocumentOpenerService* docOpener() const;

  // One voice message plays at a time through the account's player; null: clicks do nothing.
  void setVoicePlayer(VoicePlayer* player);
  [[nodiscard]] VoicePlayer* voicePlayer() const;
  // A click on a voice row whose file is here: plays, stops, or waits for the playable rendition.
  void playVoice(const QString& key, const pellumo::MediaView& media, bool mine);
  void toggleVoice(const QString& key, const QString& path);
  [[nodiscard]] bool needsPlayableAudio(const pellumo::MediaView& media, bool mine) const;
  void fillVoice(MessageItem& item, const pellumo::MediaView& media) const;
  [[nodiscard]] bool isVoicePlayed(const StoredMessage& message) const;
  void markVoicePlayed(const StoredMessage& message);
  [[nodiscard]] static std::string voicePlayedKey(const StoredMessage& message);
  // The row waiting for its playable rendition; empty when none waits.
  [[nodiscard]] QString pendingVoiceKey() const;

  // A recogniser (see text_recognition.h) asking the server to read a picture stored there.
  [[nodiscard]] std::function<void(const QImage&, const QString&, QObject*,
                                   std::function<void(const struct RecognizedText&)>)>
  serverRecognizer(const QString& fileId) const;
  // The image viewer's "Extract Text": a result window over the viewer for that picture.
  void extractViewerText(const struct ViewerImage& image);
  // What the picture handed to text extraction may take once decoded.
  static constexpr qint64 kTextPictureBudgetBytes = 64LL * 1024 * 1024;
  // Makes the result window over its parent; unset: there is no result window and nothing opens.
  std::function<OcrWindow*(const QImage& image, const I18n& i18n, QWidget* parent)> ocrWindowFactory;

  // ---- Forwarding, merged records and favourites delivery ----
  // Candidate conversations of the forward dialog, in the conversation list's order; empty: none.
  std::function<QList<ForwardTarget>()> forwardTargetsProvider;
  // The groups' recorded message settings; empty members: no groups service.
  GroupMessageRules groupMessageRules;
  // A member's role in the group's cached member list (0 member, 1 administrator, 2 owner);
  // empty: every sender counts as a plain member.
  std::function<int(const QString& convId, const QString& userId)> memberRoleOf;
  // Fetches a favourite's source message from the server; empty: only the local store is used.
  FavoriteBodyFetcher favoriteBodyFetcher;
  // Opens the file of a merged record's row; empty: rows with a file do nothing.
  std::function<void(const MergedRow& row)> mergedRowOpener;

  // Wires a panel's forwarding, selection and favourite requests; once per panel.
  void connectForwarding(ChatPanel* panel);
  // The forward dialog for `count` messages over `parent`; an empty target when cancelled or when
  // the binder, the parent or the engine went away meanwhile.
  [[nodiscard]] ForwardChoice chooseForwardTargets(QWidget* parent, unsigned count);
  // False when the store refused the text; a blank text sends nothing and counts as sent.
  bool sendPlainText(const QString& convId, const QString& text);
  // The list's permission hooks: may this group action (MenuAction 2 recall, 3 edit) be offered,
  // may I act on this sender's message.
  [[nodiscard]] bool groupActionAllowed(const QString& convId, int action) const;
  [[nodiscard]] bool senderManageable(const QString& convId, const QString& senderId) const;
  // The user's role in a group: the cached member list's, raised to manager when the group
  // service knows the user manages it.
  [[nodiscard]] int myGroupRole(const QString& convId) const;

  // Sequences of the stored messages of the keys, in key order; unknown and unsent keys skipped.
  [[nodiscard]] QList<quint64> seqsForKeys(const QString& convId, const QStringList& keys,
                                           bool forwardableOnly) const;
  void forwardSelection(ChatPanel* panel, const QStringList& keys, bool merged);
  // Forwards one message from the document viewer; the text to show there (empty: nothing).
  QString forwardMessage(const QString& convId, const QString& key, QWidget* parent);
  [[nodiscard]] QString mergedTitle(const QString& convId) const;
  [[nodiscard]] QString memberDisplayName(const QString& convId, const QString& userId) const;
  [[nodiscard]] std::map<std::string, std::string> senderNamesFor(const QString& convId,
                                                                  const QList<quint64>& seqs) const;
  [[nodiscard]] QString forwardFailureText(int code) const;
  // Deletes the selected messages for the user alone.
  void deleteSelection(ChatPanel* panel, const QStringList& keys);

  // Shows a stored merged message in the viewer over the panel, replacing an open viewer.
  void openMerged(ChatPanel* panel, const StoredMessage& message);
  [[nodiscard]] MergedDialog* mergedDialog() const;

  // The favourites and their picker; a set picker shows the favourite button of every panel.
  void setFavoritePicker(FavoritePicker picker);
  void pickFavorite(ChatPanel* panel, const QString& convId);
  void deliverFavorite(const QString& convId, const FavoriteItem& item, const QString& note,
                       std::function<void(const QString&)> done);
  [[nodiscard]] QString deliverFavoriteLocally(const QString& convId, const FavoriteItem& item);
  [[nodiscard]] QString forwardBody(const QString& convId, const QByteArray& body);
  // The favourites page's forward action: picks a target, delivers, then `done` gets the text.
  void forwardFavorite(const FavoriteItem& item, QWidget* parent, std::function<void(const QString&)> done);
  // Offers the selection to the favourites as one merged record (mergedFavoriteRequested).
  void favoriteSelection(ChatPanel* panel, const QStringList& keys);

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
  // Change notices answered from the store's change log instead of a full reload.
  [[nodiscard]] quint64 changesApplied() const { return changesApplied_; }
  // The rows the binder keeps as last given to a panel's list.
  [[nodiscard]] qsizetype shownItemCount(const ChatPanel* panel) const {
    const auto state = panelState_.constFind(panel);
    return state == panelState_.constEnd() ? 0 : state->shown.size();
  }
  // Engine changes waiting for their turn to be reconciled.
  [[nodiscard]] bool engineChangesPending() const { return !changedConvs_.isEmpty(); }
  [[nodiscard]] const QList<QPointer<ChatPanel>>& boundPanels() const { return panels_; }
  // The services of later areas as set; null while absent.
  [[nodiscard]] GroupCallsService* groupCalls() const { return groupCalls_; }
  [[nodiscard]] VideoPosterService* thumbnailer() const;
  [[nodiscard]] bool coinsEnabled() const { return coinsEnabled_; }
  [[nodiscard]] bool favoritesEnabled() const { return favoritesEnabled_; }
  [[nodiscard]] bool stickersEnabled() const { return stickersEnabled_; }

 signals:
  void tokenRejected();
  void readReported(QString convId, qulonglong seq);
  // The user sees the conversation read up to `seq` with nothing to report: the stored read
  // position covers it already (read in an earlier run, or offline).
  void readSeen(QString convId, qulonglong seq);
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
  // Tells on the panel that no browser took a link; nothing without a panel.
  [[nodiscard]] std::function<void()> browserFailedToast(ChatPanel* panel) const;
  // The result window of text extraction over the viewer, for the decoded picture.
  void openTextExtraction(const struct ViewerImage& image, const QImage& picture);
  // The panel's file drop/choice and voice recording, and the send-files confirmation.
  void installMediaSend(ChatPanel* panel);
  void connectUploader(MediaUploader* uploader);
  void connectDownloader(MediaDownloader* downloader);
  QPointer<VideoPosterService> thumbnailer_;
  QList<QPair<QString, QString>> heldUploads_;
  QStringList heldDownloads_;
  // Installs the media fill into the item builder and the opening of rows into bound panels.
  void installMediaRows();
  void fillMedia(MessageItem& item, const ItemRow& row);
  [[nodiscard]] bool autoDownloadAllowed() const;
  // Pictures and link pictures download by themselves up to the size cap; a size of 0 (not in the
  // message) is asked of the server.
  void autoDownloadPicture(const QString& fileId, const QString& name, qint64 claimedSize);
  void openMedia(ChatPanel* panel, const QString& key, const StoredMessage& stored);
  [[nodiscard]] bool openDocument(const struct DocRequest& request);
  // The panel that shows toasts for a widget: the widget itself, else a bound panel in its window.
  [[nodiscard]] ChatPanel* panelNear(QWidget* widget) const;
  QPointer<class FileOpener> fileOpener_;
  QPointer<class FileSizeLookup> sizeLookup_;
  std::shared_ptr<class ThumbnailCache> thumbnailCache_;
  QPointer<class ImageViewerWindow> imageViewer_;
  QPointer<ChatPanel> imageViewerPanel_;
  QString imageViewerConvId_;
  QPointer<class VideoPlayerWindow> videoWindow_;
  QPointer<class MergedDialog> pendingMergedViewer_;
  QString pendingMergedFileId_;
  int pendingMergedType_ = 0;
  QPointer<QObject> thumbnailSource_;
  QPointer<class MessageLinks> links_;
  // Follows the derived-files service set last (rendition outcomes finish a waiting voice click).
  void watchDerivedFiles();
  void onRenditionOutcome(const QString& fileId, int kind, const QString& path, bool ready);
  void onVoiceFailed(const QString& key);
  // Only the voice rows of that key change: playing state and played mark.
  void refreshVoiceRows(const QString& key);
  [[nodiscard]] VoicePlayback& voicePlayback();
  QPointer<class VoicePlayback> voicePlayback_;
  QPointer<class VoicePlayer> voicePlayer_;
  QPointer<DerivedFiles> watchedDerived_;
  QPointer<class DocumentOpenerService> docOpener_;
  QPointer<MergedDialog> mergedDialog_;
  FavoritePicker favoritePicker_;
  // What the binder last gave a panel's list, by row key: unchanged rows are not pushed again.
  struct PanelState {
    QHash<QString, MessageItem> shown;
    QPointer<QTimer> muteTimer;
    QPointer<ChannelInfoSource> channel;
    // The store's change stamp when the rows last matched it, and for which conversation.
    quint64 syncStamp = 0;
    QString syncConv;
    // While the newest rows are not held: the newest sequence counted for the new-messages badge.
    quint64 countedSeq = 0;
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
  // A reader's name as its row is painted; names the cache lacks are asked for after the painting.
  [[nodiscard]] QString readMemberName(const QString& userId);
  void askUnnamedReaders();
  void chooseUnreadMarks(ChatPanel* panel, const QString& convId, MessageItems* items, quint64* oldestSeq);
  void lookUpPeerDelete(ChatPanel* panel, const QString& convId);
  void onEngineChanged(const QString& convId);
  // Reconciles the panels of every conversation the engine changed since the last turn.
  void flushEngineChanges();
  [[nodiscard]] qint64 reconcileNowNs() const;
  // After the user's own write into a conversation: its row shows now, whatever turn the engine's
  // change notice waits for. `reloadsBefore` is the reload count before the write.
  void showOwnWrite(ChatPanel* panel, const QString& convId, quint64 reloadsBefore);
  void reloadPanel(ChatPanel* panel, bool reuseRows);
  // Applies only the rows the store changed since the panel last matched it; false (nothing
  // touched) when those changes cannot be placed exactly as a full reload would place them.
  [[nodiscard]] bool applyChanges(ChatPanel* panel, const QString& convId);
  void markSynced(ChatPanel* panel, const QString& convId, quint64 stamp);
  void resetToNewestPage(ChatPanel* panel, const QString& convId);
  // The rows the list holds when the newest are not held: the stretch up to its newest row, read
  // again; messages below it are counted for the badge.
  [[nodiscard]] MessageItems heldStretch(ChatPanel* panel, const QString& convId, int limit, quint64* oldestSeq);
  // Counts the messages stored since the last count for the new-messages badge of a list that does
  // not hold its newest rows; the first call takes the newest stored message as the start.
  void countUnseenBelow(ChatPanel* panel, const QString& convId);
  void onRowsDropped(ChatPanel* panel, const QStringList& keys, bool newer);
  [[nodiscard]] QList<MessageItem> buildItems(const QString& convId, const std::vector<StoredMessage>& page,
                                              bool reuseRows, bool keepPage);
  // Asks for the names that the given rows of the page need.
  void prefetchNames(const QString& convId, const std::vector<StoredMessage>& page, const std::vector<size_t>& rows);
  void prefetchRowSenders(const QString& convId, const QList<MessageItem>& items);
  void mergeTips(const QString& convId, quint64 beforeSeq, int limit, const std::vector<StoredMessage>& page,
                 QList<MessageItem>& items);
  void pushShown(ChatPanel* panel, const MessageItems& items, bool replace);
  void applyPeerRead(const PeerReads& reads);
  void showSendFailure(const QString& convId, int code);
  // The toast when the store refused a new message: a full disk, or a retry.
  [[nodiscard]] QString notStoredText() const;
  void restoreRejectedText(const QString& convId, const QString& clientMsgId);
  // Shown sending rows of the named uploads take the uploader's percent; a key without a shown row,
  // or a running upload on a row not shown as sending, reloads the conversation instead.
  void refreshUploadPercents(const QString& convId, const QSet<QString>& keys);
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
  QTimer changeTimer_;
  QStringList changedConvs_;
  QElapsedTimer changeClock_;
  std::function<qint64()> reconcileClock_;
  // When the next engine change may be reconciled at once (reconcileNowNs()).
  qint64 nextReconcileNs_ = 0;
  // Change notices since the last turn.
  int noticesWaiting_ = 0;
  bool flushingChanges_ = false;
  // Conversation → uploads whose progress changed since the last flush.
  QHash<QString, QSet<QString>> uploadDirty_;
  quint64 reactionGeneration_ = 0;
  QHash<QString, quint64> reactionTokens_;
  quint64 commentCountGeneration_ = 0;
  QHash<QString, quint64> commentCountTokens_;
  QPointer<QWidget> commentsDialog_;
  QPointer<ReadMembersDialog> readMembersDialog_;
  QString readMembersConvId_;
  quint64 readMembersSeq_ = 0;
  quint64 readMembersQueryId_ = 0;
  QStringList readMembersUnnamed_;
  QPointer<MessageReminders> reminders_;
  // The next newest page may reuse unchanged rows (engine changes only).
  bool reuseNext_ = false;
  // The last page read of the store failed.
  bool lastReadFailed_ = false;
  quint64 reloads_ = 0;
  quint64 rowUpdates_ = 0;
  quint64 changesApplied_ = 0;
};

}  // namespace pellumo::desktop
