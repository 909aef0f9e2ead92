// The records every piece of note code exchanges: a task line, the editable content of a note,
// a stored note, and the identity and version token of the store's version check.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

struct NoteTask {
  QString text;
  bool done = false;

  friend bool operator==(const NoteTask&, const NoteTask&) = default;
};

struct NoteContent {
  QString title;
  QString body;
  QStringList tags;
  QList<NoteTask> tasks;
  // Empty for a note kept in the older plain form (title, body and tasks only).
  QJsonArray blocks;
};

struct Note : NoteContent {
  qint64 id = 0;
  int version = 0;
  qint64 updatedAt = 0;
};

}  // namespace pellumo::desktop

// Lists of any length grow and shrink by moving their records' bytes, not each record.
Q_DECLARE_TYPEINFO(pellumo::desktop::NoteTask, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(pellumo::desktop::Note, Q_RELOCATABLE_TYPE);

namespace pellumo::desktop {

struct NoteKey {
  qint64 localId = 0;
  int version = 0;

  friend bool operator==(const NoteKey&, const NoteKey&) = default;
};

}  // namespace pellumo::desktop
