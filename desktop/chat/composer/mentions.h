// The text rules of "@" mentions in the composer: where a query is open, what choosing a member
// writes, which members a finished message mentions, and which members a query lists.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "desktop/ui/lazy_names.h"

namespace pellumo::desktop {

// A member that can be mentioned: a user id (or "all" for the whole group) and the name put after "@".
struct MentionMember {
  QString id;
  QString name;
  friend bool operator==(const MentionMember&, const MentionMember&) = default;
};

// The members an open mention list draws from: a few named up front ("all"), then a group's members
// by id, each named only when the list gets that far.
struct MentionSource {
  QList<MentionMember> leading;
  LazyNames members;
};

// The open "@" query: where its "@" stands (UTF-16 index) and the text between it and the cursor.
struct MentionQuery {
  int atPos = 0;
  QString query;
  friend bool operator==(const MentionQuery&, const MentionQuery&) = default;
};

// A whole new composer text with its cursor.
struct MentionEdit {
  QString text;
  int cursor = 0;
};

inline constexpr int kMentionQueryMaxLength = 20;
inline constexpr int kMentionCandidateLimit = 8;

[[nodiscard]] std::optional<MentionQuery> mentionQueryAt(const QString& text, int cursor);

// Replaces the text between atPos and cursor with "@" + name + " "; the cursor ends after the space.
[[nodiscard]] MentionEdit replaceMentionQuery(const QString& text, int atPos, int cursor, const QString& name);

// Ids of tracked members whose "@name" is still in the text, followed by white space or the end of
// the text (so "@Al" is not found inside "@Alice"); each id once, in tracking order.
[[nodiscard]] QStringList mentionedUserIds(const QString& text, const QList<MentionMember>& tracked);

// Members whose name contains the query, ignoring case, in the given order; at most eight.
[[nodiscard]] QList<MentionMember> filterMentionCandidates(const QList<MentionMember>& members, const QString& query);
// The same over a source: its leading members, then its members in order, naming them only until
// eight are found.
[[nodiscard]] QList<MentionMember> filterMentionCandidates(const MentionSource& source, const QString& query);

}  // namespace pellumo::desktop
