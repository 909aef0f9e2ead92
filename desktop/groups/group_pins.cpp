/*
 * Keeps per-conversation group state for the chat view, filled from REST replies and pushed events
 * and read back through hash lookups. A role fetch stamps one token into three maps, and its reply
 * is applied part by part only where the token still stands, so a later fetch or push overrides
 * it. Pin lists use another scheme: one request at a time per conversation, with a repeat
 * remembered while it runs. Writing a pin never edits the stored list but re-reads it after
 * success. Listeners learn of new state through changed and then ask the queries again.
 */
#include "desktop/groups/group_pins.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QPointer>

#include <cmath>

#include "desktop/groups/group_records.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {
namespace {

// Handed to done without a request when the conversation is no group or the seq is 0.
constexpr int kRefused = 1001;

// A string as it is, an integral number in decimal (0 when not integral), anything else empty.
QString jsonIdText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger(0));
  return {};
}

// The negated range test also catches NaN, since both comparisons are false for it. The bounds lie
// just inside the qint64 range, because casting a double outside that range is undefined; such a
// number reads as 0.
qint64 truncatedMs(const QJsonValue& value) {
  const double number = std::trunc(value.toDouble(0));
  if (!(number > -9.2e18 && number < 9.2e18)) return 0;
  return static_cast<qint64>(number);
}

// Returns 0 for whatever cannot be a seq, and parsePins drops those entries. A string can carry
// the full 64-bit range, while a JSON number is limited here to positive qint64 values.
quint64 pinSeq(const QJsonValue& value) {
  if (value.isString()) {
    const QString text = value.toString();
    // toULongLong alone would accept surrounding spaces and a sign, so "+5" or " 5" is turned down
    // here first. An empty string passes the loop but fails the conversion, as does a number too
    // large for 64 bits.
    for (const QChar c : text) {
      if (c < u'0' || c > u'9') return 0;
    }
    bool ok = false;
    const quint64 seq = text.toULongLong(&ok);
    return ok ? seq : 0;
  }
  if (value.isDouble()) {
    const qint64 seq = value.toInteger(0);
    return seq > 0 ? static_cast<quint64>(seq) : 0;
  }
  return 0;
}

}  // namespace

// Malformed JSON, or JSON that is no object, becomes an empty object and therefore yields nullopt.
std::optional<QList<PinEntry>> parsePins(const QByteArray& data) { return parsePins(QJsonDocument::fromJson(data).object()); }

std::optional<QList<PinEntry>> parsePins(const QJsonObject& data) {
  const QJsonValue array = data.value(QLatin1String("pins"));
  // A missing array is told apart from an empty one: nullopt makes fetchPins keep the old list,
  // while an empty list replaces it.
  if (!array.isArray()) return std::nullopt;
  QList<PinEntry> pins;
  const QJsonArray elements = array.toArray();
  pins.reserve(elements.size());
  for (const QJsonValue& element : elements) {
    const QJsonObject o = element.toObject();
    PinEntry entry;
    entry.seq = pinSeq(o.value(QLatin1String("seq")));
    // An element that is no object reads as an empty one, so it also gets seq 0 and is skipped
    // without failing the rest.
    if (entry.seq == 0) continue;
    entry.pinnedBy = o.value(QLatin1String("pinned_by")).toString();
    entry.pinnedMs = truncatedMs(o.value(QLatin1String("pinned_ms")));
    entry.message = o.value(QLatin1String("message")).toObject();
    pins.append(entry);
  }
  return pins;
}

GroupPins::GroupPins(ApiClient& api, QObject* parent) : QObject(parent), api_(&api) {}

bool GroupPins::isManager(const QString& convId) const { return roles_.value(convId, 0) > 0; }

// Empty means there is nothing to scroll: the option is off, no notice is known, or the notice is
// only white space.
QString GroupPins::scrollNotice(const QString& convId) const {
  if (!noticeScrollOn_.contains(convId)) return {};
  return notices_.value(convId).trimmed();
}

