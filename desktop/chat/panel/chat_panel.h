// The widget of one open conversation: header, the bars around the message list, the list, the
// composer with its tools, the send-blocked hint, the voice recording bar, a floating toast and an
// optional side panel. It keeps no message data; the chat binder feeds it and serves its signals.
#pragma once

#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/models/chat_view_state.h"
#include "desktop/chat/composer/mentions.h"
#include "desktop/chat/items/message_item.h"
#include "desktop/ui/edge_picture.h"

class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace pellumo::desktop {

class ChatInput;
class ComposerBar;
class ComposerToolbar;
class ElidingLabel;
class I18n;
class MessageListView;
class VoiceRecordBar;
class VoiceRecorder;

class ChatPanel : public QWidget {
  Q_OBJECT

 public:
  // Places for bars that other parts of the chat provide, top to bottom above the history bar.
  enum class BodySlot { NoticeBar = 0, PinBar = 1, GroupCallBar = 2 };

  // What a screen capture reports back; every callback may be left empty.
  struct CaptureCallbacks {
    std::function<void(bool started)> started;
    std::function<void(const QPixmap&)> captured;
    std::function<void(const QImage&)> recognizeRequested;
  };
  // Starts a region capture over `window`; callbacks are dropped once `context` is gone.
  using CaptureStarter = std::function<void(const I18n&, QWidget* window, QObject* context, CaptureCallbacks)>;
  // Creates and pops up the emoji panel at `anchor`; returns the popup (parented to `panel`).
  using EmojiPopupFactory = std::function<QWidget*(const I18n&, QWidget* panel, QWidget* anchor, bool showStickers,
                                                   std::function<void(const QString&)> picked,
                                                   std::function<void()> stickersRequested)>;
  // Opens a text-recognition window for a picture of conversation `convRef`.
  using OcrOpener = std::function<void(QWidget* panel, const QImage&, const QString& convRef)>;

  ChatPanel(const I18n& i18n, QWidget* parent, bool naturalTitleWidth);
  ~ChatPanel() override;

  // ---- Services of later parts, absent while null (process-wide) ----
  static void setSystemAccountChatTest(std::function<bool(const QString&)> test);
  static void setCaptureStarter(CaptureStarter starter);
  static void setEmojiPopupFactory(EmojiPopupFactory factory);
  static void setOcrOpener(OcrOpener opener);
  [[nodiscard]] static bool isSystemAccountChat(const QString& convId);

  // Bars of other parts of the chat: the panel places them and keeps them in its body.
  void installBodyBar(BodySlot slot, QWidget* bar);
  // The selection bar shares the bottom row with the composer card and the send-blocked hint.
  void installSelectionBar(QWidget* bar);

  // ---- Frame ----
  void setConversation(const QString& convId, const QString& title, const MessageItems& items, quint64 oldestSeq);
  [[nodiscard]] QString title() const;
  // `nameLength`: the units of the conversation's name that lead the title (before a member count),
  // which stay whole where they fit; a title given again without it keeps the length it had.
  void setTitle(const QString& title, qsizetype nameLength = -1);
  void setBackButtonVisible(bool visible);
  void setHeaderInset(int px);
  void addHeaderWidget(QWidget* widget);
  void showSidePanel(QWidget* panel);
  void closeSidePanel();
  void showToast(const QString& text);
  [[nodiscard]] static int toastDurationMs(const QString& text);
  // What the mention list draws from, asked once per open list.
  void setMemberSource(std::function<MentionSource()> source);
  [[nodiscard]] bool hasMemberSource() const { return static_cast<bool>(memberSource_); }
  // The same from a list of members named up front.
  void setMemberProvider(std::function<QList<MentionMember>()> provider);

  void sendFiles(const QStringList& paths);
  void sendFilesConfirmed(const QStringList& paths);
  bool confirmSend(const QStringList& paths, const QImage& image);
  void updateSendButton();

