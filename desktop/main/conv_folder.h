// One conversation folder as the server keeps it, and the reading of the server's folder list.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "desktop/main/folder_rules.h"

namespace pellumo::desktop {

struct ConvFolder {
  QString id;  // never empty in a list
  QString name;
  int sort = 0;  // server-assigned position
  FolderRules rules;

  bool operator==(const ConvFolder&) const = default;
};

// The folders a list holds at most: the service keeps ten (kMaxFolders), and the folder bar makes a
// tab each.
inline constexpr int kHeldFolders = 50;

// Reads the data of a folder-list reply, ordered stably by sort, its first kHeldFolders kept. False,
// with `out` untouched, when the data is not an object with a "folders" array.
[[nodiscard]] bool parseFolders(const QByteArray& data, QList<ConvFolder>* out);

}  // namespace pellumo::desktop
