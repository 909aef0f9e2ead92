// The account's main window as the controller makes it: the window with its look-ups, lists and
// bars, the conversation list's updates, the general settings, the names and the own profile, and
// the engine's list, read and storage signals with their notices. Made right after the account,
// before its services (the saved list announces itself while they come); gone just before it.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "desktop/main/row_list.h"

namespace pellumo {
class ChatEngine;
}

namespace pellumo::desktop {

class Account;
class ChatWiring;
class ConversationSync;
class ConnectionNoticeBar;
class LockWiring;
class MainWindow;
class MessageSearchWiring;
class RemoteBannerBar;

class WindowWiring : public QObject {
  Q_OBJECT

 public:
  // What the window reaches of the features made after it and of the shell; each call looks its
  // target up when it runs, and an empty one does nothing.
  struct Neighbours {
    std::function<ChatWiring*()> chats;
    std::function<LockWiring*()> locks;
    // The conversation list after each update, archived rows included: the shell's notices.
    std::function<void(const RowList& rows)> conversationsUpdated;
  };

  // Follows the conversation list's updates from now on.
  WindowWiring(Account& account, MessageSearchWiring& search, Neighbours neighbours);
  ~WindowWiring() override;
  WindowWiring(const WindowWiring&) = delete;
  WindowWiring& operator=(const WindowWiring&) = delete;

  // Makes the main window (the account owns it) with its look-ups, bars and lists; once the chats
  // exist.
  MainWindow* createMainWindow();
  // The connection bar follows the engine, starting from the state reported before the bar existed.
  void wireConnectionBar();
  // The general settings, the names, the own profile and the engine's list and storage signals;
  // then the once-a-run notices that are due and the first load of the names and the profile.
  void wireAccount(bool storageFailedNotice, bool sessionNotSavedNotice);
  // The list takes the conversation rows again, as after an update of the list (a draft changed).
  void refreshRows() { onSyncUpdated(); }

  [[nodiscard]] ConnectionNoticeBar* connectionBar() const;
  [[nodiscard]] RemoteBannerBar* bannerBar() const;
  // Conversation ids handed to the names and the engine in one event-loop turn at most, since the
  // last reset: an update hands on what changed and a bounded slice of a walk, whatever the list's
  // length.
  [[nodiscard]] qsizetype mostIdsInATurn() const { return mostIdsInATurn_; }
  void resetIdCounts() { mostIdsInATurn_ = 0; }

  // Conversations walked per event-loop turn when every one is to be looked after.
  static constexpr qsizetype kWalkSlice = 1000;
  // Names that arrived are shown in the list and the search at most this often.
  static constexpr int kNamesShownEveryMs = 100;
  // How often the rows, friends, groups and channels were handed to the window.
  [[nodiscard]] int directoryPushes() const { return directoryPushes_; }

 private:
  void onSyncUpdated();
  void showArrivedNames();
  // Names and the engine's sync for the conversations of the rows: those the edits since the last
  // time name, or every one when the rows were made anew or the title cache wants them all (a walk
  // of the rows, a slice per event-loop turn).
  void lookAfterConversations(const RowList& rows);
  // These ids and the next slice of each walk under way; `update` when the list just changed.
  void lookAfterSlice(const QStringList& changed, bool update);
  // The names' and the engine's halves of it; each returns how many ids it handed on.
  qsizetype handNamesSlice(ConversationSync& sync, const QStringList& changed);
  qsizetype handEngineSlice(const ConversationSync& sync, const QStringList& changed, bool update);
  // Conversation rows, friends, groups and channels as the window's list and search show them.
  void pushDirectoryToWindow();
  void onGeneralSettingsChanged();
  // Names and the own picture from the signed-in user's profile, once it is known.
  void applyOwnProfile();
  void wireStorageNotices(MainWindow& window, bool storageFailedNotice, bool sessionNotSavedNotice);

  Account& account_;
  MessageSearchWiring& search_;
  Neighbours neighbours_;
  // The conversation list is asked for again after the engine's changes: soon after the first,
  // then at most once per spacing, however many come meanwhile.
  QTimer refreshTimer_;
  QElapsedTimer sinceChangeRefresh_;
  QPointer<ConnectionNoticeBar> connectionBar_;
  QPointer<RemoteBannerBar> bannerBar_;
  QString draftLeftOut_;  // the conversation whose draft the list left out at the last look
  RowList lookedAfter_;
  // The rows walked for names and for the engine, and how far each walk came. A walk for names
  // waits for the next update where the title cache left users for later.
  RowList titleWalk_;
  qsizetype titleWalkAt_ = 0;
  bool titleWalkWaits_ = false;
  RowList engineWalk_;
  qsizetype engineWalkAt_ = 0;
  QTimer walkTimer_;
  QTimer namesTimer_;
  bool namesOwed_ = false;
  int directoryPushes_ = 0;
  // The title cache's friends revision the window's search last took.
  quint64 indexedContactsRevision_ = 0;
  quint64 shownListsRevision_ = 0;
  qsizetype mostIdsInATurn_ = 0;
  bool everyConversationDue_ = true;
  quint64 failuresForgotten_ = 0;
  const pellumo::ChatEngine* engineLookedAfter_ = nullptr;  // compared, never used
};

}  // namespace pellumo::desktop
