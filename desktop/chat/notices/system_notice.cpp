/*
 * Turns a notice key and its string parameters into a sentence of the interface language.
 * renderSystemNotice picks a renderer by key: friend additions, pats, wallet notices and group
 * events have their own, and an unknown key yields the caller's fallback. Group events first go
 * through noticeVariantKey, which may switch to a wording that addresses the signed-in user, and
 * then have their id parameters replaced by resolved names. noticeUserIds walks the same id table
 * to list the ids a notice mentions. No state is kept between calls; the translation tables, the
 * resolver and selfId come in as arguments.
 */
#include "desktop/chat/notices/system_notice.h"

#include <QLocale>

#include <array>

#include "desktop/ui/i18n.h"
#include "desktop/ui/time_format.h"

namespace pellumo::desktop {

namespace {

struct IdPlaceholder {
  const char* payloadKey;
  const char* placeholder;
};

// The payload keys that hold user ids, in the order their names are filled in.
constexpr std::array<IdPlaceholder, 6> kIdPlaceholders{{
    {"actor_id", "actor"},
    {"target_id", "target"},
    {"user_id", "user"},
    {"sharer_id", "sharer"},
    {"inviter_id", "inviter"},
    {"user_ids", "users"},
}};

// Takes a lookup that returns the key itself as a missing translation, so a table entry whose text
// equals its key counts as missing too.
bool isUntranslated(const I18n& i18n, const QString& key) { return i18n.tr(key) == key; }

// Parts of a comma-separated id list, trimmed; a part of blanks only stays as an empty id.
QStringList splitIds(const QString& value) {
  QStringList out;
  // SkipEmptyParts acts before trimming: "a,,b" gives a and b, while "a, ,b" gives a, an empty id
  // and b.
  for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) out.append(part.trimmed());
  return out;
}

QStringList splitNonEmptyIds(const QString& value) {
  QStringList out = splitIds(value);
  out.removeAll(QString());
  return out;
}

bool isSelf(const QString& value, const QString& selfId) { return !value.isEmpty() && value == selfId; }

// Words a new friendship from the side of the signed-in user. The accepter reads a sentence with
// the requester's name, the requester one with the accepter's name. When selfId is empty or
// matches neither side, or the other id is absent, the neutral sentence is used.
QString renderFriendAdded(const I18n& i18n, const QHash<QString, QString>& params, const NoticeNameResolver& nameOf,
                          const QString& selfId) {
  const QString added = QStringLiteral("friend.sys.added");
  const QString requester = noticeParam(params, QStringLiteral("requester_id"));
  const QString accepter = noticeParam(params, QStringLiteral("accepter_id"));
  if (selfId.isEmpty()) return i18n.tr(added);
  if (!accepter.isEmpty() && accepter == selfId) {
    if (requester.isEmpty()) return i18n.tr(added);
    return i18n.tr(QStringLiteral("friend.sys.you_added"), {{QStringLiteral("name"), nameOf(requester)}});
  }
  if (!requester.isEmpty() && requester == selfId && !accepter.isEmpty())
    return i18n.tr(QStringLiteral("friend.sys.accepted_you"), {{QStringLiteral("name"), nameOf(accepter)}});
  return i18n.tr(added);
}

QString renderWallet(const I18n& i18n, const QString& key, const QHash<QString, QString>& params,
                     const QString& fallback) {
  if (isUntranslated(i18n, key)) return fallback;
  bool ok = false;
  // A missing, non-numeric or overflowing amount becomes 0, so the sentence still has a number to
  // show; a valid one is written in the number format of the interface language.
  qlonglong amount = noticeParam(params, QStringLiteral("amount")).toLongLong(&ok, 10);
  if (!ok) amount = 0;
  const QString amountText = localeForLanguage(i18n.language).toString(amount);
  QString text = i18n.tr(key, {{QStringLiteral("amount"), amountText},
                               {QStringLiteral("order_id"), noticeParam(params, QStringLiteral("order_id"))}});
  const QString reason = noticeParam(params, QStringLiteral("reason"));
  if (!reason.isEmpty())
    text += QLatin1Char(' ') + i18n.tr(QStringLiteral("wallet.reject_reason"), {{QStringLiteral("reason"), reason}});
  return text;
}

QString renderGroupNotice(const I18n& i18n, const QString& key, const QHash<QString, QString>& params,
                          const QString& fallback, const NoticeNameResolver& nameOf, const QString& selfId) {
  if (isUntranslated(i18n, key)) return fallback;
  // noticeVariantKey may rewrite user_ids, so it works on a copy. If the chosen variant has no
  // translation, both the key and the untouched parameters are restored; otherwise the general
  // sentence would leave the signed-in user out of the invited names.
  QHash<QString, QString> copy = params;
  QString variant = noticeVariantKey(key, copy, selfId);
  if (variant != key && isUntranslated(i18n, variant)) {
    variant = key;
    copy = params;
  }
  const QString separator = i18n.tr(QStringLiteral("common.enumeration"));

  QHash<QString, QString> args = copy;
  // Takes the raw id lists out, so the template receives names under the placeholder names and no
  // ids under the payload keys. The other parameters pass through.
  for (const IdPlaceholder& row : kIdPlaceholders) args.remove(QLatin1String(row.payloadKey));

  const QString templateText = i18n.tr(variant);
  const QString selfWord = youWord(i18n);
  for (const IdPlaceholder& row : kIdPlaceholders) {
    const QString value = noticeParam(copy, QLatin1String(row.payloadKey));
    if (value.isEmpty()) continue;
    const QString placeholder = QLatin1String(row.placeholder);
    // True when the sentence begins with this placeholder. With English texts and the signed-in
    // user as user_id, a template "{user} joined" gets "You", while "Welcome, {user}" keeps "you".
    const bool capitalise = templateText.startsWith(QLatin1Char('{') + placeholder + QLatin1Char('}'));
    QStringList names;
    for (const QString& id : splitIds(value)) {
      QString name = nameOf(id);
      // A sentence that opens with the signed-in user says "You", not "you".
      if (capitalise && names.isEmpty() && (selfId.isEmpty() || id == selfId) && !name.isEmpty() &&
          name == selfWord)
        name[0] = name.at(0).toUpper();
      names.append(name);
    }
    args.insert(placeholder, names.join(separator));
  }
  return i18n.tr(variant, args);
}

}  // namespace

