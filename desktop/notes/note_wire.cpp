/*
 * Converts between the server's JSON notes and the local records. Reading is lenient: a missing or
 * mistyped field becomes an empty string, an empty list, false or 0 and reports no error. Writing
 * sends a note either as blocks or as body and tasks, not both.
 */
#include "desktop/notes/note_wire.h"

#include <cmath>
#include <limits>

#include <QJsonArray>

#include "desktop/host/rest_path.h"

namespace pellumo::desktop {

qint64 noteJsonInt64(const QJsonValue& value) {
  if (value.isString()) {
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok, 10);
    return ok ? number : 0;
  }
  return value.toInteger(0);
}

qint64 truncatedJsonInt64(const QJsonValue& value) {
  if (!value.isDouble()) return 0;
  // The lowest qint64 marks a number that is not integral; such a number goes on to be cut, so 3.7
  // gives 3 and -3.7 gives -3.
  const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
  if (exact != std::numeric_limits<qint64>::min()) return exact;
  const double number = std::trunc(value.toDouble());
  // The bound lies just below 2^63, about 9.223e18, so the cast cannot overflow.
  if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
  return qint64(number);
}

QString serverNoteId(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  return QString::number(value.toInteger(0));
}

NoteContent noteContentFromServer(const QJsonObject& serverNote) {
  NoteContent content;
  content.title = serverNote.value(QStringLiteral("title")).toString();
  content.body = serverNote.value(QStringLiteral("body")).toString();
  content.blocks = serverNote.value(QStringLiteral("blocks")).toArray();
  for (const QJsonValue& tag : serverNote.value(QStringLiteral("tags")).toArray()) content.tags.append(tag.toString());
  for (const QJsonValue& task : serverNote.value(QStringLiteral("tasks")).toArray()) {
    const QJsonObject object = task.toObject();
    content.tasks.append({object.value(QStringLiteral("text")).toString(), object.value(QStringLiteral("done")).toBool()});
  }
  // Only a note without blocks gets a title from its body: the first line, trimmed and cut to 50
  // UTF-16 units.
  if (content.blocks.isEmpty() && content.title.trimmed().isEmpty())
    content.title = content.body.section(QLatin1Char('\n'), 0, 0).trimmed().left(50);
  return content;
}

QString notePath(const QString& serverId) { return QStringLiteral("/v1/notes/") + restPathSegment(serverId); }

QJsonObject noteRequestBody(const Note& note) {
  QJsonObject body{{QStringLiteral("title"), note.title}, {QStringLiteral("tags"), QJsonArray::fromStringList(note.tags)}};
  // Blocks replace body and tasks: when there are any, the other two keys stay out of the request.
  if (!note.blocks.isEmpty()) {
    body.insert(QStringLiteral("blocks"), note.blocks);
    return body;
  }
  QJsonArray tasks;
  for (const NoteTask& task : note.tasks)
    tasks.append(QJsonObject{{QStringLiteral("text"), task.text}, {QStringLiteral("done"), task.done}});
  body.insert(QStringLiteral("body"), note.body);
  body.insert(QStringLiteral("tasks"), tasks);
  return body;
}

}  // namespace pellumo::desktop
