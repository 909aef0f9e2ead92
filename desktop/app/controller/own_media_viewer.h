// Pictures and videos that pages outside the chats open (moments, notes) show in the program's
// own viewers, as chat pictures do, instead of leaving for the desktop's programs.
#pragma once

#include <QString>

class QWidget;

namespace pellumo::desktop {

class ChatBinder;

// `kind` as moments and notes name their media ("image", "video"). Shows the file in the binder's
// picture viewer (only when its content decodes as a picture) or video window; false when neither
// takes it, and the caller opens it as any other file.
[[nodiscard]] bool showInOwnViewer(ChatBinder& binder, QWidget* anchor, const QString& kind, const QString& path,
                                   const QString& fileId);

}  // namespace pellumo::desktop
