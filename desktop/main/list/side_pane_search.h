// The search of the chats side pane: the field, the contact, group, message and file sections, the
// per-account search history and voice typing. The main window places the widgets and answers the
// hooks; data arrives through the setters.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include "core/models/contact_book.h"
#include "desktop/main/conversation_item.h"
#include "desktop/main/list/conversation_filter.h"
#include "desktop/main/list/message_hit.h"
#include "desktop/main/row_list.h"

class QAction;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;

namespace pellumo::desktop {

class ConversationList;
class I18n;
class SearchDictation;

// The local message search: at most 50 hits for the query, newest first.
using MessageSearchProvider = std::function<QList<MessageHit>(const QString& query)>;
// A message search answered later (off the GUI thread): returns false to leave the query to the
// provider, else calls `answer` at most once with the hits.
using MessageSearchAnswer = std::function<void(const QList<MessageHit>& hits)>;
using MessageSearchRunner = std::function<bool(const QString& query, MessageSearchAnswer answer)>;

// What the search needs from the main window; every hook may stay null (then that step is skipped).
struct SidePaneSearchHooks {
  // The conversation shown in the main pane, which is then blanked (current id cleared, empty hint,
  // chat stack page 0); empty when none is shown.
  std::function<QString()> takeShownConversation;
  // True while nothing was shown since: no current conversation and the chat stack on page 0.
  std::function<bool()> mainPaneBlank;
  std::function<void(const QString& convId)> showConversation;
  std::function<void(const QString& userId)> openChatWithUser;
  // Checks the chats navigation button and shows page 0 of the side and main stacks.
  std::function<void()> showChatsTab;
  // Refills the conversation list from `query()` (flat matches, conversationMatches(); the
  // folder's rows when empty).
  std::function<void()> applyConversationFilter;
  std::function<QString(const QString& convId)> titleOf;
  // Shows the hit's message in the panel that shows its conversation, loading older history when
  // needed; toasts "chat.search_not_loaded" when it cannot be reached.
  std::function<void(const MessageHit& hit)> openHitInPanel;
  // In list mode Escape on an empty field gives the focus to the conversation list.
  std::function<void()> focusConversationList;
  // Creates the dictation behind voice typing (child of the given parent); null: no voice typing.
  std::function<SearchDictation*(QObject* parent)> makeDictation;
};

class SidePaneSearch : public QObject {
  Q_OBJECT

 public:
  // Creates every widget as a child of `pane`, hidden where the search starts hidden.
  SidePaneSearch(QWidget* pane, const I18n* i18n, SidePaneSearchHooks hooks);
  ~SidePaneSearch() override;

  // Placement: the top bar's spacer, field and search button (the caller adds the plus button);
  // the history block under the top bar; the four sections, in a column that scrolls as a whole,
  // under the conversation list.
  void placeTopBar(QBoxLayout* row);
  void placeHistory(QBoxLayout* column);
  void placeSections(QBoxLayout* column);

  // Data searched; each setter rebuilds the contact and group sections.
  void setSelfUserId(const QString& userId);
  void setConversationRows(const RowList& rows);
  void setContacts(const pellumo::ContactBook& contacts);
  // The same book shared, not copied.
  void setContacts(std::shared_ptr<const pellumo::ContactBook> contacts);
  // The user's groups as (conversation id, title), by name.
  void setSearchGroups(const QList<QPair<QString, QString>>& groups);
  void setMessageSearchProvider(MessageSearchProvider provider);
  // Tried before the provider; only the answer to the newest query is shown.
  void setMessageSearchRunner(MessageSearchRunner runner);
  // The conversation list, whose height follows the number of matches while a query is typed.
  void setConversationList(ConversationList* list);
  // Replaces the hooks' makeDictation once the window is built: the voice button then shows when
  // the new dictation is supported.
  void setDictationFactory(std::function<SearchDictation*(QObject* parent)> make);
  [[nodiscard]] bool hasDictationFactory() const { return static_cast<bool>(hooks_.makeDictation); }

  // Narrow layout's list mode: field height and style, visibility of field, button and spacer,
  // voice action. The window does the rest (selection, layout).
  void setListMode(bool on);
  // Calls none of the hooks from now on: the window that gave them is being torn down, and the
  // field losing its focus then must not reach back into it.
  void dropHooks() { hooks_ = SidePaneSearchHooks(); }
  [[nodiscard]] bool isListMode() const { return listMode_; }

  void openSearch();
  void closeSearchIfEmpty();
  void setSearchText(const QString& text);
  void refreshSearchResults();
  void runMessageSearch();
  void fitHitLists();
  void openContactResult(int row);
  void openGroupResult(int row);
  void openMessageHit(const MessageHit& hit);
  // Escape in the field: clears a query, else closes the search and moves the focus.
  void escapePressed();

