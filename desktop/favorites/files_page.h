// The main window's page of every file sent or received in the user's chats, newest first, with a
// search box and choices that narrow the list to one chat and one sender. The entries come from a
// provider; what the user wants done with a file leaves as a signal.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "desktop/favorites/chat_file_entry.h"

class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace pellumo::desktop {

class EmptyHint;
class I18n;

class FilesPage : public QWidget {
  Q_OBJECT

 public:
  using Provider = std::function<QList<ChatFileEntry>()>;
  // Gathers the entries elsewhere and hands them to the delivery on the GUI thread, later or at once.
  using Delivery = std::function<void(const QList<ChatFileEntry>& entries)>;
  using AsyncProvider = std::function<void(Delivery deliver)>;

  FilesPage(Provider provider, const I18n& i18n, QWidget* parent);
  ~FilesPage() override;

  // Reads go through `provider` from now on: the page shows what it has until the newest read is
  // delivered; an older delivery, or one after the page went, is dropped.
  void setAsyncProvider(AsyncProvider provider) { asyncProvider_ = std::move(provider); }
  [[nodiscard]] bool isReading() const { return reading_; }

  // Reads the entries again, rebuilds the choices and renders. Right after the page was shown (which
  // reloads by itself) the call is skipped: a tab switch asks the provider once.
  void reload();
  void setQuery(const QString& text);
  void setChatFilter(const QString& convId);
  void setSenderFilter(const QString& senderId);
  void openRow(int row);
  void locateRow(int row);

  [[nodiscard]] QStringList rowTexts() const;
  [[nodiscard]] QStringList chatFilterTexts() const;
  [[nodiscard]] QStringList senderFilterTexts() const;
  [[nodiscard]] bool rowHasIcon(int row) const;
  [[nodiscard]] QString emptyHintText() const;
  [[nodiscard]] QListWidget* fileList() const { return fileList_; }
  [[nodiscard]] QLineEdit* searchEdit() const { return searchEdit_; }
  // Runs instead of the modal row menu when set (tests): gets the menu's actions.
  std::function<void(const QList<QAction*>& actions)> menuRunner;

 signals:
  void openRequested(const pellumo::desktop::ChatFileEntry& file);
  void locateRequested(const QString& convId, qulonglong seq);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void readEntries();
  [[nodiscard]] QString senderText(const ChatFileEntry& entry) const;
  void takeEntries(const QList<ChatFileEntry>& entries);
  void rebuildFilters();
  void renderList();
  void showRowMenu(const QPoint& pos);

  Provider provider_;
  AsyncProvider asyncProvider_;
  quint64 readTicket_ = 0;
  bool reading_ = false;
  const I18n& i18n_;
  QList<ChatFileEntry> entries_;
  QList<ChatFileEntry> shown_;
  QStringList entryTexts_;  // the row text of each entry, made at each read
  QString query_;
  QString chatFilter_;
  QString senderFilter_;
  QLineEdit* searchEdit_ = nullptr;
  QComboBox* chatCombo_ = nullptr;
  QComboBox* senderCombo_ = nullptr;
  QListWidget* fileList_ = nullptr;
  EmptyHint* emptyHint_ = nullptr;
  bool shownThisTurn_ = false;
};

// The entries of the chat and sender (empty: any) whose file name or chat title holds the trimmed
// query, newest first; equal times keep their order.
[[nodiscard]] QList<ChatFileEntry> filterAndSortFiles(QList<ChatFileEntry> entries, const QString& query,
                                                      const QString& chatFilter, const QString& senderFilter);
// "512 B", "1.5 KB", "10 KB", up to GB (1024-based, half up from 10 on).
[[nodiscard]] QString fileSizeText(qint64 bytes);

}  // namespace pellumo::desktop
