/*
 * Turns the server's JSON reply into an UpdateInfo and decides whether it may be offered.
 * parseUpdateInfo finds the record, normalises its fields and then applies isUsableOffer, which
 * checks the address, hash and build together. An unusable offer is returned with its flags
 * cleared, so callers can tell it from a reply without a record.
 */
#include "desktop/remote/update_info.h"

#include "desktop/host/json_values.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

namespace pellumo::desktop {
namespace {

// Accepts the build as a number or as decimal text: "120" gives 120, while "12a" gives 0. Zero
// stands for unreadable, and isUsableOffer refuses it.
qint64 buildNumber(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok, 10);
        return ok ? number : 0;
    }
    return jsonInteger(value).value_or(0);
}

bool isUsableAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http only reaches a server on this machine (local test servers).
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"));
}

bool isSha256Hex(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern.match(text).hasMatch();
}

}  // namespace

bool isUsableOffer(const UpdateInfo& info)
{
    return isUsableAddress(info.url) && isSha256Hex(info.sha256) && info.build > 0;
}

std::optional<UpdateInfo> parseUpdateInfo(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    if (object.value(QLatin1String("latest")).isObject())
        object = object.value(QLatin1String("latest")).toObject();
    if (!object.contains(QLatin1String("has_update")))
        return std::nullopt;

    UpdateInfo info;
    info.hasUpdate = object.value(QLatin1String("has_update")).toBool(false);
    info.force = object.value(QLatin1String("force")).toBool(false);
    info.version = jsonString(object.value(QLatin1String("version"))).trimmed();
    info.build = buildNumber(object.value(QLatin1String("build")));
    info.notes = jsonString(object.value(QLatin1String("notes"))).trimmed();
    info.url = jsonString(object.value(QLatin1String("download_url"))).trimmed();
    // "url" is only a fallback for a missing or blank "download_url".
    if (info.url.isEmpty())
        info.url = jsonString(object.value(QLatin1String("url"))).trimmed();
    // Lower case is forced here because isSha256Hex accepts no upper-case digits.
    info.sha256 = jsonString(object.value(QLatin1String("sha256"))).trimmed().toLower();

    if (!isUsableOffer(info)) {
        info.hasUpdate = false;
        // force is cleared too, so an offer that cannot be downloaded never reaches the dialog as
        // mandatory.
        info.force = false;
    }
    return info;
}

}  // namespace pellumo::desktop
