// Keeps the account's local notes in step with the server in both directions: a run sends the
// notes waiting to be created, pulls the server's changes after its cursor and merges them, then
// pushes the remaining local changes one request at a time. The link table "notes_cloud.json"
// holds one link per local note the server knows or waits to create, and the change cursor.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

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
  // Writes what the run merged so far, the link table after the notes.
  ~NoteCloud() override;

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
  // What the merges of a pull look up, made once per pull and kept in step with its pages: a page
  // costs in proportion to itself, not to the whole account.
  struct PullIndex {
    bool valid = false;
    // The store's list the places are of.
    quint64 generation = 0;
    // Server id -> local ids of its links (one, but in a damaged table).
    QMultiHash<QString, qint64> byServerId;
    // Local id -> place in the notes (the first, in a damaged file).
    QHash<qint64, qsizetype> placeOf;
    // Local notes without a server link, by stored title: those a server note may be.
    QMultiHash<QString, qint64> unlinkedByTitle;
  };
  void pull();
  void onPullReply(const ApiResult& result);
  // Reads a page and derives its notes' stored form; touches nothing of the sync, so runs off the GUI thread.
  [[nodiscard]] static PulledPage readPage(const QByteArray& data);
  // Merges the page's notes from `from` on, a slice a turn; after its last, the pull goes on.
  void applyPage(const std::shared_ptr<const PulledPage>& page, qsizetype from = 0);
  void indexForPull(const QList<Note>& notes);
  // Leaves no index; the old one is freed off the GUI thread.
  void dropPullIndex();
  void placeNotes(const QList<Note>& notes);
  // Merges one server note into the notes in memory; true when they changed. Notes to remove are
  // collected in `removed` (removed at the end of the page).
  bool applyServerNote(const PulledNote& serverNote, QList<Note>& notes, qint64& nextId, QSet<qint64>& removed);
  // The first link (by local id) of the server id; null when none.
  [[nodiscard]] const NoteLink* pulledLinkOf(const QString& serverId) const;
  void unindexLink(const NoteLink& link, const QString& title);
  // The notes merged so far written, then the link table and cursor after them; false when the
  // notes could not be written (the run then goes back to the last checkpoint).
  bool checkpoint();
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
  PullIndex pullIndex_;
  // Merged notes not yet written, and what the run had when they last were.
  qsizetype unsavedNotes_ = 0;
  int waitedForWriterMs_ = 0;
  QMap<qint64, NoteLink> checkpointLinks_;
  qint64 checkpointSince_ = 0;
  bool checkpointChanged_ = false;
  QSet<qint64> skipped_;
  QSet<qint64> recreated_;
  int failCode_ = 0;
  mutable QByteArray writeKey_;
};

// A link for a note the server does not know yet, with a new create id.
[[nodiscard]] NoteLink freshNoteLink(qint64 localId);

}  // namespace pellumo::desktop
