// The remote voices of a group call mixed into one speaker frame every 20 ms: each source queues
// its decoded frames (at most six), joins the mix once two have gathered and leaves it the first
// tick it has none.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

namespace pellumo::desktop {

class AudioMix {
 public:
  static constexpr int kMaxQueuedFrames = 6;
  static constexpr int kFramesToJoin = 2;

  void queue(int source, const QByteArray& frame);
  // One mixed frame, or empty when no source has one to give.
  [[nodiscard]] QByteArray mix();
  // The source is gone for good: frames still on their way for it are ignored.
  void drop(int source);
  void reset();

  [[nodiscard]] qsizetype queued(int source) const { return queues_.value(source).size(); }
  [[nodiscard]] bool mixing(int source) const { return mixing_.contains(source); }
  [[nodiscard]] qsizetype sources() const { return queues_.size(); }

 private:
  QHash<int, QList<QByteArray>> queues_;
  QSet<int> mixing_;
  QSet<int> dropped_;
};

// The primary block of a redundant-audio payload; empty when the headers leave none.
[[nodiscard]] QByteArray redPrimaryPayload(const QByteArray& payload);

}  // namespace pellumo::desktop