QString noticeParam(const QHash<QString, QString>& params, const QString& key) { return params.value(key); }

QString youWord(const I18n& i18n) {
  QString word = i18n.tr(QStringLiteral("chat.you"));
  if (!word.isEmpty()) word[0] = word.at(0).toLower();
  return word;
}

QString pickDisplayName(const NoticeNameResolver& nameOf, const QHash<QString, QString>& params,
                        const QString& genericName, const QString& userId, const QString& carriedKey) {
  const QString name = nameOf(userId);
  const QString carried = noticeParam(params, carriedKey);
  if (name.isEmpty()) return carried.isEmpty() ? genericName : carried;
  if (name == genericName && !carried.isEmpty()) return carried;
  return name;
}

// Maps a key to the wording that addresses the signed-in user, or returns it unchanged when none
// applies. For an invitation the inviter is tested before the invited. With selfId "me" and
// user_ids "a,me,b", the parameter becomes "a,b" and the key group.sys.invited_you_and; with "me"
// alone it becomes empty and the key is group.sys.invited_you. The caller must render with the
// changed params.
QString noticeVariantKey(const QString& key, QHash<QString, QString>& params, const QString& selfId) {
  if (selfId.isEmpty()) return key;
  const auto is = [&](const char* payloadKey) { return params.value(QLatin1String(payloadKey)) == selfId; };

  if (key == QLatin1String("group.sys.joined") || key == QLatin1String("group.sys.pinned") ||
      key == QLatin1String("group.sys.renamed") || key == QLatin1String("group.sys.call_started_voice") ||
      key == QLatin1String("group.sys.call_started_video"))
    return is("user_id") ? key + QStringLiteral("_you") : key;
  if (key == QLatin1String("group.sys.join_by_qrcode")) {
    if (is("user_id")) return QStringLiteral("group.sys.join_by_qrcode_you");
    if (is("sharer_id")) return QStringLiteral("group.sys.join_by_qrcode_yours");
    return key;
  }
  if (key == QLatin1String("group.sys.invited")) {
    if (is("inviter_id")) return QStringLiteral("group.sys.invited_by_you");
    const QStringList parts = splitNonEmptyIds(params.value(QStringLiteral("user_ids")));
    if (!parts.contains(selfId)) return key;
    QStringList others;
    for (const QString& part : parts) {
      if (part != selfId) others.append(part);
    }
    params.insert(QStringLiteral("user_ids"), others.join(QLatin1Char(',')));
    return others.isEmpty() ? QStringLiteral("group.sys.invited_you") : QStringLiteral("group.sys.invited_you_and");
  }
  return key;
}

