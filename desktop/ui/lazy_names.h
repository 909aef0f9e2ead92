// The names of a long list of user ids, each asked for only when something reads it: a group of
// 100,000 members costs the names that are shown or searched, not 100,000 look-ups up front.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pellumo::desktop {

class LazyNames {
 public:
  using Namer = std::function<QString(const QString& id)>;

  LazyNames() = default;
  LazyNames(QStringList ids, Namer namer);

  [[nodiscard]] qsizetype size() const { return ids_.size(); }
  [[nodiscard]] bool isEmpty() const { return ids_.isEmpty(); }
  [[nodiscard]] const QStringList& ids() const { return ids_; }
  [[nodiscard]] const QString& id(qsizetype i) const { return ids_.at(i); }
  // The name of the i-th id, asked for the first time it is read after the list was made or forgotten.
  [[nodiscard]] const QString& name(qsizetype i) const;
  // Whether the i-th name is held (asked since the last forget).
  [[nodiscard]] bool isNamed(qsizetype i) const;
  // Whether the i-th name contains the query (already lower-cased), ignoring case; names it if needed.
  [[nodiscard]] bool nameContains(qsizetype i, const QString& lowerQuery) const;
  // Names asked so far: at most one per id between two forgets.
  [[nodiscard]] qsizetype namesAsked() const { return asked_; }
  // Every name is asked again when next read: the names changed. Costs the same at any length.
  void forget() { ++generation_; }

 private:
  QStringList ids_;
  Namer namer_;
  mutable QStringList names_;
  mutable QStringList lowerNames_;
  // The generation each name was asked in; 0 never.
  mutable std::vector<quint32> namedIn_;
  mutable std::vector<quint32> loweredIn_;
  mutable qsizetype asked_ = 0;
  quint32 generation_ = 1;
};

}  // namespace pellumo::desktop
