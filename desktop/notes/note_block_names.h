// The "type" of a note block, as stored in "notes.json" and sent to the server.
// Static UTF-16 text: building or copying one allocates nothing.
#pragma once

#include <QString>

namespace pellumo::desktop {

inline const QString kNoteBlockParagraph = QStringLiteral("paragraph");
inline const QString kNoteBlockFile = QStringLiteral("file");
inline const QString kNoteBlockTime = QStringLiteral("time");
inline const QString kNoteBlockTodo = QStringLiteral("todo");
inline const QString kNoteBlockImage = QStringLiteral("image");
inline const QString kNoteBlockVideo = QStringLiteral("video");
inline const QString kNoteBlockVoice = QStringLiteral("voice");
inline const QString kNoteBlockBullet = QStringLiteral("bullet");
inline const QString kNoteBlockDivider = QStringLiteral("divider");
inline const QString kNoteBlockHeading = QStringLiteral("heading");
inline const QString kNoteBlockOrdered = QStringLiteral("ordered");
inline const QString kNoteBlockLocation = QStringLiteral("location");

}  // namespace pellumo::desktop
