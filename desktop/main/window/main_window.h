// The signed-in user's main window: a navigation bar, a side pane of lists and a main pane of
// pages. It shows one conversation in its own chat panel or hands it to a separate chat window,
// carries the folder bar, the menus, feedback and the phone indicator, and hosts the pages of the
// other tabs, which their areas install through the setters below.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "core/models/contact_book.h"
#include "desktop/main/conversation_item.h"
#include "desktop/main/folder_rules.h"
#include "desktop/main/row_list.h"

class QAbstractButton;
class QButtonGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QShortcut;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace pellumo::desktop {

class ApiClient;
class ChatPanel;
class ChatWindow;
class ConnectionNoticeBar;
struct ConvFolder;
class ConvFolders;
class ConversationList;
class CornerMask;
class EmptyHint;
class Moments;
class MomentsPage;
class I18n;
class RemoteBannerBar;
class SidePaneSearch;
struct MessageHit;
struct RowChange;

// Shows a window that may be minimised or hidden, then raises and activates it.
void showAndRaise(QWidget* window);

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Navigation ids; the order of the buttons from the top is chats, contacts, favourites, discover.
  enum NavId { NavChats = 0, NavContacts = 1, NavDiscover = 2, NavMore = 3, NavFavorites = 4 };
  // Rows of the group and channel lists that the search and the contacts list read.
  using ConversationRow = QPair<QString, QString>;  // conversation id, title

  explicit MainWindow(const I18n* i18n, QWidget* parent = nullptr);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // ---- Shell ----
  // Closing only hides the window while this is on (set while a tray icon can bring it back).
  void setHideOnClose(bool hide) { hideOnClose_ = hide; }
  [[nodiscard]] bool hideOnClose() const { return hideOnClose_; }
  void showAndRaise() { desktop::showAndRaise(this); }
  void showChatsTab();
  void showContactsTab();
  void setNavBadge(int navId, int count);
  void setLockShortcutEnabled(bool available);
  // Reads the lock-now key again after the shortcut settings changed it.
  void reloadLockShortcut();
  void setCaptureShortcut(const QKeySequence& sequence);
  void setApiClient(ApiClient* api);
  void setListMode(bool on);
  void updateNarrowLayout();
  // The general setting "conv_list_mode" is "compact".
  void setCompactList(bool compact);
  void ensureSideMinWidth(int width);
  // One plain-text line above the conversation list for problems worth telling (empty: none).
  void addNotice(const QString& text);
  // Takes back a notice added before, leaving the others.
  void removeNotice(const QString& text);

  // ---- Conversations ----
  // Rows made by the sync from the last ones by edits cost what those edits name (RowList). A new
  // long list has its titles, chats badge and folder counts counted a slice per event-loop turn;
  // the badge and the folder tabs show the new counts once all are counted.
  void setConversations(const RowList& rows);
  static constexpr int kRowsCountedPerTurn = 16384;
  // Rows of the last list still to be counted.
  [[nodiscard]] qsizetype pendingCountRows() const { return counting_ ? countingRows_.size() - countedTo_ : 0; }
  void showConversation(const QString& convId);
  ChatWindow* openChatWindow(const QString& convId);
  [[nodiscard]] ChatWindow* findChatWindow(const QString& convId) const;
  void closeConversation(const QString& convId, const QString& notice);
  void showPlaceholder(const QString& text);
  void clearConversationSelection();
  [[nodiscard]] QString displayTitle(const QString& convId) const;
  [[nodiscard]] QString titleOf(const QString& convId) const;
  void setAppLocked(bool locked);
  void openChatWithUser(const QString& userId);
  void openFileHelper();
  void showConversationMenu(const QString& convId, const QPoint& globalPos);
  // Shows the conversation in the panel that holds it (its separate window's, or the main one)
  // and jumps to the message there, loading older history when it is not loaded yet.
  void locateMessage(const QString& convId, quint64 seq);
  // The panel that shows the conversation now: its separate window's, the main panel when it is
  // the current one, else null.
  [[nodiscard]] ChatPanel* panelShowing(const QString& convId) const;
  // Second sources of titles and group sizes; null means none.
  std::function<QString(const QString& convId)> titleProvider;
  std::function<int(const QString& convId)> memberCountProvider;

