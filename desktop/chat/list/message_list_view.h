// The message list of one open conversation: one row per message inside a scroll area, with row
// widgets only for the rows near the viewport.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "core/models/chat_view_state.h"
#include "desktop/channels/post_reactions.h"
#include "desktop/chat/items/message_item.h"

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace pellumo::desktop {

class I18n;
class MessageTextLabel;
class RowStackLayout;

// Every message held keeps its item; its row widget, named "messageRow" with dynamic properties
// ("msgKey", "msgSeq", "msgTime", ...) that the row builders set, exists only while the row is within
// a screen of the viewport (or was asked for by key) and is built again from the item when it comes
// back. Selection, checked marks, post extras and the scroll anchor live with the item, not the widget.
// The list holds a window of the conversation: once it holds more than kHeldRows and a slack, the
// rows on the side farther from the view go (rowsDropped), to be read again from the store when the
// reader scrolls back (nearTop, nearBottom). Selected rows, the unread marks and the unseen count
// outlive their rows. The style sheet keys on the object names and properties.
class MessageListView : public QScrollArea {
    Q_OBJECT

public:
    MessageListView(const I18n& i18n, QWidget* parent = nullptr);
    ~MessageListView() override;

    // Rows held at most after dropping far ones, and how many more it takes before rows are dropped.
    static constexpr int kHeldRows = 1000;
    static constexpr int kDropSlack = 200;

    // ---- List operations ----
    // Replaces every row; leaves multi-select, clears the unread marks, follows the bottom.
    void setItems(const MessageItems& items);
    // Replaces every row by another stretch of the same conversation (a jump, the newest messages):
    // the selection, the unread marks and the unseen count stay. `newerHidden`: the store holds rows
    // below the last one; `followBottom`: the view goes to the bottom, else it stays at the top.
    void replaceItems(const MessageItems& items, bool newerHidden, bool followBottom);
    // Adds rows at the bottom. A key already shown updates that row in place instead.
    void appendItems(const MessageItems& items, bool followBottom = false);
    // Adds rows the store holds below the last one, read again as the reader scrolls down: they are
    // not new and never count as unseen. `reachedNewest`: nothing newer is left in the store.
    void appendStoredItems(const MessageItems& items, bool reachedNewest);
    // Inserts older rows at the top, oldest first; failed unsent rows move into time order among
    // them. Keys already shown are skipped.
    void prependItems(const MessageItems& items);
    bool updateItem(const MessageItem& item);
    bool removeRow(const QString& key);
    // Moves the named rows to the bottom in list order; rows not named keep their order above.
    void reorderRows(const MessageItems& items);

    // Rows newer than the last one held exist in the store (the bottom was dropped, or the list
    // shows a stretch further up).
    [[nodiscard]] bool hasNewerRows() const { return newerHidden; }
    // Messages arrived below the rows held: the new-messages badge counts them.
    void addUnseen(int count);
    // More arrived below than the list takes at once while the reader is further up: they stay in
    // the store, to be read as the reader scrolls down.
    void markNewerRowsInStore();
    // The sequence of the first and of the last numbered row held; 0 without one.
    [[nodiscard]] quint64 oldestSeq() const;
    [[nodiscard]] quint64 newestSeq() const;

    [[nodiscard]] QStringList rowKeys() const;
    // The row's place from the top; -1 without such a row.
    [[nodiscard]] int rowIndex(const QString& key) const;
    // The keys of the rows from that place to the bottom.
    [[nodiscard]] QStringList rowKeysFrom(int index) const;
    [[nodiscard]] quint64 seqOfKey(const QString& key) const;
    // The row widget, built on demand when the row is far from the viewport (and released again
    // once the list next trims rows that are far away).
    [[nodiscard]] QWidget* rowBySeq(quint64 seq) const;
    [[nodiscard]] int rowCount() const;
    // The list holds a row under the key, whether or not its widget is built now.
    [[nodiscard]] bool hasRow(const QString& key) const;
    // The key is registered; the same as hasRow now that a removed row leaves the index at once.
    [[nodiscard]] bool hasKey(const QString& key) const;

    void setNames(const QString& selfName, const QString& peerName);
    // The peer's name alone (a title change); the own name stays.
    void setPeerName(const QString& peerName);
    void setShowAvatars(bool on);
    void setDiscussionEnabled(bool on);
    void setBackground(const QPixmap& pixmap);
    // The conversation shown; also decides whether avatars offer mentions and pats.
    void setConversationId(const QString& id);

    // Process-wide: every list shows its message texts in this size ("small", "standard", ...).
    static void setChatFontSize(const QString& name);
    [[nodiscard]] static QString chatFontSize();
    void applyChatFontSize(const QString& name);
    // Process-wide: animated pictures and looping videos play.
    static void setEmojiAutoplay(bool on);
    [[nodiscard]] static bool emojiAutoplay();

    // "Now" for the time dividers and the recall time limit; the default is the server clock.
    void setClock(std::function<qint64()> clock);

    // ---- Menu policy, set by the chat binder ----
    void setGroupChat(bool on) { isGroup = on; }
    void setChannelChat(bool on);
    void setFavoritesEnabled(bool on) { favoritesEnabled = on; }
    void setStickersEnabled(bool on) { stickersEnabled = on; }
    void setPeerDeleteAllowed(bool on) { peerAllowsDelete = on; }
    void setToTextEnabled(bool on) { transcriptsEnabled = on; }
    void setTranslateEnabled(bool on) { translationsEnabled = on; }
    void setReportEnabled(bool on) { reportEnabled = on; }
    void setPinState(bool canPin, const QSet<quint64>& pinned);
    void setReminderSeqs(bool enabled, const QSet<quint64>& seqs);

    // ---- Scrolling, dividers, unread jump bar ----
    // Scrolls the row with this sequence a third down the view and flashes its bubble.
    bool scrollToSeq(quint64 seq);
    void setUnreadMarks(quint64 firstUnreadSeq, quint64 unreadCount, quint64 mentionSeq);
    [[nodiscard]] bool isUnreadJumpShown() const;
    [[nodiscard]] QString unreadJumpText() const;
    [[nodiscard]] bool isUnseenButtonShown() const;
    [[nodiscard]] QString unseenBadgeText() const;
    [[nodiscard]] const ScrollAnchor& scrollAnchor() const { return scroll; }
    // Local date and time as "yyyy-MM-dd HH:mm:ss".
    [[nodiscard]] static QString fullTimeText(qint64 ms);

    // ---- Multi-select ----
    void setSelecting(bool on, const QString& firstKey);
    [[nodiscard]] bool isSelecting() const { return selecting; }
    void toggleSelected(const QString& key);
    [[nodiscard]] QStringList selectedKeys() const;
    [[nodiscard]] QString selectedText() const;
    [[nodiscard]] int selectedMediaCount() const;

    // ---- Channel posts ----
    void setCommentCounts(const QHash<quint64, int>& counts);
    void setReactions(const QHash<quint64, PostReactions>& reactions);
    [[nodiscard]] PostReactions reactionsOf(quint64 seq) const { return postReactions.value(seq); }

    // ---- Queries by key (empty, false or the stated value without such a row) ----
    [[nodiscard]] bool isDiscussShown(const QString& key) const;
    [[nodiscard]] QString commentsText(const QString& key) const;
    [[nodiscard]] QString transcriptText(const QString& key) const;
    [[nodiscard]] QString reactionsText(const QString& key) const;
    [[nodiscard]] QString quoteText(const QString& key) const;
    [[nodiscard]] QString timeDividerText(const QString& key) const;
    // Top edge in viewport coordinates; INT_MIN without such a row.
    [[nodiscard]] int rowTop(const QString& key) const;
    [[nodiscard]] QString selectedLabelText() const;
    // The row widget, built on demand like rowBySeq; null without such a row.
    [[nodiscard]] QWidget* rowOfKey(const QString& key) const;
    // The row has a widget now (it is near the viewport or was asked for).
    [[nodiscard]] bool isRowBuilt(const QString& key) const;
    [[nodiscard]] int builtRowCount() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- Public state read by the chat panel, the binder and the message menu ----
    QString convId;
    bool isPersonOrGroup = false;
    bool isGroup = false;
    bool isChannel = false;
    bool favoritesEnabled = false;
    bool stickersEnabled = false;
    bool peerAllowsDelete = false;
    bool transcriptsEnabled = false;
    bool translationsEnabled = false;
    bool reportEnabled = false;
    bool pinAllowed = false;
    QSet<quint64> pinnedSeqs;
    bool remindersEnabled = false;
    QSet<quint64> reminderSeqs;
    int selectLimit = 99;
    // Whether the group's rules allow an action (2 recall, 3 edit); empty means allowed.
    std::function<bool(int)> groupActionAllowed;
    // Whether the user may manage messages of that sender; empty means no.
    std::function<bool(const QString&)> senderManageable;
    // The composer offers mentions and the list is not selecting; installed by the chat panel.
    std::function<bool()> canMention;

signals:
    void recallExpired();
    void nearTop();
    // Scrolled near the bottom while newer rows are not held.
    void nearBottom();
    // The back-to-latest button was pressed while newer rows are not held.
    void newestRequested();
    // The unread jump names a message the list does not hold.
    void jumpRequested(qulonglong seq);
    // Rows far from the view were dropped: the oldest ones, or (`newer`) the newest ones.
    void rowsDropped(QStringList keys, bool newer);
    void reactionsNeeded(QList<quint64> seqs);
    void commentsRequested(qulonglong seq);
    void discussionRequested(qulonglong seq);
    void reeditRequested(QString text);
    void reactRequested(qulonglong seq, QString emoji);
    void unseenChanged(int count);
    void retryRequested(QString key);
    void friendVerificationRequested(QString peer);
    void openRequested(QString key);
    void linkActivated(QString url);
    void avatarClicked(QString userId);
    void avatarDoubleClicked(QString userId);
    void mentionRequested(QString userId, QString name);
    void recallRequested(QString key);
    void deleteRequested(QString key);
    void deleteBothConfirmed(QString key);
    void readMembersRequested(QString key);
    void editMessageRequested(QString key);
    void quoteRequested(QString key);
    void quoteClicked(qulonglong seq);
    void forwardRequested(QString key);
    void favoriteRequested(QString key);
    void toTextRequested(QString key);
    void hideTextRequested(QString key);
    void translateRequested(QString key);
    void reportRequested(QString key);
    void hideTranslationRequested(QString key);
    void remindRequested(QString key, bool remind);
    void pinRequested(qulonglong seq, bool pin);
    void addStickerRequested(QString key);
    void saveAsRequested(QString key);
    void selectingChanged(bool on);
    void selectionChanged(int count);
    void selectLimitReached();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One message of the list: its item, its place and, near the viewport, its widget.
    struct Row {
        MessageItem item;
        QPointer<QWidget> widget;
        int index = 0;
        // For the height estimate of a row without widget.
        int textChars = 0;
        int textBreaks = 0;
    };

    // Rows
    QWidget* rowFactory(const MessageItem& item);
    void refreshRowFromItem(QWidget* row, const MessageItem& item);
    void applyNoticeState(QWidget* row, const MessageItem& item);
    void refreshFriendVerification(QWidget* row, const MessageItem& item);
    void bindRowAvatar(QLabel* avatar, bool mine, const QString& senderName);
    [[nodiscard]] static bool hasQuote(const MessageItem& item);
    [[nodiscard]] static bool hasUnplayedDot(const MessageItem& item);
    // The built row lacks a part that the item needs (parts are made only for rows that need them).
    [[nodiscard]] static bool needsRebuild(const QWidget* row, const MessageItem& item);
    void ensureTranscript(QWidget* row, bool mine);
    void ensureRecallLine(QWidget* row);
    void clearRows();
    // Drops rows on the side farther from the view once more than kHeldRows and the slack are held.
    void dropFarRows();
    void dropRows(int from, int count, bool newer);
    Row* insertRowAt(int index, const MessageItem& item);
    void moveRowTo(int from, int to);
    void renumber(int from);
    void setRowItem(Row& row, const MessageItem& item);
    QWidget* buildRow(Row& row);
    void releaseRow(Row& row);
    QWidget* ensureWidget(Row* row) const;
    // Builds the rows within a screen of the viewport and releases those far beyond it.
    void updateLiveRows();
    void relayoutNow();
    [[nodiscard]] int estimateRowHeight(int index, int width) const;
    void requestReactions(const MessageItems& items);
    // Within one list the last item of a key wins, at the place of its first appearance.
    [[nodiscard]] static MessageItems deduplicated(const MessageItems& items);
    [[nodiscard]] Row* rowRecordBySeq(quint64 seq) const;
    [[nodiscard]] Row* rowRecordOfWidget(const QWidget* widget) const;
    [[nodiscard]] int rowY(const Row* row) const;
    void onSelectionStarted(MessageTextLabel* label);

    // Scrolling and dividers
    void layoutTimeDividers();
    void layoutTimeDividersNear(int index);
    [[nodiscard]] QString dividerTextAt(int index, qint64 now) const;
    void applyDivider(Row& row, qint64 now);
    void syncScroll();
    void captureTopRow();
    void refreshUnseenButton();
    void refreshJumpBar(bool fromScroll);
    void setJumpStrip(bool shown);
    void onScrollValueChanged(int value);
    void onScrollRangeChanged();
    void onUnseenClicked();
    void onJumpClicked();
    void finishScrollToBottom();
    void onViewportResized();
    [[nodiscard]] bool isAbove(const Row* row) const;
    // The message lies above the view: a held row above it, or a row dropped or not read above the
    // first one held.
    [[nodiscard]] bool isSeqAbove(quint64 seq) const;
    // The list knows where the message is: held, or above the rows held.
    [[nodiscard]] bool knowsSeq(quint64 seq) const;

    // Selection and channel posts
    void refreshSelectionBox(QWidget* row);
    // Every selected item, held or dropped, in the conversation's order.
    [[nodiscard]] QList<const MessageItem*> selectedItems() const;
    [[nodiscard]] bool isSelectableRow(const Row* row) const;
    bool handleSelectionMouse(QObject* watched, QEvent* event);
    void refreshComments(QWidget* row);
    void refreshReactions(QWidget* row);
    void refreshDiscussButton(QWidget* row);
    void refreshRowExtras(QWidget* row);

    const I18n& i18n;
    ScrollAnchor scroll;
    QWidget* content = nullptr;
    RowStackLayout* layout = nullptr;
    QPushButton* unseenButton = nullptr;
    QLabel* unseenBadge = nullptr;
    QVariantAnimation* scrollAnimation = nullptr;
    QPushButton* unreadJumpButton = nullptr;
    quint64 firstUnreadSeq = 0;
    quint64 unreadCount = 0;
    quint64 mentionSeq = 0;
    std::vector<std::unique_ptr<Row>> rows;
    QHash<QString, Row*> rowsByKey;
    Row* topRow = nullptr;
    int topRowOffset = 0;
    bool scrollGuard = false;
    bool updatingLive = false;
    // Font measures of the message text for the height estimate, taken from a built row.
    int estimateLine = 0;
    int estimateChar = 0;
    int lastUnseen = 0;
    QPointer<MessageTextLabel> selectionLabel;
    std::function<qint64()> clock;
    QTimer avatarClickTimer;
    QString pendingAvatarUser;
    bool selecting = false;
    QStringList selection;
    // Selected rows that were dropped, kept (at most selectLimit) until they come back or are unselected.
    QHash<QString, MessageItem> selectedAway;
    // Rows newer than the last one held are in the store.
    bool newerHidden = false;
    bool showAvatars = true;
    bool discussionEnabled = false;
    QHash<quint64, int> commentCounts;
    QHash<quint64, PostReactions> postReactions;
    QPixmap background;
    QString selfName;
    QString peerName;
    QString uploadTemplate;
    QString editedMark;
};

}  // namespace pellumo::desktop