  // ---- Composer tools ----
  void setComposerVisible(bool visible);
  void setSendBlockedText(const QString& text);
  void setStickersEnabled(bool on);
  void setCoinsEnabled(bool on);
  void setVoiceCallsEnabled(bool on);
  void setGroupCallsEnabled(bool on);
  void setVideoCallsEnabled(bool on);
  void setFavoriteButtonVisible(bool on);
  void setHistoryButtonVisible(bool on);
  void setFilesDir(const QString& dir);
  void setVoiceRecorder(VoiceRecorder* recorder, const QString& dir);
  void setCaptureShortcut(const QKeySequence& sequence);
  void startCapture();
  void openOcrWindow(const QImage& image, const QString& convRef = QString());
  QString sendPixmap(const QPixmap& pixmap);
  void updateToolButtons();
  void updateMoreButton();
  void clickVideoCall();

  // ---- History and jumps ----
  void prependHistory(const QString& convId, const MessageItems& older, quint64 oldestSeq, bool hasMore);
  // Another stretch of the conversation takes the rows' place (a jump far away, or the newest
  // messages); `newerHidden`: newer rows wait in the store.
  void replaceRows(const QString& convId, const MessageItems& items, quint64 oldestSeq, bool newerHidden,
                   bool followBottom);
  void setHistoryState(const QString& convId, bool networkError, int code);
  bool jumpToMessage(quint64 seq);
  void refreshHistoryBar();
  void loadOlderIfShort();

  // ---- Mentions and voice messages ----
  void updateMentionList(bool open, const QString& query);
  void pickMention(int row);
  bool startVoiceMessage();

  // ---- Queries ----
  [[nodiscard]] QString conversationId() const { return convId_; }
  [[nodiscard]] MessageListView* messageList() const { return list_; }
  [[nodiscard]] ChatInput* input() const { return input_; }
  [[nodiscard]] VoiceRecordBar* voiceBar() const { return voiceBar_; }
  [[nodiscard]] ComposerToolbar* toolbar() const { return tools_; }
  [[nodiscard]] const HistoryState& historyState() const { return history_; }
  [[nodiscard]] int headerInset() const { return headerInset_; }
  [[nodiscard]] bool isBackButtonVisible() const;
  [[nodiscard]] bool isInfoButtonVisible() const;
  [[nodiscard]] bool isImportButtonVisible() const;
  [[nodiscard]] QString infoButtonToolTip() const;
  [[nodiscard]] bool isComposerVisible() const;
  [[nodiscard]] bool isSendEnabled() const;
  [[nodiscard]] bool isSendBlockedShown() const;
  [[nodiscard]] QString toastText() const;
  [[nodiscard]] bool isEditBarVisible() const;
  [[nodiscard]] bool isQuoteBarVisible() const;
  [[nodiscard]] QString quoteBarText() const;
  [[nodiscard]] bool isMentionListVisible() const;
  [[nodiscard]] QStringList mentionListNames() const;
  [[nodiscard]] int mentionListCurrentRow() const;
  // Names the open mention list has asked for its members.
  [[nodiscard]] qsizetype mentionNamesAsked() const;
  [[nodiscard]] bool isSelectionBarVisible() const;
  [[nodiscard]] QString historyBarText() const;
  [[nodiscard]] int bodyRightMargin() const;
  [[nodiscard]] QWidget* sidePanel() const { return sidePanel_.data(); }
  [[nodiscard]] bool isRedPacketButtonVisible() const;
  [[nodiscard]] bool isTransferButtonVisible() const;
  [[nodiscard]] bool isStickerButtonVisible() const;
  [[nodiscard]] bool isHistoryButtonVisible() const;
  [[nodiscard]] bool isVoiceCallButtonVisible() const;
  [[nodiscard]] bool isVideoCallButtonVisible() const;
  [[nodiscard]] bool isMoreButtonVisible() const;
  [[nodiscard]] bool isCaptureButtonVisible() const;
  [[nodiscard]] bool isVoiceMessageButtonVisible() const;
  [[nodiscard]] QStringList moreMenuTexts() const;
  [[nodiscard]] QString captureToolTip() const;

  // Installed by the chat binder at the first bind.
  std::function<bool(const QString& convId, quint64 seq)> loadBackHook;
  std::function<bool(const QStringList& paths, const QImage& image)> sendConfirmHook;

