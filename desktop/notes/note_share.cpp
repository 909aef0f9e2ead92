/*
 * Talks to the server about shared notes and turns the answers into records. The three request
 * functions follow one path: an empty id is refused from the event loop, otherwise a request goes
 * out whose answer is dropped once the context object is gone, and a failed result passes its code
 * to `done`. When a share is created or loaded, an answer that succeeded without a usable share
 * gives the malformed code. A loaded share goes through parseNoteShare, and noteContentFromShare
 * makes it the editable content of a note, its markup removed by shareBodyText.
 */
#include "desktop/notes/note_share.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <limits>

#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/host/rest_path.h"
#include "desktop/notes/note_wire.h"

namespace pellumo::desktop {
namespace {

constexpr int kInvalidCode = 1001;
constexpr int kMalformedCode = 1003;

// Text that is not JSON, or has no "share" object, gives an empty object here, so the callers'
// test for an empty share id covers those cases too.
QJsonObject shareObject(const QByteArray& data) {
  return QJsonDocument::fromJson(data).object().value(QStringLiteral("share")).toObject();
}

// A "_ms" value: a string of base-10 digits, or a number truncated toward zero.
qint64 msValue(const QJsonValue& value) {
  // The whole string must be a number: "1700" gives 1700, while "17x" gives 0.
  if (value.isString()) {
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok, 10);
    return ok ? number : 0;
  }
  return truncatedJsonInt64(value);
}

// An integral, non-negative count; anything else gives 0.
uint32_t countValue(const QJsonValue& value) {
  // toInteger falls back to -1 for a string, a missing value or a fraction, so 2.5 gives 0;
  // 5000000000 is capped at 4294967295 instead of wrapping.
  const qint64 number = value.toInteger(-1);
  if (number < 0) return 0;
  return uint32_t(std::min<qint64>(number, std::numeric_limits<uint32_t>::max()));
}

// Runs `answer` from the event loop while `context` exists: an id that cannot name a share.
void refuseLater(QObject* context, std::function<void()> answer) {
  // Without a context there is nobody to answer, and the callback never runs; with one, the
  // refusing call has returned before the answer comes.
  if (!context) return;
  QPointer<QObject> guard(context);
  QMetaObject::invokeMethod(
      context, [guard, answer = std::move(answer)] { if (guard) answer(); }, Qt::QueuedConnection);
}

// Cut after trimming, so leading spaces do not use up the 50 characters.
QString titleFromBody(const QString& body) { return body.section(QLatin1Char('\n'), 0, 0).trimmed().left(50); }

}  // namespace

void createNoteShare(ApiClient& api, const QString& serverId, QObject* context,
                     std::function<void(int code, const NoteRef& ref)> done) {
  if (serverId.isEmpty()) {
    refuseLater(context, [done] { done(kInvalidCode, NoteRef()); });
    return;
  }
  QPointer<QObject> guard(context);
  api.request("POST", QStringLiteral("/v1/notes/") + restPathSegment(serverId) + QStringLiteral("/share"),
              QByteArray(), [guard, done](const ApiResult& result) {
                if (!guard) return;
                if (!result.ok()) {
                  done(result.resultCode(), NoteRef());
                  return;
                }
                const QJsonObject share = shareObject(result.data);
                const QString shareId = share.value(QStringLiteral("share_id")).toString();
                // A successful result without a share id is still a failure, since the reference
                // could not name the share.
                if (shareId.isEmpty()) {
                  done(kMalformedCode, NoteRef());
                  return;
                }
                NoteRef ref;
                ref.shareId = shareId.toStdString();
                ref.title = share.value(QStringLiteral("title")).toString().toStdString();
                ref.preview = share.value(QStringLiteral("preview")).toString().toStdString();
                ref.coverFileId = share.value(QStringLiteral("cover_file_id")).toString().toStdString();
                ref.attachmentCount = countValue(share.value(QStringLiteral("attachment_count")));
                ref.taskCount = countValue(share.value(QStringLiteral("task_count")));
                done(0, ref);
              });
}

