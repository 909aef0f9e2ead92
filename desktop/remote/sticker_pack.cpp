/*
 * Turns a sticker zip into a list of groups and unpacks it once the manifest and the files agree.
 * The manifest is parsed first, with ids, names, sizes and paths all checked, and it then yields
 * the table of allowed files. Each entry is held against that table, and the table against the
 * entries, before anything is written. One fault refuses the whole pack, with a message for the
 * caller. The last functions serve display: a name in the wanted language and the MIME type of a
 * file.
 */
#include "desktop/remote/sticker_pack.h"

#include "desktop/remote/i18n_pack.h"
#include "desktop/host/json_values.h"
#include "desktop/remote/pack_archive.h"
#include "desktop/remote/pack_limits.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

namespace pellumo::desktop {
namespace {

// The limits are inclusive; 300 items apply to each group, not to the pack.
constexpr int kMaxGroups = 50;
constexpr int kMaxItems = 300;
constexpr int kMaxNameCodePoints = 32;
constexpr int kMaxStickerSide = 1024;

const QString kManifest = QStringLiteral("stickers.json");

// Windows reserves these names in any folder and with any extension. The set is built once and
// holds 22 names: four plain ones, com1 to com9 and lpt1 to lpt9.
const QSet<QString>& reservedDeviceNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set = {QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"),
                             QStringLiteral("nul")};
        for (int i = 1; i <= 9; ++i) {
            set.insert(QStringLiteral("com%1").arg(i));
            set.insert(QStringLiteral("lpt%1").arg(i));
        }
        return set;
    }();
    return names;
}

bool isStickerFileName(const QString& name, bool allowVideo)
{
    // At most 80 characters, the first of them not a dot. Slashes are outside the pattern, so a
    // name cannot reach into another folder.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_@\\-][A-Za-z0-9_@.\\-]{0,79}")));
    if (!pattern.match(name).hasMatch() || name.contains(QLatin1String("..")))
        return false;
    // The part before the first dot is what counts: "CON.png" gives "con" and is refused, while
    // "console.png" passes.
    if (reservedDeviceNames().contains(name.section(QLatin1Char('.'), 0, 0).toLower()))
        return false;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // The last dot decides the type in any case: "a.b.PNG" is a png, and "a." has an empty suffix
    // and fails.
    const QString suffix = name.mid(dot + 1).toLower();
    static const QSet<QString> pictures = {QStringLiteral("gif"), QStringLiteral("png"), QStringLiteral("jpg"),
                                           QStringLiteral("jpeg"), QStringLiteral("webp")};
    return pictures.contains(suffix) || (allowVideo && suffix == QLatin1String("mp4"));
}

// T appears only in the return type, so callers have to name it.
template <typename T>
std::optional<T> refuse(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return std::nullopt;
}

bool isStickerSide(const QJsonValue& value)
{
    const std::optional<qint64> side = jsonInteger(value);
    return side && *side >= 1 && *side <= kMaxStickerSide;
}

// Gives a complete item or none: a single bad member refuses it, and only an absent name is
// tolerated.
std::optional<StickerItem> readItem(const QJsonObject& object, const QString& groupId)
{
    StickerItem item;
    item.id = jsonString(object.value(QLatin1String("id")));
    item.file = jsonString(object.value(QLatin1String("file")));
    // Items may be videos; group covers are checked with the video flag off.
    if (!isStickerId(item.id) || !isStickerFilePath(item.file, groupId, true))
        return std::nullopt;
    const QJsonValue width = object.value(QLatin1String("width"));
    const QJsonValue height = object.value(QLatin1String("height"));
    if (!isStickerSide(width) || !isStickerSide(height))
        return std::nullopt;
    const std::optional<LocalizedNames> names = parseLocalizedNames(object.value(QLatin1String("name")), false);
    if (!names)
        return std::nullopt;
    // Dereferencing is sound because isStickerSide() has already found an integer from 1 to 1024
    // in each value.
    item.width = int(*jsonInteger(width));
    item.height = int(*jsonInteger(height));
    item.name = *names;
    return item;
}

}  // namespace

bool isStickerId(const QString& id)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9_]{1,32}")));
    return pattern.match(id).hasMatch();
}

