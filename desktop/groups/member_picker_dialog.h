// The dialog in which the user ticks people out of a list of candidates: a searchable list grouped
// under letters on the left, the picks in picking order on the right. Both lists are views that
// paint only the rows in view, so a group of 100,000 members costs what its visible rows cost.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "desktop/groups/picker_entry.h"

class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;

namespace pellumo::desktop {

class I18n;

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
  // A list too long to name up front (a group of 100,000): the candidates come by id, and `namer`
  // names one when its row is painted or a search looks at it. They are listed in the given order,
  // without letter sections, since sorting by name would name every one.
  MemberPickerDialog(const I18n& i18n, const QString& title, QList<PickerEntry> candidates,
                     std::function<QString(const QString& id)> namer, QSet<QString> existing, int minPicked,
                     QWidget* parent);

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
  [[nodiscard]] QListView* candidateView() const { return candidateList_; }
  [[nodiscard]] QListView* chosenView() const { return chosenList_; }
  // The text each row of the candidate list shows, a fixed one with its "already a member".
  [[nodiscard]] QStringList rowTexts() const;
  // Whether the candidate shows as ticked: picked, or fixed.
  [[nodiscard]] bool isTicked(const QString& id) const;
  // Names asked of the namer so far.
  [[nodiscard]] qsizetype namesAsked() const { return namesAsked_; }

  static constexpr int kUserIdRole = Qt::UserRole + 1;

 private:
  class CandidateModel;
  class ChosenModel;
  class RowDelegate;

  // An entry read once: its letter, sort key and lower-cased name.
  struct Meta {
    QChar letter;
    QString key;
    QString lowerName;
  };

  // Each entry's letter, sort key and lower-cased name, read once; the display order, sorted once.
  void indexCandidates();
  void applySearch(const QString& text);
  void rebuildList();
  void setPickState(const QString& id, bool pick);
  void syncChecks();
  void refreshPicked();
  void onCandidateClicked(const QModelIndex& index);
  void onChosenClicked(const QModelIndex& index);
  [[nodiscard]] QString nameOf(const QString& id) const;
  // The candidate's name, asked of the namer the first time it is read.
  [[nodiscard]] const QString& nameAt(qsizetype entry) const;
  [[nodiscard]] bool passes(qsizetype entry, const QString& query) const;

  const I18n* i18n_;
  // Named as they are read when a namer is given.
  mutable QList<PickerEntry> candidates_;
  mutable QList<Meta> meta_;
  std::function<QString(const QString&)> namer_;
  mutable std::vector<bool> named_;
  mutable qsizetype namesAsked_ = 0;
  QList<qsizetype> sorted_;  // candidates in display order
  QHash<QString, qsizetype> firstEntry_;  // user id to its first candidate
  QList<qsizetype> shown_;   // candidates passing the search, in candidate order
  // Display rows: a candidate's index, or a letter header as -1 - its code.
  QList<qsizetype> rows_;
  QSet<QString> existing_;
  QSet<QString> picked_;
  QStringList pickOrder_;
  int minPicked_ = 1;
  int maxPicks_ = 0;
  QLabel* errorLabel_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  CandidateModel* candidateModel_ = nullptr;
  QListView* candidateList_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  QLabel* countLabel_ = nullptr;
  ChosenModel* chosenModel_ = nullptr;
  QListView* chosenList_ = nullptr;
  QPushButton* finishButton_ = nullptr;
};

}  // namespace pellumo::desktop
