// The dialog in which the user ticks people out of a list of candidates: a searchable list grouped
// under letters on the left, the picks in picking order on the right.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "desktop/groups/picker_entry.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace pellumo::desktop {

class I18n;
class RoundCheck;

// The letter an entry is listed under: "A" to "Z" from the abbreviation, pinyin or name, else "#".
[[nodiscard]] QChar pickerSectionLetter(const PickerEntry& entry);
// Letters in order with "#" last; then pinyin (else the lower-cased name), ordinal.
[[nodiscard]] bool pickerEntryLess(const PickerEntry& a, const PickerEntry& b);
// The entries whose lower-cased name, pinyin or abbreviation holds the trimmed, lower-cased query.
[[nodiscard]] QList<PickerEntry> filterPickerEntries(const QList<PickerEntry>& entries, const QString& query);

class MemberPickerDialog : public QDialog {
  Q_OBJECT

 public:
  // `existing` are shown checked and cannot be picked; the finish button needs `minPicked` picks (at least 1).
  MemberPickerDialog(const I18n& i18n, const QString& title, QList<PickerEntry> candidates, QSet<QString> existing,
                     int minPicked, QWidget* parent);

  // At most `max` picks (0: no limit); `text` shows when a pick is refused.
  void setMaxPicks(int max, const QString& text);
  void setPicked(const QString& id, bool picked);
  void togglePick(const QString& id);

  // The picks in candidate order; fixed ids never.
  [[nodiscard]] QStringList pickedIds() const;
  [[nodiscard]] bool errorVisible() const;
  [[nodiscard]] bool finishEnabled() const;
  [[nodiscard]] QString countText() const;
  [[nodiscard]] QStringList listTexts() const;
  [[nodiscard]] QStringList chosenTexts() const;
  [[nodiscard]] QStringList shownNames() const;

  static constexpr int kUserIdRole = Qt::UserRole + 1;

 private:
  void applySearch(const QString& text);
  void rebuildList();
  void setPickState(const QString& id, bool pick);
  void syncChecks();
  void refreshPicked();
  void onCandidateClicked(QListWidgetItem* item);
  void onChosenClicked(QListWidgetItem* item);
  [[nodiscard]] QString nameOf(const QString& id) const;

  const I18n* i18n_;
  QList<PickerEntry> candidates_;
  QList<PickerEntry> shown_;
  QSet<QString> existing_;
  QSet<QString> picked_;
  QStringList pickOrder_;
  int minPicked_ = 1;
  int maxPicks_ = 0;
  QLabel* errorLabel_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QListWidget* candidateList_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QListWidget* chosenList_ = nullptr;
  QPushButton* finishButton_ = nullptr;
  QHash<QString, QPointer<RoundCheck>> rowChecks_;
};

}  // namespace pellumo::desktop