bool isStickerFilePath(const QString& path, const QString& groupId, bool allowVideo)
{
    // The slash belongs to the prefix: for the group "cat", "cat/a.png" passes and "cats/a.png"
    // does not. The rest must be a plain file name, so deeper folders fail as well.
    const QString prefix = groupId + QLatin1Char('/');
    if (groupId.isEmpty() || !path.startsWith(prefix))
        return false;
    return isStickerFileName(path.mid(prefix.size()), allowVideo);
}

std::optional<LocalizedNames> parseLocalizedNames(const QJsonValue& value, bool required)
{
    // An absent or null name is an empty table when optional and a refusal when required.
    if (value.isUndefined() || value.isNull()) {
        if (required)
            return std::nullopt;
        return LocalizedNames{};
    }
    if (!value.isObject())
        return std::nullopt;
    LocalizedNames names;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One unknown language code or non-string text refuses the whole table; nothing is skipped
        // silently.
        if (!packLanguageCodes().contains(it.key()) || !it.value().isString())
            return std::nullopt;
        const QString text = it.value().toString();
        // Counts code points rather than UTF-16 units: an emoji outside the basic plane counts as
        // one, where size() would say two.
        const qsizetype codePoints = text.toUcs4().size();
        if (codePoints < 1 || codePoints > kMaxNameCodePoints)
            return std::nullopt;
        names.insert(it.key(), text);
    }
    // localizedName() falls back to this language, so a required name must include it.
    if (required && !names.contains(QStringLiteral("zh-CN")))
        return std::nullopt;
    return names;
}

std::optional<QList<StickerGroup>> parseStickerManifest(const QByteArray& json, QString* error)
{
    using Result = QList<StickerGroup>;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    const QJsonValue groupsValue = doc.isObject() ? doc.object().value(QLatin1String("groups")) : QJsonValue();
    // Anything but an array reads as an empty one, so the size tests below need no separate guard.
    const QJsonArray groupArray = groupsValue.toArray();
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !groupsValue.isArray()
        || groupArray.isEmpty() || groupArray.size() > kMaxGroups)
        return refuse<Result>(error, QStringLiteral("stickers.json 格式不对或分组个数不对"));

    Result groups;
    QSet<QString> groupIds;
    for (const QJsonValue& element : groupArray) {
        const QJsonObject object = element.toObject();
        StickerGroup group;
        group.id = jsonString(object.value(QLatin1String("id")));
        group.cover = jsonString(object.value(QLatin1String("cover")));
        if (!isStickerId(group.id))
            return refuse<Result>(error, QStringLiteral("分组编号不合规：") + group.id);
        // A cover has to lie in its own group's folder and be a picture.
        if (!isStickerFilePath(group.cover, group.id, false))
            return refuse<Result>(error, QStringLiteral("分组封面不合规：") + group.id);
        const std::optional<LocalizedNames> names = parseLocalizedNames(object.value(QLatin1String("name")), true);
        if (!names)
            return refuse<Result>(error, QStringLiteral("分组名字不合规：") + group.id);
        group.name = *names;
        const QJsonValue itemsValue = object.value(QLatin1String("items"));
        const QJsonArray items = itemsValue.toArray();
        if (!itemsValue.isArray() || items.isEmpty() || items.size() > kMaxItems)
            return refuse<Result>(error, QStringLiteral("分组表情个数不对：") + group.id);
        // Item ids are unique within their group; two groups may use the same one.
        QSet<QString> itemIds;
        for (const QJsonValue& itemValue : items) {
            std::optional<StickerItem> item = readItem(itemValue.toObject(), group.id);
            if (!item || itemIds.contains(item->id))
                return refuse<Result>(error, QStringLiteral("表情不合规或重复：") + group.id);
            itemIds.insert(item->id);
            group.items.append(*item);
        }
        // Unique group ids also keep the folders apart, since every path begins with its group's
        // id.
        if (groupIds.contains(group.id))
            return refuse<Result>(error, QStringLiteral("分组编号重复：") + group.id);
        groupIds.insert(group.id);
        groups.append(group);
    }
    return groups;
}