// The deadline is exclusive: with until 5000 the user is muted at 4999 and free at 5000. A running
// own mute is reported together with the group-wide flag; an expired one counts for nothing,
// though it stays stored. nowMs has to be server time, as the callers here pass it.
std::optional<MuteState> GroupPins::muteState(const QString& convId, qint64 nowMs) const {
  const qint64 until = myMuteUntil_.value(convId, 0);
  const int role = roles_.value(convId, 0);
  // Owners and admins are exempt from the group-wide mute; an unknown role counts as a member.
  const bool groupMuted = muteAllOn_.contains(convId) && role <= 0;
  if (nowMs < until) return MuteState{groupMuted, until};
  if (groupMuted) return MuteState{true, 0};
  return std::nullopt;
}

QList<PinEntry> GroupPins::pins(const QString& convId) const { return pinLists_.value(convId); }

QSet<quint64> GroupPins::pinnedSeqs(const QString& convId) const { return pinSeqs_.value(convId); }

// Reads false until a settings object with a boolean allow_recall has been applied.
bool GroupPins::allowRecall(const QString& convId) const { return allowRecallByConv_.value(convId, false); }

// Only the disabled conversations are stored, so a group whose settings have not been read yet
// counts as editable.
bool GroupPins::allowEditMsg(const QString& convId) const { return !editDisabled_.contains(convId); }

void GroupPins::ensureLoaded(const QString& convId) {
  if (groupIdOf(convId).isEmpty()) return;
  // Both keys come from the group reply. If its settings held no boolean allow_recall, the
  // conversation stays unknown and is asked for again at the next opening.
  const bool known = roles_.contains(convId) && allowRecallByConv_.contains(convId);
  if (!known || muteState(convId, serverNowMs()).has_value()) fetchRole(convId, true);
  fetchPins(convId);
}

void GroupPins::refreshRole(const QString& convId) {
  if (!groupIdOf(convId).isEmpty()) fetchRole(convId, true);
}

// Gathers every conversation with a group-wide mute or a stored deadline, then lets muteState
// decide. An expired deadline, or a group-wide mute the user's role is exempt from, causes no
// request.
void GroupPins::refreshRoles() {
  const qint64 now = serverNowMs();
  QSet<QString> candidates = muteAllOn_;
  for (auto it = myMuteUntil_.constBegin(); it != myMuteUntil_.constEnd(); ++it) candidates.insert(it.key());
  for (const QString& convId : candidates) {
    if (muteState(convId, now).has_value() && !groupIdOf(convId).isEmpty()) fetchRole(convId, true);
  }
}

void GroupPins::fetchRole(const QString& convId, bool withMuteFallback) {
  const QString groupId = groupIdOf(convId);
  if (groupId.isEmpty()) return;  // the id goes into a path: only group ids
  // One token goes into all three maps, so a newer fetch invalidates every part of an older reply.
  // A push replaces only the token of its own part: if this fetch holds 5 and a mute push then
  // takes 6, the reply still sets role, notice and settings but leaves the mute alone.
  const quint64 token = nextToken();
  roleToken_.insert(convId, token);
  muteToken_.insert(convId, token);
  settingsToken_.insert(convId, token);
  QPointer<GroupPins> self(this);
  api_->request("GET", groupPath(groupId), QByteArray(), [self, convId, token, withMuteFallback](const ApiResult& result) {
    // Tokens start at 1, so the default 0 never matches. A failed request changes nothing and what
    // was known before stays.
    if (!self || self->roleToken_.value(convId, 0) != token || !result.ok()) return;
    bool ok = false;
    const GroupInfo info = parseGroupInfo(result.data, &ok);
    if (!ok || info.convId != convId) return;
    // Role and notice are stored before the settings and the mute, because applySettings and
    // setMyMute may emit changed at once and muteState, asked from a listener, depends on the
    // role.
    self->roles_.insert(convId, info.myRole);
    self->notices_.insert(convId, info.notice);
    if (self->settingsToken_.value(convId, 0) == token) self->applySettings(convId, info.settings);
    if (self->muteToken_.value(convId, 0) == token) {
      if (info.myMuteUntilMs.has_value()) {
        self->setMyMute(convId, *info.myMuteUntilMs);
      } else if (withMuteFallback) {
        // The group reply carried no usable deadline for the user, so it is looked up in the
        // member list. The same token is passed on, and a mute push arriving in between still
        // wins.
        self->fetchMyMute(convId, token);
      }
    }
    if (info.noticeScroll) {
      self->noticeScrollOn_.insert(convId);
    } else {
      self->noticeScrollOn_.remove(convId);
    }
    // Sent even if nothing differs, and it covers the role, notice and scroll flag, which have no
    // signal of their own on this path.
    emit self->changed(convId);
  });
}

