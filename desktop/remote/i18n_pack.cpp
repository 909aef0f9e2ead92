/*
 * Turns a translation archive into one text table per language, or refuses it whole with a reason.
 * The first pass over the entries judges only names and declared sizes, so nothing is inflated
 * until the whole listing has passed. The second pass reads each entry, holds its length against
 * the declared one and parses the bytes as a text table.
 */
#include "desktop/remote/i18n_pack.h"

#include "desktop/remote/pack_archive.h"
#include "desktop/remote/pack_limits.h"
#include "desktop/ui/plural_forms.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace pellumo::desktop {
namespace {

// Chopped off an entry name to get its language code: "zh-CN.json" gives "zh-CN".
constexpr int kJsonSuffixLength = 5;  // ".json"

std::optional<LanguageTables> refuse(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return std::nullopt;
}

}  // namespace

const QStringList& packLanguageCodes()
{
    static const QStringList codes = {
        QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"), QStringLiteral("vi"),
        QStringLiteral("th"),    QStringLiteral("km"),    QStringLiteral("ms"), QStringLiteral("fr"),
        QStringLiteral("de"),    QStringLiteral("ar"),    QStringLiteral("ja"), QStringLiteral("ko"),
        QStringLiteral("es"),    QStringLiteral("pt")};
    return codes;
}

std::optional<TextTable> parseTextTable(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Valid JSON with an array at the top is refused too, and so is empty input, which fails to
    // parse.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    TextTable table;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            table.insert(it.key(), it.value().toString());
            continue;
        }
        // A text with a count may come with its plural forms, as the built-in tables give them.
        const std::optional<QString> forms =
            it.value().isObject() ? storedPluralForms(it.value().toObject()) : std::nullopt;
        // One number, null or unusable object refuses the whole table, while an empty object {}
        // yields an empty table.
        if (!forms)
            return std::nullopt;
        table.insert(it.key(), *forms);
    }
    return table;
}

std::optional<LanguageTables> validateI18nPack(const QString& zipPath, QString* error)
{
    const PackArchive archive(zipPath);
    if (!archive.isGood())
        return refuse(error, QStringLiteral("不是合法的 zip"));
    const auto& entries = archive.entries();
    if (entries.isEmpty())
        return refuse(error, QStringLiteral("空包"));

    const int unsafe = archive.firstUnsafeEntry();
    quint64 total = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QZipReader::FileInfo& entry = entries.at(i);
        const QString& name = entry.filePath;
        // Comes before the other tests because the reader's cleaned name could pass them; the
        // message shows the stored name.
        if (i == unsafe)
            return refuse(error, QStringLiteral("包里有不允许的文件：") + archive.rawName(i));
        if (!entry.isFile || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || !name.endsWith(QLatin1String(".json")))
            return refuse(error, QStringLiteral("包里有不允许的文件：") + name);
        if (!packLanguageCodes().contains(name.chopped(kJsonSuffixLength)))
            return refuse(error, QStringLiteral("不认识的语言文件：") + name);
        // Unsigned, so a negative size would turn into a huge one and be refused.
        const quint64 size = quint64(entry.size);
        if (size > quint64(kMaxLanguageFileBytes))
            return refuse(error, QStringLiteral("单个语言文件超过 8MB：") + name);
        // Two files of 8 MiB make 16 MiB and pass; a third makes 24 MiB, over the 20 MiB ceiling.
        total += size;
        if (total > quint64(kMaxLanguagePackBytes))
            return refuse(error, QStringLiteral("解开后超过 20MB"));
    }

    LanguageTables tables;
    for (int i = 0; i < entries.size(); ++i) {
        const QZipReader::FileInfo& entry = entries.at(i);
        const QByteArray data = archive.read(i, entry.size);
        // A read gives at most one byte beyond the declared size, so a shorter and a longer entry
        // both show up as unequal.
        if (data.size() != entry.size)
            return refuse(error, QStringLiteral("文件大小和目录表不符：") + entry.filePath);
        std::optional<TextTable> table = parseTextTable(data);
        if (!table)
            return refuse(error, QStringLiteral("不是「键 → 文字」的 JSON：") + entry.filePath);
        tables.insert(entry.filePath.chopped(kJsonSuffixLength), *table);
    }
    return tables;
}

}  // namespace pellumo::desktop
