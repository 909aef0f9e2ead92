#include "desktop/main/conversation_sync.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QUtf8StringView>

#include <memory>
#include <string_view>

#include "core/util/json.h"

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/freed_memory.h"
#include "desktop/host/json_values.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

struct ConversationSync::PageRead {
  // The whole list in one page, parsed for the book too.
  std::shared_ptr<JsonDocument> wholeList;
  bool wellFormed = false;
  bool more = false;
  qint64 next = -1;
};

namespace {

// "next_since_version": a decimal string (0 when not a number), an integral number, else -1.
qint64 readCursor(const QJsonValue& value) {
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok, 10);
    return ok ? parsed : 0;
  }
  return jsonInteger(value).value_or(-1);
}

// A conversation's "version": a number or a numeric string.
qint64 readVersion(const QJsonValue& value) {
  if (value.isString()) return value.toString().toLongLong();
  if (value.isDouble()) return value.toVariant().toLongLong();
  return 0;
}

// A page that is the whole list, as the full check would pass it: text the Qt reader takes too
// (valid UTF-8, which it insists on), an object whose "conversations" is an array and whose
// "has_more" is absent or false (a repeated member counts as its last). The usual reply is then
// parsed once, for the check and the book alike; any other page takes the full check.
bool isWholeListPage(const QByteArray& data, JsonDocument& document) {
  if (!QUtf8StringView(data).isValidUtf8()) return false;
  if (!document.parse(std::string_view(data.constData(), size_t(data.size())))) return false;
  const JsonRef root = document.root();
  if (root.kind() != JsonKind::Object) return false;
  bool listed = false;
  bool more = false;
  for (const JsonMember member : root.members()) {
    if (member.key == "conversations") listed = member.value.kind() == JsonKind::Array;
    if (member.key == "has_more") more = member.value.kind() != JsonKind::Bool || member.value.boolOr(true);
  }
  return listed && !more;
}

}  // namespace

// `wholeAllowed`: no earlier page of the pass is held, so the page may be the whole list.
ConversationSync::PageRead ConversationSync::readPage(const QByteArray& data, bool wholeAllowed) {
  PageRead read;
  if (wholeAllowed) {
    auto document = std::make_shared<JsonDocument>();
    if (isWholeListPage(data, *document)) {
      read.wholeList = std::move(document);
      return read;
    }
  }
  const QJsonObject object = QJsonDocument::fromJson(data).object();
  const QJsonValue hasMore = object.value(QStringLiteral("has_more"));
  read.wellFormed = object.value(QStringLiteral("conversations")).isArray() && (hasMore.isBool() || hasMore.isUndefined());
  read.more = hasMore.toBool(false);
  read.next = readCursor(object.value(QStringLiteral("next_since_version")));
  return read;
}

namespace {

bool previewsDiffer(const ConversationSync::PreviewMap& a, const ConversationSync::PreviewMap& b) {
  if (a.size() != b.size()) return true;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->first != y->first) return true;
    const ConvPreview& p = x->second;
    const ConvPreview& q = y->second;
    if (p.sendTimeMs != q.sendTimeMs || p.status != q.status || p.key != q.key || p.text != q.text) return true;
  }
  return false;
}

}  // namespace

ConversationSync::ConversationSync(ApiClient& api, const I18n& i18n, QObject* parent)
    : QObject(parent),
      api_(api),
      i18n_(i18n),
      snapshotTimer_(new QTimer(this)),
      sweepTimer_(new QTimer(this)),
      partTimer_(new QTimer(this)),
      restyleTimer_(new QTimer(this)) {
  readRunner_ = runInThreadPool;
  // A group the user was removed from, or that was dissolved, stays in the list.
  book_.listRemoved = true;
  snapshotTimer_->setSingleShot(true);
  snapshotTimer_->setInterval(kSnapshotDelayMs);
  connect(snapshotTimer_, &QTimer::timeout, this, [this] {
    snapshotPending_ = false;
    writeSnapshot(false);
    releaseAfterLongList();
  });
  partTimer_->setSingleShot(true);
  partTimer_->setInterval(0);
  connect(partTimer_, &QTimer::timeout, this, &ConversationSync::applyNextPart);
  restyleTimer_->setSingleShot(true);
  restyleTimer_->setInterval(0);
  connect(restyleTimer_, &QTimer::timeout, this, [this] {
    if (!restyleKept_) return;
    restyleDue_ = true;
    emit rowsRemade();
  });
  sweepTimer_->setSingleShot(true);
  sweepTimer_->setInterval(0);
  connect(sweepTimer_, &QTimer::timeout, this, [this] {
    writeSnapshot(false);
    releaseAfterLongList();
  });
}

