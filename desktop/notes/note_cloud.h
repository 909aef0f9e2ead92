// Keeps the account's local notes in step with the server in both directions: a run sends the
// notes waiting to be created, pulls the server's changes after its cursor and merges them, then
// pushes the remaining local changes one request at a time. The link table "notes_cloud.json"
// holds one link per local note the server knows or waits to create, and the change cursor.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

#include "desktop/notes/note_link.h"
#include "desktop/notes/note_records.h"

namespace pellumo::desktop {

class ApiClient;
struct NoteStore;
struct ApiResult;

class NoteCloud : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 100;

  NoteCloud(ApiClient& api, NoteStore& store, QString linkFilePath, QObject* parent = nullptr);

  void setConflictSuffix(QString suffix) { conflictSuffix_ = std::move(suffix); }
  // Starts a run, or marks one to follow the run in progress.
  void sync();
  // A "notes_changed" push: a run when its "version" is past the cursor.
  void handleChanged(const QByteArray& payload);

  [[nodiscard]] bool isSyncing() const { return running_; }
  // True while the server's copy may differ from the local note (never sent, edited since, or refused).
  [[nodiscard]] bool needsSync(qint64 localId) const;
  // The local note linked to a server id; 0 when none.
  [[nodiscard]] qint64 localIdForServerId(const QString& serverId) const;
  // The idempotency key of an update of `link`'s note at `localVersion`: 32 hex digits.
  [[nodiscard]] QString clientWriteId(const NoteLink& link, int localVersion) const;

  [[nodiscard]] qint64 sinceVersion() const { return sinceVersion_; }
  [[nodiscard]] const QMap<qint64, NoteLink>& links() const { return links_; }

  // The machine's unique id; the key of update ids. Without one a random key made once and kept in
  // the settings serves. Replaceable for tests.
  std::function<QByteArray()> machineId;

 signals:
  void changed();
  void finished(bool ok, int code);
  void conflictCopied(const QString& title);
  // The local text of `fromLocalId` lives on as the note `toLocalId`, stored at `version`.
  void localCopyMade(qint64 fromLocalId, qint64 toLocalId, int version);

 private:
  enum class Phase { idle, creates, pulling, pushing };

  void loadLinks();
  void saveLinks();
  void startRun();
  // A page of the pull as read off the GUI thread.
  struct PulledNote;
  struct PulledPage;
  // What a page's merge looks up, kept in step with it.
  struct PageLinks;
  void pull();
  void onPullReply(const ApiResult& result);
  // Reads a page and derives its notes' stored form; touches nothing of the sync, so runs off the GUI thread.
  [[nodiscard]] static PulledPage readPage(const QByteArray& data);
  void applyPage(const PulledPage& page);
  // Merges one server note into the notes in memory; true when they changed.
  bool applyServerNote(const PulledNote& serverNote, QList<Note>& notes, qint64& nextId, PageLinks& index);
  // The first link (by local id) of the server id into the page's index, after a change of it.
  void reindexServerId(PageLinks& index, const QString& serverId) const;
  void pullDone();
  void pushNext();
  void pushCreate(const Note& note, const NoteLink& link);
  void pushUpdate(const Note& note, const NoteLink& link);
  void pushDelete(const NoteLink& link);
  void onCreateReply(const ApiResult& result, NoteLink link, int sentVersion);
  void onUpdateReply(const ApiResult& result, const Note& sent, NoteLink link);
  void onDeleteReply(const ApiResult& result, const NoteLink& link);
  bool storeServerNote(const NoteLink& link, const QJsonObject& serverNote);
  void applyConflictCopy(const Note& sent, const NoteLink& link, const QJsonObject& serverNote, const QJsonObject& copy);
  void keepLocalAsCopy(const Note& sent, const NoteLink& link, const QJsonObject& serverNote);
  // Leaves the note out for the rest of the run, which then ends with `code`.
  void skipForRun(qint64 localId, int code);
  // A reset link waits to be created again; false when the note was re-created once this run.
  bool resetForRecreate(NoteLink& link);
  [[nodiscard]] const NoteLink* linkOfServerId(const QString& serverId) const;
  [[nodiscard]] QByteArray writeKey() const;
  void finish(bool ok, int code);

  ApiClient& api_;
  NoteStore& store_;
  QString linkFilePath_;
  QMap<qint64, NoteLink> links_;
  qint64 sinceVersion_ = 0;
  bool running_ = false;
  bool rerunPending_ = false;
  bool fullSnapshot_ = false;
  // Server ids of every page of the current run.
  QSet<QString> seenServerIds_;
  bool changedPending_ = false;
  QString conflictSuffix_;
  Phase phase_ = Phase::idle;
  QSet<qint64> skipped_;
  QSet<qint64> recreated_;
  int failCode_ = 0;
  mutable QByteArray writeKey_;
};

// A link for a note the server does not know yet, with a new create id.
[[nodiscard]] NoteLink freshNoteLink(qint64 localId);

}  // namespace pellumo::desktop
