// Which conversation is on screen and where: the main panel, separate chat windows, titles and the
// conversation menu.
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "core/models/conv_ids.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/conv_folder.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/row_changes.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/popup_corners.h"

namespace pellumo::desktop {

namespace {

// What a row adds to the chats badge.
qint64 unreadOf(const ConversationItem& row) {
  return row.muted ? 0 : static_cast<qint64>(std::min<quint64>(row.unread, std::numeric_limits<int>::max()));
}

}  // namespace

void MainWindow::setConversations(const RowList& rows) {
  if (!followRowChanges(rows)) countRows(rows);
  rows_ = rows;
  applyConversationFilter();
  if (!counting_) setNavBadge(NavChats, static_cast<int>(std::min<qint64>(rowsUnread_, std::numeric_limits<int>::max())));
  search_->setConversationRows(rows);
  refreshFolderBar();
  if (!currentConvId_.isEmpty()) chatPanel_->setTitle(displayTitle(currentConvId_), titleOf(currentConvId_).size());
  for (auto it = chatWindows_.cbegin(); it != chatWindows_.cend(); ++it) {
    if (it.value()) it.value()->setTitle(displayTitle(it.key()), titleOf(it.key()).size());
  }
}

// One conversation changing touches its title and counts only: the rows the sync's edits name, or
// those a walk of both lists finds. With a repeated id the last row's title holds, which only a
// full count keeps.
bool MainWindow::followRowChanges(const RowList& rows) {
  if (rowsRepeat_) return false;
  // While counting, the titles do not tell a repeated id yet: only lists known to have none follow.
  if (counting_ && !rows.hasDistinctIds()) return false;
  QList<RowChange> changes;
  QList<const RowEdits*> steps;
  if (rows.editsSince(rows_, &steps)) {
    // A step half followed before a repeat turns up is undone by the full count.
    for (const RowEdits* step : steps) {
      pairEditedRows(*step, changes);
      for (const RowChange& change : changes)
        if (change.before == nullptr && titles_.contains(change.after->id)) return false;
      followChanges(changes);
    }
    return true;
  }
  if (!pairChangedRows(rows_, rows, changes)) return false;
  for (const RowChange& change : changes) {
    if (change.before == nullptr && titles_.contains(change.after->id)) return false;
  }
  followChanges(changes);
  return true;
}

void MainWindow::followChanges(const QList<RowChange>& changes) {
  for (const RowChange& change : changes) {
    if (counting_) {
      if (change.before != nullptr) changedWhileCounting_.insert(change.before->id);
      if (change.after != nullptr) changedWhileCounting_.insert(change.after->id);
    }
    if (change.before != nullptr) {
      rowsUnread_ -= unreadOf(*change.before);
      if (change.after == nullptr) titles_.remove(change.before->id);
    }
    if (change.after != nullptr) {
      rowsUnread_ += unreadOf(*change.after);
      titles_.insert(change.after->id, change.after->title);
    }
    if (!foldersCounted_ && !counting_) continue;
    for (qsizetype k = 0; k < countedRules_.size(); ++k) {
      const FolderRules& rules = countedRules_.at(k);
      if (change.before != nullptr && rules.countsUnread(*change.before)) --folderUnread_[k];
      if (change.after != nullptr && rules.countsUnread(*change.after)) ++folderUnread_[k];
    }
  }
}

// A list of many rows is counted a slice per turn, the folders' counts with it.
void MainWindow::countRows(const RowList& rows) {
  titles_.clear();
  titles_.reserve(rows.size());
  rowsUnread_ = 0;
  rowsRepeat_ = false;
  foldersCounted_ = false;  // counted again for the folder bar
  countedRules_.clear();
  folderUnread_.clear();
  if (folders_ && rows.size() > kRowsCountedPerTurn) {
    for (const ConvFolder& folder : folders_->folders()) countedRules_.append(folder.rules);
    folderUnread_.fill(0, countedRules_.size());
  }
  countingRows_ = rows;
  countedTo_ = 0;
  changedWhileCounting_.clear();
  counting_ = true;
  ++countRun_;
  countNextRows();
}

void MainWindow::countNextRows() {
  const bool all = countingRows_.size() <= kRowsCountedPerTurn;
  const qsizetype end = std::min(countingRows_.size(), countedTo_ + kRowsCountedPerTurn);
  const bool changed = !changedWhileCounting_.isEmpty();
  for (; countedTo_ < end; ++countedTo_) {
    const ConversationItem& row = countingRows_.at(countedTo_);
    rowsUnread_ += unreadOf(row);
    for (qsizetype k = 0; k < countedRules_.size(); ++k)
      if (countedRules_.at(k).countsUnread(row)) ++folderUnread_[k];
    // A row that changed since has its title from the change already, or none when it went.
    if (changed && changedWhileCounting_.contains(row.id)) continue;
    titles_.insert(row.id, row.title);
  }
  if (countedTo_ < countingRows_.size()) {
    QPointer<MainWindow> self(this);
    const quint64 run = countRun_;
    QTimer::singleShot(0, this, [self, run] {
      if (self && self->counting_ && self->countRun_ == run) self->countNextRows();
    });
    return;
  }
  // Counted at once, the list is not yet rows_.
  rowsRepeat_ = titles_.size() != (all ? countingRows_ : rows_).size();
  counting_ = false;
  countingRows_ = RowList();
  changedWhileCounting_.clear();
  if (all) return;  // counted within setConversations, which shows the counts and the folders'
  foldersCounted_ = true;
  setNavBadge(NavChats, static_cast<int>(std::min<qint64>(rowsUnread_, std::numeric_limits<int>::max())));
  refreshFolderBar();
  if (!currentConvId_.isEmpty()) chatPanel_->setTitle(displayTitle(currentConvId_), titleOf(currentConvId_).size());
  for (auto it = chatWindows_.cbegin(); it != chatWindows_.cend(); ++it) {
    if (it.value()) it.value()->setTitle(displayTitle(it.key()), titleOf(it.key()).size());
  }
}

QString MainWindow::titleOf(const QString& convId) const {
  const QString known = titles_.value(convId);
  if (!known.isEmpty()) return known;
  // Not counted yet: the row itself tells.
  if (counting_ && !changedWhileCounting_.contains(convId)) {
    for (qsizetype i = countedTo_; i < countingRows_.size(); ++i) {
      const ConversationItem& row = countingRows_.at(i);
      if (row.id == convId && !row.title.isEmpty()) return row.title;
    }
  }
  if (titleProvider) {
    const QString provided = titleProvider(convId);
    if (!provided.isEmpty()) return provided;
  }
  if (convId.startsWith(QLatin1String("g_"))) return i18n_->tr(QStringLiteral("conv.title.group"));
  if (convId.startsWith(QLatin1String("c_"))) return i18n_->tr(QStringLiteral("conv.title.channel"));
  return i18n_->tr(QStringLiteral("conv.title.user"));
}

QString MainWindow::displayTitle(const QString& convId) const {
  const QString title = titleOf(convId);
  if (!convId.startsWith(QLatin1String("g_")) || !memberCountProvider) return title;
  const int count = memberCountProvider(convId);
  if (count <= 0) return title;
  return QStringLiteral("%1(%2)").arg(title, QString::number(count));
}

ChatWindow* MainWindow::findChatWindow(const QString& convId) const {
  const QPointer<ChatWindow> window = chatWindows_.value(convId);
  return window.data();
}

QList<ChatWindow*> MainWindow::chatWindows() const {
  QList<ChatWindow*> windows;
  for (const QPointer<ChatWindow>& window : chatWindows_) {
    if (window) windows.append(window.data());
  }
  return windows;
}

void MainWindow::showConversation(const QString& convId) {
  list_->selectConversation(convId);
  const bool wasListMode = listMode_;
  if (wasListMode) setListMode(false);

  if (ChatWindow* window = findChatWindow(convId)) {
    desktop::showAndRaise(window);
    showPlaceholder(i18n_->tr(QStringLiteral("chat.opened_in_window")));
    return;
  }
  if (convId == currentConvId_) {
    ChatInput* input = chatPanel_->input();
    if (wasListMode && input && input->isVisible() && input->isEnabled()) input->setFocus();
    followMainPane(true);
    return;
  }
  ChatInput* input = chatPanel_->input();
  if (currentConvId_.isEmpty() && !convId.isEmpty() && input && input->conversationId() == convId &&
      convId == search_->conversationBehindSearch()) {
    currentConvId_ = convId;
    search_->clearConversationBehindSearch();
    chatStack_->setCurrentIndex(1);
    followMainPane(true);
    return;
  }
  currentConvId_ = convId;
  search_->clearConversationBehindSearch();
  chatPanel_->setConversation(convId, displayTitle(convId), MessageItems(), 0);
  // The group's name stays whole where it fits, its member count giving way first.
  chatPanel_->setTitle(displayTitle(convId), titleOf(convId).size());
  chatStack_->setCurrentIndex(1);
  followMainPane(true);
  emit conversationShown(convId, chatPanel_);
}

ChatWindow* MainWindow::openChatWindow(const QString& convId) {
  if (ChatWindow* existing = findChatWindow(convId)) {
    desktop::showAndRaise(existing);
    return existing;
  }
  // The composer stores its draft when it lets go of the conversation; the new window loads it.
  ChatInput* input = chatPanel_->input();
  if (input && input->conversationId() == convId && input->hasDraftStore()) input->setConversation(QString());

  auto* window = new ChatWindow(convId, displayTitle(convId), *i18n_);
  window->setTitle(displayTitle(convId), titleOf(convId).size());
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->panel()->setCaptureShortcut(captureShortcut_);
  connect(window->panel(), &ChatPanel::captureSettingsRequested, this, [this] {
    if (settingsOpener) settingsOpener(2);
  });
  chatWindows_.insert(convId, window);
  // The window outlives this one when it is closed from here; the context object drops the call.
  // Handled a turn later: while the window is torn down its pointer is not yet cleared, and it is no
  // longer a chat window to read.
  connect(window, &QObject::destroyed, this, [this, convId] {
    QTimer::singleShot(0, this, [this, convId] { onChatWindowDestroyed(convId); });
  });
  if (convId == currentConvId_) showPlaceholder(i18n_->tr(QStringLiteral("chat.opened_in_window")));
  window->show();
  window->activateWindow();
  emit conversationShown(convId, window->panel());
  return window;
}

void MainWindow::onChatWindowDestroyed(const QString& convId) {
  const QPointer<ChatWindow> entry = chatWindows_.value(convId);
  if (!entry) chatWindows_.remove(convId);
  if (!currentConvId_.isEmpty() || list_->selectedId() != convId) return;
  QTimer::singleShot(0, this, [this, convId] {
    if (currentConvId_.isEmpty() && list_->selectedId() == convId && !findChatWindow(convId)) showConversation(convId);
  });
}

void MainWindow::showPlaceholder(const QString& text) {
  currentConvId_.clear();
  emptyHint_->setText(text);
  chatStack_->setCurrentIndex(0);
  followMainPane(false);
}

QString MainWindow::placeholderText() const { return emptyHint_->text(); }

int MainWindow::chatStackIndex() const { return chatStack_->currentIndex(); }

void MainWindow::closeConversation(const QString& convId, const QString& notice) {
  if (ChatWindow* window = findChatWindow(convId)) window->close();
  if (convId != currentConvId_) return;
  showPlaceholder(notice);
}

void MainWindow::clearConversationSelection() {
  list_->selectConversation(QString());
  showPlaceholder(i18n_->tr(QStringLiteral("chat.select_hint")));
}

void MainWindow::setAppLocked(bool locked) {
  if (locked) {
    for (QShortcut* shortcut : findChildren<QShortcut*>()) {
      if (shortcut == lockShortcut_ || !shortcut->isEnabled()) continue;
      shortcut->setEnabled(false);
      shortcutsOffByLock_.append(shortcut);
    }
    for (const QPointer<ChatWindow>& window : std::as_const(chatWindows_)) {
      if (!window || !window->isVisible()) continue;
      window->hide();
      hiddenByLock_.append(window);
    }
    return;
  }
  for (const QPointer<ChatWindow>& window : std::as_const(hiddenByLock_)) {
    if (window) window->show();
  }
  hiddenByLock_.clear();
  for (const QPointer<QShortcut>& shortcut : std::as_const(shortcutsOffByLock_)) {
    if (shortcut) shortcut->setEnabled(true);
  }
  shortcutsOffByLock_.clear();
}

void MainWindow::openChatWithUser(const QString& userId) {
  const QString convId = QString::fromStdString(singleConvId(selfId_.toStdString(), userId.toStdString()));
  if (convId.isEmpty()) return;
  showChatsTab();
  showConversation(convId);
}

void MainWindow::openFileHelper() {
  const QString convId = QString::fromStdString(selfConvId(selfId_.toStdString()));
  if (convId.isEmpty()) return;
  showChatsTab();
  showConversation(convId);
}

ChatPanel* MainWindow::panelShowing(const QString& convId) const {
  if (ChatWindow* window = findChatWindow(convId)) return window->panel();
  if (!convId.isEmpty() && convId == currentConvId_) return chatPanel_;
  return nullptr;
}

void MainWindow::locateMessage(const QString& convId, quint64 seq) {
  showChatsTab();
  showConversation(convId);
  ChatPanel* panel = panelShowing(convId);
  if (panel && seq > 0) panel->jumpToMessage(seq);
}

void MainWindow::showConversationMenu(const QString& convId, const QPoint& globalPos) {
  const ConversationItem row = list_->itemById(convId);
  if (row.id.isEmpty()) return;
  QPointer<MainWindow> self(this);
  QPointer<QMenu> menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("roundMenu"));
  menu->setProperty("conversationMenu", true);
  applyPopupCorners(menu);