// A quit right after a change still keeps it.
ConversationSync::~ConversationSync() { flushSnapshot(); }

void ConversationSync::flushSnapshot() {
  snapshotTimer_->stop();
  const bool sweeping = sweepTimer_->isActive();
  sweepTimer_->stop();
  if (!snapshotPending_ && !sweeping) return;
  snapshotPending_ = false;
  writeSnapshot(true);
}

void ConversationSync::saveSnapshot() { writeSnapshot(true); }

bool ConversationSync::isSnapshotPending() const { return snapshotPending_ || sweepTimer_->isActive(); }

void ConversationSync::checkAllRecords() {
  // A check under way goes on to its end and then starts once more.
  if (snapshotSweep_ && sweepAfter_) {
    sweepAgain_ = true;
    return;
  }
  snapshotSweep_ = true;
  sweepAfter_.reset();
}

void ConversationSync::setSelfId(const QString& id) {
  selfId_ = id;
  dropAllRows();
  checkAllRecords();
}

void ConversationSync::setTitleResolver(TitleResolver resolver) {
  titleResolver_ = std::move(resolver);
  dropAllRows();
  checkAllRecords();
}

void ConversationSync::setNoticeNameResolver(NameResolver resolver) {
  noticeNameResolver_ = std::move(resolver);
  dropAllRows();
  checkAllRecords();
}

void ConversationSync::setSenderNameResolver(NameResolver resolver) {
  senderNameResolver_ = std::move(resolver);
  dropAllRows();
  checkAllRecords();
}

void ConversationSync::setMentionCheck(MentionCheck check) {
  mentionCheck_ = std::move(check);
  mentionCache_.clear();
  dropAllRows();
  checkAllRecords();
}

void ConversationSync::setDraftProvider(DraftProvider provider) {
  draftProvider_ = std::move(provider);
  invalidateDrafts();
}

void ConversationSync::setDraftsProvider(DraftsProvider provider) {
  draftsProvider_ = std::move(provider);
  invalidateDrafts();
}

void ConversationSync::invalidateDraft(const QString& convId) {
  draftCache_.remove(convId);
  noDraft_.remove(convId);
  if (draftsRead_) draftsUnknown_.insert(convId);
  dropRow(convId.toStdString());
}

void ConversationSync::invalidateDrafts() {
  draftCache_.clear();
  noDraft_.clear();
  draftsRead_ = false;
  draftsUnknown_.clear();
  dropAllRows();
}

void ConversationSync::invalidateMention(const QString& convId) {
  mentionCache_.remove(convId);
  dropRow(convId.toStdString());
}

void ConversationSync::setRowsInView(InViewProvider provider) { rowsInView_ = std::move(provider); }

void ConversationSync::invalidateRows() {
  // Names do not order the list: the kept order stays, each row is made again in its place, those
  // in view first. Cached rows stay until then: their keys still place them.
  ++changeCount_;
  // Once in 65,536 times the count starts over: then every row is made anew.
  if (++rowNames_ == 0 || !itemsKept_) {
    dropAllRows();
  } else {
    // A walk under way goes round once more from where it stands.
    if (!restyleKept_) restyleAt_ = 0;
    restyleKept_ = true;
    restyleLeft_ = items_.size();
    restyleDue_ = true;
    restyleInView_ = true;
  }
  checkAllRecords();
}

void ConversationSync::dropRow(const std::string& convId) {
  if (pagedApply_ && pagedApply_->ordering) {
    Ordering& ordering = *pagedApply_->ordering;
    if (ordering.dropped.size() < kMaxMovedRows)
      ordering.dropped.insert(convId);
    else
      ordering.spoiled = true;
  }
  snapshotDirty_.insert(convId);
  if (inSnapshotPhase()) {
    const auto start = snapshotIndex_.constFind(QString::fromStdString(convId));
    if (start != snapshotIndex_.constEnd()) snapshotChanged_.insert(*start);
  }
  const auto held = rowCache_.find(convId);
  if (itemsKept_ && !droppedRows_.contains(convId)) {
    std::optional<RowKey> key;
    if (held != rowCache_.end()) key = RowKey{held->second.archived, held->second.pinned, held->second.timeMs, convId};
    droppedRows_.emplace(convId, std::move(key));
  }
  if (held != rowCache_.end()) rowCache_.erase(held);
}

