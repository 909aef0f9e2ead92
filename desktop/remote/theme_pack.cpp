/*
 * Reads colour themes and checks the zip archives that carry them. validateThemePack walks the
 * archive's directory first, refusing bad names and sizes before any content is read, then reads
 * theme.json alone and hands its bytes to parseThemeJson. That calls parseColorSection for the
 * light and the dark table, and colorsToJson turns such a table back into the same text form.
 * Nothing is written to disk here, and a refusal yields an empty optional.
 */
#include "desktop/remote/theme_pack.h"

#include "desktop/remote/pack_archive.h"
#include "desktop/remote/pack_limits.h"
#include "desktop/ui/theme_palette.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace pellumo::desktop {
namespace {

const QString kThemeFile = QStringLiteral("theme.json");

bool isIconName(const QString& name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("icons/[a-z0-9_]+(@2x|@3x)?\\.png")));
    return pattern.match(name).hasMatch();
}

bool isColorText(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("#[0-9A-Fa-f]{6}")));
    return pattern.match(text).hasMatch();
}

std::optional<ThemeColors> refuse(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return std::nullopt;
}

}  // namespace

bool parseColorSection(const QJsonObject& theme, const QString& section, ColorTable& table)
{
    if (!theme.contains(section))
        return true;
    const QJsonValue value = theme.value(section);
    if (!value.isObject())
        return false;
    const QJsonObject colors = value.toObject();
    // Walking the known tokens rather than the object's keys means an unknown key is ignored,
    // while a known token that is absent just stays out of the table.
    for (const QString& token : themeTokenNames()) {
        if (!colors.contains(token))
            continue;
        const QJsonValue color = colors.value(token);
        if (!color.isString() || !isColorText(color.toString()))
            return false;
        // Entries go in as they are checked, so a bad later token leaves the table partly filled;
        // parseThemeJson then drops both tables.
        table.insert(token, QColor(color.toString()));
    }
    return true;
}

std::optional<ThemeColors> parseThemeJson(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    ThemeColors colors;
    if (!parseColorSection(doc.object(), QStringLiteral("light"), colors.light)
        || !parseColorSection(doc.object(), QStringLiteral("dark"), colors.dark))
        return std::nullopt;
    return colors;
}

QJsonObject colorsToJson(const ColorTable& table)
{
    QJsonObject object;
    for (auto it = table.begin(); it != table.end(); ++it)
        object.insert(it.key(), it.value().name(QColor::HexRgb));
    return object;
}

std::optional<ThemeColors> validateThemePack(const QString& zipPath, QString* error)
{
    const PackArchive archive(zipPath);
    if (!archive.isGood())
        return refuse(error, QStringLiteral("不是合法的 zip"));
    const auto& entries = archive.entries();
    if (entries.size() > kMaxPackEntries)
        return refuse(error, QStringLiteral("文件太多"));
    if (entries.isEmpty())
        return refuse(error, QStringLiteral("缺 theme.json"));

    qint64 total = 0;
    int themeIndex = -1;
    const int unsafe = archive.firstUnsafeEntry();
    for (int i = 0; i < entries.size(); ++i) {
        const QZipReader::FileInfo& entry = entries.at(i);
        if (i == unsafe)
            return refuse(error, QStringLiteral("包里有不允许的文件：") + archive.rawName(i));
        // Directory entries are skipped before the name check, so an "icons/" folder entry is no
        // ground for refusal.
        if (entry.isDir)
            continue;
        if (!entry.isFile || (entry.filePath != kThemeFile && !isIconName(entry.filePath)))
            return refuse(error, QStringLiteral("包里有不允许的文件：") + entry.filePath);
        // A negative size must be refused before the sum, or it would lower the total and let
        // other entries past the limit.
        if (entry.size < 0)
            return refuse(error, QStringLiteral("目录表大小不对：") + entry.filePath);
        total += entry.size;
        if (total > kMaxUnpackedBytes)
            return refuse(error, QStringLiteral("解开后超过 200MB"));
        if (entry.filePath == kThemeFile)
            themeIndex = i;
    }
    if (themeIndex < 0)
        return refuse(error, QStringLiteral("缺 theme.json"));
    const qint64 themeSize = entries.at(themeIndex).size;
    if (themeSize > kMaxListFileBytes)
        return refuse(error, QStringLiteral("theme.json 超过 1MB"));
    // The length must equal the directory's figure, so a short or failed read is refused before
    // parsing. The size was held to kMaxListFileBytes above, which bounds this buffer.
    const QByteArray text = archive.read(themeIndex, themeSize);
    if (text.size() != themeSize)
        return refuse(error, QStringLiteral("theme.json 大小和目录表不符"));
    std::optional<ThemeColors> colors = parseThemeJson(text);
    if (!colors)
        return refuse(error, QStringLiteral("theme.json 格式不对"));
    return colors;
}

}  // namespace pellumo::desktop