QStringList noticeUserIds(const QHash<QString, QString>& params) {
  QStringList ids;
  for (const IdPlaceholder& row : kIdPlaceholders) {
    // A part of blanks only still counts as an entry (an empty one).
    ids.append(splitIds(noticeParam(params, QLatin1String(row.payloadKey))));
  }
  // These ids stand for one user each and are not split, so a blank value is left out, unlike the
  // blanks inside the lists above.
  for (const char* key : {"requester_id", "accepter_id", "from_id", "to_id"}) {
    const QString value = noticeParam(params, QLatin1String(key)).trimmed();
    if (!value.isEmpty()) ids.append(value);
  }
  return ids;
}

// Chooses among five wordings. Both sides being the signed-in user is tested first, since either
// of the next two tests would also match it. Names are resolved in the branch that needs them. Two
// missing ids compare equal and take the chat.pat_self wording.
QString renderPatNotice(const I18n& i18n, const QHash<QString, QString>& params, const NoticeNameResolver& nameOf,
                        const QString& selfId) {
  const QString from = noticeParam(params, QStringLiteral("from_id"));
  const QString to = noticeParam(params, QStringLiteral("to_id"));
  const QString suffix = noticeParam(params, QStringLiteral("suffix")).trimmed();
  const QString generic = i18n.tr(QStringLiteral("conv.title.user"));
  const auto fromName = [&] { return pickDisplayName(nameOf, params, generic, from, QStringLiteral("from_name")); };
  const auto toName = [&] { return pickDisplayName(nameOf, params, generic, to, QStringLiteral("to_name")); };
  const QString suffixKey = QStringLiteral("suffix");

  const bool hasSelf = !selfId.isEmpty();
  const bool fromSelf = isSelf(from, selfId);
  const bool toSelf = isSelf(to, selfId);
  if (hasSelf && toSelf && fromSelf) return i18n.tr(QStringLiteral("chat.pat_myself"), {{suffixKey, suffix}});
  if (hasSelf && toSelf)
    return i18n.tr(QStringLiteral("chat.pat_me"), {{QStringLiteral("from"), fromName()}, {suffixKey, suffix}});
  if (hasSelf && fromSelf)
    return i18n.tr(QStringLiteral("chat.pat_by_me"), {{QStringLiteral("to"), toName()}, {suffixKey, suffix}});
  if (from == to)
    return i18n.tr(QStringLiteral("chat.pat_self"), {{QStringLiteral("from"), fromName()}, {suffixKey, suffix}});
  return i18n.tr(QStringLiteral("chat.pat"),
                 {{QStringLiteral("from"), fromName()}, {QStringLiteral("to"), toName()}, {suffixKey, suffix}});
}

QString renderSystemNotice(const I18n& i18n, const QString& key, const QHash<QString, QString>& params,
                           const QString& fallback, const NoticeNameResolver& nameOf, const QString& selfId) {
  if (key == QLatin1String("friend.sys.added")) return renderFriendAdded(i18n, params, nameOf, selfId);
  if (key == QLatin1String("chat.pat")) {
    if (isUntranslated(i18n, key)) return fallback;
    return renderPatNotice(i18n, params, nameOf, selfId);
  }
  if (key.startsWith(QLatin1String("notify.recharge_")) || key.startsWith(QLatin1String("notify.withdraw_")))
    return renderWallet(i18n, key, params, fallback);
  if (key == QLatin1String("group.sys.pinned") && noticeParam(params, QStringLiteral("user_id")).trimmed().isEmpty())
    return fallback;
  // An ended call without a duration reads as canceled: the fallback wins if it has text,
  // otherwise the canceled wording is used. This case and the pinned one must stay ahead of the
  // general group.sys. branch, which would match their keys too.
  if (key == QLatin1String("group.sys.call_ended") &&
      noticeParam(params, QStringLiteral("duration")).trimmed().isEmpty()) {
    if (!fallback.trimmed().isEmpty()) return fallback;
    return i18n.tr(QStringLiteral("group.sys.call_canceled"));
  }
  if (key.startsWith(QLatin1String("group.sys."))) return renderGroupNotice(i18n, key, params, fallback, nameOf, selfId);
  return fallback;
}

}  // namespace pellumo::desktop
