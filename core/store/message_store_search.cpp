// Full-text and short-query search, everywhere and within one conversation.
#include "core/store/message_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/store/statement_use.h"
#include "core/store/store_statements.h"

namespace pellumo {

namespace {

// The time-ordered index keys a row by its send time times 2^19 plus a slot (see the schema).
constexpr int kTimeSlotBits = 19;

size_t codePointCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if (c < 0x80 || c > 0xBF) ++count;
  }
  return count;
}

// One FTS5 phrase: operators and column filters in the user's text stay literal.
std::string ftsPhrase(const std::string& query) {
  std::string out;
  out.reserve(query.size() + 2);
  out += '"';
  for (char c : query) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A LIKE pattern matching the text anywhere, with the wildcards of the text escaped.
std::string likePattern(const std::string& query) {
  std::string out;
  out.reserve(query.size() * 2 + 2);
  out += '%';
  for (char c : query) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace

std::vector<StoredMessage> MessageStore::search(const std::string& text, int32_t limit) const {
  // SQLite reads LIKE and MATCH patterns only up to a NUL byte; a query is searched as far as
  // that, so that the rest cannot turn the pattern into "match everything".
  const std::string query = text.substr(0, text.find('\0'));
  if (query.empty()) return {};
  keepSearchEstimatesCurrent();
  const bool fullText = codePointCount(query) >= 3;
  const std::string pattern = fullText ? ftsPhrase(query) : likePattern(query);
  if (limit != 0) {
    const SearchShape shape{&pattern, nullptr, fullText, &query};
    std::vector<StoredMessage> rows;
    if (searchByCandidates(shape, limit, &rows)) return rows;
    if (fullText && searchFewHits(shape, limit, &rows)) return rows;
    if (timeSearchReady() && searchNewestFirst(shape, limit, &rows)) return rows;
  }
  StatementUse use(this, statement(fullText ? kSearchFts : kSearchLike));
  use.int64(1, kMsgTypeOp).text(2, pattern).int64(3, limit);
  return readAll(use);
}

namespace {

struct SearchHit {
  int64_t id;
  StoredMessage msg;
};

// The order of every search, as the plain queries have it: send time descending, equal times
// (a sync page, a burst) by row id descending, so that a page cut inside one millisecond
// keeps the same rows whichever way answered.
void sortHits(std::vector<SearchHit>* hits) {
  std::sort(hits->begin(), hits->end(), [](const SearchHit& a, const SearchHit& b) {
    if (a.msg.sendTimeMs != b.msg.sendTimeMs) return a.msg.sendTimeMs > b.msg.sendTimeMs;
    return a.id > b.id;
  });
}

// A LIKE walk reads every key whose row does not match: for a pair found in few texts it would
// cost more than the plain scan. It stops after about this many thousand SQLite steps (some
// 20,000 keys), and the plain query answers.
constexpr int kLikeWalkTicks = 300;
constexpr int kTickSteps = 1000;

int countTick(void* ticks) { return --*static_cast<int*>(ticks) < 0 ? 1 : 0; }

// Two trigrams are read instead of all of a query's when they fill at most two thirds of the
// pages: found as far apart as the query has them, they bring few rows beyond its hits.
constexpr double kRareTrigramShare = 1.5;
// Rows of the two trigrams without the query a walk reads beyond the hits it found before it
// hands over to the plain walk.
constexpr int64_t kCandidateMisses = 100;
// How many rows of the two trigrams are read at most, oldest first, once neither of the small
// ways answered: as many as the largest page asked for already reads.
constexpr int64_t kWholeCandidates = 1500;
// Each row of the two trigrams costs a look-up of its own, about what a page of the query's own
// posting lists costs to read: past one such row per page (and this floor), the query's own
// pattern answers sooner.
constexpr int64_t kCandidatesAlways = 150;

// How many of the oldest rows of the two trigrams show whether they hold the query often enough
// for the walk, and the fewest of them in the searched conversation that tell it.
constexpr int64_t kCandidateSample = 32;
constexpr int64_t kFewestSampled = 8;

// How many trigrams and patterns the estimates keep between two changes of the file.
constexpr size_t kKeptEstimates = 4096;

// A term with fewer hits than this many pages is answered from its hits alone.
constexpr int64_t kFewHitPages = 3;
// How many hits the probe sees before it trusts their density: a quarter of the page asked for,
// from 8 to 32. They are the oldest hits, which a page of a term with many never shows: for a
// small page, reading 32 of them cost more than half the walk that answers.
constexpr int64_t kHitsBeforeGuessing = 32;
constexpr int64_t kFewestHitsBeforeGuessing = 8;

// The probe has seen `seen` hits, the last at row id `at` of `lastId`: hits as dense over the
// rest of the ids would make more than `cap`. Most terms recur over a store's whole history;
// where one does not, the guess only picks the slower of two ways to the same answer.
bool manyHitsAhead(int64_t seen, int64_t at, int64_t lastId, int64_t cap) {
  const int64_t before = std::clamp(cap / (kFewHitPages * 4), kFewestHitsBeforeGuessing, kHitsBeforeGuessing);
  if (seen < before || at <= 0 || lastId <= at) return false;
  return static_cast<double>(seen) * static_cast<double>(lastId) / static_cast<double>(at) >
         static_cast<double>(cap);
}

// Whether the bytes are well-formed UTF-8, as the index's tokenizer reads them alike.
bool wellFormed(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                       : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text holds the query with ASCII letters folded. The full-text index folds the case of every
// script, so such a text is one of its hits; the other way round need not hold.
bool plainlyHolds(const std::string& text, const std::string& query) {
  if (!wellFormed(text) || !wellFormed(query)) return false;
  const auto found = std::search(text.begin(), text.end(), query.begin(), query.end(),
                                 [](char a, char b) { return foldAscii(a) == foldAscii(b); });
  return found != text.end();
}

// The code point at text[*i] (well-formed UTF-8), *i moved past it.
uint32_t nextCodePoint(const std::string& text, size_t* i) {
  const auto lead = static_cast<unsigned char>(text[*i]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[*i + k]) & 0x3Fu);
  *i += length;
  return cp;
}

// Code points the full-text index folds as foldAscii does: ASCII, and blocks of scripts and
// symbols without case (CJK, kana, Hangul, punctuation, emoji). Fullwidth Latin letters,
// circled letters and the like have case and are not among them.
bool foldsPlainly(uint32_t cp) {
  struct Block {
    uint32_t first, last;
  };
  static constexpr Block kBlocks[] = {
      {0x0000, 0x007F}, {0x2000, 0x206F}, {0x2190, 0x21FF}, {0x2600, 0x27BF}, {0x3000, 0x303F},
      {0x3040, 0x30FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFE00, 0xFE0F},
      {0xFF01, 0xFF20}, {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0x1F300, 0x1FAFF}};
  return std::any_of(std::begin(kBlocks), std::end(kBlocks),
                     [cp](const Block& block) { return cp >= block.first && cp <= block.last; });
}

bool foldsPlainly(const std::string& text) {
  if (!wellFormed(text)) return false;
  for (size_t i = 0; i < text.size();) {
    if (!foldsPlainly(nextCodePoint(text, &i))) return false;
  }
  return true;
}

struct QueryTrigram {
  std::string text;  // as the index keys it: ASCII letters folded
  size_t at = 0;     // in code points from the query's start
  double pages = 0;
};

// The query's trigrams, each once.
std::vector<QueryTrigram> trigramsOf(const std::string& query) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < query.size();) {
    starts.push_back(i);
    (void)nextCodePoint(query, &i);
  }
  starts.push_back(query.size());
  std::vector<QueryTrigram> trigrams;
  for (size_t k = 0; k + 3 < starts.size(); ++k) {
    std::string text = query.substr(starts[k], starts[k + 3] - starts[k]);
    std::transform(text.begin(), text.end(), text.begin(), foldAscii);
    const bool seen = std::any_of(trigrams.begin(), trigrams.end(),
                                  [&text](const QueryTrigram& trigram) { return trigram.text == text; });
    if (!seen) trigrams.push_back({std::move(text), k, 0});
  }
  return trigrams;
}

bool inShape(sqlite3_stmt* stmt, const std::string* convId) {
  if (convId == nullptr) return true;
  const auto* data = sqlite3_column_text(stmt, 0);
  const int size = sqlite3_column_bytes(stmt, 0);
  return data != nullptr && static_cast<size_t>(size) == convId->size() &&
         convId->compare(0, convId->size(), reinterpret_cast<const char*>(data),
                         static_cast<size_t>(size)) == 0;
}

}  // namespace

