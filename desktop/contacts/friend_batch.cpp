/*
 * Each tag or delete request becomes a job in a queue, and jobs are sent from its front while
 * fewer than kMaxInFlight are unanswered. An answer frees its slot, counts a code other than 0 as
 * a failure and lets the next job go. The answer that brings pending_ to 0 hands the failure count
 * to the window and refreshes the titles.
 */
#include "desktop/contacts/friend_batch.h"

#include "desktop/contacts/contact_manager_window.h"
#include "desktop/contacts/friend_edits.h"

namespace pellumo::desktop {

FriendBatch::FriendBatch(ApiClient& api, Hooks hooks, QObject* parent)
    : QObject(parent), api_(api), hooks_(std::move(hooks)) {}

void FriendBatch::requestTags(const QString& userId, const QStringList& tags) {
  enqueue(Job{userId, tags, false});
}

void FriendBatch::requestDelete(const QString& userId) { enqueue(Job{userId, {}, true}); }

void FriendBatch::enqueue(Job job) {
  ++pending_;
  queue_.append(std::move(job));
  startQueued();
}

void FriendBatch::startQueued() {
  // A batch of hundreds sent at once would be refused as too many requests.
  while (inFlight_ < kMaxInFlight && !queue_.isEmpty()) {
    Job job = queue_.takeFirst();
    // Raised before the edit is sent, because an empty user id is refused inside the call and
    // answered() then lowers the count at once.
    ++inFlight_;
    auto done = [this, job](int code) { answered(job, code); };
    if (job.remove) {
      deleteFriend(api_, job.userId, this, done);
    } else {
      setFriendTags(api_, job.userId, job.tags, this, done);
    }
  }
}

void FriendBatch::answered(const Job& job, int code) {
  --inFlight_;
  ContactManagerWindow* window = hooks_.window ? hooks_.window() : nullptr;
  if (code != 0) {
    if (!job.remove && window != nullptr) window->dropPendingTags(job.userId);
    ++failed_;
  }
  const int before = pending_--;
  if (before <= 1) {
    pending_ = 0;
    if (window != nullptr) window->finishBatch(failed_);
    failed_ = 0;
    if (hooks_.refreshTitles) hooks_.refreshTitles();
    return;
  }
  startQueued();
}

}  // namespace pellumo::desktop
