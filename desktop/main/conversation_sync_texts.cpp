// Preview lines, removal notices and time texts of the conversation rows.
#include <QRegularExpression>

#include "core/util/format.h"
#include "core/util/value_bounds.h"
#include "desktop/chat/notices/recall_notice.h"
#include "desktop/chat/notices/system_notice.h"
#include "desktop/host/text_bounds.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// An empty id and "0" both stand for no user, so callers need this one test before they look up or
// show a name.
bool hasUser(const std::string& id) { return !id.empty() && id != "0"; }

QHash<QString, QString> toQHash(const std::map<std::string, std::string>& args) {
  QHash<QString, QString> out;
  out.reserve(qsizetype(args.size()));
  for (const auto& [name, value] : args) out.insert(qs(name), qs(value));
  return out;
}

// The clock time at the end of a day or date label, with the blanks before it.
const QRegularExpression& trailingClock() {
  // Static, so the pattern is compiled on the first call and shared afterwards. The $ ties it to
  // the end: "Tuesday 14:05" loses " 14:05", while a clock time in the middle of a label stays.
  static const QRegularExpression pattern(QStringLiteral("\\s*\\d{2}:\\d{2}$"));
  return pattern;
}

}  // namespace

// An unknown reason gives an empty key, so a caller has to filter reasons first or handle the
// empty answer. Only "dissolved" depends on the id: "c_" ids get the channel wording.
QString removalNoticeKey(const QString& convId, const QString& reason) {
  if (reason == QLatin1String("dissolved"))
    return convId.startsWith(QLatin1String("c_")) ? QStringLiteral("channel.gone") : QStringLiteral("conv.removal.dissolved");
  if (reason == QLatin1String("removed")) return QStringLiteral("conv.removal.removed");
  if (reason == QLatin1String("left")) return QStringLiteral("conv.removal.left");
  if (reason == QLatin1String("unsubscribed")) return QStringLiteral("conv.removal.unsubscribed");
  return {};
}

// A missing resolver and an empty answer from it both end in the generic user title, so a notice
// still has a name to put in its sentence.
QString ConversationSync::noticeName(const QString& convId, const QString& userId) const {
  if (noticeNameResolver_) {
    const QString name = noticeNameResolver_(convId, userId);
    if (!name.isEmpty()) return name;
  }
  return i18n_.tr(QStringLiteral("conv.title.user"));
}

// The sender goes in front only of a body that has text, as in "Ann: hello". Unlike noticeName, an
// unresolved name gets no generic title here: the body then stands alone, without a stray colon.
QString ConversationSync::previewText(const ConvPreview& preview, const QString& convId) const {
  const QString body = previewBody(preview, convId);
  if (body.isEmpty() || !senderNameResolver_ || !previewShowsSender(preview, convId)) return body;
  const QString name = senderNameResolver_(convId, qs(preview.senderId));
  if (name.isEmpty()) return body;
  return name + QStringLiteral(": ") + body;
}

// appendNameToResolve asks this too, so the names requested and the names shown follow one rule.
// While selfId_ is empty, own messages can't be told apart and count as another sender's.
bool ConversationSync::previewShowsSender(const ConvPreview& preview, const QString& convId) const {
  if (!convId.startsWith(QLatin1String("g_"))) return false;
  if (!hasUser(preview.senderId)) return false;
  if (!selfId_.isEmpty() && qs(preview.senderId) == selfId_) return false;
  const std::string& key = preview.key;
  // A search backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  if (key.rfind("group.sys.", 0) == 0) return false;
  return key != "chat.pat" && key != "conv.preview.recalled" && key != "conv.preview.system" &&
         key != "conv.preview.chat_locked";
}

// Without a key the clipped text is the preview. Keys outside "conv.preview." are rendered as
// system notices, and the rest are translated here, with recalled messages tried first.
QString ConversationSync::previewBody(const ConvPreview& preview, const QString& convId) const {
  // The last message's text, as the list, the notices and the search take it: a bounded prefix.
  const QString text = clippedUtf8(preview.text, kLineTextLimit);
  if (preview.key.empty()) return text;
  const QString key = qs(preview.key);
  const auto nameOf = [this, &convId](const QString& userId) { return noticeName(convId, userId); };

  // Every system-notice key goes through the renderer, so that no preview shows a bare placeholder.
  if (!key.startsWith(QLatin1String("conv.preview.")))
    return renderSystemNotice(i18n_, key, toQHash(preview.args), text, nameOf, selfId_);

  if (key == QLatin1String("conv.preview.recalled") && hasUser(preview.senderId)) {
    const auto recalledBy = preview.args.find("recalled_by");
    const auto translate = [this](const QString& k, const QHash<QString, QString>& args) {
      // A translation equal to its key counts as missing and is passed on as a null string.
      const QString translated = i18n_.tr(k, args);
      return translated == k ? QString() : translated;
    };
    // Without a "recalled_by" argument the recaller is passed as empty. An empty line, like a
    // recall without a sender, falls through to the plain translation below.
    const QString line = recallNoticeText(qs(preview.senderId), recalledBy != preview.args.end() ? qs(recalledBy->second) : QString(),
                                          selfId_, translate, nameOf, i18n_.tr(QStringLiteral("chat.you")));
    if (!line.isEmpty()) return line;
  }
  // The text is given under both names, so a template can use either {name} or {title}.
  return i18n_.tr(key, {{QStringLiteral("name"), text}, {QStringLiteral("title"), text}});
}

