// The folder bar above the conversation list, the folder menus and the folder editor.
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QToolButton>

#include "desktop/chat/panel/chat_panel.h"
#include "desktop/main/conv_folders.h"
#include "desktop/main/folder_edit_dialog.h"
#include "desktop/main/folder_rules.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// User text in tab and action texts: "&" would mark a mnemonic.
QString mnemonicSafe(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// The bar and its connections are built on the first call that passes a non-null object. Later
// calls only swap folders_, and a null one leaves the widgets in place, so the other methods test
// folders_ before use.
void MainWindow::setFolders(ConvFolders* folders) {
  folders_ = folders;
  if (!folders || folderBar_) return;
  folderBar_ = new QTabBar(folderHost_);
  folderBar_->setObjectName(QStringLiteral("folderBar"));
  folderBar_->setExpanding(false);
  folderBar_->setDrawBase(false);
  folderBar_->setUsesScrollButtons(true);
  folderBar_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(folderBar_, &QTabBar::currentChanged, this, &MainWindow::onFolderTabChanged);
  connect(folderBar_, &QTabBar::customContextMenuRequested, this, [this](const QPoint& pos) {
    // tabAt gives -1 for a point beside the tabs; showFolderMenu turns that away.
    showFolderMenu(folderBar_->tabAt(pos), folderBar_->mapToGlobal(pos));
  });
  auto* add = new QToolButton(folderHost_);
  add->setObjectName(QStringLiteral("folderAdd"));
  add->setText(QStringLiteral("\uFF0B"));
  add->setToolTip(i18n_->tr(QStringLiteral("folder.create")));
  add->setAutoRaise(true);
  connect(add, &QToolButton::clicked, this, [this] { editFolder(QString(), QString()); });
  auto* layout = new QHBoxLayout(folderHost_);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(folderBar_, 1);
  layout->addWidget(add, 0);
  connect(folders, &ConvFolders::changed, this, &MainWindow::onFoldersChanged);
  refreshFolderBar();
}

// Tab 0 is the whole list with an empty id, and folder k sits at tab k + 1. The unread numbers
// come from the cache that countFolders fills. Visibility is set before the counting_ check, so
// the bar can appear or vanish even while the tabs have to wait.
void MainWindow::refreshFolderBar() {
  if (!folders_ || !folderBar_) return;
  const QList<ConvFolder>& folders = folders_->folders();
  folderHost_->setVisible(!folders.isEmpty());
  if (counting_) return;  // the tabs follow once the rows are counted
  // The size check comes first because the loop below indexes countedRules_ by folder position. A
  // change in the rows alone is not noticed here: it needs foldersCounted_ to be false.
  if (!foldersCounted_ || countedRules_.size() != folders.size()) {
    countFolders(folders);
  } else {
    for (qsizetype k = 0; k < folders.size(); ++k) {
      // Compared by position, so swapping two folders with different rules also recounts. One
      // difference is enough, since countFolders redoes the whole list.
      if (!(folders.at(k).rules == countedRules_.at(k))) {
        countFolders(folders);
        break;
      }
    }
  }
  QStringList texts{i18n_->tr(QStringLiteral("folder.all"))};
  QStringList ids{QString()};
  int selected = 0;
  for (qsizetype k = 0; k < folders.size(); ++k) {
    const ConvFolder& folder = folders.at(k);
    const int count = folderUnread_.at(k);
    const QString name = mnemonicSafe(folder.name);
    // A folder "Work" with 3 unread rows reads "Work (3)"; with none it reads "Work".
    texts.append(count == 0 ? name : name + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
    ids.append(folder.id);
    // If no folder has the current id, selected stays 0 and the tab of the whole list is chosen.
    if (folder.id == currentFolderId_) selected = static_cast<int>(k) + 1;
  }
  // Adding, removing and selecting tabs would emit currentChanged, and onFolderTabChanged would
  // then take a passing state for the user's choice and refresh again from inside this method. The
  // earlier state is put back at the end, not simply false.
  const bool wasBlocked = folderBar_->blockSignals(true);
  // The same folders keep their tabs; only a count that changed changes its text.
  bool sameTabs = folderBar_->count() == ids.size();
  // Ids are compared in order and names are not: a rename only changes a text, while a move, a new
  // folder or a removed one rebuilds the tabs.
  for (int i = 0; sameTabs && i < folderBar_->count(); ++i) sameTabs = folderBar_->tabData(i).toString() == ids.at(i);
  if (sameTabs) {
    for (int i = 0; i < folderBar_->count(); ++i) {
      if (folderBar_->tabText(i) != texts.at(i)) folderBar_->setTabText(i, texts.at(i));
    }
  } else {
    while (folderBar_->count() > 0) folderBar_->removeTab(folderBar_->count() - 1);
    for (int i = 0; i < ids.size(); ++i) {
      const int index = folderBar_->addTab(texts.at(i));
      // The id in the tab data is what the tab handler and the folder menu read back from an
      // index.
      folderBar_->setTabData(index, ids.at(i));
    }
  }
  // Done after both branches, since a rebuild changes the current tab by itself.
  folderBar_->setCurrentIndex(selected);
  folderBar_->blockSignals(wasBlocked);
}

// Fills two parallel lists in the order of the folders, which refreshFolderBar relies on when it
// reads them by index. A row adds at most one to a folder, so the number is of conversations, not
// messages. The work is folders times rows, hence the cache.
void MainWindow::countFolders(const QList<ConvFolder>& folders) {
  countedRules_.clear();
  folderUnread_.clear();
  for (const ConvFolder& folder : folders) {
    int count = 0;
    for (const ConversationItem& row : std::as_const(rows_)) {
      if (folder.rules.countsUnread(row)) ++count;
    }
    // Kept beside the count so that the next refresh can tell whether the count still fits the
    // rules.
    countedRules_.append(folder.rules);
    folderUnread_.append(count);
  }
  foldersCounted_ = true;
}

void MainWindow::onFolderTabChanged(int index) {
  // QTabBar reports -1 when no tab is left.
  if (index < 0) return;
  const QString id = folderBar_->tabData(index).toString();
  if (id == currentFolderId_) return;
  // Set before the two calls below, which both read it.
  currentFolderId_ = id;
  applyConversationFilter();
  refreshFolderBar();
}

// A current folder that no longer exists falls back to the whole list. The id has to be cleared
// first, so that the bar and the list agree; the list is filtered here explicitly because the
// refresh keeps the tab signals blocked.
void MainWindow::onFoldersChanged() {
  if (!currentFolderId_.isEmpty() && folders_ && !folders_->find(currentFolderId_)) currentFolderId_.clear();
  refreshFolderBar();
  applyConversationFilter();
}

// A search query wins over the folder. The second argument of setItems is true for search results
// and for a folder, and false only for the whole list.
void MainWindow::applyConversationFilter() {
  const QString query = search_ ? search_->query() : QString();
  if (!query.isEmpty()) {
    list_->setItems(search_->conversationMatches(rows_), true);
    return;
  }
  const ConvFolder* folder = folders_ ? folders_->find(currentFolderId_) : nullptr;
  list_->setItems(folder ? folderConversations(rows_, folder->rules) : rows_, folder != nullptr);
}

QStringList MainWindow::listedConversationIds() const { return list_->visibleIds(); }

QStringList MainWindow::conversationIdsInView() const { return list_->idsInView(); }

// Makes the callback for the folder operations: 0 stays silent, -1 shows the network text and
// other codes go through errorText. It holds a QPointer, so a result that comes after the window
// is gone does nothing.
std::function<void(int)> MainWindow::folderDone() {
  QPointer<MainWindow> self(this);
  return [self](int code) {
    if (!self || code == 0) return;
    const I18n& i18n = *self->i18n_;
    self->chatPanel_->showToast(code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code));
  };
}

// Index 0, the whole list, has no menu. The actions capture the folder's id and not its index,
// because tabs can be rebuilt while the menu is open.
void MainWindow::showFolderMenu(int index, const QPoint& globalPos) {
  if (index <= 0 || !folderBar_ || !folders_) return;
  const QString folderId = folderBar_->tabData(index).toString();
  QPointer<MainWindow> self(this);
  QPointer<QMenu> menu = new QMenu(this);
  connect(menu->addAction(i18n_->tr(QStringLiteral("folder.edit"))), &QAction::triggered, this,
          [this, folderId] { editFolder(folderId, QString()); });
  QAction* left = menu->addAction(i18n_->tr(QStringLiteral("folder.move_left")));
  left->setEnabled(index != 1);
  connect(left, &QAction::triggered, this, [this, folderId] {
    if (folders_) folders_->move(folderId, -1, folderDone());
  });
  QAction* right = menu->addAction(i18n_->tr(QStringLiteral("folder.move_right")));
  // With three folders the bar has four tabs, so tab 3 cannot move right; tab 1 cannot move left
  // past the whole list.
  right->setEnabled(index < folderBar_->count() - 1);
  connect(right, &QAction::triggered, this, [this, folderId] {
    if (folders_) folders_->move(folderId, 1, folderDone());
  });
  menu->addSeparator();
  connect(menu->addAction(i18n_->tr(QStringLiteral("folder.delete"))), &QAction::triggered, this, [this, folderId] {
    // The question runs its own event loop, in which the window may be destroyed, so the guard is
    // tested before a member is read.
    QPointer<MainWindow> guard(this);
    const auto answer = QMessageBox::question(this, i18n_->tr(QStringLiteral("folder.delete")),
                                              i18n_->tr(QStringLiteral("folder.delete_confirm")),
                                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (!guard || answer != QMessageBox::Yes || !folders_) return;
    folders_->remove(folderId, folderDone());
  });
  menu->exec(globalPos);
  // exec also runs an event loop. If the window died in it, the menu went too as its child.
  if (!self) return;
  delete menu.data();
}

// Adds folder entries to a menu the caller owns. Pinning belongs to one folder, so that entry
// appears only while a folder is current.
void MainWindow::addFolderMenu(QMenu& menu, const QString& convId) {
  if (!folders_) return;
  const ConversationItem row = list_->itemById(convId);
  if (const ConvFolder* folder = folders_->find(currentFolderId_)) {
    const bool pinned = folder->rules.pinned_conv_ids.contains(convId);
    const QString folderId = folder->id;
    QAction* pin = menu.addAction(i18n_->tr(pinned ? QStringLiteral("folder.unpin") : QStringLiteral("folder.pin")));
    connect(pin, &QAction::triggered, this, [this, folderId, convId, pinned] {
      if (folders_) folders_->setChatPinned(folderId, convId, !pinned, folderDone());
    });
  }
  QMenu* sub = menu.addMenu(i18n_->tr(QStringLiteral("folder.add_to")));
  // The submenu is a window of its own, so the name, translucency and frameless flag are copied
  // for it to look like its parent.
  sub->setObjectName(menu.objectName());
  sub->setAttribute(Qt::WA_TranslucentBackground, menu.testAttribute(Qt::WA_TranslucentBackground));
  // setWindowFlags replaces the whole set, so the present flags are kept in the value.
  if (menu.windowFlags() & Qt::FramelessWindowHint) sub->setWindowFlags(sub->windowFlags() | Qt::FramelessWindowHint);
  const QList<ConvFolder>& folders = folders_->folders();
  for (const ConvFolder& folder : folders) {
    QAction* entry = sub->addAction(mnemonicSafe(folder.name));
    entry->setCheckable(true);
    const bool included = folder.rules.matches(row);
    entry->setChecked(included);
    const QString folderId = folder.id;
    connect(entry, &QAction::triggered, this, [this, folderId, convId, included] {
      // Asks for the opposite of the state at the time the menu was built; the entry's own check
      // mark has already flipped when triggered arrives.
      if (folders_) folders_->setChatIncluded(folderId, convId, !included, folderDone());
    });
  }
  if (!folders.isEmpty()) sub->addSeparator();
  QAction* create = sub->addAction(i18n_->tr(QStringLiteral("folder.create_with")));
  // At kMaxFolders the entry stays visible but cannot be chosen.
  create->setEnabled(folders.size() < kMaxFolders);
  connect(create, &QAction::triggered, this, [this, convId] { editFolder(QString(), convId); });
}

// An empty folderId starts a new folder, and a non-empty convId is put into its included chats
// beforehand. The dialog works on a copy, so cancelling leaves the stored folder as it was.
void MainWindow::editFolder(const QString& folderId, const QString& convId) {
  if (!folders_) return;
  ConvFolder record;
  if (const ConvFolder* found = folders_->find(folderId)) record = *found;
  if (!convId.isEmpty()) record.rules.include_conv_ids.append(convId);
  auto* dialog = new FolderEditDialog(record, *i18n_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog, folderId] {
    // The dialog is deleted on close, so its values are read here, while accepted is being
    // delivered.
    onFolderEdited(folderId, dialog->folderName(), dialog->folder());
  });
  // open returns at once; the result comes only through the signal.
  dialog->open();
}

// The dialog may have been open for long, so folders_ is tested again. An empty id means create,
// another one update.
void MainWindow::onFolderEdited(const QString& folderId, const QString& name, const FolderRules& rules) {
  if (!folders_) return;
  if (!folderId.isEmpty()) {
    folders_->update(folderId, name, rules, folderDone());
    return;
  }
  folders_->create(name, rules, folderDone());
}

}  // namespace pellumo::desktop
