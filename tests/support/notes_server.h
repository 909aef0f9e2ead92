// A small in-memory notes server for the test peer: versions from one change counter, the change
// cursor with pages, a full-snapshot flag, "client_id" and "client_write_id" idempotency,
// conflict copies, and the codes 1001, 1005 and 1006.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <optional>

#include "tests/support/test_peer.h"

namespace pellumo::testing {

// Answers a TestPeer's requests under /v1/notes from maps held in memory. Each request passes
// through answer(), which routes it to pull, create, update or erase. A test's own add, edit and
// remove are the same functions the request handlers change notes with, so both kinds of change
// draw versions from cursor_ and turn up in the next pull. Notes are never taken out of notes_; a
// deletion is one more versioned change.
class NotesServer {
 public:
  // Answered before the server's own rules when it returns a response.
  std::function<std::optional<PeerResponse>(const PeerRequest&)> intercept;
  // Every note answer for a request matching this is delayed.
  std::function<int(const PeerRequest&)> delayFor;
  // Sees and may change each answer after the server's rules applied the request.
  std::function<void(const PeerRequest&, PeerResponse&)> after;
  // Pages from this index on (0: the first of a pull) say "full".
  int fullFromPage = -1;
  // An update meeting another change: true keeps the client's text as a server copy (code 0 with
  // "conflict_copy"), false refuses with 1006 and the current note.
  bool copyOnConflict = true;

  // The handler keeps `this`, so the server must outlive the peer's use of it. The hooks are
  // looked up at each request and may be set or swapped after this call.
  void install(TestPeer& peer) {
    peer.setHandler([this](const PeerRequest& request) {
      PeerResponse response = answer(request);
      // The longer delay wins, so this cannot shorten one that an intercepted answer already
      // carries.
      if (delayFor) response.delayMs = std::max(response.delayMs, delayFor(request));
      if (after) after(request, response);
      return response;
    });
  }

  // A note as another device would create it; returns its id.
  QString add(const QJsonObject& content, qint64 updatedMs = 1000) {
    const QString id = QStringLiteral("s%1").arg(++idCounter_);
    QJsonObject note = content;
    // Set after the content is copied, so these four fields replace any of the same name in it.
    note.insert(QStringLiteral("id"), id);
    note.insert(QStringLiteral("version"), ++cursor_);
    note.insert(QStringLiteral("updated_ms"), updatedMs);
    note.insert(QStringLiteral("deleted"), false);
    notes_.insert(id, note);
    return id;
  }
  // Fields not named keep their values, "updated_ms" among them. The id must exist: an unknown one
  // would store a note without an "id".
  void edit(const QString& id, const QJsonObject& fields) {
    QJsonObject note = notes_.value(id);
    for (auto it = fields.begin(); it != fields.end(); ++it) note.insert(it.key(), it.value());
    note.insert(QStringLiteral("version"), ++cursor_);
    notes_.insert(id, note);
  }
  // The note stays with its content and a new version, which is how a pull comes to report the
  // deletion.
  void remove(const QString& id) { edit(id, {{QStringLiteral("deleted"), true}}); }

  // In the map's order of ids as text: "s10" comes before "s2".
  [[nodiscard]] QList<QJsonObject> live() const {
    QList<QJsonObject> result;
    for (const QJsonObject& note : notes_)
      if (!note.value(QStringLiteral("deleted")).toBool()) result.append(note);
    return result;
  }
  [[nodiscard]] QJsonObject note(const QString& id) const { return notes_.value(id); }
  [[nodiscard]] qint64 cursor() const { return cursor_; }
  // Counts notes made by POST: not repeats of a "client_id", notes from add(), or conflict copies.
  [[nodiscard]] int creates() const { return creates_; }
  [[nodiscard]] int pageRequests() const { return pages_; }

  static PeerResponse reply(int code, const QJsonObject& data = {}) {
    return PeerResponse::envelope(code, QJsonDocument(data).toJson(QJsonDocument::Compact));
  }

 private:
  PeerResponse answer(const PeerRequest& request) {
    // An intercepted request leaves notes and counters untouched, but delayFor and after still
    // apply to its answer.
    if (intercept) {
      if (std::optional<PeerResponse> response = intercept(request)) return *response;
    }
    const QByteArray path = request.path;
    if (request.method == "GET" && path == "/v1/notes") return pull(request);
    if (request.method == "POST" && path == "/v1/notes") return create(request);
    if (!path.startsWith("/v1/notes/")) return PeerResponse::json("{}", 404);
    const QString id = QUrl::fromPercentEncoding(path.mid(int(qstrlen("/v1/notes/"))));
    if (request.method == "PATCH") return update(request, id);
    if (request.method == "DELETE") return erase(request, id);
    return PeerResponse::json("{}", 404);
  }