  [[nodiscard]] QString searchHistoryKey() const;
  [[nodiscard]] QStringList loadSearchHistory() const;
  // Records the current query; connect the conversation list's conversationActivated here before
  // the window shows the conversation.
  void addSearchHistory();
  void refreshSearchHistory();
  void clearSearchHistory();
  void applyHistoryEntry(int row);

  void toggleVoiceInput();
  void updateVoiceAction();
  void cancelVoiceInput();

  // The trimmed query.
  [[nodiscard]] QString query() const;
  // The rows whose title or preview contains the query, ignoring case: found once per keystroke
  // for the conversation list and the sections, narrowed from the last answer as the query grows.
  [[nodiscard]] RowList conversationMatches(const RowList& rows);
  [[nodiscard]] bool isOpen() const;
  [[nodiscard]] const QString& conversationBehindSearch() const { return conversationBehindSearch_; }
  // The window clears it whenever it shows a conversation.
  void clearConversationBehindSearch() { conversationBehindSearch_.clear(); }
  [[nodiscard]] const QList<MessageHit>& messageHits() const { return messageHits_; }
  [[nodiscard]] const QList<MessageHit>& fileHits() const { return fileHits_; }

  [[nodiscard]] QLineEdit* field() const { return field_; }
  [[nodiscard]] QToolButton* searchButton() const { return searchButton_; }
  [[nodiscard]] QWidget* titleSpacer() const { return titleSpacer_; }
  [[nodiscard]] QWidget* historyHeader() const { return historyHeader_; }
  [[nodiscard]] QListWidget* historyList() const { return historyList_; }
  [[nodiscard]] QLabel* contactLabel() const { return contactLabel_; }
  [[nodiscard]] QListWidget* contactList() const { return contactList_; }
  [[nodiscard]] QLabel* groupLabel() const { return groupLabel_; }
  [[nodiscard]] QListWidget* groupList() const { return groupList_; }
  [[nodiscard]] QLabel* messageLabel() const { return messageLabel_; }
  [[nodiscard]] QListWidget* messageList() const { return messageList_; }
  [[nodiscard]] QLabel* fileLabel() const { return fileLabel_; }
  [[nodiscard]] QListWidget* fileList() const { return fileList_; }
  [[nodiscard]] QAction* voiceAction() const { return voiceAction_; }
  [[nodiscard]] QTimer* messageSearchTimer() { return &messageSearchTimer_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildTopBar(QWidget* pane);
  void buildSearchHistory(QWidget* pane);
  void buildSearchSections(QWidget* pane);
  void showField(bool shown);
  void showMessageHits(const QString& q, const QList<MessageHit>& hits);
  // Shows the column when a section has rows, no taller than they are.
  void fitSections();
  // Scrolls the column to a section's row.
  void showResultRow(QListWidget* list, int row);
  [[nodiscard]] SearchDictation* dictation();
  [[nodiscard]] QString text(const char* key) const;

  QWidget* pane_ = nullptr;
  QPointer<ConversationList> list_;
  const I18n* i18n_ = nullptr;
  SidePaneSearchHooks hooks_;
  MessageSearchProvider messageSearchProvider_;
  MessageSearchRunner messageSearchRunner_;
  quint64 messageSearchRequest_ = 0;

  QString selfUserId_;
  QString conversationBehindSearch_;
  RowList conversationRows_;
  ConversationFilter filter_;
  std::shared_ptr<const pellumo::ContactBook> contacts_ = std::make_shared<const pellumo::ContactBook>();
  QList<QPair<QString, QString>> searchGroups_;
  QList<MessageHit> messageHits_;
  QList<MessageHit> fileHits_;
  QTimer messageSearchTimer_;
  bool listMode_ = false;

  QLineEdit* field_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QWidget* titleSpacer_ = nullptr;
  QAction* escapeAction_ = nullptr;
  QWidget* historyHeader_ = nullptr;
  QPushButton* historyClear_ = nullptr;
  QListWidget* historyList_ = nullptr;
  QScrollArea* sectionsArea_ = nullptr;
  QLabel* contactLabel_ = nullptr;
  QListWidget* contactList_ = nullptr;
  QLabel* groupLabel_ = nullptr;
  QListWidget* groupList_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QListWidget* messageList_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QListWidget* fileList_ = nullptr;
  QAction* voiceAction_ = nullptr;
  QPointer<SearchDictation> speechDictation_;
  QString textBeforeDictation_;
};

// Appends one contact or group row: avatar bound to the owner, the title as plain text.
void addSearchRow(QListWidget* list, const QString& id, const QString& title, const QString& avatarOwner);

}  // namespace pellumo::desktop
