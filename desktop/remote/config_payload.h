// What the signed remote configuration says, and how one payload text is read.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pellumo::desktop {

struct RemoteBanner {
    QString id;     // trimmed, never empty
    QString level;  // "info", "warn" or "critical"
    QString text;   // trimmed, never empty, at most 500 UTF-16 units
    QString url;    // https link, or empty
    qint64 endAt = 0;  // ms since the epoch; 0 or less: no end
};

struct ConfigPayload {
    qint64 revision = 0;
    QHash<QString, bool> features;
    QHash<QString, QString> texts;
    QHash<QString, qint64> limits;
    QList<RemoteBanner> banners;
    QStringList webHosts;
};

inline constexpr int kBannerTextMax = 500;
// Banners kept from one payload; past these the rest is left unread.
inline constexpr qsizetype kMaxBanners = 200;
// Host patterns kept from one payload (nothing consults them yet); past these the rest is left unread.
inline constexpr qsizetype kMaxWebHosts = 200;
inline constexpr qint64 kDefaultFileMaxMb = 2048;

// No value when the text is not a JSON object; bad entries inside are skipped.
[[nodiscard]] std::optional<ConfigPayload> parseConfigPayload(const QString& payload);

// "2 GB" for 2048, "1536 MB" for 1536.
[[nodiscard]] QString formatSizeMb(qint64 megabytes);

}  // namespace pellumo::desktop