// A term with few hits (under three pages) is answered from its hits alone: each looked up
// and sorted as the plain query sorts them. Walking the time-ordered index would cost more for
// it than reading them all. The probe reads the hits oldest id first; their density soon tells
// whether a term has more than that, and the probe stops there: reading on to the cap would
// decode most of a common term's posting lists for nothing, which at ten million messages
// costs more than the walk itself.
bool MessageStore::searchFewHits(const SearchShape& shape, int32_t limit,
                                 std::vector<StoredMessage>* rows, int64_t cap) const {
  if (limit < 0) return false;
  if (cap <= 0) cap = int64_t{limit} * kFewHitPages;
  const auto known = manyHits_.find(*shape.pattern);
  if (known != manyHits_.end() && known->second >= cap) return false;
  int64_t lastId = 0;
  {
    StatementUse last(this, statement(kLastId));
    if (last.step() == SQLITE_ROW) lastId = sqlite3_column_int64(last.get(), 0);
  }
  std::vector<int64_t> ids;
  {
    StatementUse probe(this, statement(kSearchProbe));
    probe.text(1, *shape.pattern).int64(2, cap);
    int rc = SQLITE_ROW;
    while ((rc = probe.step()) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(probe.get(), 0);
      ids.push_back(id);
      if (manyHitsAhead(static_cast<int64_t>(ids.size()), id, lastId, cap)) return noteManyHits(*shape.pattern, cap);
    }
    if (rc != SQLITE_DONE) return false;
    if (static_cast<int64_t>(ids.size()) >= cap) return noteManyHits(*shape.pattern, cap);
  }
  std::vector<SearchHit> hits;
  if (!ids.empty()) {
    std::string list = "[";
    for (int64_t id : ids) {
      if (list.size() > 1) list += ',';
      list += std::to_string(id);
    }
    list += ']';
    hits.reserve(ids.size());
    StatementUse use(this, statement(kSearchById));
    use.text(1, list).int64(2, kMsgTypeOp);
    int rc = SQLITE_ROW;
    while ((rc = use.step()) == SQLITE_ROW) {
      if (!inShape(use.get(), shape.convId)) continue;
      if (shape.candidates) {
        const std::string text = columnString(use.get(), 7);
        if (!plainlyHolds(text, *shape.query)) {
          // A row without the query whose text folds plainly is no hit; any other ends the search.
          if (!foldsPlainly(text)) return false;
          continue;
        }
      }
      hits.push_back({sqlite3_column_int64(use.get(), 13), readStoredMessage(use.get())});
    }
    if (rc != SQLITE_DONE) return false;
  }
  sortHits(&hits);
  if (hits.size() > static_cast<size_t>(limit)) hits.resize(static_cast<size_t>(limit));
  rows->clear();
  rows->reserve(hits.size());
  for (SearchHit& hit : hits) rows->push_back(std::move(hit.msg));
  return true;
}

