// The signed remote configuration: fetched from the REST server, verified, cached per account,
// replayed at start, and read by the banner bar and the chat's file sending. The cache and the
// closed banners are written on a thread of its own; what is queued is written before it goes.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "desktop/host/background_file_writer.h"
#include "desktop/host/request_in_flight.h"
#include "desktop/remote/config_payload.h"
#include "desktop/remote/signed_payload.h"

class QTimer;

namespace pellumo::desktop {

class ApiClient;
class I18n;
struct ApiResult;

class RemoteConfig : public QObject {
    Q_OBJECT
public:
    // Who is asking; sent with every request and fixed for the object's life.
    struct Client {
        QString platform;
        qint64 build = 0;
        QString deviceId;
        QString language;  // decides whether a cached configuration's texts may be used
    };

    // A configuration is some switches, limits, texts of the interface and a few banners: a longer
    // answer is refused whole, before it is read or cached.
    static constexpr qint64 kMaxAnswerBytes = 2 * 1024 * 1024;

    RemoteConfig(ApiClient& api, QString dir, TrustedKeys trustedKeys, Client client, QObject* parent = nullptr);
    ~RemoteConfig() override;

    void bindI18n(I18n* i18n);
    void loadCache();
    void start();
    void fetch();
    void setAccount(const QString& accessToken, const QString& userId);

    [[nodiscard]] qint64 fileMaxMb() const;
    [[nodiscard]] QList<RemoteBanner> visibleBanners() const;
    void closeBanner(const QString& id);

    // The refetch rule of application activation.
    void onApplicationStateChanged(Qt::ApplicationState state);

    // "config.json" without a token, else "config-<sha256 of user/<id> or token/<token>>.json".
    [[nodiscard]] static QString cacheFileNameFor(const QString& accessToken, const QString& userId);

    void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }
    [[nodiscard]] const ConfigPayload& payload() const { return payload_; }
    [[nodiscard]] bool isLoaded() const { return loaded_; }
    [[nodiscard]] const QString& cacheFileName() const { return cacheFileName_; }
    [[nodiscard]] QString cacheFilePath() const;
    [[nodiscard]] const QString& etag() const { return etag_; }
    [[nodiscard]] bool isRequestInFlight() const { return request_.running(); }
    [[nodiscard]] qint64 lastFetchMs() const { return lastFetchMs_; }
    [[nodiscard]] const QStringList& closedBannerIds() const { return closedOrder_; }
    [[nodiscard]] const QTimer* bannerTimer() const { return bannerTimer_; }
    // Waits until every file written so far is in place; true when all were.
    [[nodiscard]] bool waitUntilWritten() { return writer_.waitUntilWritten(); }

signals:
    void changed();

private:
    [[nodiscard]] bool replayCache();
    // A configuration answer, checked and read: no payload when it is unchanged or refused.
    struct Reply {
        std::optional<ConfigPayload> payload;
        SignedEnvelope envelope;
        QString etag;
    };
    [[nodiscard]] static Reply readReply(const ApiResult& result, const TrustedKeys& keys);
    void handleReply(Reply reply);
    void writeCache(const SignedEnvelope& envelope);
    void apply(ConfigPayload payload, bool withTexts);
    void installTexts();
    void armBannerTimer();
    void loadClosedIds();

    ApiClient& api_;
    QString dir_;
    TrustedKeys trustedKeys_;
    Client client_;
    std::function<qint64()> clock_;
    ConfigPayload payload_;
    bool loaded_ = false;
    QString cacheFileName_;
    QString etag_;
    QSet<QString> closedIds_;
    QStringList closedOrder_;
    RequestInFlight request_;
    qint64 generation_ = 0;
    bool refetchPending_ = false;
    qint64 lastFetchMs_ = 0;
    QTimer* bannerTimer_ = nullptr;
    I18n* i18n_ = nullptr;
    BackgroundFileWriter writer_;  // last: its thread ends before the rest goes
};

}  // namespace pellumo::desktop
