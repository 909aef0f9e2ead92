/*
 * Creates a group over REST and composes its default name. The auto-name path wraps the plain
 * request: it first sends an empty name, and only a 1001 answer leads to a second request with the
 * caller's name. Both requests report through the same callback and fall silent once the context
 * object is destroyed. The name helpers hold no state: one collects candidate names in order, the
 * other picks, joins and cuts them.
 */
#include "desktop/groups/group_creation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "desktop/groups/group_records.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"

namespace pellumo::desktop {
namespace {

constexpr int kNameParts = 3;
constexpr qsizetype kNameLimit = 64;
constexpr int kRefused = 1001;

}  // namespace

void createGroup(ApiClient& api, const QString& name, const QStringList& memberIds, QObject* context,
                 CreateGroupDone done) {
  QJsonArray ids;
  for (const QString& id : memberIds) ids.append(id);
  const QJsonObject body{{QStringLiteral("name"), name.trimmed()}, {QStringLiteral("member_ids"), ids}};
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  api.request("POST", QStringLiteral("/v1/groups"), QJsonDocument(body).toJson(QJsonDocument::Compact),
              [guard, hasContext, done = std::move(done)](const ApiResult& result) {
                if (!hasContext || !guard || !done) return;
                const int code = result.resultCode();
                if (code != 0) {
                  done(code, QString());
                  return;
                }
                bool ok = false;
                const GroupInfo info = parseGroupInfo(result.data, &ok);
                done(0, ok ? info.convId : QString());
              });
}

void createGroupAutoName(ApiClient& api, const QString& name, const QStringList& memberIds, QObject* context,
                         CreateGroupDone done) {
  ApiClient* client = &api;
  QPointer<QObject> guard(context);
  createGroup(api, QString(), memberIds, context,
              [client, guard, name, memberIds, done = std::move(done)](int code, const QString& convId) {
                // The second attempt goes through createGroup itself, so another 1001 reaches done
                // and cannot loop. A blank name would only repeat the first request, so the code
                // is reported instead.
                if (code == kRefused && !name.trimmed().isEmpty() && guard) {
                  createGroup(*client, name, memberIds, guard, done);
                  return;
                }
                done(code, convId);
              });
}

QStringList groupNameParts(const QString& ownName, const QStringList& memberIds, const QHash<QString, QString>* names) {
  QStringList parts{ownName};
  // An unknown id gives an empty string, which autoGroupName skips without using up one of its
  // three places.
  for (const QString& id : memberIds) parts.append(names != nullptr ? names->value(id) : QString());
  return parts;
}

QString autoGroupName(const QStringList& parts) {
  QStringList taken;
  for (const QString& part : parts) {
    if (taken.size() >= kNameParts) break;
    const QString trimmed = part.trimmed();
    if (!trimmed.isEmpty()) taken.append(trimmed);
  }
  // Counted in code points, so the cut cannot split a surrogate pair. Three names of 30 characters
  // join to 92; the cut keeps two names, both separators and 2 characters of the third.
  const QList<uint> codePoints = taken.join(QChar(0x3001)).toUcs4();
  if (codePoints.size() <= kNameLimit) return taken.join(QChar(0x3001));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), kNameLimit);
}

}  // namespace pellumo::desktop
