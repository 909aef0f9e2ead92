// A list kept in chunks of a few hundred items that its copies share: a copy costs one pointer per
// chunk, and an insert, removal or change copies only the chunk it touches. Lists of tens of
// thousands of conversation rows change a few rows at a time and are held by several owners.
// Not for use from several threads at once: whether a chunk is shared is read from its use count.
#pragma once

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace pellumo::desktop {

template <typename T>
class ChunkedList {
  struct Chunk {
    std::vector<T> items;
  };

 public:
  // Items per chunk when a list is made whole; a chunk splits above twice that and joins a
  // neighbour below a quarter of it.
  static constexpr qsizetype kChunk = 256;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return (*chunks_)[chunk_]->items[item_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++item_ == (*chunks_)[chunk_]->items.size()) {
        ++chunk_;
        item_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const const_iterator& other) const { return chunk_ == other.chunk_ && item_ == other.item_; }

   private:
    friend class ChunkedList;
    const_iterator(const std::vector<std::shared_ptr<Chunk>>* chunks, size_t chunk, size_t item)
        : chunks_(chunks), chunk_(chunk), item_(item) {}
    const std::vector<std::shared_ptr<Chunk>>* chunks_ = nullptr;
    size_t chunk_ = 0;
    size_t item_ = 0;
  };
  using iterator = const_iterator;
  using value_type = T;

  ChunkedList() = default;
  template <typename Range>
  explicit ChunkedList(const Range& items) {
    auto from = std::begin(items);
    const auto end = std::end(items);
    while (from != end) {
      auto chunk = std::make_shared<Chunk>();
      chunk->items.reserve(size_t(kChunk));
      for (qsizetype k = 0; k < kChunk && from != end; ++k, ++from) chunk->items.push_back(*from);
      size_ += qsizetype(chunk->items.size());
      ends_.push_back(size_);
      chunks_.push_back(std::move(chunk));
    }
  }

  [[nodiscard]] qsizetype size() const { return size_; }
  [[nodiscard]] bool isEmpty() const { return size_ == 0; }
  [[nodiscard]] const T& at(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < size_);
    const size_t c = chunkOf(i);
    return chunks_[c]->items[size_t(i - startOf(c))];
  }
  [[nodiscard]] const_iterator begin() const { return const_iterator(&chunks_, 0, 0); }
  [[nodiscard]] const_iterator end() const { return const_iterator(&chunks_, chunks_.size(), 0); }

  void insert(qsizetype i, T value) {
    Q_ASSERT(i >= 0 && i <= size_);
    if (chunks_.empty()) {
      chunks_.push_back(std::make_shared<Chunk>());
      ends_.push_back(0);
    }
    const size_t c = i == size_ ? chunks_.size() - 1 : chunkOf(i);
    std::vector<T>& items = own(c);
    items.insert(items.begin() + (i - startOf(c)), std::move(value));
    ++size_;
    if (qsizetype(items.size()) > 2 * kChunk) split(c);
    recount(c);
  }

  void removeAt(qsizetype i) {
    Q_ASSERT(i >= 0 && i < size_);
    const size_t c = chunkOf(i);
    std::vector<T>& items = own(c);
    items.erase(items.begin() + (i - startOf(c)));
    --size_;
    recount(settle(c));
  }

  void replace(qsizetype i, T value) {
    Q_ASSERT(i >= 0 && i < size_);
    const size_t c = chunkOf(i);
    own(c)[size_t(i - startOf(c))] = std::move(value);
  }

  // The first index whose item is not less than `key`, for a list ordered by `less`.
  template <typename Key, typename Less>
  [[nodiscard]] qsizetype lowerBound(const Key& key, Less less) const {
    const auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                            [&](const std::shared_ptr<Chunk>& c) { return less(c->items.back(), key); });
    if (chunk == chunks_.end()) return size_;
    const size_t c = size_t(chunk - chunks_.begin());
    const std::vector<T>& items = (*chunk)->items;
    const auto at = std::partition_point(items.begin(), items.end(), [&](const T& item) { return less(item, key); });
    return startOf(c) + qsizetype(at - items.begin());
  }

  [[nodiscard]] QList<T> toList() const {
    QList<T> out;
    out.reserve(size_);
    for (const auto& chunk : chunks_)
      for (const T& item : chunk->items) out.append(item);
    return out;
  }

 private:
  [[nodiscard]] size_t chunkOf(qsizetype i) const {
    return size_t(std::upper_bound(ends_.begin(), ends_.end(), i) - ends_.begin());
  }
  [[nodiscard]] qsizetype startOf(size_t c) const { return c == 0 ? 0 : ends_[c - 1]; }

  // The chunk's items, copied first when another list shares them.
  std::vector<T>& own(size_t c) {
    if (chunks_[c].use_count() > 1) chunks_[c] = std::make_shared<Chunk>(*chunks_[c]);
    return chunks_[c]->items;
  }

  void split(size_t c) {
    std::vector<T>& items = chunks_[c]->items;
    auto tail = std::make_shared<Chunk>();
    const auto half = items.begin() + qsizetype(items.size() / 2);
    tail->items.assign(std::make_move_iterator(half), std::make_move_iterator(items.end()));
    items.erase(half, items.end());
    chunks_.insert(chunks_.begin() + qsizetype(c) + 1, std::move(tail));
    ends_.insert(ends_.begin() + qsizetype(c) + 1, 0);
  }

  // After a removal: an empty chunk goes, a small one joins a neighbour that has room. Returns the
  // first chunk whose end moved.
  size_t settle(size_t c) {
    if (chunks_[c]->items.empty()) {
      chunks_.erase(chunks_.begin() + qsizetype(c));
      ends_.erase(ends_.begin() + qsizetype(c));
      return c;
    }
    if (qsizetype(chunks_[c]->items.size()) >= kChunk / 4) return c;
    const auto fits = [&](size_t other) {
      return other < chunks_.size() &&
             qsizetype(chunks_[other]->items.size() + chunks_[c]->items.size()) <= 2 * kChunk;
    };
    size_t into = c;
    if (c > 0 && fits(c - 1)) {
      into = c - 1;
    } else if (!fits(c + 1)) {
      return c;
    }
    const size_t from = into + 1;
    std::vector<T>& target = own(into);
    std::vector<T>& source = chunks_[from]->items;
    if (chunks_[from].use_count() == 1)
      target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
    else
      target.insert(target.end(), source.begin(), source.end());
    chunks_.erase(chunks_.begin() + qsizetype(from));
    ends_.erase(ends_.begin() + qsizetype(from));
    return into;
  }

  void recount(size_t from) {
    qsizetype end = startOf(from);
    for (size_t c = from; c < chunks_.size(); ++c) {
      end += qsizetype(chunks_[c]->items.size());
      ends_[c] = end;
    }
  }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  std::vector<qsizetype> ends_;  // the index after each chunk's last item
  qsizetype size_ = 0;
};

}  // namespace pellumo::desktop
