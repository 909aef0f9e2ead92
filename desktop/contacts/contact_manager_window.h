// The contact manager: a top-level window in which the user filters and ticks many friends and then
// adds one tag to all of them or removes them all. It sends nothing itself: each batch is a burst of
// request signals, and the caller reports the end of the batch through finishBatch.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "core/models/contact_book.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class ContactManagerWindow : public QWidget {
  Q_OBJECT

 public:
  ContactManagerWindow(const I18n& i18n, QWidget* parent);
  ~ContactManagerWindow() override;

  void setContacts(const ContactBook& book);
  void finishBatch(int failed);
  void dropPendingTags(const QString& userId);
  [[nodiscard]] QStringList currentTags(const QString& userId) const;
  // -1 when refused, else the number of requests emitted.
  int applyTagToSelected(const QString& text);
  void updateSelectionBar();
  void clickSetTag();
  void clickDelete();
  void deleteSelectedFriends();
  void showBatchResult(int count);

  void rebuildFilters();
  void fitSideToFilters();
  void rebuildList();
  void setFriendChecked(const QString& userId, bool checked);
  [[nodiscard]] QStringList selectedIds() const;

  void selectFilterRow(int row);
  void setSearchText(const QString& text);
  [[nodiscard]] QString countText() const;
  [[nodiscard]] bool selectionBarShown() const;
  [[nodiscard]] QString selectedText() const;
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString deleteButtonText() const;
  void activateRow(int row);
  [[nodiscard]] QStringList rowNames() const;
  [[nodiscard]] QStringList filterTexts() const;
  // Row click as the list delivers it; and the check marks of the shown rows, top to bottom.
  void clickRow(int row);
  [[nodiscard]] QList<bool> rowChecks() const;
  [[nodiscard]] bool isBusy() const { return busy_; }
  [[nodiscard]] bool isTagEditShown() const;
  void setTagEditText(const QString& text);
  [[nodiscard]] QString filterKey() const { return filterKey_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void contactActivated(const QString& userId);
  void friendTagsRequested(const QString& userId, const QStringList& tags);
  void friendDeleteRequested(const QString& userId);

 private:
  void onTagReturn();
  void sortSnapshot();
  void setButtonsBusy(bool busy);
  [[nodiscard]] QString displayName(const ContactEntry& entry) const;
  [[nodiscard]] QWidget* friendRowWidget(const QString& userId, const QString& name, const QString& tags,
                                         bool checked) const;
  // Rows get their widgets only once they come into view.
  void materializeVisibleRows();

  const I18n& i18n_;
  ContactBook contacts_;
  std::vector<const ContactEntry*> sorted_;  // into contacts_, in the book's order
  QListWidget* filterList_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QListWidget* managerList_ = nullptr;
  QString filterKey_ = QStringLiteral("all");
  QSet<QString> selected_;
  // Rows whose widget was made as they came into view.
  std::vector<int> madeRows_;
  static constexpr int kRowHeight = 54;
  // Rows beyond the view that keep their widgets.
  static constexpr int kKeptRows = 40;
  QWidget* selectionBar_ = nullptr;
  QLabel* selectedLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QPushButton* setTagButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QLineEdit* tagEdit_ = nullptr;
  bool deleteArmed_ = false;
  bool busy_ = false;
  int localFailures_ = 0;
  QHash<QString, QStringList> pendingTags_;
};

}  // namespace pellumo::desktop