// The groups are returned only after unpacking succeeds; until then destDir is not touched.
std::optional<QList<StickerGroup>> unpackStickerPack(const QString& zipPath, const QString& destDir, QString* error)
{
    using Result = QList<StickerGroup>;
    const PackArchive archive(zipPath);
    if (!archive.isGood())
        return refuse<Result>(error, QStringLiteral("不是合法的 zip"));
    const auto& entries = archive.entries();
    if (entries.size() > kMaxPackEntries)
        return refuse<Result>(error, QStringLiteral("文件太多"));

    int manifestIndex = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isFile && entries.at(i).filePath == kManifest)
            manifestIndex = i;
    }
    // No manifest counts as size 0, so index -1 never reaches the read below.
    const qint64 manifestSize = manifestIndex < 0 ? 0 : entries.at(manifestIndex).size;
    if (manifestSize < 1 || manifestSize > kMaxListFileBytes)
        return refuse<Result>(error, QStringLiteral("stickers.json 缺少或超过 1MB"));
    // A manifest whose data differs from its listed size fails to parse or fails at unpacking.
    std::optional<Result> groups = parseStickerManifest(archive.read(manifestIndex, manifestSize), error);
    if (!groups)
        return std::nullopt;

    // Maps each file the manifest names to its largest permitted size.
    QHash<QString, qint64> allowed;
    for (const StickerGroup& group : *groups) {
        allowed.insert(group.cover, qMax(allowed.value(group.cover), kMaxStickerCoverBytes));
        // insert() replaces, so a cover that is also an item of its group ends up with the item
        // limit.
        for (const StickerItem& item : group.items)
            allowed.insert(item.file, kMaxStickerFileBytes);
    }

    const int unsafe = archive.firstUnsafeEntry();
    // Lower-case path to the spelling met first, so that the message can name both files.
    QHash<QString, QString> seenLower;
    QSet<QString> present;
    qint64 total = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QZipReader::FileInfo& entry = entries.at(i);
        if (i == unsafe)
            return refuse<Result>(error, QStringLiteral("包里有不允许的文件：") + archive.rawName(i));
        // Folders are passed over before the checks below and add nothing to the total.
        if (entry.isDir)
            continue;
        const QString& path = entry.filePath;
        const QString lower = path.toLower();
        // "a/Hi.png" and "a/hi.png" would become one file on a file system that ignores case, the
        // second overwriting the first.
        if (seenLower.contains(lower))
            return refuse<Result>(error, QStringLiteral("只差大小写或重复的文件：") + seenLower.value(lower)
                                             + QStringLiteral(" / ") + path);
        seenLower.insert(lower, path);
        const bool known = path == kManifest || allowed.contains(path);
        // A negative size would lower the total, so it is refused before the sum.
        if (!entry.isFile || entry.size < 0 || !known)
            return refuse<Result>(error, QStringLiteral("包里有不允许的文件：") + path);
        // The manifest is not in the table, where its limit would read as 0; its size was checked
        // before parsing.
        if (path != kManifest && entry.size > allowed.value(path))
            return refuse<Result>(error, QStringLiteral("文件太大：") + path);
        total += entry.size;
        if (total > kMaxUnpackedBytes)
            return refuse<Result>(error, QStringLiteral("解开后超过 200MB"));
        present.insert(path);
    }
    // The other direction: each file the manifest names has to be in the archive. The table is a
    // hash, so which missing file is named first is not fixed.
    for (auto it = allowed.begin(); it != allowed.end(); ++it) {
        if (!present.contains(it.key()))
            return refuse<Result>(error, QStringLiteral("缺文件：") + it.key());
    }
    if (!unpackArchiveTo(archive, destDir, error))
        return std::nullopt;
    return groups;
}

// An empty text counts as missing. The result is empty when neither the wanted language nor zh-CN
// has a name, which an optional item name allows.
QString localizedName(const QHash<QString, QString>& names, const QString& language)
{
    const QString text = names.value(language);
    if (!text.isEmpty())
        return text;
    return names.value(QStringLiteral("zh-CN"));
}

QString stickerFileMime(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (suffix == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (suffix == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (suffix == QLatin1String("mp4"))
        return QStringLiteral("video/mp4");
    // Covers jpg and jpeg, and also any suffix not matched above, so call this with paths that
    // passed the manifest checks.
    return QStringLiteral("image/jpeg");
}

}  // namespace pellumo::desktop
