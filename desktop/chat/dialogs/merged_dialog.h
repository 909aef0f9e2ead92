// Shows a merged forward: its records with sender, time and preview; nested records open as a
// deeper level, records with a file go to the caller. A record's text lays out the prefix a message
// bubble does; a longer one ends in "Show more" and opens whole in the reader window.
// A record may hold tens of thousands of rows: the list holds a window of them around the view,
// which moves as the reader scrolls, and each row is made, measured and named only in that window.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <string>

#include "desktop/chat/items/merged_record.h"

class QLabel;
class QListView;
class QPushButton;
class QTimer;

namespace pellumo::desktop {

class I18n;

class MergedDialog : public QDialog {
  Q_OBJECT
 public:
  using Loader = std::function<MergedRecord(const std::string& body)>;

  // Rows of a level the list holds at most, and how many it moves by when the view nears an edge.
  static constexpr int kWindowRows = 150;
  static constexpr int kWindowStep = 50;

  MergedDialog(const I18n& i18n, Loader loader, const std::string& body, QWidget* parent = nullptr);
  ~MergedDialog() override;

  // Called for a record that carries a file; may stay empty.
  std::function<void(const MergedRow&)> rowActivated;

  void setStatus(const QString& text);
  [[nodiscard]] QString status() const;
  // Rows are counted in the shown level, from its first record.
  void openRow(int row);
  void goBack();
  [[nodiscard]] int depth() const { return int(stack_.size()); }
  [[nodiscard]] QListView* recordList() const { return list_; }
  [[nodiscard]] bool isBackShown() const;
  // The whole text of a record of the shown level (what copying it gives).
  [[nodiscard]] QString rowText(int row) const;
  // The level's record that a row of the list shows; -1 for the end mark.
  [[nodiscard]] int recordOfListRow(int listRow) const;
  // Rows of the level made so far and still held (each made when the list shows it).
  [[nodiscard]] int heldRowCount() const;
  // The records of the shown level.
  [[nodiscard]] int recordCount() const;
  // Names may have changed: the rows are made again as they are shown.
  void refreshNames();

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The senders of the rows in view, after a scroll or a new level: their names should be fetched.
  void namesWanted(QStringList senderIds);

 private:
  class Model;

  void showTop();
  void openReader(const QString& text);
  void elideTitle();
  // Moves the window when the view nears one of its edges, keeping the rows in view in place.
  void followScroll();
  void askNames();

  const I18n& i18n_;
  Loader loader_;
  QList<MergedRecord> stack_;
  QPushButton* back_ = nullptr;
  QLabel* title_ = nullptr;
  QString titleText_;  // the title before elision
  Model* model_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* namesTimer_ = nullptr;
  bool moving_ = false;
};

}  // namespace pellumo::desktop