  PeerResponse pull(const PeerRequest& request) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    // Without the parameter this is 0, below the first version, 1, so the pull starts from the
    // beginning.
    const qint64 since = query.queryItemValue(QStringLiteral("since_version")).toLongLong();
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
    // The page after one that said "has_more" continues the same pull.
    pageIndex_ = lastHadMore_ && since == lastPageEnd_ ? pageIndex_ + 1 : 0;
    ++pages_;
    QList<QJsonObject> changes;
    for (const QJsonObject& note : notes_)
      if (note.value(QStringLiteral("version")).toInteger() > since) changes.append(note);
    // The map runs by id; pages must be cut by version, or a client continuing from a page's end
    // would miss notes.
    std::sort(changes.begin(), changes.end(), [](const QJsonObject& a, const QJsonObject& b) {
      return a.value(QStringLiteral("version")).toInteger() < b.value(QStringLiteral("version")).toInteger();
    });
    QJsonArray page;
    for (int i = 0; i < changes.size() && i < limit; ++i) page.append(changes.at(i));
    const bool more = changes.size() > limit;
    // With versions 1 to 5 and a limit of 2, pulls from 0, 2 and 4 answer versions 2, 4 and 5. The
    // last page takes the cursor, as it may hold no note to read a version from.
    const qint64 version = more ? page.last().toObject().value(QStringLiteral("version")).toInteger() : cursor_;
    lastPageEnd_ = version;
    lastHadMore_ = more;
    QJsonObject data{{QStringLiteral("notes"), page},
                     {QStringLiteral("version"), version},
                     {QStringLiteral("has_more"), more},
                     {QStringLiteral("full"), fullFromPage >= 0 && pageIndex_ >= fullFromPage}};
    return reply(0, data);
  }

  // Lets only these keys through, so a request body cannot set "id", "version" or "deleted".
  // Absent keys stay absent, and an update leaves those fields alone.
  static QJsonObject content(const QJsonObject& body) {
    QJsonObject note;
    for (const char* key : {"title", "body", "blocks", "tags", "tasks"})
      if (body.contains(QLatin1String(key))) note.insert(QLatin1String(key), body.value(QLatin1String(key)));
    return note;
  }

  PeerResponse create(const PeerRequest& request) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString clientId = body.value(QStringLiteral("client_id")).toString();
    // A repeat gets the note as it stands now, with later edits, not as first created.
    if (clientIds_.contains(clientId)) return reply(0, {{QStringLiteral("note"), notes_.value(clientIds_.value(clientId))}});
    ++creates_;
    const QString id = add(content(body));
    clientIds_.insert(clientId, id);
    return reply(0, {{QStringLiteral("note"), notes_.value(id)}});
  }

  PeerResponse update(const PeerRequest& request, const QString& id) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString writeId = body.value(QStringLiteral("client_write_id")).toString();
    // Must come before the version check: the first write raised the version, so its repeat would
    // look like a conflict.
    if (writes_.contains(writeId)) return writes_.value(writeId);
    const QJsonObject current = notes_.value(id);
    if (current.isEmpty()) return reply(1005);
    // A deleted note is refused whatever copyOnConflict says.
    if (current.value(QStringLiteral("deleted")).toBool()) return reply(1006, {{QStringLiteral("note"), current}});
    PeerResponse response;
    // A note at version 3 takes an update based on 3 and moves on; one based on 2 is a conflict.
    if (current.value(QStringLiteral("version")).toInteger() != body.value(QStringLiteral("base_version")).toInteger()) {
      if (!copyOnConflict) return reply(1006, {{QStringLiteral("note"), current}});
      const QString copyId = add(content(body));
      response = reply(0, {{QStringLiteral("note"), current}, {QStringLiteral("conflict_copy"), notes_.value(copyId)}});
    } else {
      edit(id, content(body));
      response = reply(0, {{QStringLiteral("note"), notes_.value(id)}});
    }
    // Refusals return earlier and are not kept, so a retry with the same id is judged afresh.
    writes_.insert(writeId, response);
    return response;
  }

  PeerResponse erase(const PeerRequest& request, const QString& id) {
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QJsonObject current = notes_.value(id);
    // Deletes have no write id: repeating one that succeeded answers 1005.
    if (current.isEmpty() || current.value(QStringLiteral("deleted")).toBool()) return reply(1005);
    if (current.value(QStringLiteral("version")).toInteger() != query.queryItemValue(QStringLiteral("base_version")).toLongLong())
      return reply(1006, {{QStringLiteral("note"), current}});
    remove(id);
    return reply(0);
  }

  QMap<QString, QJsonObject> notes_;
  QMap<QString, QString> clientIds_;
  QMap<QString, PeerResponse> writes_;
  qint64 cursor_ = 0;
  int idCounter_ = 0;
  int creates_ = 0;
  int pages_ = 0;
  // Paging state is shared by all requests, so it follows one pull at a time.
  int pageIndex_ = 0;
  bool lastHadMore_ = false;
  qint64 lastPageEnd_ = -1;
};

}  // namespace pellumo::testing