// Finds the user's own entry in the full member list. Without a known user id there is nothing to
// compare with and no request is made; if the user is not in the list, the stored deadline stays
// as it was.
void GroupPins::fetchMyMute(const QString& convId, quint64 token) {
  const QString groupId = groupIdOf(convId);
  if (myUserId.isEmpty() || groupId.isEmpty()) return;
  QPointer<GroupPins> self(this);
  api_->request("GET", groupPath(groupId) + QStringLiteral("/members"), QByteArray(),
                [self, convId, token](const ApiResult& result) {
                  if (!self || self->muteToken_.value(convId, 0) != token || !result.ok()) return;
                  const QJsonArray members =
                      QJsonDocument::fromJson(result.data).object().value(QLatin1String("members")).toArray();
                  for (const QJsonValue& element : members) {
                    const QJsonObject member = element.toObject();
                    if (jsonIdText(member.value(QLatin1String("user_id"))) != self->myUserId) continue;
                    self->setMyMute(convId, truncatedMs(member.value(QLatin1String("mute_until_ms"))));
                    return;
                  }
                });
}

void GroupPins::fetchPins(const QString& convId) {
  const QString groupId = groupIdOf(convId);
  if (groupId.isEmpty()) return;
  // Calls made while a request runs only set a mark, so three of them lead to one further request.
  // That request starts after the current reply, which may have been composed before the latest
  // change.
  if (pinsInFlight_.contains(convId)) {
    pinsAgain_.insert(convId);
    return;
  }
  pinsInFlight_.insert(convId);
  QPointer<GroupPins> self(this);
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  // The seqs are gathered there too: every change of the chat asks for them, and the GUI thread
  // then only shares the set.
  struct Read {
    std::optional<QList<PinEntry>> pins;
    QSet<quint64> seqs;
  };
  api_->requestRead<Read>(
      "GET", groupPath(groupId) + QStringLiteral("/pins"), QByteArray(), {},
      [](const ApiResult& result) {
        // Captures nothing and touches no member, as this step may run outside the GUI thread; the
        // result reaches the object only in the next callback.
        Read read{parsePins(result.dataObject()), {}};
        if (!read.pins) return read;
        read.seqs.reserve(read.pins->size());
        for (const PinEntry& entry : *read.pins) read.seqs.insert(entry.seq);
        return read;
      },
      [self, convId](const ApiResult& result, Read read) {
        if (!self) return;
        // Cleared before anything else, also after a failure. Otherwise each later fetchPins would
        // stop at the in-flight check and the list would never be read again.
        self->pinsInFlight_.remove(convId);
        if (result.ok() && read.pins) {
          // List and seq set are replaced together before the signal, so a listener never sees one
          // without the other. On failure both keep their former content.
          self->pinLists_.insert(convId, std::move(*read.pins));
          self->pinSeqs_.insert(convId, std::move(read.seqs));
          emit self->changed(convId);
        }
        // self is tested again because a listener of changed may have destroyed the object. Taking
        // the mark out before fetching keeps the repeat from running endlessly.
        if (self && self->pinsAgain_.remove(convId)) self->fetchPins(convId);
      });
}

