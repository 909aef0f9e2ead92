// The conversation rows in list order as the sync, the main window, the list and the search share
// them. Copies are cheap, and a list made from another by a few edits remembers them: whoever held
// the older list learns what changed without comparing the rows. Each row is held by a shared
// pointer, so that the sync's cache of rows and the list's row items keep the same row, not a copy
// each (tens of thousands of rows).
#pragma once

#include <QList>
#include <QPair>

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "desktop/main/chunked_list.h"
#include "desktop/main/conversation_item.h"

namespace pellumo::desktop {

// How one version of a row list follows from the one it was made from: the rows at `removed`
// (indexes into the older list, ascending) are taken out, then those of `inserted` (indexes into the
// newer list, ascending) put in. A row that changed in place is in both.
struct RowEdits {
  QList<QPair<qsizetype, ConversationItem>> removed;
  QList<QPair<qsizetype, ConversationItem>> inserted;
};

class RowList {
 public:
  using Shared = std::shared_ptr<const ConversationItem>;

  // Walks the rows; shared() gives the row's pointer itself.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ConversationItem;
    using difference_type = std::ptrdiff_t;
    using pointer = const ConversationItem*;
    using reference = const ConversationItem&;

    const_iterator() = default;
    explicit const_iterator(ChunkedList<Shared>::const_iterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    [[nodiscard]] const Shared& shared() const { return *at_; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    ChunkedList<Shared>::const_iterator at_;
  };
  using value_type = ConversationItem;
  using iterator = const_iterator;

  RowList() = default;
  RowList(const QList<ConversationItem>& rows);  // NOLINT(google-explicit-constructor): a list is rows
  RowList(std::initializer_list<ConversationItem> rows);
  // Rows whose ids the maker knows to be distinct (the sync's, or a part of them).
  [[nodiscard]] static RowList distinct(const QList<ConversationItem>& rows);
  // The same over rows held elsewhere too: the list keeps these very rows.
  [[nodiscard]] static RowList distinct(const std::vector<Shared>& rows);
  // The same, taking the rows over (their counts untouched: a long list's rows stay where they are).
  [[nodiscard]] static RowList distinct(std::vector<Shared>&& rows);
  // Rows taken over as they are, their ids distinct or not as the caller knows them: a part of
  // another list holds its very rows, no copies.
  [[nodiscard]] static RowList taking(std::vector<Shared>&& rows, bool distinct);

  [[nodiscard]] qsizetype size() const { return data_ ? data_->rows.size() : 0; }
  [[nodiscard]] qsizetype count() const { return size(); }
  [[nodiscard]] bool isEmpty() const { return size() == 0; }
  [[nodiscard]] const ConversationItem& at(qsizetype i) const { return *data_->rows.at(i); }
  [[nodiscard]] const Shared& sharedAt(qsizetype i) const { return data_->rows.at(i); }
  [[nodiscard]] const ConversationItem& operator[](qsizetype i) const { return at(i); }
  [[nodiscard]] const ConversationItem& first() const { return at(0); }
  [[nodiscard]] const ConversationItem& last() const { return at(size() - 1); }
  [[nodiscard]] const ConversationItem& constFirst() const { return first(); }
  [[nodiscard]] const ConversationItem& constLast() const { return last(); }
  [[nodiscard]] const_iterator begin() const;
  [[nodiscard]] const_iterator end() const;
  [[nodiscard]] QList<ConversationItem> toList() const;
  [[nodiscard]] bool hasDistinctIds() const { return data_ && data_->distinct; }

  friend bool operator==(const RowList& a, const RowList& b);

  // A new list: these rows taken out (indexes into this list, ascending), then those put in at
  // their indexes in the new list (ascending). It remembers the edits. Ids stay as distinct as they
  // were: the caller puts in no id that stays in the list.
  [[nodiscard]] RowList edited(const QList<qsizetype>& removed,
                               const QList<QPair<qsizetype, ConversationItem>>& inserted) const;
  // The same, putting in these very rows.
  [[nodiscard]] RowList editedShared(const QList<qsizetype>& removed,
                                     const QList<QPair<qsizetype, Shared>>& inserted) const;
  // The edits that made this list from `older`, oldest first; empty when they are the same list.
  // False when this list was not made from `older` by edits it still remembers: compare them whole.
  [[nodiscard]] bool editsSince(const RowList& older, QList<const RowEdits*>* steps) const;

  // How many edit steps a list remembers.
  static constexpr int kRememberedSteps = 8;

 private:
  struct Lineage {
    quint64 from = 0;  // the version the edits start from
    RowEdits edits;
    std::shared_ptr<const Lineage> before;
    int depth = 1;
  };
  struct Data {
    ChunkedList<Shared> rows;
    quint64 version = 0;
    bool distinct = false;
    std::shared_ptr<const Lineage> lineage;
  };
  [[nodiscard]] quint64 version() const { return data_ ? data_->version : 0; }
  static std::shared_ptr<Data> made(ChunkedList<Shared> rows, bool distinct);

  std::shared_ptr<const Data> data_;
};

}  // namespace pellumo::desktop
