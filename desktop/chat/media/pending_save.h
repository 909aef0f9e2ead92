// Saving a file that is not on this device yet: download it, then copy it to the chosen target.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace pellumo::desktop {

class MediaDownloader;

// A download the user asked for: forgets an earlier failure and starts it. True when the file is
// downloading now (started here or already running): only then may the user be told so.
[[nodiscard]] bool startUserDownload(MediaDownloader* downloader, const QString& fileId, const QString& name);

// Starts (or joins) the download of `fileId` and, once it lands, copies it over `target` on a worker.
// `done` receives whether the copy was made; it runs only while `panel` exists (when the panel is
// gone before the download ends nothing is copied). The connections live while `owner` does, and end
// at the file's first outcome. An earlier failure of the file is forgotten first, so a save always
// tries again.
void saveAfterDownload(MediaDownloader* downloader, QObject* owner, QObject* panel, const QString& fileId,
                       const QString& name, const QString& target, std::function<void(bool saved)> done);

}  // namespace pellumo::desktop