  // ---- Folders ----
  void setFolders(ConvFolders* folders);
  void refreshFolderBar();
  void applyConversationFilter();
  void showFolderMenu(int index, const QPoint& globalPos);
  void addFolderMenu(QMenu& menu, const QString& convId);
  void editFolder(const QString& folderId, const QString& convId);
  [[nodiscard]] QStringList listedConversationIds() const;
  // The conversations whose rows the list shows in its viewport now.
  [[nodiscard]] QStringList conversationIdsInView() const;

  // ---- Menus, feedback, phone ----
  void showNavMenu();
  void showPlusMenu();
  void showDeviceMenu();
  void showFeedback();
  void confirmLogout(QWidget* parent);
  // Whether the account keeps its local history at logout; null means it does.
  std::function<bool()> keepHistoryEnabled;

  // ---- Pages of the other tabs (hosting; each may stay absent) ----
  void setSelfId(const QString& userId) { selfId_ = userId; }
  void setSelfName(const QString& name);
  void setSelfAvatar(const QString& ownerId);
  void setContactIndex(const ContactBook& book);
  // The same book shared, not copied.
  void setContactIndex(std::shared_ptr<const ContactBook> book);
  // Kept shared, not copied.
  void setGroupsAndChannels(const QList<ConversationRow>& groups, const QList<ConversationRow>& channels);
  [[nodiscard]] const QList<ConversationRow>& groupRows() const { return groupRows_; }
  [[nodiscard]] bool isContact(const QString& userId) const;
  // The contacts tab: its side list replaces the placeholder at side page 1, the detail and the
  // new-friends panel become pages 1 and 2 of the contacts stack. Null arguments leave a slot as it is.
  void setContactsPages(QWidget* sideList, QWidget* detail, QWidget* newFriends);
  // 0 the empty hint, 1 the contact detail, 2 the new-friends panel (when installed). Page 1 with a
  // user announces contactShown, page 2 newFriendsOpened.
  void showContactsPage(int page, const QString& userId = QString());
  [[nodiscard]] const ContactBook& contactIndex() const { return *friends_; }
  // The Me pages at side and main index 2; they show for the More tab's profile entry.
  void setMePages(QWidget* side, QWidget* detail);
  // Makes the Me pages (through setMePages) the first time they are to show; null without an account.
  std::function<void()> mePagesBuilder;
  void setDiscoverPages(QWidget* side, QWidget* main);
  void setFavoritesPages(QWidget* side, QWidget* main);
  // The page of files across chats; `reload` runs each time the navigation menu shows it.
  void setFilesPages(QWidget* side, QWidget* main, std::function<void()> reload);
  void showDiscoverTab();
  // The moments page beside the channel search page, at row 0 of the discover list; once.
  void setupMoments(Moments* moments, std::function<QString(const QString& userId)> userName,
                    std::function<QString(const QString& fileId)> thumbPath);
  // The discover row's dot: a newer moment, or unseen notices, each while its setting allows.
  void updateMomentsDot();
  // The discover tab at the moments page (the channel search page while there is none).
  void showMomentsPage();
  [[nodiscard]] MomentsPage* momentsPage() const;
  [[nodiscard]] bool momentsDotShown() const;
  void showFavoritesTab();
  // The files and Me tabs, as their entries (the navigation menu's, the profile card's) open them:
  // in the narrow layout at their lists.
  void showFilesTab();
  void showMePages();
  // Opens the settings window at a tab (0 account, 1 general, 2 shortcuts, 3 notifications,
  // 4 about); null until the settings window exists.
  std::function<void(int tab)> settingsOpener;
  // Pops up the own profile card next to the avatar button; null until the profile card exists.
  std::function<void(QWidget* anchor)> profileCardOpener;
  // A tab of a later area was shown (discover, favourites, files), so it can refresh itself.
  std::function<void(int navId)> tabShown;
  // The local message search of the side pane (at most 50 hits); null means no message hits.
  void setMessageSearchProvider(std::function<QList<MessageHit>(const QString& query)> provider);
  [[nodiscard]] SidePaneSearch* sidePaneSearch() const { return search_; }

