/*
 * Accepts a preset pack only when the zip holds the files its list calls for and nothing else. The
 * list names ids, each id stands for three fixed paths, and those paths are compared with the
 * archive's entries in both directions. Checks run from cheap to costly, and the first one that
 * fails ends the work with a message. Unpacking comes last, so a pack refused by an earlier check
 * leaves the destination folder as it was.
 */
#include "desktop/remote/preset_pack.h"

#include "desktop/host/json_values.h"
#include "desktop/remote/pack_archive.h"
#include "desktop/remote/pack_limits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

namespace pellumo::desktop {
namespace {

const QString kPresetList = QStringLiteral("presets.json");

// Fills the optional message and returns the empty result in one step; a null `error` is allowed.
std::optional<QStringList> refuse(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return std::nullopt;
}

std::optional<QJsonArray> readPresetArray(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kMaxListFileBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // An empty array counts as malformed, so a pack passes only with at least one preset.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().isEmpty())
        return std::nullopt;
    return doc.array();
}

}  // namespace

bool isPresetId(const QString& id)
{
    // The pattern is compiled once and anchored at both ends: "cat_01" passes, while "Cat", "a/b"
    // and an empty id fail. Ids become folder names in paths, so a slash or dot must not get
    // through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_]{1,64}")));
    return pattern.match(id).hasMatch();
}

std::optional<QStringList> validatePresetPack(const QString& zipPath, const QString& destDir, QString* error)
{
    const PackArchive archive(zipPath);
    if (!archive.isGood())
        return refuse(error, QStringLiteral("不是合法的 zip"));
    const auto& entries = archive.entries();
    if (entries.size() > kMaxPackEntries)
        return refuse(error, QStringLiteral("文件太多"));

    // -1 stands for no list; a folder named like the list does not count.
    int listIndex = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isFile && entries.at(i).filePath == kPresetList)
            listIndex = i;
    }
    // A missing list gets size 0 and fails the same test as an empty one, so the read below never
    // gets index -1.
    const qint64 listSize = listIndex < 0 ? 0 : entries.at(listIndex).size;
    if (listSize < 1 || listSize > kMaxListFileBytes)
        return refuse(error, QStringLiteral("presets.json 缺少或超过 1MB"));
    const std::optional<QJsonArray> list = readPresetArray(archive.read(listIndex, kMaxListFileBytes));
    if (!list)
        return refuse(error, QStringLiteral("presets.json 格式不对"));

    // Each preset brings three files: a list naming more than the pack may hold files for is refused
    // before it is read.
    if (list->size() > kMaxPackEntries / 3)
        return refuse(error, QStringLiteral("文件太多"));
    QStringList ids;
    QSet<QString> seen;
    for (const QJsonValue& element : *list) {
        const QString id = jsonString(element.toObject().value(QLatin1String("id")));
        // A repeated id would make two presets share one folder, so it refuses the whole pack.
        if (!isPresetId(id) || seen.contains(id))
            return refuse(error, QStringLiteral("预设编号不合规或重复：") + id);
        seen.insert(id);
        ids.append(id);
    }
    // The id "a1" asks for a1/avatar.mp4, a1/avatar.gif and a1/cover.png; two ids ask for six
    // files.
    QStringList required;
    for (const QString& id : ids) {
        for (const char* file : {"avatar.mp4", "avatar.gif", "cover.png"})
            required.append(id + QLatin1Char('/') + QLatin1String(file));
    }
    const QSet<QString> allowed(required.begin(), required.end());

    const int unsafe = archive.firstUnsafeEntry();
    QSet<QString> present;
    qint64 total = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QZipReader::FileInfo& entry = entries.at(i);
        if (i == unsafe)
            return refuse(error, QStringLiteral("包里有不允许的文件：") + archive.rawName(i));
        // Folder entries are neither matched against the list nor added to the total.
        if (entry.isDir)
            continue;
        const bool known = entry.filePath == kPresetList || allowed.contains(entry.filePath);
        // Entries that are neither file nor folder, such as symbolic links, stop here. A negative
        // size must be refused before the sum, which it would lower.
        if (!entry.isFile || !known || entry.size < 0)
            return refuse(error, QStringLiteral("包里有不允许的文件：") + entry.filePath);
        total += entry.size;
        if (total > kMaxUnpackedBytes)
            return refuse(error, QStringLiteral("解开后超过 200MB"));
        present.insert(entry.filePath);
    }
    // The loop above proves that nothing is extra; this one proves that nothing is missing, naming
    // the first absent file in list order.
    for (const QString& name : required) {
        if (!present.contains(name))
            return refuse(error, QStringLiteral("缺文件：") + name);
    }
    if (!unpackArchiveTo(archive, destDir, error))
        return std::nullopt;
    return ids;
}

}  // namespace pellumo::desktop