void ConversationSync::dropAllRows() const {
  ++changeCount_;
  rowCache_.clear();
  restyleKept_ = false;
  restyleAt_ = 0;
  restyleLeft_ = 0;
  snapshotAllChanged_ = true;
  snapshotChanged_.clear();
  if (!items_.isEmpty()) handedOut_ = items_;
  itemsKept_ = false;
  droppedRows_.clear();
  items_ = RowList();
  itemKeys_ = ChunkedList<KeptKey>();
}

QString ConversationSync::cachedDraft(const QString& convId) const {
  if (draftsProvider_ && !draftsRead_) {
    draftCache_ = draftsProvider_();
    noDraft_.clear();
    draftsUnknown_.clear();
    draftsRead_ = true;
  }
  const auto it = draftCache_.constFind(convId);
  if (it != draftCache_.constEnd()) return *it;
  if (draftsRead_ && !draftsUnknown_.contains(convId)) return {};
  if (!draftProvider_ || noDraft_.contains(convId)) return {};
  const QString draft = draftProvider_(convId);
  if (draftsRead_)
    draftsUnknown_.remove(convId);
  else if (draft.isEmpty())
    noDraft_.insert(convId);
  if (!draft.isEmpty()) draftCache_.insert(convId, draft);
  return draft;
}

bool ConversationSync::cachedMention(const QString& convId, quint64 unread, quint64 maxSeq) const {
  const auto it = mentionCache_.constFind(convId);
  if (it != mentionCache_.constEnd() && it->unread == unread && it->maxSeq == maxSeq) return it->mentioned;
  const bool mentioned = mentionCheck_(convId, unread);
  mentionCache_.insert(convId, MentionEntry{unread, maxSeq, mentioned});
  return mentioned;
}

void ConversationSync::refresh() {
  if (syncing_) {
    resyncRequested_ = true;
    return;
  }
  syncing_ = true;
  pagesThisPass_ = 0;
  requestPage(book_.maxVersion, book_.maxVersion == 0);
}

void ConversationSync::requestPage(qint64 since, bool full) {
  QString path = QStringLiteral("/v1/conversations?since_version=") + QString::number(since);
  if (since > 0 && full) path += QStringLiteral("&full=1");
  ++pagesThisPass_;
  QPointer<ConversationSync> self(this);
  const qint64 generation = generation_;
  api_.request("GET", path, QByteArray(), [self, since, full, generation](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation) return;
    self->onPageReply(reply, since, full);
  });
}

void ConversationSync::endPassWithFailure(int code) {
  ApiResult made;
  made.code = code;
  onPageApplied(made);
}

void ConversationSync::setPageReadRunner(ReadRunner runner) { readRunner_ = std::move(runner); }

void ConversationSync::onPageReply(const ApiResult& reply, qint64 since, bool full) {
  if (reply.networkError || reply.code != 0) {
    onPageApplied(reply);
    return;
  }
  const bool wholeAllowed = pendingPages_.isEmpty();
  if (reply.data.size() < kReadAwayBytes) {
    PageRead read = readPage(reply.data, wholeAllowed);
    onPageRead(reply, since, full, read);
    return;
  }
  // A long page (a list of hundreds of thousands comes in pages of megabytes) is read on a pool
  // thread; a reset meanwhile (the account went) makes what it read stale.
  const qint64 generation = generation_;
  runForReceiver(
      this, [data = reply.data, wholeAllowed] { return std::make_shared<PageRead>(readPage(data, wholeAllowed)); },
      [this, generation, reply, since, full](std::optional<std::shared_ptr<PageRead>> read) {
        if (!read || generation_ != generation) return;
        onPageRead(reply, since, full, **read);
      },
      readRunner_);
}

void ConversationSync::onPageRead(const ApiResult& reply, qint64 since, bool full, PageRead& read) {
  if (read.wholeList) {
    applyList(reply, read.wholeList.get());
    return;
  }
  const bool more = read.more;
  const qint64 next = read.next;
  if (!read.wellFormed || (more && next <= since)) {
    endPassWithFailure(1003);
    return;
  }
  if (!more && pendingPages_.isEmpty()) {
    onPageApplied(reply);
    return;
  }
  // The page's text is kept, not a tree of it: a long list's pages would take several times it.
  pendingPages_.append(reply.data);
  if (more) {
    if (pagesThisPass_ >= kMaxPagesPerPass) {
      endPassWithFailure(1003);
      return;
    }
    requestPage(next, full);
    return;
  }
  applyPages();
}

void ConversationSync::onPageApplied(const ApiResult& reply) { applyList(reply, nullptr); }

