// Shows a merged forward: its records with sender, time and preview; nested records open as a
// deeper level, records with a file go to the caller. A record's text lays out the prefix a message
// bubble does; a longer one ends in "Show more" and opens whole in the reader window.
#pragma once

#include <QDialog>
#include <QList>

#include <functional>
#include <string>

#include "desktop/chat/items/merged_record.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace pellumo::desktop {

class I18n;

class MergedDialog : public QDialog {
  Q_OBJECT
 public:
  using Loader = std::function<MergedRecord(const std::string& body)>;

  MergedDialog(const I18n& i18n, Loader loader, const std::string& body, QWidget* parent = nullptr);

  // Called for a record that carries a file; may stay empty.
  std::function<void(const MergedRow&)> rowActivated;

  void setStatus(const QString& text);
  [[nodiscard]] QString status() const;
  void openRow(int row);
  void goBack();
  [[nodiscard]] int depth() const { return int(stack_.size()); }
  [[nodiscard]] QListWidget* recordList() const { return list_; }
  [[nodiscard]] bool isBackShown() const;
  // The whole text of a record of the shown level (what copying it gives).
  [[nodiscard]] QString rowText(int row) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showTop();
  void openReader(const QString& text);
  void elideTitle();

  const I18n& i18n_;
  Loader loader_;
  QList<MergedRecord> stack_;
  QPushButton* back_ = nullptr;
  QLabel* title_ = nullptr;
  QString titleText_;  // the title before elision
  QListWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace pellumo::desktop
