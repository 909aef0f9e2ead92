/*
 * Works on plain strings and keeps no state. While typing, mentionQueryAt() finds the open query,
 * filterMentionCandidates() lists matches for it, and replaceMentionQuery() writes the chosen
 * name. For the finished text, mentionedUserIds() checks which tracked names survived editing.
 */
#include "desktop/chat/composer/mentions.h"

namespace pellumo::desktop {
namespace {

bool isWordCharBeforeAt(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'a' && u <= u'z') return true;
  if (u >= u'A' && u <= u'Z') return true;
  if (u >= u'0' && u <= u'9') return true;
  return u == u'.' || u == u'_';
}

bool containsSpace(const QString& s) {
  for (const QChar c : s) {
    if (c.isSpace()) return true;
  }
  return false;
}

// True when "@name" occurs at some position followed by white space or the end of the text.
bool containsWholeMention(const QString& text, const QString& needle) {
  qsizetype from = 0;
  while (true) {
    const qsizetype at = text.indexOf(needle, from, Qt::CaseSensitive);
    if (at < 0) return false;
    const qsizetype end = at + needle.size();
    if (end >= text.size() || text.at(end).isSpace()) return true;
    // Resumes one past the failed hit. In "@Alice @Al" the needle "@Al" first hits at 0 but is
    // followed by "i"; the next hit, at 7, ends the text and counts.
    from = at + 1;
  }
}

}  // namespace

std::optional<MentionQuery> mentionQueryAt(const QString& text, int cursor) {
  const qsizetype limit = cursor < 0 ? 0 : std::min<qsizetype>(cursor, text.size());
  const QString before = text.left(limit);
  // The nearest "@" before the cursor counts: "hi @Al" with the cursor at 6 gives position 3 and
  // query "Al".
  const qsizetype at = before.lastIndexOf(u'@');
  if (at < 0) return std::nullopt;
  const QString query = before.mid(at + 1);
  if (containsSpace(query) || query.size() > kMentionQueryMaxLength) return std::nullopt;
  // An "@" right after a letter, digit, dot or underscore, as in "bob@x", looks like an address
  // and opens no query.
  if (at > 0 && isWordCharBeforeAt(before.at(at - 1))) return std::nullopt;
  return MentionQuery{static_cast<int>(at), query};
}

MentionEdit replaceMentionQuery(const QString& text, int atPos, int cursor, const QString& name) {
  const QString insertion = u'@' + name + u' ';
  const qsizetype at = std::clamp<qsizetype>(atPos, 0, text.size());
  // Never before the "@", so a stale cursor cannot duplicate text. "hi @Al" with 3, 6 and "Alice"
  // becomes "hi @Alice " with the cursor at 10.
  const qsizetype tail = std::clamp<qsizetype>(cursor, at, text.size());
  MentionEdit edit;
  edit.text = text.left(at) + insertion + text.mid(tail);
  edit.cursor = static_cast<int>(at + insertion.size());
  return edit;
}

QStringList mentionedUserIds(const QString& text, const QList<MentionMember>& tracked) {
  QStringList ids;
  for (const MentionMember& member : tracked) {
    // Only found ids are skipped, so a member tracked under two names is found by either.
    if (ids.contains(member.id, Qt::CaseSensitive)) continue;
    if (containsWholeMention(text, u'@' + member.name)) ids.append(member.id);
  }
  return ids;
}

QList<MentionMember> filterMentionCandidates(const QList<MentionMember>& members, const QString& query) {
  QList<MentionMember> out;
  for (const MentionMember& member : members) {
    if (out.size() >= kMentionCandidateLimit) break;
    if (query.isEmpty() || member.name.contains(query, Qt::CaseInsensitive)) out.append(member);
  }
  return out;
}

QList<MentionMember> filterMentionCandidates(const MentionSource& source, const QString& query) {
  // Leading entries must match the query as well, and they use up the limit first.
  QList<MentionMember> out = filterMentionCandidates(source.leading, query);
  const LazyNames& members = source.members;
  for (qsizetype i = 0; i < members.size() && out.size() < kMentionCandidateLimit; ++i) {
    const QString& name = members.name(i);
    if (query.isEmpty() || name.contains(query, Qt::CaseInsensitive)) out.append({members.id(i), name});
  }
  return out;
}

}  // namespace pellumo::desktop
