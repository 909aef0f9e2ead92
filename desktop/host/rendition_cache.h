// Helpers shared by the caches of server-made renditions (thumbnails, playable audio, PDF previews).
#pragma once

#include <QByteArray>
#include <QString>

namespace pellumo::desktop {

// The address in member `member` of the JSON object in a reply's data: trimmed, strictly parsed,
// http or https with a host, in its default textual form; empty when there is none.
[[nodiscard]] QString renditionUrlFromReply(const QByteArray& data, const QString& member);

// `cacheDir` joined with the sanitised file id and `suffix`; empty for an empty folder. A crafted
// id ("../x", "/etc/x", "C:\x") stays one file name inside the folder.
[[nodiscard]] QString renditionCachePath(const QString& cacheDir, const QString& fileId, const QString& suffix);

// `path` when that file exists with a size above zero, else empty.
[[nodiscard]] QString nonEmptyFileOrEmpty(const QString& path);

// Writes `body` to target + ".part", then gives it the target's name. On failure both files are
// removed and false comes back.
[[nodiscard]] bool storeRendition(const QString& target, const QByteArray& body);

}  // namespace pellumo::desktop
