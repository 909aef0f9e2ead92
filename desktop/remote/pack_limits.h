// Size and count ceilings shared by the resource-pack archive rules.
#pragma once

#include <QtGlobal>

namespace pellumo::desktop {

inline constexpr int kMaxPackEntries = 2000;
inline constexpr qint64 kMaxUnpackedBytes = 209715200;  // 200 MiB
inline constexpr qint64 kMaxListFileBytes = 1048576;    // theme.json, presets.json, stickers.json
inline constexpr qint64 kMaxLanguageFileBytes = 8388608;
inline constexpr qint64 kMaxLanguagePackBytes = 20971520;
inline constexpr qint64 kMaxStickerCoverBytes = 1048576;
inline constexpr qint64 kMaxStickerFileBytes = 10485760;
inline constexpr qint64 kMaxPackDownloadBytes = 52428800;  // 50 MiB

}  // namespace pellumo::desktop