// The same rows and order as the plain query, read bucket by bucket: keys order the
// milliseconds, a bucket's rows are sorted whole, and the walk ends at the first bucket
// boundary after `limit` rows. Within one conversation the walk gives up after a bounded
// number of other conversations' hits, so that a term common elsewhere costs no more than
// the plain query plus that bound; a LIKE walk (one or two code points) gives up after a
// bounded number of SQLite steps.
bool MessageStore::searchNewestFirst(const SearchShape& shape, int32_t limit,
                                     std::vector<StoredMessage>* rows) const {
  std::vector<SearchHit> bucket;
  std::vector<int64_t> ids;
  const auto flush = [&bucket, &ids, rows] {
    sortHits(&bucket);
    for (SearchHit& hit : bucket) {
      rows->push_back(std::move(hit.msg));
      ids.push_back(hit.id);
    }
    bucket.clear();
  };
  const size_t wanted = limit < 0 ? SIZE_MAX : static_cast<size_t>(limit);
  const int64_t elsewhereCap = limit < 0 ? INT64_MAX : int64_t{limit} * 16 + 2000;
  rows->clear();
  int ticks = kLikeWalkTicks;
  if (!shape.fullText) sqlite3_progress_handler(db_, kTickSteps, countTick, &ticks);
  struct EndTicks {
    sqlite3* db;
    ~EndTicks() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } endTicks{db_};
  {
    StatementUse use(this, statement(shape.fullText ? kSearchTime : kSearchTimeLike));
    use.int64(1, kMsgTypeOp).text(2, *shape.pattern);
    int64_t current = -1;
    int64_t elsewhere = 0;
    int64_t misses = 0;
    int rc = SQLITE_ROW;
    while ((rc = use.step()) == SQLITE_ROW) {
      if (!inShape(use.get(), shape.convId)) {
        if (++elsewhere <= elsewhereCap) continue;
        rows->clear();
        return false;
      }
      if (shape.candidates) {
        const std::string text = columnString(use.get(), 7);
        if (!plainlyHolds(text, *shape.query)) {
          // A row without the query whose text folds plainly is no hit; any other ends the walk.
          if (!foldsPlainly(text) || ++misses > kCandidateMisses + static_cast<int64_t>(rows->size() + bucket.size())) {
            rows->clear();
            return false;
          }
          continue;
        }
      }
      const int64_t bucketOf = sqlite3_column_int64(use.get(), 13) >> kTimeSlotBits;
      if (bucketOf != current && !bucket.empty()) {
        flush();
        if (rows->size() >= wanted) break;
      }
      current = bucketOf;
      bucket.push_back({sqlite3_column_int64(use.get(), 14), readStoredMessage(use.get())});
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      rows->clear();
      return false;
    }
  }
  flush();
  if (rows->size() > wanted) {
    rows->resize(wanted);
    ids.resize(wanted);
  }
  // LIKE reads the stored texts themselves; only the full-text walk has another index to
  // agree with; a candidate walk kept only rows whose own texts plainly hold the query.
  if (ids.empty() || !shape.fullText || shape.candidates) return true;
  // Both indexes follow the same writes. Should they ever differ, the plain query answers. Rows
  // whose own texts plainly hold the query are hits of either: asking the plain index (a tenth
  // of a common term's posting lists) is left for the rest.
  if (shape.query != nullptr && std::all_of(rows->begin(), rows->end(), [&shape](const StoredMessage& row) {
        return plainlyHolds(row.text, *shape.query);
      })) {
    return true;
  }
  std::vector<int64_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  StatementUse confirm(this, statement(kSearchConfirm));
  confirm.text(1, *shape.pattern).int64(2, sorted.front()).int64(3, sorted.back());
  size_t confirmed = 0;
  while (confirm.step() == SQLITE_ROW) {
    if (std::binary_search(sorted.begin(), sorted.end(), sqlite3_column_int64(confirm.get(), 0))) {
      ++confirmed;
    }
  }
  if (confirmed == sorted.size()) return true;
  rows->clear();
  return false;
}

