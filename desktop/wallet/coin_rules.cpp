/*
 * Judges coin input on the client and prepares small parts of requests and replies, without
 * touching the network or keeping any state between calls. Yes-or-no questions answer with a bool,
 * while checkRedPacketRequest gives an error code so that its result can be handled like a reply's
 * code.
 */
#include "desktop/wallet/coin_rules.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include "desktop/host/rest_path.h"

namespace pellumo::desktop {
namespace {

const QString kCoinAssistantId = QStringLiteral("9000000000000");

// Counts Unicode code points, not UTF-16 units, so an emoji stored as a surrogate pair uses up one
// character of a limit instead of two.
qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

}  // namespace

bool isPayPassword(const QString& text) {
  // Anchored as a whole: "$" alone would let a final line feed through.
  static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\d{6}")));
  return re.match(text).hasMatch();
}

bool isSystemAccountChat(const QString& convId) {
  if (!convId.startsWith(QLatin1StringView("s_"))) return false;
  // Whole parts between underscores are compared: "s_42_9000000000000" matches, while an id that
  // merely contains those digits does not.
  return convId.mid(2).split(QLatin1Char('_'), Qt::KeepEmptyParts).contains(kCoinAssistantId);
}

int checkRedPacketRequest(const RedPacketRequest& request) {
  const bool single = request.convId.startsWith(QLatin1StringView("s_"));
  const bool group = request.convId.startsWith(QLatin1StringView("g_"));
  const bool normal = request.type == QLatin1StringView("normal");
  const bool exclusive = request.type == QLatin1StringView("exclusive");
  if (!normal && !exclusive && request.type != QLatin1StringView("lucky")) return 1001;
  if (!single && !group) return 1001;
  // The total must cover one coin for each part. Refusing a count below 1 here also keeps the
  // remainder below from dividing by zero.
  if (request.count < 1 || request.count > kRedPacketMaxCount || request.totalAmount < request.count) return 1001;
  if (codePoints(request.greeting) > 64) return 1001;
  // Equal shares must come out whole: 9 coins in 3 parts pass, 10 in 3 do not.
  if (normal && request.totalAmount % request.count != 0) return 1001;
  if (single && (request.count != 1 || exclusive)) return 1001;
  if (exclusive && (request.count != 1 || request.toUserId.isEmpty())) return 1001;
  return 0;
}

QString encodePathSegment(const QString& id) { return restPathSegment(id); }

void applyCashOrderExtras(QJsonObject& body, const CashOrderExtras& extras) {
  const QString note = extras.note.trimmed();
  if (!note.isEmpty()) body.insert(QStringLiteral("note"), note);
  if (!extras.proofFileId.isEmpty()) body.insert(QStringLiteral("proof_file_id"), extras.proofFileId);
}

bool cardUndelivered(const QByteArray& data) {
  // Unreadable JSON or a missing field ends as an undefined value, which is no boolean, so the
  // answer is then false.
  const QJsonValue delivered = QJsonDocument::fromJson(data).object().value(QLatin1StringView("card_delivered"));
  return delivered.isBool() && !delivered.toBool();
}

}  // namespace pellumo::desktop
