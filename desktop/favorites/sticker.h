// One of the user's own stickers as the server lists it, and the helpers around the list format:
// its parser, the REST path of one sticker, the refusal texts and the local file name.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace pellumo::desktop {

struct Sticker {
  QString id;
  QString fileId;
  QString mime;
  qint64 size = 0;
  int width = 0;
  int height = 0;
};

// No value when the text has no "stickers" array; stickers with an empty id or file id are left out.
[[nodiscard]] std::optional<QList<Sticker>> parseStickers(const QByteArray& json);
// "/v1/stickers/" and the id as one percent-encoded segment.
[[nodiscard]] QString stickerPath(const QString& id);
// The translation key of a refusal reason; empty for a reason without its own text.
[[nodiscard]] QString stickerErrorText(const QString& reason);
// "sticker_" + file id + "." + the extension of its MIME type ("gif" when unknown).
[[nodiscard]] QString stickerFileName(const Sticker& sticker);

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::Sticker)