 signals:
  void captureSettingsRequested();
  void conversationChanged(const QString& convId);
  void infoRequested(const QString& convId);
  void profileRequested(const QString& userId);
  void patRequested(const QString& convId, const QString& userId);
  void backRequested();
  void stickersRequested(const QString& convId, QWidget* anchor);
  void historySearchRequested(const QString& convId);
  void coinRequested(const QString& convId, bool redPacket);
  void callRequested(const QString& convId, bool video);
  void olderRequested(const QString& convId, qulonglong beforeSeq);
  // The reader reached the last row held while newer ones wait in the store.
  void newerRequested(const QString& convId, qulonglong afterSeq);
  void newestRequested(const QString& convId);
  void filesChosen(const QString& convId, const QStringList& paths);
  void favoritePickRequested(const QString& convId);
  void voiceRecorded(const QString& convId, const QString& path, const QString& mime, qlonglong durationMs);
  void forwardSelected(const QStringList& keys, bool merged);
  void favoriteSelectionRequested(const QStringList& keys);
  void deleteSelected(const QStringList& keys);
  void saveSelected(const QStringList& keys);
  void reportSelected(const QStringList& keys);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildHeader(bool naturalTitleWidth);
  void buildComposer();
  void connectList();
  void layoutSidePanel();
  // The toast's width for its text and the panel's, in the panel's middle.
  void placeToast();
  void setBodyRightMargin(int right);
  [[nodiscard]] bool canSend() const;
  [[nodiscard]] QStringList keepSendableFiles(const QStringList& paths) const;
  void requestOlder();
  void scheduleFillCheck();
  void onInfoClicked();
  void onEmojiClicked();
  void onFileClicked();
  void showMoreMenu();
  void showCaptureContextMenu(const QPoint& pos);
  void showCaptureDropdown();
  void onQuoteChanged(const QString& barText);
  void onImagePasted(const QImage& image);
  void onMentionNavigate(int step);

  const I18n& i18n_;
  bool systemChat_ = false;
  bool composerRequested_ = true;
  QString sendBlockedText_;
  QString convId_;
  HistoryState history_;
  bool firstFillScheduled_ = false;
  int headerInset_ = 0;
  QPointer<QWidget> sidePanel_;
  bool favoriteWanted_ = false;
  QString filesDir_;
  bool historyWanted_ = false;
  bool stickersEnabled_ = false;
  bool coinsEnabled_ = false;
  bool voiceCallsEnabled_ = false;
  bool groupCallsEnabled_ = false;
  bool videoCallsEnabled_ = false;
  std::function<MentionSource()> memberSource_;
  // The source's members while the mention list is open: asked once, filtered at each keystroke,
  // each member named once at most.
  std::optional<MentionSource> mentionPool_;
  QList<MentionMember> mentionCandidates_;

  QWidget* header_ = nullptr;
  QHBoxLayout* headerLayout_ = nullptr;
  QWidget* titleBox_ = nullptr;
  qsizetype titleNameLength_ = 0;
  QPushButton* backButton_ = nullptr;
  ElidingLabel* titleLabel_ = nullptr;
  QPushButton* infoButton_ = nullptr;
  QPushButton* importButton_ = nullptr;
  QMenu* importMenu_ = nullptr;
  QWidget* divider_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QList<QPointer<QWidget>> bodyBars_;
  QPushButton* historyBar_ = nullptr;
  QLabel* toast_ = nullptr;
  QTimer toastTimer_;
  MessageListView* list_ = nullptr;
  ChatInput* input_ = nullptr;
  ComposerToolbar* tools_ = nullptr;
  VoiceRecordBar* voiceBar_ = nullptr;
  ComposerBar* editBar_ = nullptr;
  ComposerBar* quoteBar_ = nullptr;
  QListWidget* mentionList_ = nullptr;
  QHBoxLayout* bottomRow_ = nullptr;
  QPointer<QWidget> selectionBar_;
  QWidget* composerCard_ = nullptr;
  EdgePicture composerShadow_;
  QWidget* sendRow_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QLabel* sendBlockBar_ = nullptr;
  QPointer<QWidget> emojiPopup_;
};

}  // namespace pellumo::desktop
