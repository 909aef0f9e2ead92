// Picks the one conversation that selected messages are sent to, with an optional note.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pellumo::desktop {

class I18n;

struct ForwardTarget {
  QString convId;
  QString title;
};

// Targets whose title holds the trimmed query, case-insensitively, in the given order; a blank
// query keeps them all.
[[nodiscard]] QList<ForwardTarget> filterTargets(const QList<ForwardTarget>& targets, const QString& query);

class ForwardDialog : public QDialog {
  Q_OBJECT
 public:
  ForwardDialog(const I18n& i18n, QList<ForwardTarget> targets, int messageCount, QWidget* parent = nullptr);

  [[nodiscard]] QString chosenConvId() const { return chosen_; }
  [[nodiscard]] QString note() const;
  void setNote(const QString& text);
  void selectRow(int row);
  void chooseRow(int row);
  [[nodiscard]] bool isSendEnabled() const;
  [[nodiscard]] QStringList shownTitles() const;
  // The conversations of the shown rows, in row order.
  [[nodiscard]] QStringList shownConvIds() const;
  [[nodiscard]] QLineEdit* searchField() const { return search_; }
  [[nodiscard]] QListWidget* targetList() const { return list_; }

 private:
  void applyFilter(const QString& query);
  void refreshAvatars();
  void sendToCurrent();

  const I18n& i18n_;
  QList<ForwardTarget> all_;
  QList<ForwardTarget> shown_;
  QString chosen_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* noMatch_ = nullptr;
  QLineEdit* note_ = nullptr;
  QPushButton* send_ = nullptr;
};

}  // namespace pellumo::desktop
