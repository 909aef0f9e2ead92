// The storage block of the settings: space used by the account, clearing the cache and the local
// chat history, and the keep-history and auto-download switches. Sizes are measured off the GUI
// thread; only the newest measurement is shown.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "desktop/host/storage_usage.h"

class QAbstractButton;
class QDialog;
class QLabel;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class StorageSection : public QWidget {
  Q_OBJECT

 public:
  StorageSection(const I18n& i18n, QWidget* parent = nullptr);
  ~StorageSection() override;

  void setLocations(const StorageLocations& locations, std::function<bool()> clearChats);
  void setAccount(const QString& userId);
  // Measures again in the background; the figures follow when it is done.
  void refreshUsage();
  // Answers both confirmations instead of the question box; empty brings the box back.
  void setConfirmHandler(std::function<bool(const QString& text)> handler) { confirmHandler_ = std::move(handler); }
  void setHint(const QString& text);
  void openManageDialog();
  void clearCache();
  void clearAllChats();

  [[nodiscard]] QString hintText() const;
  [[nodiscard]] QString totalText() const;
  [[nodiscard]] QString cacheText() const;
  [[nodiscard]] QString chatsText() const;
  [[nodiscard]] const StorageUsage& usage() const { return usage_; }
  [[nodiscard]] const StorageLocations& locations() const { return locations_; }
  [[nodiscard]] bool isMeasuring() const { return measuring_ != 0; }
  [[nodiscard]] QDialog* manageDialog() const { return manageDialog_; }
  [[nodiscard]] QPushButton* clearCacheButton() const { return clearCacheButton_; }
  [[nodiscard]] QPushButton* clearChatsButton() const { return clearChatsButton_; }
  [[nodiscard]] QWidget* keepHistoryRow() const { return keepHistoryRow_; }
  [[nodiscard]] QAbstractButton* keepHistorySwitch() const { return keepHistorySwitch_; }
  [[nodiscard]] QAbstractButton* autoDownloadSwitch() const { return autoDownloadSwitch_; }

 signals:
  void chatsCleared();
  // A measurement was shown (tests and benchmarks wait for it).
  void usageShown();

 private:
  bool confirm(const QString& title, const QString& text);
  void showUsage(const StorageUsage& usage);
  void buildManageDialog();

  const I18n& i18n_;
  StorageLocations locations_;
  std::function<bool()> clearChatsHook_;
  std::function<bool(const QString&)> confirmHandler_;
  StorageUsage usage_;
  quint64 serial_ = 0;
  quint64 measuring_ = 0;
  QLabel* totalLabel_ = nullptr;
  QLabel* cacheLabel_ = nullptr;
  QLabel* chatsLabel_ = nullptr;
  QLabel* sectionHint_ = nullptr;
  QLabel* dialogHint_ = nullptr;
  QDialog* manageDialog_ = nullptr;
  QPushButton* manageButton_ = nullptr;
  QPushButton* clearCacheButton_ = nullptr;
  QPushButton* clearChatsButton_ = nullptr;
  QWidget* keepHistoryRow_ = nullptr;
  QAbstractButton* keepHistorySwitch_ = nullptr;
  QAbstractButton* autoDownloadSwitch_ = nullptr;
  QString accountId_;
};

}  // namespace pellumo::desktop
