// The link of one local note with its copy on the server, kept by the note synchronisation.
#pragma once

#include <QString>

namespace pellumo::desktop {

struct NoteLink {
  qint64 localId = 0;
  // Empty while the note waits to be created on the server.
  QString serverId;
  // The server version the local note is based on; 0 when none.
  qint64 serverVersion = 0;
  // The local version last written to or merged from the server; -1 when none.
  int syncedLocal = -1;
  // Idempotency key of the create request; empty for links made from pulled notes.
  QString clientId;
  // The server refused the content (1001) at local version `syncedLocal`.
  bool rejected = false;
};

}  // namespace pellumo::desktop
