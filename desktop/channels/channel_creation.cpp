/*
 * Turns a channel's name, type and username into one JSON request and reduces the answer to a code
 * and a conversation id. createChannel() normalizes the username but does not test it, so a caller
 * that wants the rules kept runs isValidChannelUsername() on the normalized text first.
 */
#include "desktop/channels/channel_creation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include "desktop/host/api_client.h"

namespace pellumo::desktop {

namespace {

// Anchored whole: "$" alone would also accept a trailing line break.
const QRegularExpression& usernamePattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]{4,31}")));
  return pattern;
}

const QRegularExpression& convIdPattern() {
  // The first digit may not be 0: "c_12" matches, "c_0" and "c_012" do not.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("c_[1-9][0-9]*")));
  return pattern;
}

}  // namespace

QString normalizeChannelUsername(const QString& text) {
  QString out = text.trimmed();
  // Just one "@" goes: " @@Bob " ends up as "@bob", which the username pattern then rejects.
  if (out.startsWith(u'@')) out.remove(0, 1);
  return out.toLower();
}

bool isValidChannelUsername(const QString& username) { return usernamePattern().match(username).hasMatch(); }

void createChannel(ApiClient& api, const QString& name, const QString& type, const QString& username,
                   QObject* context, std::function<void(int code, const QString& convId)> done) {
  QJsonObject body{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("type"), type}};
  if (type == QLatin1String("public")) body.insert(QStringLiteral("username"), normalizeChannelUsername(username));
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  api.request("POST", QStringLiteral("/v1/channels"), QJsonDocument(body).toJson(QJsonDocument::Compact),
              [hasContext, guard, done = std::move(done)](const ApiResult& result) {
                // A null context counts as gone: the request is still sent, but its answer is
                // dropped.
                if (!hasContext || !guard || !done) return;
                if (!result.ok()) {
                  done(result.resultCode(), QString());
                  return;
                }
                const QJsonValue convId = QJsonDocument::fromJson(result.data).object().value(QLatin1String("conv_id"));
                // A missing or non-string id, or an answer that is not JSON, becomes empty text
                // here and so ends in the 1003 branch.
                const QString text = convId.isString() ? convId.toString() : QString();
                if (convIdPattern().match(text).hasMatch()) {
                  done(0, text);
                } else {
                  done(1003, QString());
                }
              });
}

}  // namespace pellumo::desktop
