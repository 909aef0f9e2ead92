// Official sticker packs: the "stickers.json" manifest, the archive rules and unpacking, and the two
// helpers the sticker panel uses for titles and MIME types.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace pellumo::desktop {

using LocalizedNames = QHash<QString, QString>;  // language code -> text

struct StickerItem {
    QString id;
    QString file;  // archive-relative: group id, "/", file name
    int width = 0;
    int height = 0;
    LocalizedNames name;
};

struct StickerGroup {
    QString id;
    LocalizedNames name;
    QString cover;  // archive-relative
    QList<StickerItem> items;
};

[[nodiscard]] bool isStickerId(const QString& id);
[[nodiscard]] bool isStickerFilePath(const QString& path, const QString& groupId, bool allowVideo);
[[nodiscard]] std::optional<LocalizedNames> parseLocalizedNames(const QJsonValue& value, bool required);

[[nodiscard]] std::optional<QList<StickerGroup>> parseStickerManifest(const QByteArray& json, QString* error);

// Checks the whole archive, then replaces destDir with its files and returns the groups.
[[nodiscard]] std::optional<QList<StickerGroup>> unpackStickerPack(const QString& zipPath, const QString& destDir,
                                                                   QString* error);

// The text for `language`, else the "zh-CN" text, else empty.
[[nodiscard]] QString localizedName(const QHash<QString, QString>& names, const QString& language);

// MIME type sent with an official sticker, by suffix.
[[nodiscard]] QString stickerFileMime(const QString& path);

}  // namespace pellumo::desktop
