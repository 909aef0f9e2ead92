#include "desktop/notes/note_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "desktop/notes/note_wire.h"

namespace pellumo::desktop {
namespace {

int integralInt(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  const qint64 number = value.toInteger(std::numeric_limits<qint64>::min());
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return 0;
  return int(number);
}

Note noteFromJson(const QJsonValue& element) {
  const QJsonObject object = element.toObject();
  Note note;
  note.id = truncatedJsonInt64(object.value(QStringLiteral("id")));
  note.version = integralInt(object.value(QStringLiteral("version")));
  note.title = object.value(QStringLiteral("title")).toString();
  note.body = object.value(QStringLiteral("body")).toString();
  note.updatedAt = truncatedJsonInt64(object.value(QStringLiteral("updated_at")));
  for (const QJsonValue& tag : object.value(QStringLiteral("tags")).toArray()) note.tags.append(tag.toString());
  for (const QJsonValue& task : object.value(QStringLiteral("tasks")).toArray()) {
    const QJsonObject taskObject = task.toObject();
    note.tasks.append({taskObject.value(QStringLiteral("text")).toString(),
                       taskObject.value(QStringLiteral("done")).toBool(false)});
  }
  note.blocks = object.value(QStringLiteral("blocks")).toArray();
  return note;
}

QJsonObject noteToJson(const Note& note) {
  QJsonArray tasks;
  for (const NoteTask& task : note.tasks)
    tasks.append(QJsonObject{{QStringLiteral("text"), task.text}, {QStringLiteral("done"), task.done}});
  return QJsonObject{{QStringLiteral("id"), note.id},
                     {QStringLiteral("version"), note.version},
                     {QStringLiteral("title"), note.title},
                     {QStringLiteral("body"), note.body},
                     {QStringLiteral("tags"), QJsonArray::fromStringList(note.tags)},
                     {QStringLiteral("tasks"), tasks},
                     {QStringLiteral("blocks"), note.blocks},
                     {QStringLiteral("updated_at"), note.updatedAt}};
}

// The text QJsonDocument's indented form gives for {"next_id", "notes"}, written one note at a
// time: a large account never builds the whole document in memory.
void writeIndentedNotes(QIODevice& out, const QList<Note>& notes, qint64 nextId) {
  out.write(QJsonDocument(QJsonObject{{QStringLiteral("next_id"), nextId}}).toJson(QJsonDocument::Indented).chopped(3));
  if (notes.isEmpty()) {
    out.write(",\n    \"notes\": [\n    ]\n}\n");
    return;
  }
  out.write(",\n    \"notes\": [\n");
  static const QByteArray kIndent(8, ' ');
  for (qsizetype i = 0; i < notes.size(); ++i) {
    const QByteArray text = QJsonDocument(noteToJson(notes.at(i))).toJson(QJsonDocument::Indented).chopped(1);
    QByteArray nested;
    nested.reserve(text.size() + text.size() / 8 + 16);
    nested += kIndent;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', from)) {
      nested.append(text.constData() + from, at + 1 - from);
      nested += kIndent;
      from = at + 1;
    }
    nested.append(text.constData() + from, text.size() - from);
    nested += i + 1 < notes.size() ? ",\n" : "\n";
    out.write(nested);
  }
  out.write("    ]\n}\n");
}

struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::int64_t modifiedNs = 0;
};

FileStamp stampOf(const QString& path) {
  std::error_code error;
  const std::filesystem::path file(path.toStdString());
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(file, error);
  if (error) return stamp;
  const auto time = std::filesystem::last_write_time(file, error);
  if (error) return stamp;
  stamp.exists = true;
  stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return stamp;
}

void remember(const NoteStore& store, const FileStamp& stamp, const QList<Note>& notes, qint64 nextId) {
  store.cache.valid = stamp.exists;
  store.cache.size = stamp.size;
  store.cache.modifiedNs = stamp.modifiedNs;
  store.cache.notes = notes;
  store.cache.nextId = nextId;
}

}  // namespace

qint64 defaultNoteClock() { return QDateTime::currentMSecsSinceEpoch(); }

bool loadNotes(const NoteStore& store, QList<Note>& notes, qint64& nextId) {
  notes.clear();
  nextId = 1;
  if (!QFileInfo::exists(store.path)) {
    store.cache.valid = false;
    return true;
  }
  const FileStamp stamp = stampOf(store.path);
  if (store.cache.valid && stamp.exists && stamp.size == store.cache.size && stamp.modifiedNs == store.cache.modifiedNs) {
    notes = store.cache.notes;
    nextId = store.cache.nextId;
    return true;
  }
  store.cache.valid = false;
  QFile file(store.path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  ++store.stats.parses;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject root = document.object();
  qint64 largestId = 0;
  for (const QJsonValue& element : root.value(QStringLiteral("notes")).toArray()) {
    notes.append(noteFromJson(element));
    largestId = std::max(largestId, notes.constLast().id);
  }
  nextId = std::max<qint64>(truncatedJsonInt64(root.value(QStringLiteral("next_id"))), 1);
  // A damaged or hand-written file must not hand out an id that is already taken.
  if (largestId < std::numeric_limits<qint64>::max()) nextId = std::max(nextId, largestId + 1);
  remember(store, stamp, notes, nextId);
  return true;
}

QList<Note> loadNotesSorted(const NoteStore& store, bool* ok) {
  QList<Note> notes;
  qint64 nextId = 1;
  const bool loaded = loadNotes(store, notes, nextId);
  if (ok) *ok = loaded;
  if (!loaded) return {};
  std::sort(notes.begin(), notes.end(), noteNewerFirst);
  return notes;
}

bool saveNotes(const NoteStore& store, const QList<Note>& notes, qint64 nextId) {
  QDir().mkpath(QFileInfo(store.path).absolutePath());
  QSaveFile file(store.path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Private notes: owner-only, also for a file made by this write.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  writeIndentedNotes(file, notes, nextId);
  if (!file.commit()) {
    store.cache.valid = false;
    return false;
  }
  ++store.stats.writes;
  remember(store, stampOf(store.path), notes, nextId);
  return true;
}

bool noteNewerFirst(const Note& a, const Note& b) {
  if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
  return a.id > b.id;
}

}  // namespace pellumo::desktop
