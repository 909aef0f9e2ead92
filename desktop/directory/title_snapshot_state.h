// What the title snapshot is made of, taken from a TitleCache on its thread in a few shared copies,
// so that the document is built and written elsewhere while the cache goes on changing.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/models/contact_book.h"

namespace pellumo::desktop {

class TitleCache;

// The document's "v".
inline constexpr int kTitleSnapshotVersion = 1;

struct TitleSnapshotState {
  using TitleEntries = std::vector<std::pair<std::string, std::string>>;

  // Shared with the cache, which replaces them and never changes them while shared.
  std::shared_ptr<const ContactBook> contacts;
  std::shared_ptr<const TitleEntries> groups;    // by name
  std::shared_ptr<const TitleEntries> channels;  // by name, before the channels' own profiles
  // Implicitly shared copies, only read.
  QHash<QString, QString> userAvatars;
  QHash<QString, QString> gridUserAvatars;
  QHash<QString, QString> localAvatars;
  QHash<QString, QString> convAvatars;
  QHash<QString, int> groupMemberCounts;
  QHash<QString, QString> channelProfileNames;
  QHash<QString, QStringList> gridMemberIds;
  QHash<QString, QHash<QString, QString>> gridAvatars;
  // The name shown for each picture member, in the members' order: looked up on the cache's thread,
  // a slice at a time (nameSnapshotGrids), from the next group on.
  QHash<QString, QStringList> gridNames;
  QHash<QString, QStringList>::const_iterator nextGrid;
  bool gridsNamed = false;
  // Friends and pictures the document holds at most.
  int friendLimit = 0;
  int userLimit = 0;
};

// The listed channels as shown, by name: a channel's own profile name over its listed one once any
// channel's profile is known.
[[nodiscard]] TitleSnapshotState::TitleEntries shownChannelEntries(const TitleSnapshotState::TitleEntries& listed,
                                                                   const QHash<QString, QString>& profileNames);

// Names the picture members of the state's groups as `cache` shows them, on the cache's thread,
// for `budgetNs` at most (a negative budget: all of them), at least one group; true once all are.
// Whatever the cache learns meanwhile goes into the next snapshot.
[[nodiscard]] bool nameSnapshotGrids(const TitleCache& cache, TitleSnapshotState& state, qint64 budgetNs);

// The snapshot document (compact JSON) of a state whose grids are named; runs on any thread.
[[nodiscard]] QByteArray titleSnapshotText(const TitleSnapshotState& state);

}  // namespace pellumo::desktop