// During the snapshot phase a removed row answers with the preview it was stored with. A row
// without a removal reason there is still looked up in the book.
QString ConversationSync::removalNotice(const QString& convId) const {
  if (inSnapshotPhase()) {
    const SnapshotRow* row = snapshotRow(convId);
    if (row != nullptr && !row->removed_reason.isEmpty()) return row->preview;
  }
  const ConvEntry* entry = book_.find(convId.toStdString());
  if (entry == nullptr || !entry->removed) return {};
  // Other reasons, such as "left", give no notice. Past this line removalNoticeKey therefore gets
  // only reasons it has a key for.
  if (entry->removedReason() != "removed" && entry->removedReason() != "dissolved") return {};
  // A known remover is named; without one, the generic text for "removed" is used.
  if (entry->removedReason() == "removed" && hasUser(entry->removedBy())) {
    return i18n_.tr(QStringLiteral("group.sys.removed_you"),
                    {{QStringLiteral("user"), noticeName(convId, qs(entry->removedBy()))}});
  }
  return i18n_.tr(removalNoticeKey(convId, qs(entry->removedReason())));
}

// Adds at most one pair. A known remover comes before the last sender, because the removal notice
// needs that name.
void ConversationSync::appendNameToResolve(const ConversationBook::Item& item,
                                           QList<QPair<QString, QString>>& pairs) const {
  const ConvEntry& entry = item.second;
  const QString id = qs(item.first);
  if (entry.removed && hasUser(entry.removedBy())) {
    pairs.append({id, qs(entry.removedBy())});
    return;
  }
  if (previewShowsSender(entry.lastMessage, id)) pairs.append({id, qs(entry.lastMessage.senderId)});
}

QList<QPair<QString, QString>> ConversationSync::namesToResolve() const {
  QList<QPair<QString, QString>> pairs;
  for (const ConversationBook::Item* item : listedInOrder(false)) appendNameToResolve(*item, pairs);
  return pairs;
}

// Follows the order of the given ids and passes over those that are unknown, archived or not
// listed.
QList<QPair<QString, QString>> ConversationSync::namesToResolve(const QStringList& convIds) const {
  QList<QPair<QString, QString>> pairs;
  for (const QString& convId : convIds) {
    const auto item = book_.entries.find(convId.toStdString());
    if (item != book_.entries.end() && !item->second.archived && book_.isListed(item->second))
      appendNameToResolve(*item, pairs);
  }
  return pairs;
}

// Until the list is applied, the snapshot's rows come first, then the book's unarchived and
// archived ones. Nothing merges them, so an id present in both appears twice.
QStringList ConversationSync::conversationIds() const {
  QStringList ids;
  if (!listApplied_) {
    for (const SnapshotRow& row : snapshotRows_) ids.append(row.id);
  }
  for (const bool archived : {false, true}) {
    for (const ConversationBook::Item* item : listedInOrder(archived)) ids.append(qs(item->first));
  }
  return ids;
}

QString ConversationSync::rowTimeText(qint64 timeMs) const { return rowTimeTextAt(timeMs, timeContextNow()); }

// Texts are kept per local day in the context's dayTexts. They also depend on its nowMs and
// offset, so a context with other values needs an empty cache.
QString ConversationSync::rowTimeTextAt(qint64 timeMs, const TimeContext& time) const {
  if (!isShowableTimeMs(timeMs)) return {};
  constexpr qint64 kDayMs = 86'400'000;
  const qint64 local = timeMs + qint64(time.offsetMinutes) * 60'000;
  // Division rounds towards zero, so times before the epoch need one day less: -1 ms gives 0 with
  // a negative remainder, hence day -1, while exactly -86,400,000 has no remainder and stays day
  // -1.
  const qint64 day = local / kDayMs - (local % kDayMs < 0 ? 1 : 0);
  const auto known = time.dayTexts.constFind(day);
  if (known != time.dayTexts.constEnd()) return *known;

  const TimeText label = timeLabel(timeMs, time.nowMs, time.offsetMinutes);
  // Today's rows show the clock, which differs within the day, so they return before anything is
  // cached.
  if (label.key == "time.today") {
    if (time.use24h) {
      const auto clock = label.args.find("time");
      return clock != label.args.end() ? qs(clock->second) : QString();
    }
    return formatClockTime(timeMs, i18n_);
  }
  const QString key = qs(label.key);
  QString text = i18n_.tr(key, toQHash(label.args));
  text.remove(trailingClock());
  // The labels end with the clock time, which is cut off: then the text depends on the day alone.
  if (i18n_.tr(key).endsWith(QLatin1String("{time}"))) time.dayTexts.insert(day, text);
  return text;
}

}  // namespace pellumo::desktop
