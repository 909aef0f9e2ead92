// Filling a message row from its item: content by kind, pictures, text, meta line and marks.
#pragma once

#include <QString>

class QLabel;
class QObject;
class QWidget;

namespace pellumo::desktop {

struct MessageItem;

// Which optional parts a bubble of this item has; rows make only these. They follow the kind (and a
// video's poster), not the recall state, so a recall never needs other parts.
[[nodiscard]] bool needsPicturePart(const MessageItem& item);
[[nodiscard]] bool needsFileInfoPart(const MessageItem& item);
[[nodiscard]] bool needsCardIconPart(const MessageItem& item);
[[nodiscard]] bool needsFileIconPart(const MessageItem& item);
// The sender's name, the send state mark and the meta line (progress, "edited") follow what the item
// shows now; the meta line is also made for rows likely to show it later (own messages, media).
[[nodiscard]] bool needsSenderPart(const MessageItem& item);
[[nodiscard]] bool needsStatePart(const MessageItem& item);
[[nodiscard]] bool needsMetaPart(const MessageItem& item);
[[nodiscard]] bool showsMeta(const MessageItem& item);
// The meta line under the content ("msgMeta"), made on first use; `filter` watches it as it
// watches the row's other parts.
QLabel* ensureMetaPart(QWidget* row, QObject* filter, bool hidden);

// Idempotent: pictures, icons and styles are redone only when what they show changed.
// `uploadTemplate` holds "%1" where the percentage goes.
void refreshRow(QWidget* row, const MessageItem& item, const QString& editedMark, const QString& uploadTemplate);
// The content step of the refresh: visibility by kind, card and file icons, pictures and video.
void fillBubbleContent(QWidget* row, const MessageItem& item);
// Starts or stops the looping video and the animated picture of one "msgImage".
void applyAutoplay(QLabel* image, bool on);
// Called as one "msgImage" is about to paint: reads the picture on its first paint (rows are
// filled without reading their files) and renders it again when its device pixel ratio changed.
void preparePictureForPaint(QLabel* image);

// Shows or hides a part of a row. Showing a part that is not hidden is skipped: its row is still
// being built (the row's own show polishes and lays out every part once, with its final properties)
// or it is already shown. Qt would polish and lay it out on the spot.
void setShown(QWidget* widget, bool shown);

}  // namespace pellumo::desktop