void GroupPins::pin(const QString& convId, quint64 seq, std::function<void(int)> done) {
  writePin("POST", convId, seq, std::move(done));
}

void GroupPins::unpin(const QString& convId, quint64 seq, std::function<void(int)> done) {
  writePin("DELETE", convId, seq, std::move(done));
}

// Shared by pin and unpin: adding posts the seq in the body, removing names it in the path. A
// refusal calls done before this method returns; otherwise done runs with the reply, and not at
// all if the object is gone by then.
void GroupPins::writePin(const QByteArray& method, const QString& convId, quint64 seq, std::function<void(int)> done) {
  const QString groupId = groupIdOf(convId);
  if (groupId.isEmpty() || seq == 0) {
    if (done) done(kRefused);
    return;
  }
  const bool adding = method == "POST";
  QString path = groupPath(groupId) + QStringLiteral("/pins");
  QByteArray body;
  if (adding) {
    // Sent as a decimal string, because a JSON number read as a double is exact only up to 2^53
    // while a seq has 64 bits.
    body = QJsonDocument(QJsonObject{{QStringLiteral("seq"), QString::number(seq)}}).toJson(QJsonDocument::Compact);
  } else {
    path += u'/' + QString::number(seq);
  }
  QPointer<GroupPins> self(this);
  api_->request(method, path, body, [self, convId, done = std::move(done)](const ApiResult& result) {
    if (!self) return;
    const int code = result.resultCode();
    // Starts the re-read but does not wait for it, so done must not count on pins() holding the
    // new state yet.
    if (code == 0) self->fetchPins(convId);
    if (done) done(code);
  });
}

void GroupPins::setMyMute(const QString& convId, qint64 untilMs) {
  // The default -1 stands for a deadline not known yet, so a first value of 0 is still stored.
  // handlePush relies on that key to tell a known absence of a mute from an unknown one.
  if (myMuteUntil_.value(convId, -1) == untilMs) return;
  myMuteUntil_.insert(convId, untilMs);
  emit changed(convId);
}

// Compares what the queries answer before and after, and signals only a difference: a first
// allow_recall of false is stored silently, as allowRecall said false already.
void GroupPins::applySettings(const QString& convId, const QJsonObject& settings) {
  const bool oldRecall = allowRecall(convId);
  const bool oldEditDisabled = editDisabled_.contains(convId);
  const bool oldMuteAll = muteAllOn_.contains(convId);
  const QJsonValue recall = settings.value(QLatin1String("allow_recall"));
  // A missing allow_recall keeps the earlier value, whereas missing allow_edit_msg and mute_all
  // below fall back to on and off. A settings object without mute_all therefore lifts the
  // group-wide mute.
  if (recall.isBool()) allowRecallByConv_.insert(convId, recall.toBool());
  if (settings.value(QLatin1String("allow_edit_msg")).toBool(true)) {
    editDisabled_.remove(convId);
  } else {
    editDisabled_.insert(convId);
  }
  if (settings.value(QLatin1String("mute_all")).toBool(false)) {
    muteAllOn_.insert(convId);
  } else {
    muteAllOn_.remove(convId);
  }
  if (oldRecall != allowRecall(convId) || oldEditDisabled != editDisabled_.contains(convId) ||
      oldMuteAll != muteAllOn_.contains(convId)) {
    emit changed(convId);
  }
}