// A query of common trigrams that is rare as a whole (most long words are) costs a read of every
// trigram's posting list over the span it covers. Two of them, apart from each other, found as
// far apart as the query has them, find few rows beyond its hits: both ways (its few hits, the
// newest-first walk) read only those two and check each row's text themselves. That check is
// exact only where the index folds case as foldAscii does; a row it cannot judge, or many more
// rows without the query than with it, hands the search to the query's own pattern.
bool MessageStore::searchByCandidates(const SearchShape& shape, int32_t limit,
                                      std::vector<StoredMessage>* rows) const {
  if (!shape.fullText || limit <= 0 || !timeSearchReady()) return false;
  double queryPages = 0;
  const std::string pattern = rareTrigramPattern(*shape.query, &queryPages);
  if (pattern.empty()) return false;
  SearchShape candidates = shape;
  candidates.pattern = &pattern;
  candidates.candidates = true;
  const int64_t worthReading =
      std::min(kWholeCandidates, std::max(kCandidatesAlways, static_cast<int64_t>(queryPages)));
  if (searchFewHits(candidates, limit, rows, std::min(int64_t{limit} * kFewHitPages, worthReading))) return true;
  // Many rows of the two trigrams. The walk reads both posting lists whole (newest first) and a row
  // per candidate, and hands over after some hundred without the query: where few of them hold it
  // (a word found rarely or nowhere), that is paid on top of the query's own pattern.
  if (candidatesHoldQuery(candidates, limit) && searchNewestFirst(candidates, limit, rows)) return true;
  // Many rows of the two trigrams and few of them hits (two common words side by side): all of
  // them still cost less than the query's own pattern, which reads every one of its trigrams.
  return int64_t{limit} * kFewHitPages < worthReading && searchFewHits(candidates, limit, rows, worthReading);
}

