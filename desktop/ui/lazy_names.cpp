/*
 * Fetches names on first reading and keeps them in blocks of 256, each name stamped with the
 * generation it was asked in. forget() only raises the generation, which makes every older stamp
 * stale at once.
 */
#include "desktop/ui/lazy_names.h"

#include <algorithm>
#include <utility>

namespace pellumo::desktop {

// The block count rounds up: 300 ids give (300 + 255) / 256 = 2. count_ reads ids_ after the move,
// so ids_ must stay declared before it.
LazyNames::LazyNames(QStringList ids, Namer namer)
    : ids_(std::move(ids)), count_(ids_.size()), namer_(std::move(namer)),
      blocks_(size_t((count_ + kBlock - 1) / kBlock)) {}

// Without an idAt the list is empty, whatever the count.
LazyNames::LazyNames(qsizetype count, IdAt idAt, Namer namer)
    : idAt_(std::move(idAt)), count_(idAt_ ? std::max<qsizetype>(count, 0) : 0), namer_(std::move(namer)),
      blocks_(size_t((count_ + kBlock - 1) / kBlock)) {}

LazyNames::LazyNames(const LazyNames& other)
    : ids_(other.ids_), idAt_(other.idAt_), count_(other.count_), namer_(other.namer_),
      asked_(other.asked_), made_(other.made_), generation_(other.generation_) {
  blocks_.reserve(other.blocks_.size());
  // Blocks are copied deeply, so the copy keeps the names already held and shares none with the
  // original.
  for (const std::unique_ptr<Block>& block : other.blocks_)
    blocks_.push_back(block ? std::make_unique<Block>(*block) : nullptr);
}

LazyNames& LazyNames::operator=(const LazyNames& other) {
  if (this != &other) *this = LazyNames(other);
  return *this;
}

LazyNames::~LazyNames() = default;

LazyNames::Block& LazyNames::blockOf(qsizetype i) const {
  std::unique_ptr<Block>& block = blocks_[size_t(i / kBlock)];
  if (!block) block = std::make_unique<Block>();
  return *block;
}

QString LazyNames::id(qsizetype i) const {
  if (!idAt_) return ids_.at(i);
  ++made_;
  return idAt_(i);
}

// The reference points into the block: it lasts as long as the block, but its text changes once
// the name is asked again.
const QString& LazyNames::name(qsizetype i) const {
  Block& block = blockOf(i);
  const size_t at = size_t(i % kBlock);
  if (block.namedIn[at] != generation_) {
    block.names[at] = namer_ ? namer_(id(i)) : QString();
    block.namedIn[at] = generation_;
    ++asked_;
  }
  return block.names[at];
}

bool LazyNames::isNamed(qsizetype i) const {
  const std::unique_ptr<Block>& block = blocks_[size_t(i / kBlock)];
  return block && block->namedIn[size_t(i % kBlock)] == generation_;
}

bool LazyNames::nameContains(qsizetype i, const QString& lowerQuery) const {
  if (lowerQuery.isEmpty()) return true;
  Block& block = blockOf(i);
  const size_t at = size_t(i % kBlock);
  if (block.loweredIn[at] != generation_) {
    // name() may refresh the same block first, so the lower-cased text follows the current
    // generation.
    block.lowerNames[at] = name(i).toLower();
    block.loweredIn[at] = generation_;
  }
  return block.lowerNames[at].contains(lowerQuery);
}

}  // namespace pellumo::desktop