// An argument without a value leaves that part as it is. The signal depends on the scrolling line
// itself, so a new text stored while scrolling is off raises none.
void GroupPins::setNotice(const QString& convId, const std::optional<QString>& notice,
                          const std::optional<bool>& scroll) {
  const QString before = scrollNotice(convId);
  if (notice.has_value()) notices_.insert(convId, *notice);
  if (scroll.has_value()) {
    if (*scroll) {
      noticeScrollOn_.insert(convId);
    } else {
      noticeScrollOn_.remove(convId);
    }
  }
  if (scrollNotice(convId) != before) emit changed(convId);
}

// Events for groups that were never opened are mostly dropped by checks on what has been loaded;
// the own mute and the settings are stored in any case.
void GroupPins::handlePush(const QString& type, const QByteArray& payload) {
  static const QSet<QString> handled = {QStringLiteral("group_member_changed"), QStringLiteral("group_pins_changed"),
                                        QStringLiteral("group_info_changed"), QStringLiteral("group_settings")};
  if (!handled.contains(type)) return;
  const QJsonObject o = QJsonDocument::fromJson(payload).object();
  const QString groupId = jsonIdText(o.value(QLatin1String("group_id")));
  if (groupId.isEmpty()) return;
  const QString convId = QStringLiteral("g_") + groupId;
  if (type == QLatin1String("group_member_changed")) {
    if (!myUserId.isEmpty() && jsonIdText(o.value(QLatin1String("user_id"))) == myUserId &&
        o.contains(QLatin1String("mute_until_ms"))) {
      // A new token makes the mute in a role reply still under way count as outdated, so it cannot
      // overwrite the pushed deadline.
      muteToken_.insert(convId, nextToken());
      setMyMute(convId, truncatedMs(o.value(QLatin1String("mute_until_ms"))));
    }
    // Any member's change triggers the re-read, provided the role was asked for before. The member
    // list is consulted only if no deadline is known, and the one just stored above counts as
    // known.
    if (roleToken_.contains(convId)) fetchRole(convId, !myMuteUntil_.contains(convId));
  } else if (type == QLatin1String("group_pins_changed")) {
    if (pinLists_.contains(convId) || pinsInFlight_.contains(convId)) fetchPins(convId);
  } else if (type == QLatin1String("group_info_changed")) {
    // A loaded pin list serves as the sign that this chat has been opened.
    if (!pinLists_.contains(convId)) return;
    const QJsonValue notice = o.value(QLatin1String("notice"));
    const QJsonValue scroll = o.value(QLatin1String("notice_scroll"));
    setNotice(convId, notice.isString() ? std::optional<QString>(notice.toString()) : std::nullopt,
              scroll.isBool() ? std::optional<bool>(scroll.toBool()) : std::nullopt);
  } else {
    const QJsonValue settings = o.value(QLatin1String("settings"));
    if (!settings.isObject()) return;
    // Must come before applying, so that settings in an earlier request's reply are ignored; the
    // rest of that reply is still used.
    settingsToken_.insert(convId, nextToken());
    applySettings(convId, settings.toObject());
  }
}

QString muteHintText(const I18n& i18n, const MuteState& state) {
  // The own deadline takes precedence: if both mutes apply, the text names the date and not the
  // group-wide hint.
  if (state.untilMs <= 0) return i18n.tr(QStringLiteral("chat.mute_all_hint"));
  const QDateTime until = QDateTime::fromMSecsSinceEpoch(state.untilMs);
  // Chinese gets a fixed pattern without the year, giving for instance 3月5日 09:07; other languages
  // use their locale's short format. The time is shown in the local time zone.
  const QString date = i18n.language.startsWith(QLatin1String("zh"))
                           ? localeForLanguage(i18n.language).toString(until, QStringLiteral("M月d日 HH:mm"))
                           : localeForLanguage(i18n.language).toString(until, QLocale::ShortFormat);
  return i18n.tr(QStringLiteral("error.3003")) + QStringLiteral(" \u00B7 ") +
         i18n.tr(QStringLiteral("group.member_muted_until"), {{QStringLiteral("date"), date}});
}

}  // namespace pellumo::desktop