  for (const ConversationMenuEntry& entry : conversationMenuEntries(row)) {
    QString text = i18n_->tr(entry.labelKey);
    QAction* action = menu->addAction(text);
    if (entry.action == QLatin1String("hidden") || entry.action == QLatin1String("delete")) {
      action->setToolTip(text);
      action->setText(i18n_->tr(entry.action == QLatin1String("hidden") ? QStringLiteral("conv.menu.hide_short")
                                                                          : QStringLiteral("chat.delete")));
    }
    const QString field = entry.action;
    const bool value = entry.value;
    connect(action, &QAction::triggered, this, [this, convId, field, value] {
      if (field == QLatin1String("open_window")) {
        openChatWindow(convId);
        return;
      }
      emit conversationPatchRequested(convId, field, value);
    });
  }
  menu->addSeparator();
  connect(menu->addAction(i18n_->tr(QStringLiteral("chat.background_set"))), &QAction::triggered, this,
          [this, convId] { emit chatBackgroundRequested(convId, true); });
  if (row.background) {
    connect(menu->addAction(i18n_->tr(QStringLiteral("chat.background_clear"))), &QAction::triggered, this,
            [this, convId] { emit chatBackgroundRequested(convId, false); });
  }
  addFolderMenu(*menu, convId);
  menu->exec(globalPos);
  if (!self) return;
  delete menu.data();
}

}  // namespace pellumo::desktop