void ConversationSync::applyList(const ApiResult& reply, const JsonDocument* parsed) {
  pendingPages_ = QList<QByteArray>();
  syncing_ = false;
  if (reply.networkError || reply.code != 0) {
    emit failed(reply.networkError, reply.code);
  } else if (std::vector<std::string> changed;
             !(parsed != nullptr
                   ? book_.load(*parsed, &changed)
                   : book_.load(std::string_view(reply.data.constData(), size_t(reply.data.size())), &changed))) {
    emit failed(false, 1003);
  } else {
    rememberRemovalNames(reply.data, changed, !listApplied_);
    listLoaded(reply.data.size());
  }
  followUpPass();
}

// A pass of many pages is merged a page per event-loop turn, and the rows of what it brought are
// made a slice per turn after that: a list of hundreds of thousands never holds the thread long.
void ConversationSync::applyPages() {
  PagedApply apply;
  apply.pages = std::exchange(pendingPages_, {});
  apply.fresh = !listApplied_;
  apply.bytes = 0;
  for (const QByteArray& page : std::as_const(apply.pages)) apply.bytes += page.size();
  pagedApply_ = std::move(apply);
  applyNextPart();
}

void ConversationSync::applyNextPart() {
  if (!pagedApply_) return;
  PagedApply& apply = *pagedApply_;
  if (apply.parsed || apply.nextPage < apply.pages.size()) {
    if (mergeNextSlice(apply)) partTimer_->start();
    return;
  }
  if (apply.built < apply.toBuild.size()) {
    buildNextRows(apply);
    partTimer_->start();
    return;
  }
  if (!apply.ordered) {
    if (orderNextPart(apply)) {
      partTimer_->start();
      return;
    }
    apply.ordered = true;
  }
  const qsizetype bytes = apply.bytes;
  pagedApply_.reset();
  syncing_ = false;
  listLoaded(bytes);
  followUpPass();
}

// A page is parsed when its turn comes and merged a slice of conversations per turn, in its order:
// the book ends as one merge of the page would leave it.
bool ConversationSync::mergeNextSlice(PagedApply& apply) {
  if (!apply.parsed) {
    apply.page = std::exchange(apply.pages[apply.nextPage++], QByteArray());
    apply.parsed.emplace();
    apply.merged = 0;
    apply.pageChanged.clear();
    if (!apply.parsed->parse(std::string_view(apply.page.constData(), size_t(apply.page.size()))) ||
        apply.parsed->root().get("conversations").kind() != JsonKind::Array) {
      pagedApply_.reset();
      syncing_ = false;
      emit failed(false, 1003);
      followUpPass();
      return false;
    }
  }
  (void)book_.loadPart(*apply.parsed, apply.merged, kItemsPerTurn, &apply.pageChanged);
  apply.merged += kItemsPerTurn;
  if (apply.merged >= apply.parsed->root().get("conversations").size()) {
    apply.parsed.reset();
    rememberRemovalNames(apply.page, apply.pageChanged, apply.fresh && apply.nextPage == 1);
    apply.page = QByteArray();
    apply.toBuild.insert(apply.toBuild.end(), apply.pageChanged.begin(), apply.pageChanged.end());
    apply.pageChanged = {};
  }
  return true;
}

// The rows the next rows() takes from the cache.
void ConversationSync::buildNextRows(PagedApply& apply) {
  const TimeContext time = timeContextNow();
  settleRowDay(time);
  const size_t end = std::min(apply.toBuild.size(), apply.built + size_t(kRowsPerTurn));
  for (; apply.built < end; ++apply.built) {
    const std::string& convId = apply.toBuild[apply.built];
    ConvEntry scratch;
    const ConvEntry* entry = shownEntry(convId, scratch);
    if (entry != nullptr) (void)cachedRow(convId, *entry, time);
  }
}

void ConversationSync::listLoaded(qsizetype bytes) {
  (void)reloadPreviews();
  // The first list replaces the start's snapshot at once (a slice of records per event-loop
  // turn); later passes (a busy account runs many) share one write shortly after the last of them.
  const bool firstList = !listApplied_;
  listApplied_ = true;
  // The start's rows are not shown again: their room goes too, not just the rows.
  snapshotRows_ = QList<SnapshotRow>();
  snapshotIndex_ = QHash<QString, qsizetype>();
  if (firstList) {
    snapshotPending_ = false;
    snapshotTimer_->stop();
    // What the start read through the store's cache is not read again; the pages of the records
    // are, by their writing and later ones.
    if (snapshotStorage_.dropReadPages) snapshotStorage_.dropReadPages();
    checkAllRecords();
    writeSnapshot(false);
  } else {
    snapshotPending_ = true;
    snapshotTimer_->start();
  }
  if (firstList || bytes >= kReleaseAfterListBytes) releasePending_ = true;
  emit updated();
  releaseAfterLongList();
}

