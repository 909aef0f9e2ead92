/*
 * Translates between the report types and the server's JSON, and holds the checks made before
 * sending. Both requests report through a `done` callback with one integer: 0 for success, -1 for
 * a network error, otherwise an error code. Replies are not taken at face value: unusable rules
 * fall back to defaults, and a submission counts as accepted only if its reply has the expected
 * shape. The callbacks are dropped when their context object has been destroyed.
 */
#include "desktop/chat/dialogs/report_requests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <utility>

#include "desktop/host/api_client.h"
#include "desktop/ui/code_points.h"

namespace pellumo::desktop {

namespace {

// Passed to `done` like a server code when a successful reply lacks the expected fields.
constexpr int kMalformedReply = 1003;
constexpr int kTooMany = 1002;

// A JSON whole number of at least 1, else 0 (strings and fractions do not count).
int positiveInteger(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  const double d = value.toDouble();
  // The range is tested first, because converting a double that does not fit the integer type is
  // undefined. 3 gives 3; 2.5 becomes 2 in the round trip, differs and gives 0; anything above the
  // largest int gives 0 too.
  if (d < 1 || d > 2147483647.0 || d != double(qint64(d))) return 0;
  return int(d);
}

// A positive decimal written without sign, leading zeros or spaces.
bool isCanonicalPositiveId(const QJsonValue& value) {
  if (!value.isString()) return false;
  const QString text = value.toString();
  bool ok = false;
  const qulonglong n = text.toULongLong(&ok, 10);
  // Printing the number again and comparing catches other spellings: "007" parses as 7 but prints
  // as "7", so it is refused.
  return ok && n > 0 && QString::number(n) == text;
}

}  // namespace


// Starts from the defaults and overwrites just the fields that are usable. Data that is not a JSON
// object reads as an empty object and yields the defaults unchanged.
ReportRules parseReportRules(const QByteArray& data) {
  ReportRules rules;
  const QJsonObject o = QJsonDocument::fromJson(data).object();
  QStringList reasons;
  QSet<QString> seen;
  const QJsonArray given = o.value(QStringLiteral("reasons")).toArray();
  // The dialog offers every reason as a row: a longer list is cut there, unread.
  for (qsizetype i = 0; i < given.size() && reasons.size() < kMostReportReasons; ++i) {
    // A value that is not a string reads as empty and is skipped. [" spam ", 5, "spam"] therefore
    // yields the single key "spam".
    const QString key = given.at(i).toString().trimmed();
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    reasons.append(key);
  }
  // An empty list would leave the user with nothing to choose, so the default reasons stay.
  if (!reasons.isEmpty()) rules.reasons = reasons;
  // Zero means unusable here, so the default limit is kept; the same holds for the two below.
  if (const int n = positiveInteger(o.value(QStringLiteral("max_evidence")))) rules.maxEvidence = n;
  if (const int n = positiveInteger(o.value(QStringLiteral("max_messages")))) rules.maxMessages = n;
  if (const int n = positiveInteger(o.value(QStringLiteral("max_desc")))) rules.maxDesc = n;
  return rules;
}

// Sends nothing without a context or a callback. On failure `done` gets default rules, so the
// caller should look at the code before using them.
void fetchReportRules(ApiClient& api, QObject* context, std::function<void(int code, const ReportRules& rules)> done) {
  if (!context || !done) return;
  const QPointer<QObject> guard(context);
  // A long answer is read where it is decoded, off the GUI thread when it is large.
  api.requestRead<ReportRules>(
      "GET", QStringLiteral("/v1/reports/reasons"), QByteArray(), {},
      [](const ApiResult& reply) { return parseReportRules(reply.data); },
      [guard, done = std::move(done)](const ApiResult& reply, const ReportRules& rules) {
        if (guard.isNull()) return;
        if (reply.networkError) {
          done(-1, ReportRules());
          return;
        }
        if (reply.code != 0) {
          done(reply.code, ReportRules());
          return;
        }
        done(0, rules);
      });
}

// Optional fields are left out when empty, not sent as empty values. Sequence numbers go along for
// the target type "message" alone, and then even as an empty array.
QByteArray buildReportBody(const ReportTarget& target, const QString& reason, const QString& description,
                           const QStringList& evidenceFileIds) {
  QJsonObject body;
  body.insert(QStringLiteral("target_type"), target.type);
  body.insert(QStringLiteral("target_id"), target.id);
  body.insert(QStringLiteral("reason"), reason);
  const QString trimmed = description.trimmed();
  if (!trimmed.isEmpty()) body.insert(QStringLiteral("description"), trimmed);
  if (!evidenceFileIds.isEmpty()) body.insert(QStringLiteral("evidence_file_ids"), QJsonArray::fromStringList(evidenceFileIds));
  if (target.type == QLatin1String("message")) {
    QJsonArray seqs;
    // QJsonValue has no unsigned 64-bit form, so the number is passed as a signed one.
    for (const quint64 seq : target.messageSeqs) seqs.append(qint64(seq));
    body.insert(QStringLiteral("message_seqs"), seqs);
  }
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Unlike fetchReportRules(), this sends the request even without a context or callback; just the
// answer is dropped.
void submitReport(ApiClient& api, const ReportTarget& target, const QString& reason, const QString& description,
                  const QStringList& evidenceFileIds, QObject* context,
                  std::function<void(int code, bool duplicate)> done) {
  const QPointer<QObject> guard(context);
  const bool hasContext = context != nullptr;
  api.request("POST", QStringLiteral("/v1/reports"), buildReportBody(target, reason, description, evidenceFileIds),
              [guard, hasContext, done = std::move(done)](const ApiResult& reply) {
                if (!hasContext || guard.isNull() || !done) return;
                if (reply.networkError) {
                  done(-1, false);
                  return;
                }
                if (reply.code != 0) {
                  done(reply.code, false);
                  return;
                }
                const QJsonObject data = QJsonDocument::fromJson(reply.data).object();
                const QJsonValue duplicate = data.value(QStringLiteral("duplicate"));
                // The id must arrive as a string: "12" passes, the number 12 does not. The flag
                // must be a real boolean, so a missing one is also treated as malformed, not as
                // false.
                if (!isCanonicalPositiveId(data.value(QStringLiteral("report_id"))) || !duplicate.isBool()) {
                  done(kMalformedReply, false);
                  return;
                }
                done(0, duplicate.toBool());
              });
}

// Returns the translation key of the first rule broken, or an empty string when the report may be
// sent. The reason is checked first, then the description, then the number of images.
QString validateReport(const ReportRules& rules, const QString& reason, const QString& description, int imageCount) {
  if (reason.isEmpty()) return QStringLiteral("report.choose_reason");
  const QString trimmed = description.trimmed();
  // The reason "other" says nothing by itself, so it needs a description; one made of spaces is
  // empty after trimming and is refused.
  if (reason == QLatin1String("other") && trimmed.isEmpty()) return QStringLiteral("report.desc_required");
  // Counts code points, as the dialog's counter does, so an emoji made of one surrogate pair
  // counts once in both places.
  if (codePointCount(trimmed) > rules.maxDesc) return QStringLiteral("error.1001");
  if (imageCount > rules.maxEvidence) return QStringLiteral("error.1001");
  return QString();
}

// An empty result means there is no special wording for the code, and the caller has to find a
// text itself.
QString reportResultKey(int code, bool duplicate) {
  if (code == 0) return duplicate ? QStringLiteral("report.duplicate") : QStringLiteral("report.submitted");
  if (code == kTooMany) return QStringLiteral("report.too_many");
  return QString();
}

}  // namespace pellumo::desktop