void loadNoteShare(ApiClient& api, const QString& shareId, QObject* context,
                   std::function<void(int code, const NoteShare& share)> done) {
  if (shareId.isEmpty()) {
    refuseLater(context, [done] { done(kInvalidCode, NoteShare()); });
    return;
  }
  QPointer<QObject> guard(context);
  // A long note is read where its answer is decoded, off the GUI thread when it is large.
  api.requestRead<std::optional<NoteShare>>(
      "GET", QStringLiteral("/v1/note-shares/") + restPathSegment(shareId), QByteArray(), {},
      [](const ApiResult& result) { return parseNoteShare(result.data); },
      [guard, done, shareId](const ApiResult& result, const std::optional<NoteShare>& share) {
        if (!guard) return;
        if (!result.ok()) {
          done(result.resultCode(), NoteShare());
          return;
        }
        // The id in the answer must be the one asked for; an answer that could not be parsed
        // arrives here as an empty optional.
        if (!share || share->shareId != shareId) {
          done(kMalformedCode, NoteShare());
          return;
        }
        done(0, *share);
      });
}

void saveNoteShare(ApiClient& api, const QString& shareId, const QString& clientId, QObject* context,
                   std::function<void(int code)> done) {
  if (shareId.isEmpty()) {
    refuseLater(context, [done] { done(kInvalidCode); });
    return;
  }
  QPointer<QObject> guard(context);
  const QByteArray body =
      QJsonDocument(QJsonObject{{QStringLiteral("client_id"), clientId}}).toJson(QJsonDocument::Compact);
  api.requestWithOptions("POST", QStringLiteral("/v1/note-shares/") + restPathSegment(shareId) + QStringLiteral("/save"), body, clientIdWrite(),
              [guard, done](const ApiResult& result) {
                if (guard) done(result.resultCode());
              });
}

std::optional<NoteShare> parseNoteShare(const QByteArray& data) {
  const QJsonObject object = shareObject(data);
  NoteShare share;
  share.shareId = object.value(QStringLiteral("share_id")).toString();
  // The id is the one required field; whatever else is missing keeps an empty, zero or "plain"
  // value.
  if (share.shareId.isEmpty()) return std::nullopt;
  share.ownerId = object.value(QStringLiteral("owner_id")).toString();
  share.title = object.value(QStringLiteral("title")).toString();
  share.body = object.value(QStringLiteral("body")).toString();
  share.bodyFormat = object.value(QStringLiteral("body_format")).toString(QStringLiteral("plain"));
  share.blocks = object.value(QStringLiteral("blocks")).toArray();
  share.attachmentCount = int(object.value(QStringLiteral("attachments")).toArray().size());
  share.locationCount = int(object.value(QStringLiteral("locations")).toArray().size());
  share.noteUpdatedMs = msValue(object.value(QStringLiteral("note_updated_ms")));
  share.sharedMs = msValue(object.value(QStringLiteral("shared_ms")));
  for (const QJsonValue& element : object.value(QStringLiteral("tasks")).toArray()) {
    const QJsonObject task = element.toObject();
    share.tasks.append({task.value(QStringLiteral("text")).toString(), task.value(QStringLiteral("done")).toBool(false)});
  }
  return share;
}

QString shareBodyText(const NoteShare& share) {
  if (share.bodyFormat != QLatin1String("simple")) return share.body;
  static const QRegularExpression headingMark(QStringLiteral("^## "), QRegularExpression::MultilineOption);
  static const QRegularExpression escaped(QStringLiteral("\\\\([\\\\*#])"));
  static const QString placeholder(QChar(0x0001));
  QString text = share.body;
  // Heading marks go before the escapes are resolved: a line that starts with an escaped mark,
  // `\## `, does not match here and ends as a literal `## `.
  text.remove(headingMark);
  // Escaped stars are hidden while the bold marks are removed: `\**`, an escaped star and a plain
  // one, would otherwise lose both stars. Traced, `**a** \*b\*` is `a \*b\*` once the marks are
  // gone and the escaped stars are back, and `a *b*` after the last step.
  text.replace(QStringLiteral("\\*"), placeholder);
  text.remove(QStringLiteral("**"));
  text.replace(placeholder, QStringLiteral("\\*"));
  text.replace(escaped, QStringLiteral("\\1"));
  return text;
}

NoteContent noteContentFromShare(const NoteShare& share) {
  NoteContent content;
  content.blocks = share.blocks;
  content.tasks = share.tasks;
  content.title = share.title.trimmed();
  content.body = shareBodyText(share);
  // The title is taken from the body after its markup is gone, so a first line `## Plan` gives
  // "Plan"; a blank first line leaves the title empty.
  if (content.title.isEmpty()) content.title = titleFromBody(content.body);
  return content;
}

}  // namespace pellumo::desktop