  // ---- Queries ----
  [[nodiscard]] const I18n& i18n() const { return *i18n_; }
  [[nodiscard]] ConversationList* conversationList() const { return list_; }
  [[nodiscard]] ChatPanel* chatPanel() const { return chatPanel_; }
  [[nodiscard]] QString currentConversationId() const { return currentConvId_; }
  [[nodiscard]] QList<ConversationItem> conversationRows() const { return rows_.toList(); }
  [[nodiscard]] bool isListMode() const { return listMode_; }
  [[nodiscard]] QString selfName() const { return selfName_; }
  [[nodiscard]] QString noticeText() const;
  [[nodiscard]] QString placeholderText() const;
  [[nodiscard]] int chatStackIndex() const;
  [[nodiscard]] QStackedWidget* sideStack() const { return sideStack_; }
  [[nodiscard]] QStackedWidget* mainStack() const { return mainStack_; }
  [[nodiscard]] QStackedWidget* contactsStack() const { return contactsStack_; }
  [[nodiscard]] QAbstractButton* navButton(int navId) const;
  [[nodiscard]] QToolButton* deviceButton() const { return deviceButton_; }
  [[nodiscard]] QToolButton* plusButton() const { return plusButton_; }
  [[nodiscard]] QToolButton* navAvatar() const { return navAvatar_; }
  [[nodiscard]] QLineEdit* searchField() const { return searchField_; }
  [[nodiscard]] QToolButton* searchButton() const { return searchButton_; }
  [[nodiscard]] QWidget* chatsSide() const { return chatsSide_; }
  [[nodiscard]] QWidget* folderHost() const { return folderHost_; }
  [[nodiscard]] QTabBar* folderBar() const { return folderBar_; }
  [[nodiscard]] QString currentFolderId() const { return currentFolderId_; }
  [[nodiscard]] QMenu* navMenu() const { return navMenu_; }
  [[nodiscard]] ConnectionNoticeBar* connectionBar() const { return connectionBar_; }
  [[nodiscard]] RemoteBannerBar* bannerBar() const { return bannerBar_; }
  [[nodiscard]] QString conversationBehindSearch() const;
  [[nodiscard]] int lastNavId() const { return lastNavId_; }
  [[nodiscard]] QList<ChatWindow*> chatWindows() const;

 signals:
  void conversationShown(const QString& convId, pellumo::desktop::ChatPanel* panel);
  void lockNowRequested();
  void contactShown(const QString& userId);
  void logoutRequested();
  void relaunchRequested();
  void switchAccountRequested();
  void createGroupRequested();
  void writeNoteRequested();
  void createChannelRequested();
  void friendTagsRequested(const QString& userId, const QStringList& tags);
  void friendDeleteRequested(const QString& userId);
  void conversationPatchRequested(const QString& convId, const QString& field, bool value);
  void chatBackgroundRequested(const QString& convId, bool set);
  void momentComposeRequested();
  void momentNoticesRequested();
  void momentMediaOpenRequested(const QString& fileId);
  void newFriendsOpened();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildNavBar();
  QWidget* buildChatsSide();
  QWidget* buildChatArea();
  QWidget* buildContactsArea();
  void installShortcuts();
  void repositionNavBadge(QAbstractButton* button);
  void onNavClicked(int id);
  void onChatWindowDestroyed(const QString& convId);
  void onFolderTabChanged(int index);
  void onFoldersChanged();
  void onFolderEdited(const QString& folderId, const QString& name, const FolderRules& rules);
  [[nodiscard]] std::function<void(int)> folderDone();
  void sendFeedback(QDialog* dialog);
  void scheduleNavAvatarRefresh();
  void refreshNavAvatar();
  void showPages(QWidget* side, QWidget* main);
  // A tab chosen by its navigation (again, too) shows its list in the narrow layout.
  void showTabList();
  // The main pane shows only an empty hint: no conversation open, no contact chosen.
  [[nodiscard]] bool mainPaneBlank() const;
  // In the narrow layout a blank main pane gives way to the list, and a page just chosen
  // (`chosen`) replaces the list; so no state leaves a pane without a way on.
  void followMainPane(bool chosen);
  void fitSidePagesToPane(bool whole);
  // Connects the side pages' entries (rows of their lists, buttons marked "opensMainPage").
  void watchSideEntries();
  void onSideEntryChosen();
  // Titles, the unread sum and the folder counts from the rows that changed since rows_; false
  // (nothing done) when that cannot be told cheaply.
  [[nodiscard]] bool followRowChanges(const RowList& rows);
  void followChanges(const QList<RowChange>& changes);
  void countRows(const RowList& rows);
  void countNextRows();
  void countFolders(const QList<ConvFolder>& folders);

