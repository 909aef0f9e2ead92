/*
 * Turns the text of one configuration payload into a ConfigPayload, and formats megabyte counts
 * for display. parseConfigPayload gives up on the whole text when it is not a JSON object;
 * otherwise it hands each section to a reader of its own, which skips or repairs entries it cannot
 * use. A section that is absent or of the wrong JSON type reads as an empty object or array, so it
 * costs the other sections nothing. The functions keep no state between calls.
 */
#include "desktop/remote/config_payload.h"

#include "desktop/host/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

namespace pellumo::desktop {
namespace {

QHash<QString, bool> readFeatures(const QJsonValue& section)
{
    QHash<QString, bool> features;
    const QJsonObject object = section.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Numbers and strings are not converted: {"a": true, "b": 1} gives a table with a alone,
        // so b counts as not set rather than as false.
        if (it.value().isBool())
            features.insert(it.key(), it.value().toBool());
    }
    return features;
}

QHash<QString, QString> readTexts(const QJsonValue& section)
{
    QHash<QString, QString> texts;
    const QJsonObject object = section.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString text = jsonString(it.value());
        if (!text.isEmpty())
            texts.insert(it.key(), text);
    }
    return texts;
}

QHash<QString, qint64> readLimits(const QJsonValue& section)
{
    QHash<QString, qint64> limits;
    const QJsonObject object = section.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<qint64> value = jsonInteger(it.value());
        // Zero stays in the table as a real limit; a negative value is dropped, and the key then
        // looks as if it was not sent.
        if (value && *value >= 0)
            limits.insert(it.key(), *value);
    }
    return limits;
}

QString bannerUrl(const QJsonValue& value)
{
    const QUrl url(jsonString(value).trimmed(), QUrl::TolerantMode);
    // QUrl lower-cases the scheme while parsing, so an upper-case HTTPS passes as well. A relative
    // link has no scheme and ends up empty.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    return url.toString();
}

std::optional<RemoteBanner> readBanner(const QJsonObject& object)
{
    RemoteBanner banner;
    banner.id = jsonString(object.value(QLatin1String("id"))).trimmed();
    banner.text = jsonString(object.value(QLatin1String("text"))).trimmed();
    if (banner.text.size() > kBannerTextMax)
        banner.text.truncate(kBannerTextMax);
    // Without an id or a text there is no banner. A poor level or link below is replaced instead,
    // because the banner can still be shown.
    if (banner.id.isEmpty() || banner.text.isEmpty())
        return std::nullopt;
    banner.level = jsonString(object.value(QLatin1String("level")));
    if (banner.level != QLatin1String("info") && banner.level != QLatin1String("warn")
        && banner.level != QLatin1String("critical"))
        banner.level = QStringLiteral("info");
    banner.url = bannerUrl(object.value(QLatin1String("url")));
    banner.endAt = jsonInteger(object.value(QLatin1String("end_at"))).value_or(0);
    return banner;
}

QList<RemoteBanner> readBanners(const QJsonValue& section)
{
    QList<RemoteBanner> banners;
    const QJsonArray elements = section.toArray();
    // The cap counts banners kept, not elements read: ten unusable entries ahead of 200 good ones
    // still leave 200.
    for (qsizetype i = 0; i < elements.size() && banners.size() < kMaxBanners; ++i) {
        if (auto banner = readBanner(elements.at(i).toObject()))
            banners.append(*banner);
    }
    return banners;
}

QStringList readWebHosts(const QJsonValue& section)
{
    QStringList hosts;
    const QJsonArray elements = section.toArray();
    for (qsizetype i = 0; i < elements.size() && hosts.size() < kMaxWebHosts; ++i) {
        const QString host = jsonString(elements.at(i)).trimmed().toLower();
        if (!host.isEmpty())
            hosts.append(host);
    }
    return hosts;
}

}  // namespace

std::optional<ConfigPayload> parseConfigPayload(const QString& payload)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    ConfigPayload config;
    config.revision = jsonInteger(root.value(QLatin1String("revision"))).value_or(0);
    config.features = readFeatures(root.value(QLatin1String("features")));
    config.texts = readTexts(root.value(QLatin1String("texts")));
    config.limits = readLimits(root.value(QLatin1String("limits")));
    config.banners = readBanners(root.value(QLatin1String("banners")));
    config.webHosts = readWebHosts(root.value(QLatin1String("web_hosts")));
    return config;
}

QString formatSizeMb(qint64 megabytes)
{
    // Gigabytes are used when they come out whole, so nothing is rounded: 3072 gives "3 GB", 1025
    // leaves a remainder of 1 and stays "1025 MB".
    if (megabytes >= 1024 && megabytes % 1024 == 0)
        return QStringLiteral("%1 GB").arg(megabytes / 1024);
    return QStringLiteral("%1 MB").arg(megabytes);
}

}  // namespace pellumo::desktop