// The oldest rows of the two trigrams, looked up and checked: the walk finds a page of hits
// before it hands over only if they hold the query in about the share it needs (a page among the
// page plus kCandidateMisses rows it reads at most). Most terms recur over a store's whole
// history; where one does not, the guess only picks the slower of two ways to the same answer.
bool MessageStore::candidatesHoldQuery(const SearchShape& candidates, int32_t limit) const {
  const auto enough = [limit](const CandidateSample& sample) {
    return sample.rows < kFewestSampled ||
           sample.hits * (int64_t{limit} * 2 + kCandidateMisses) >= sample.rows * int64_t{limit};
  };
  const std::string key =
      (candidates.convId != nullptr ? *candidates.convId : std::string()) + '\0' + *candidates.query;
  const auto known = candidateSamples_.find(key);
  if (known != candidateSamples_.end()) return enough(known->second);
  const CandidateSample sample = sampleCandidates(candidates);
  if (estimatesKept_ && candidateSamples_.size() < kKeptEstimates) candidateSamples_.emplace(key, sample);
  return enough(sample);
}

MessageStore::CandidateSample MessageStore::sampleCandidates(const SearchShape& candidates) const {
  std::string list = "[";
  {
    StatementUse probe(this, statement(kSearchProbe));
    probe.text(1, *candidates.pattern).int64(2, kCandidateSample);
    while (probe.step() == SQLITE_ROW) {
      if (list.size() > 1) list += ',';
      list += std::to_string(sqlite3_column_int64(probe.get(), 0));
    }
  }
  list += ']';
  CandidateSample sample;
  StatementUse use(this, statement(kSearchById));
  use.text(1, list).int64(2, kMsgTypeOp);
  while (use.step() == SQLITE_ROW) {
    if (!inShape(use.get(), candidates.convId)) continue;
    const std::string text = columnString(use.get(), 7);
    const bool hit = plainlyHolds(text, *candidates.query);
    // A text the check cannot judge leaves the choice to the walk, which hands over on it.
    if (!hit && !foldsPlainly(text)) return {};
    ++sample.rows;
    if (hit) ++sample.hits;
  }
  return sample;
}

