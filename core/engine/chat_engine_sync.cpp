// Sync requests, paged responses and the persisted sync cursor.
#include "core/engine/chat_engine.h"

#include <cstdlib>

#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

const char kSyncCursorKey[] = "sync_cursor";
const char kSelfOpVersionKey[] = "self_op_ver";

// Reads the leading decimal number the way strtoull does in base 10; 0 when there is none.
uint64_t decimalOrZero(const std::string& text) {
  return static_cast<uint64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

}  // namespace

void ChatEngine::addSyncConversations(const std::vector<std::string>& convIds) {
  extraSyncConvs_.insert(convIds.begin(), convIds.end());
  if (isOnline()) requestSync();
}

void ChatEngine::requestSync() {
  if (syncInFlight_ != 0) {
    resyncPending_ = true;
    return;
  }
  std::map<std::string, uint64_t> list = seqTracker_.snapshot();
  for (const std::string& convId : extraSyncConvs_) list.emplace(convId, 0);
  // An unfinished paged sync resumes from where its cursor stands.
  for (const auto& [convId, cursor] : syncCursor_) {
    auto [it, inserted] = list.emplace(convId, 0);
    if (!inserted && cursor < it->second) it->second = cursor;
  }
  for (const auto& [convId, seq] : list) seqTracker_.setFloor(convId, seq);
  lastSyncRequest_ = list;

  v1::SyncReq request;
  for (const auto& [convId, seq] : list) {
    v1::ConvSeq* entry = request.add_convs();
    entry->set_conv_id(convId);
    entry->set_seq(seq);
  }
  request.set_op_version(decimalOrZero(store_->meta(kSelfOpVersionKey)));
  request.set_include_ops(true);
  syncInFlight_ = sendTracked(v1::CMD_SYNC, request.SerializeAsString());
}

void ChatEngine::onSyncResp(const std::string& payload) {
  v1::SyncResp response;
  if (!response.ParseFromString(payload)) return;
  {
    MessageStore::BatchScope batch(store_);
    std::vector<StoredMessage> rows;
    rows.reserve(static_cast<size_t>(response.messages_size()));
    std::string bytes;
    for (const v1::Message& message : response.messages()) {
      message.SerializeToString(&bytes);
      acceptParsed(message, bytes, &rows);
    }
    storeRows(&rows);
    for (const v1::MsgOp& op : response.ops()) applyOwnParsed(op);
  }
  sendPushAcks();
  flushChanged();
  updateSyncCursor(response);
  if (response.has_more() || response.ops_has_more()) {
    requestSync();
  } else if (resyncPending_) {
    resyncPending_ = false;
    requestSync();
  }
}

void ChatEngine::updateSyncCursor(const v1::SyncResp& response) {
  if (!response.has_more() && !response.ops_has_more()) {
    syncCursor_.clear();
    seqTracker_.clearFloors();
    store_->deleteMeta(kSyncCursorKey);
    return;
  }
  std::map<std::string, uint64_t> cursor = lastSyncRequest_;
  for (const v1::Message& message : response.messages()) {
    uint64_t& seq = cursor[message.conv_id()];
    if (message.seq() > seq) seq = message.seq();
  }
  syncCursor_ = std::move(cursor);
  saveSyncCursor();
}

void ChatEngine::saveSyncCursor() {
  std::string text;
  for (const auto& [convId, seq] : syncCursor_) {
    text += convId;
    text += '\t';
    text += std::to_string(seq);
    text += '\n';
  }
  store_->setMeta(kSyncCursorKey, text);
}

void ChatEngine::loadSyncCursor() {
  const std::string text = store_->meta(kSyncCursorKey);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t tab = line.find('\t');
    if (line.empty() || tab == std::string::npos || tab == 0) continue;
    syncCursor_[line.substr(0, tab)] = decimalOrZero(line.substr(tab + 1));
  }
}

}  // namespace pellumo