  const I18n* i18n_ = nullptr;
  std::unique_ptr<I18n> ownI18n_;
  ConversationList* list_ = nullptr;
  CornerMask* cornerMask_ = nullptr;
  QStackedWidget* sideStack_ = nullptr;
  QStackedWidget* mainStack_ = nullptr;
  QStackedWidget* contactsStack_ = nullptr;
  QWidget* contactsSide_ = nullptr;
  QButtonGroup* navGroup_ = nullptr;
  bool lockAvailable_ = false;
  QShortcut* lockShortcut_ = nullptr;
  int lastNavId_ = 0;
  QPointer<ApiClient> api_;
  QToolButton* navAvatar_ = nullptr;
  QString ownAvatarId_;
  QString ownLetter_;
  QString selfName_;
  QString selfId_;
  bool navAvatarPending_ = false;
  std::shared_ptr<const ContactBook> friends_ = std::make_shared<const ContactBook>();
  QList<ConversationRow> groupRows_;
  QList<ConversationRow> channelRows_;
  QSplitter* splitter_ = nullptr;
  QStackedWidget* chatStack_ = nullptr;
  EmptyHint* emptyHint_ = nullptr;
  ChatPanel* chatPanel_ = nullptr;
  bool hideOnClose_ = false;
  QToolButton* plusButton_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QToolButton* deviceButton_ = nullptr;
  bool listMode_ = false;
  bool sideWatchPending_ = false;
  // The side pages' own maximum widths while the narrow list lifts them.
  QHash<QWidget*, int> sideOwnMaxWidths_;
  QLineEdit* searchField_ = nullptr;
  QWidget* searchSpacer_ = nullptr;
  QWidget* chatsSide_ = nullptr;
  QLabel* notice_ = nullptr;
  RemoteBannerBar* bannerBar_ = nullptr;
  ConnectionNoticeBar* connectionBar_ = nullptr;
  QWidget* folderHost_ = nullptr;
  QTabBar* folderBar_ = nullptr;
  QPointer<ConvFolders> folders_;
  QString currentFolderId_;
  QString currentConvId_;
  QKeySequence captureShortcut_;
  QHash<QString, QPointer<ChatWindow>> chatWindows_;
  QList<QPointer<ChatWindow>> hiddenByLock_;
  // The window's shortcuts that the app lock turned off; the lock key stays on.
  QList<QPointer<QShortcut>> shortcutsOffByLock_;
  RowList rows_;
  QHash<QString, QString> titles_;
  // Kept with rows_: the unread count of its unmuted rows, whether an id repeats in it, and per
  // folder of countedRules_ its unread unmuted rows (while foldersCounted_).
  qint64 rowsUnread_ = 0;
  bool rowsRepeat_ = false;
  bool foldersCounted_ = false;
  QList<FolderRules> countedRules_;
  QList<int> folderUnread_;
  // A long list counted in turns: the list as it came, how far it is counted, and the ids that
  // changed since (their titles are this window's already). Changes meanwhile add to the counts.
  RowList countingRows_;
  qsizetype countedTo_ = 0;
  bool counting_ = false;
  quint64 countRun_ = 0;
  QSet<QString> changedWhileCounting_;
  QMenu* navMenu_ = nullptr;
  SidePaneSearch* search_ = nullptr;
  // Pages of later areas; null until installed.
  QPointer<QWidget> meSide_;
  QPointer<QWidget> meDetail_;
  QPointer<QWidget> discoverSide_;
  QPointer<QWidget> discoverMain_;
  QPointer<QWidget> favoritesSide_;
  QPointer<QWidget> favoritesMain_;
  QPointer<QWidget> filesSide_;
  QPointer<QWidget> filesMain_;
  std::function<void()> filesReload_;
  QPointer<Moments> moments_;
  QPointer<QWidget> momentsPage_;  // a MomentsPage
};

}  // namespace pellumo::desktop
