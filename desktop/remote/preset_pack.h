// Avatar-preset packs: the archive rules and unpacking.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pellumo::desktop {

// "^[a-z0-9_]{1,64}$": a preset id, also the name of its folder in the pack.
[[nodiscard]] bool isPresetId(const QString& id);

// Checks the archive and, when it passes, replaces destDir with its files; returns the preset ids in
// list order. On refusal the reason goes to `error`.
[[nodiscard]] std::optional<QStringList> validatePresetPack(const QString& zipPath, const QString& destDir,
                                                            QString* error);

}  // namespace pellumo::desktop