void ConversationSync::followUpPass() {
  if (!resyncRequested_) return;
  resyncRequested_ = false;
  if (syncing_) {
    // A receiver of the signals started a pass already: it takes the follow-up's place.
    resyncRequested_ = true;
    return;
  }
  syncing_ = true;
  pagesThisPass_ = 0;
  requestPage(book_.maxVersion, book_.maxVersion == 0);
}

// The first list (with the start's rows and the records written after it) and any long list were
// read and built in many small pieces; what they left free in the heap goes back once the list is
// shown and its records are written: the release walks the heap under its lock, and the writing's
// turns would wait for it.
void ConversationSync::releaseAfterLongList() {
  if (!releasePending_ || isSnapshotPending()) return;
  releasePending_ = false;
  releaseFreedMemorySoon();
}

void ConversationSync::rememberRemovalNames(const QByteArray& data, const std::vector<std::string>& changed,
                                            bool fresh) {
  if (fresh) {
    removalNames_.clear();
    dropAllRows();
  }
  // A conversation the pass sent again at a version the book had keeps its row and its name; a
  // list is read a second time only for the names of groups it now shows as removed.
  bool namesToRead = false;
  for (const std::string& convId : changed) {
    dropRow(convId);
    if (!convId.starts_with("g_")) continue;
    const ConvEntry* entry = book_.find(convId);
    if (entry == nullptr) continue;
    if (entry->removed && !entry->hidden && entry->removedReason() != "left") {
      namesToRead = true;
    } else if (!removalNames_.isEmpty() && removalNames_.remove(QString::fromStdString(convId))) {
      dropRow(convId);
    }
  }
  if (!namesToRead) return;
  const QJsonArray conversations =
      QJsonDocument::fromJson(data).object().value(QStringLiteral("conversations")).toArray();
  for (const QJsonValue& value : conversations) {
    const QJsonObject element = value.toObject();
    const QString id = element.value(QStringLiteral("conv_id")).toString();
    if (!id.startsWith(QLatin1String("g_"))) continue;
    const qint64 version = readVersion(element.value(QStringLiteral("version")));
    const std::string convId = id.toStdString();
    const ConvEntry* entry = book_.find(convId);
    if (entry == nullptr || entry->version != version) continue;
    if (!entry->removed || entry->hidden || entry->removedReason() == "left") {
      if (removalNames_.remove(id)) dropRow(convId);
      continue;
    }
    const auto held = removalNames_.constFind(id);
    if (held != removalNames_.constEnd() && held->version == version) continue;
    dropRow(convId);
    removalNames_.insert(id, RemovalName{element.value(QStringLiteral("removed_name")).toString(),
                                         element.value(QStringLiteral("removed_avatar_file_id")).toString(), version});
  }
}

bool ConversationSync::reloadPreviews() {
  PreviewMap next;
  if (previewProvider_) next = previewProvider_();
  const bool changed = previewsDiffer(next, localPreviews_);
  // Previews are few: the rows of every conversation with one, before or after, are made again.
  for (const auto& [convId, preview] : localPreviews_) dropRow(convId);
  for (const auto& [convId, preview] : next) dropRow(convId);
  localPreviews_ = std::move(next);
  return changed;
}

void ConversationSync::refreshPreviews() {
  if (!reloadPreviews()) return;
  saveLocalChanges();
  emit updated();
}

void ConversationSync::setPreviewProvider(PreviewProvider provider) {
  previewProvider_ = std::move(provider);
  if (!reloadPreviews()) return;
  saveLocalChanges();
  emit updated();
}

void ConversationSync::reset() {
  flushSnapshot();
  ++generation_;
  syncing_ = false;
  pendingPages_ = QList<QByteArray>();
  pagedApply_.reset();
  partTimer_->stop();
  pagesThisPass_ = 0;
  book_.clear();
  removalNames_.clear();
  resyncRequested_ = false;
  listApplied_ = false;
  releasePending_ = false;
  snapshotRows_ = QList<SnapshotRow>();
  snapshotIndex_ = QHash<QString, qsizetype>();
  snapshotStorage_ = {};
  snapshotDirty_.clear();
  snapshotSweep_ = false;
  sweepAfter_.reset();
  sweepAgain_ = false;
  wholeListStored_ = false;
  savedRecords_.clear();
  previewProvider_ = nullptr;
  localPreviews_.clear();
  draftCache_.clear();
  noDraft_.clear();
  draftsRead_ = false;
  draftsUnknown_.clear();
  mentionCache_.clear();
  dropAllRows();
  handedOut_ = RowList();
  emit updated();
}

}  // namespace pellumo::desktop
