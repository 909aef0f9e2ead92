// Note shares: sharing one of the user's notes into a chat, loading a shared note by its share id
// and saving it for the signed-in user, and the content a share turns into.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "core/engine/engine_records.h"
#include "desktop/notes/note_records.h"

namespace pellumo::desktop {

class ApiClient;

struct NoteShare {
  QString shareId;
  QString ownerId;
  QString title;
  QString body;
  // "simple" is the light markup read by shareBodyText; anything else is plain text.
  QString bodyFormat = QStringLiteral("plain");
  QList<NoteTask> tasks;
  QJsonArray blocks;
  int attachmentCount = 0;
  int locationCount = 0;
  qint64 noteUpdatedMs = 0;
  qint64 sharedMs = 0;
};

// Each callback runs on the GUI thread, at most once, while `context` exists. An empty id is
// refused with 1001 without a request.
void createNoteShare(ApiClient& api, const QString& serverId, QObject* context,
                     std::function<void(int code, const NoteRef& ref)> done);
void loadNoteShare(ApiClient& api, const QString& shareId, QObject* context,
                   std::function<void(int code, const NoteShare& share)> done);
// `clientId` is one value per opened shared-note dialog, sent again with each attempt.
void saveNoteShare(ApiClient& api, const QString& shareId, const QString& clientId, QObject* context,
                   std::function<void(int code)> done);

[[nodiscard]] std::optional<NoteShare> parseNoteShare(const QByteArray& data);
[[nodiscard]] QString shareBodyText(const NoteShare& share);
[[nodiscard]] NoteContent noteContentFromShare(const NoteShare& share);

}  // namespace pellumo::desktop
