#pragma once

// The cached statements of MessageStore, shared by its sources; not part of its interface.

namespace pellumo {

// The type of operation rows: stored, never listed in a page or a search.
constexpr int kMsgTypeOp = 98;

// Slots of the statement cache.
enum StmtId : int {
  kInsertPending,
  kMarkSent,
  kMarkRetry,
  kDeleteUnsentFailed,
  kMarkFailed,
  kIsSuppressed,
  kUpsert,
  kUpsertGroup,
  kMergeWithoutClientId,
  kUpdatePendingBody,
  kRecall,
  kEdit,
  kDeleteSeq,
  kInsertDropped,
  kClearMessages,
  kClearBound,
  kClearDropped,
  kWipeList,
  kWipeFloor,
  kWipeDelete,
  kRaiseSyncFloor,
  kMessage,
  kMessageByClientId,
  kMaxSeq,
  kConversationMaxSeq,
  kPending,
  kPendingListed,
  kSeedUnsentList,
  kSearchFts,
  kSearchTime,
  kSearchConfirm,
  kSearchProbe,
  kSearchById,
  kLastId,
  kTimeTermPages,
  kSearchLike,
  kSearchTimeLike,
  kSearchConvFts,
  kSearchConvLike,
  kHistoryNewestUnsent,
  kHistoryNewestSent,
  kHistoryNewestWrapped,
  kHistoryOlder,
  kHistoryNewer,
  kCountNewer,
  kSaveRead,
  kReadSeq,
  kSaveDelivered,
  kDeliveredSeq,
  kDeleteDraft,
  kSaveDraft,
  kDraft,
  kSetMeta,
  kMeta,
  kDeleteMeta,
  kMetaMany,
  kNewestOfType,
  kHasUnsequenced,
  kNewestSentAt,
  kSentFrom,
  kStmtEnd
};

// The SQL of a statement slot; "" for kStmtEnd.
[[nodiscard]] const char* statementSql(int id);

}  // namespace pellumo
