// The server's side of notes: reading its note objects and numbers, and building request paths
// and bodies.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "desktop/notes/note_records.h"

namespace pellumo::desktop {

// A JSON string of base-10 digits, or a number's integral value; anything else gives 0. (The channels
// area has its own jsonInt64 with the same rule; the areas do not depend on each other.)
[[nodiscard]] qint64 noteJsonInt64(const QJsonValue& value);
// A JSON number truncated toward zero; anything else, or a number beyond 64 bits, gives 0.
[[nodiscard]] qint64 truncatedJsonInt64(const QJsonValue& value);
// A server note's "id": a string unchanged, any other value as its integer in decimal.
[[nodiscard]] QString serverNoteId(const QJsonValue& value);
[[nodiscard]] NoteContent noteContentFromServer(const QJsonObject& serverNote);
// "/v1/notes/" and the encoded server id.
[[nodiscard]] QString notePath(const QString& serverId);
[[nodiscard]] QJsonObject noteRequestBody(const Note& note);

}  // namespace pellumo::desktop
