// The names of a long list of user ids, each asked for only when something reads it: a group of
// 100,000 members costs the names that are shown or searched, not 100,000 look-ups up front.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace pellumo::desktop {

class LazyNames {
 public:
  using Namer = std::function<QString(const QString& id)>;
  // The i-th id of a list held elsewhere.
  using IdAt = std::function<QString(qsizetype i)>;

  LazyNames() = default;
  LazyNames(QStringList ids, Namer namer);
  // A list of `count` ids held elsewhere (an answer as it was decoded): an id is made only when
  // its row is read, never for the whole list.
  LazyNames(qsizetype count, IdAt idAt, Namer namer);
  LazyNames(const LazyNames& other);
  LazyNames& operator=(const LazyNames& other);
  LazyNames(LazyNames&&) noexcept = default;
  LazyNames& operator=(LazyNames&&) noexcept = default;
  ~LazyNames();

  [[nodiscard]] qsizetype size() const { return count_; }
  [[nodiscard]] bool isEmpty() const { return count_ == 0; }
  // The ids given as a list; empty for a list held elsewhere.
  [[nodiscard]] const QStringList& ids() const { return ids_; }
  [[nodiscard]] QString id(qsizetype i) const;
  // The name of the i-th id, asked for the first time it is read after the list was made or forgotten.
  [[nodiscard]] const QString& name(qsizetype i) const;
  // Whether the i-th name is held (asked since the last forget).
  [[nodiscard]] bool isNamed(qsizetype i) const;
  // Whether the i-th name contains the query (already lower-cased), ignoring case; names it if needed.
  [[nodiscard]] bool nameContains(qsizetype i, const QString& lowerQuery) const;
  // Names asked so far: at most one per id between two forgets.
  [[nodiscard]] qsizetype namesAsked() const { return asked_; }
  // Ids made as text so far: a list given whole counts every id at once.
  [[nodiscard]] qsizetype idsMade() const { return idAt_ ? made_ : ids_.size(); }
  // Every name is asked again when next read: the names changed. Costs the same at any length.
  void forget() { ++generation_; }

 private:
  // The names are held in blocks made when a name of theirs is first asked: a list of 100,000
  // whose rows in view are named holds a block or two, not a slot per id.
  static constexpr qsizetype kBlock = 256;
  struct Block {
    std::array<QString, kBlock> names;
    std::array<QString, kBlock> lowerNames;
    // The generation each name was asked in; 0 never.
    std::array<quint32, kBlock> namedIn{};
    std::array<quint32, kBlock> loweredIn{};
  };
  [[nodiscard]] Block& blockOf(qsizetype i) const;

  QStringList ids_;
  IdAt idAt_;
  qsizetype count_ = 0;
  Namer namer_;
  mutable std::vector<std::unique_ptr<Block>> blocks_;
  mutable qsizetype asked_ = 0;
  mutable qsizetype made_ = 0;
  quint32 generation_ = 1;
};

}  // namespace pellumo::desktop