std::string MessageStore::rareTrigramPattern(const std::string& query, double* queryPages) const {
  if (!foldsPlainly(query)) return {};
  std::vector<QueryTrigram> trigrams = trigramsOf(query);
  if (trigrams.size() < 3) return {};
  double total = 0;
  for (QueryTrigram& trigram : trigrams) {
    trigram.pages = timeIndexPages(trigram.text);
    total += trigram.pages;
  }
  std::stable_sort(trigrams.begin(), trigrams.end(),
                   [](const QueryTrigram& a, const QueryTrigram& b) { return a.pages < b.pages; });
  // Neighbours share two of their three code points and mostly come together: the second
  // trigram is the rarest one at least two code points away from the first.
  const QueryTrigram& first = trigrams.front();
  const auto second = std::find_if(trigrams.begin() + 1, trigrams.end(), [&first](const QueryTrigram& trigram) {
    return trigram.at + 1 < first.at || first.at + 1 < trigram.at;
  });
  if (second == trigrams.end() || (first.pages + second->pages) * kRareTrigramShare > total) return {};
  *queryPages = total;
  // NEAR takes either order; "tokens between" counts the trigrams that start between the two.
  const size_t gap = first.at > second->at ? first.at - second->at : second->at - first.at;
  return "NEAR(" + ftsPhrase(first.text) + " " + ftsPhrase(second->text) + ", " + std::to_string(gap - 1) + ")";
}

double MessageStore::timeIndexPages(const std::string& term) const {
  const auto known = trigramPages_.find(term);
  if (known != trigramPages_.end()) return known->second;
  StatementUse use(this, statement(kTimeTermPages));
  use.blob(1, "0" + term);
  if (use.step() != SQLITE_ROW) return 0;
  const double pages = sqlite3_column_double(use.get(), 0);
  if (estimatesKept_ && trigramPages_.size() < kKeptEstimates) trigramPages_.emplace(term, pages);
  return pages;
}

bool MessageStore::noteManyHits(const std::string& pattern, int64_t cap) const {
  if (estimatesKept_ && manyHits_.size() < kKeptEstimates) {
    int64_t& seen = manyHits_[pattern];
    seen = std::max(seen, cap);
  }
  return false;
}

// SQLite's data version moves with every commit to the file, this connection's or another's
// (the latter seen once a statement has read it): what was estimated before may be stale. A
// stale estimate would only pick the slower way, never other rows.
void MessageStore::keepSearchEstimatesCurrent() const {
  unsigned int version = 0;
  const bool known = db_ != nullptr &&
                     sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK;
  if (known && estimatesKept_ && version == estimatesVersion_) return;
  trigramPages_.clear();
  manyHits_.clear();
  candidateSamples_.clear();
  estimatesKept_ = known;
  estimatesVersion_ = version;
}

std::vector<StoredMessage> MessageStore::searchInConversation(const std::string& convId,
                                                              const std::string& text,
                                                              int32_t limit) const {
  const std::string query = text.substr(0, text.find('\0'));
  if (db_ == nullptr || query.empty() || convId.empty() || limit <= 0) return {};
  keepSearchEstimatesCurrent();
  const bool fullText = codePointCount(query) >= 3;
  const std::string pattern = fullText ? ftsPhrase(query) : likePattern(query);
  const SearchShape shape{&pattern, &convId, fullText, &query};
  std::vector<StoredMessage> rows;
  if (searchByCandidates(shape, limit, &rows)) return rows;
  if (fullText && searchFewHits(shape, limit, &rows)) return rows;
  if (timeSearchReady() && searchNewestFirst(shape, limit, &rows)) return rows;
  StatementUse use(this, statement(fullText ? kSearchConvFts : kSearchConvLike));
  use.text(1, convId).int64(2, kMsgTypeOp).text(3, pattern).int64(4, limit);
  return readAll(use);
}

}  // namespace pellumo
