/*
 * Implements a list of conversation rows whose copies and edited successors share the row objects.
 * Each non-trivial list holds its rows with a fresh version, and an edit builds a new list while
 * recording what it removed and inserted. These records form a chain back through earlier
 * versions, which lets a reader get from an older list to a newer one by steps instead of
 * comparing all rows.
 */
#include "desktop/main/row_list.h"

#include <atomic>
#include <iterator>
#include <ranges>
#include <vector>

namespace pellumo::desktop {

namespace {

// Every list gets a version of its own: a list's edits name the version they start from.
quint64 nextVersion() {
  // Counting starts at 1, leaving 0 free to mean a list without data, as editsSince() expects.
  static std::atomic<quint64> last{0};
  return ++last;
}

// A list without data takes both begin() and end() from this one object, so the two compare equal.
const ChunkedList<RowList::Shared>& noRows() {
  static const ChunkedList<RowList::Shared> empty;
  return empty;
}

template <typename Range>
ChunkedList<RowList::Shared> sharedRows(const Range& rows) {
  std::vector<RowList::Shared> held;
  held.reserve(size_t(std::size(rows)));
  for (const ConversationItem& row : rows) held.push_back(std::make_shared<const ConversationItem>(row));
  return ChunkedList<RowList::Shared>(held);
}

}  // namespace

std::shared_ptr<RowList::Data> RowList::made(ChunkedList<Shared> rows, bool distinct) {
  auto data = std::make_shared<Data>();
  data->rows = std::move(rows);
  data->version = nextVersion();
  data->distinct = distinct;
  return data;
}

RowList::RowList(const QList<ConversationItem>& rows) {
  if (!rows.isEmpty()) data_ = made(sharedRows(rows), false);
}

RowList::RowList(std::initializer_list<ConversationItem> rows) {
  if (rows.size() != 0) data_ = made(sharedRows(rows), false);
}

// The caller vouches that the ids are distinct; nothing here checks it. Data is made even for no
// rows, so that the flag is kept.
RowList RowList::distinct(const QList<ConversationItem>& rows) {
  RowList list;
  list.data_ = made(sharedRows(rows), true);
  return list;
}

RowList RowList::distinct(const std::vector<Shared>& rows) {
  RowList list;
  list.data_ = made(ChunkedList<Shared>(rows), true);
  return list;
}

RowList RowList::distinct(std::vector<Shared>&& rows) { return taking(std::move(rows), true); }

RowList RowList::taking(std::vector<Shared>&& rows, bool distinct) {
  RowList list;
  if (rows.empty() && !distinct) return list;
  list.data_ = made(ChunkedList<Shared>(std::ranges::subrange(std::make_move_iterator(rows.begin()),
                                                              std::make_move_iterator(rows.end()))),
                    distinct);
  // Moving out leaves null pointers behind, so the source is emptied rather than left holding
  // them.
  rows.clear();
  return list;
}

RowList::const_iterator RowList::begin() const {
  return const_iterator(data_ ? data_->rows.begin() : noRows().begin());
}

RowList::const_iterator RowList::end() const { return const_iterator(data_ ? data_->rows.end() : noRows().end()); }

QList<ConversationItem> RowList::toList() const {
  QList<ConversationItem> out;
  out.reserve(size());
  for (const ConversationItem& row : *this) out.append(row);
  return out;
}

bool operator==(const RowList& a, const RowList& b) {
  if (a.data_ == b.data_) return true;
  if (a.size() != b.size()) return false;
  auto x = a.begin();
  for (auto y = b.begin(); y != b.end(); ++x, ++y) {
    // Rows shared by both lists are settled by pointer, so only rows held separately are compared
    // in full.
    if (x.shared() != y.shared() && !(*x == *y)) return false;
  }
  return true;
}

RowList RowList::edited(const QList<qsizetype>& removed,
                        const QList<QPair<qsizetype, ConversationItem>>& inserted) const {
  QList<QPair<qsizetype, Shared>> held;
  held.reserve(inserted.size());
  for (const auto& [at, row] : inserted) held.append({at, std::make_shared<const ConversationItem>(row)});
  return editedShared(removed, held);
}

// Removed positions are ascending and refer to this list; inserted ones refer to the list as it
// grows. [A, B, C] without 0 and 2, then X at 0 and Y at 2, gives [X, B, Y].
RowList RowList::editedShared(const QList<qsizetype>& removed, const QList<QPair<qsizetype, Shared>>& inserted) const {
  auto lineage = std::make_shared<Lineage>();
  lineage->from = version();
  ChunkedList<Shared> rows = data_ ? data_->rows : ChunkedList<Shared>();
  lineage->edits.removed.reserve(removed.size());
  for (const qsizetype at : removed) lineage->edits.removed.append({at, *rows.at(at)});
  // From the back, so that the earlier positions stay valid.
  for (auto at = removed.crbegin(); at != removed.crend(); ++at) rows.removeAt(*at);
  lineage->edits.inserted.reserve(inserted.size());
  for (const auto& [at, row] : inserted) {
    rows.insert(at, row);
    lineage->edits.inserted.append({at, *row});
  }
  // Once the chain reaches its limit, the new step starts a fresh one, and versions before it can
  // no longer be reached.
  if (data_ && data_->lineage && data_->lineage->depth < kRememberedSteps) {
    lineage->before = data_->lineage;
    lineage->depth = data_->lineage->depth + 1;
  }
  RowList next;
  auto data = made(std::move(rows), data_ ? data_->distinct : true);
  data->lineage = std::move(lineage);
  next.data_ = std::move(data);
  return next;
}

// Collects the steps oldest first: from version 5 over 6 to 7, it finds the step from 6, then puts
// the one from 5 before it. The pointers are valid only while this list's chain lives. False means
// no known path, so the lists must be compared.
bool RowList::editsSince(const RowList& older, QList<const RowEdits*>* steps) const {
  steps->clear();
  if (data_ == older.data_) return true;
  const quint64 start = older.version();
  if (start == 0 || !data_) return false;
  for (const Lineage* step = data_->lineage.get(); step != nullptr; step = step->before.get()) {
    steps->prepend(&step->edits);
    if (step->from == start) return true;
  }
  steps->clear();
  return false;
}

}  // namespace pellumo::desktop
