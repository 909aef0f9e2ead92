/*
 * Keeps one verified configuration in memory and feeds it from two sources, a cache file per
 * account and the server's answer, both of which pass the same signature check. Either source ends
 * in apply(), which replaces the payload, hands the texts to the interface, arms the banner timer
 * and then emits changed(). The etag travels with the configuration so that the server can answer
 * "unchanged". Requests run one at a time, and a generation counter drops answers asked for under
 * an earlier account. Closed banner ids are kept apart from the configuration and are shared by
 * all accounts.
 */
#include "desktop/remote/remote_config.h"

#include "desktop/host/rest_path.h"

#include "desktop/host/api_client.h"
#include "desktop/host/json_values.h"
#include "desktop/host/request_options.h"
#include "desktop/ui/i18n.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace pellumo::desktop {
namespace {

const QString kSignedOutCache = QStringLiteral("config.json");
const QString kClosedBannersFile = QStringLiteral("banners_closed.json");
constexpr int kMaxClosedBanners = 200;
// 24 × 86,400,000 ms, which stays under the largest 32-bit int, 2,147,483,647, that the timer's
// start takes.
constexpr qint64 kMaxTimerMs = 2073600000;  // 24 days
constexpr qint64 kRefetchAfterMs = 300000;
// Room above the answer's bound for what the cache file adds.
constexpr qint64 kCacheExtraBytes = 4096;

}  // namespace

// Only the closed ids are read here; the cache and the first request wait for loadCache() and
// start().
RemoteConfig::RemoteConfig(ApiClient& api, QString dir, TrustedKeys trustedKeys, Client client, QObject* parent)
    : QObject(parent),
      api_(api),
      dir_(std::move(dir)),
      trustedKeys_(std::move(trustedKeys)),
      client_(std::move(client)),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      cacheFileName_(kSignedOutCache),
      bannerTimer_(new QTimer(this))
{
    bannerTimer_->setSingleShot(true);
    // One banner has reached its end, or the capped wait has run out: listeners read
    // visibleBanners() again and the timer is set for the next end. An end 30 days away takes two
    // rounds, 24 days and then 6.
    connect(bannerTimer_, &QTimer::timeout, this, [this] {
        emit changed();
        armBannerTimer();
    });
    QDir().mkpath(dir_);
    loadClosedIds();
}

RemoteConfig::~RemoteConfig() = default;

// The user id is preferred over the token, so a renewed token keeps the same cache. The "user/"
// and "token/" prefixes keep an id and a token of equal text apart, and the hash keeps either one
// out of the file name.
QString RemoteConfig::cacheFileNameFor(const QString& accessToken, const QString& userId)
{
    if (accessToken.isEmpty())
        return kSignedOutCache;
    const QString seed = userId.isEmpty() ? QStringLiteral("token/") + accessToken : QStringLiteral("user/") + userId;
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("config-") + QString::fromLatin1(digest) + QStringLiteral(".json");
}

QString RemoteConfig::cacheFilePath() const
{
    return dir_ + QLatin1Char('/') + cacheFileName_;
}

// The pointer is kept, not owned, so `i18n` must stay valid while it is bound. Texts already
// loaded are installed at once, so binding may come before or after loadCache().
void RemoteConfig::bindI18n(I18n* i18n)
{
    i18n_ = i18n;
    installTexts();
}

void RemoteConfig::loadCache()
{
    (void)replayCache();
}

// Returns true when a cache was applied, in which case changed() has already been emitted; on
// false the configuration in memory is untouched.
bool RemoteConfig::replayCache()
{
    // A cache still being written is read once it is in place.
    (void)writer_.waitUntilWritten();
    const QString path = cacheFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Written from an answer within its bound, with the language beside it: a longer file is no
    // cache of this program's.
    if (file.size() > kMaxAnswerBytes + kCacheExtraBytes) {
        file.close();
        QFile::remove(path);
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!doc.isObject() || doc.object().isEmpty())
        return false;
    const QJsonObject cache = doc.object();
    const SignedEnvelope envelope = signedEnvelopeFromJson(cache);
    std::optional<ConfigPayload> parsed;
    // The file is checked like a fresh answer, since it may have changed on disk. A failed
    // signature and a failed parse both leave `parsed` empty, and the file is removed.
    if (verifySignedPayload(QStringLiteral("config"), envelope, &trustedKeys_))
        parsed = parseConfigPayload(envelope.payload);
    if (!parsed) {
        QFile::remove(path);
        return false;
    }
    if (jsonString(cache.value(QLatin1String("lang"))) == client_.language) {
        etag_ = jsonString(cache.value(QLatin1String("etag")));
        apply(std::move(*parsed), true);
    } else {
        // Texts in another language are dropped while limits and banners still apply. The etag
        // must go too: with it the server could answer "unchanged" and the texts would stay
        // missing.
        etag_.clear();
        apply(std::move(*parsed), false);
    }
    return true;
}

// Call this once: a second call would connect the activation signal again. Without a GUI
// application there is no such signal, and only the first request is made.
void RemoteConfig::start()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &RemoteConfig::onApplicationStateChanged);
    fetch();
}

void RemoteConfig::fetch()
{
    // Calls made during a request merge into one repeat, which the completion callback starts.
    if (request_.running()) {
        refetchPending_ = true;
        return;
    }
    request_.begin(api_);
    refetchPending_ = false;
    // Counted from sending, so a failed request also waits out the interval before an activation
    // asks again.
    lastFetchMs_ = clock_();
    QString path = QStringLiteral("/v1/app/config?platform=%1&build=%2")
                       .arg(restQueryValue(client_.platform), restQueryValue(QString::number(client_.build)));
    if (!client_.deviceId.isEmpty())
        path += QStringLiteral("&device_id=") + restQueryValue(client_.deviceId);
    if (!etag_.isEmpty())
        path += QStringLiteral("&etag=") + restQueryValue(etag_);
    // The answer can arrive after this object is gone; the callback must test the pointer before
    // touching anything.
    QPointer<RemoteConfig> self(this);
    const qint64 sentGeneration = generation_;
    // The answer is checked and read where it is decoded: a long one off the GUI thread.
    std::function<Reply(const ApiResult&)> read = [keys = trustedKeys_](const ApiResult& result) {
        return readReply(result, keys);
    };
    api_.requestRead<Reply>("GET", path, QByteArray(), RequestOptions{}, std::move(read),
                            [self, sentGeneration](const ApiResult& result, Reply reply) {
                                if (!self)
                                    return;
                                // Ended before the repeat below; otherwise fetch() would find a
                                // request still running and only mark itself pending again.
                                self->request_.end();
                                // A different generation means the account or token changed after
                                // sending, so the answer belongs to the earlier one and is
                                // dropped.
                                if (!result.networkError && result.code == 0 && self->generation_ == sentGeneration)
                                    self->handleReply(std::move(reply));
                                // Tested again because handleReply() emits changed(), and a
                                // listener may delete this object.
                                if (self && self->refetchPending_)
                                    self->fetch();
                            });
}

// Each early return leaves the payload empty, and handleReply() then keeps the current
// configuration. The size test comes before any decoding, and the payload is parsed only after its
// signature holds.
RemoteConfig::Reply RemoteConfig::readReply(const ApiResult& result, const TrustedKeys& keys)
{
    Reply read;
    if (result.data.size() > kMaxAnswerBytes)
        return read;
    const QJsonObject reply = result.dataObject();
    const QJsonValue unchanged = reply.value(QLatin1String("unchanged"));
    if (unchanged.isBool() && unchanged.toBool())
        return read;
    const SignedEnvelope envelope = signedEnvelopeFromJson(reply);
    if (!verifySignedPayload(QStringLiteral("config"), envelope, &keys))
        return read;
    read.payload = parseConfigPayload(envelope.payload);
    if (!read.payload)
        return read;
    read.envelope = envelope;
    read.etag = jsonString(reply.value(QLatin1String("etag")));
    return read;
}

void RemoteConfig::handleReply(Reply reply)
{
    if (!reply.payload)
        return;
    // Set before writeCache(), which copies etag_ into the file.
    etag_ = reply.etag;
    writeCache(reply.envelope);
    apply(std::move(*reply.payload), true);
}

// Up to the answer's bound: made and written on the writing thread.
void RemoteConfig::writeCache(const SignedEnvelope& envelope)
{
    // The path is fixed now and the values are captured as copies, so a later account change
    // cannot alter a queued write.
    writer_.write(cacheFilePath(), [envelope, etag = etag_, language = client_.language] {
        // The payload text is stored as received with its signature and key id, so that
        // replayCache() can verify it again.
        const QJsonObject cache{{QStringLiteral("payload"), envelope.payload},
                                {QStringLiteral("sig"), envelope.sig},
                                {QStringLiteral("kid"), envelope.kid},
                                {QStringLiteral("etag"), etag},
                                {QStringLiteral("lang"), language}};
        return QJsonDocument(cache).toJson(QJsonDocument::Compact);
    });
}

// Listeners are told last, when payload, texts and timer already agree.
void RemoteConfig::apply(ConfigPayload payload, bool withTexts)
{
    if (!withTexts)
        payload.texts.clear();
    payload_ = std::move(payload);
    loaded_ = true;
    installTexts();
    armBannerTimer();
    emit changed();
}

void RemoteConfig::installTexts()
{
    // Assigned even when empty, which clears the texts of the previous configuration.
    if (i18n_)
        i18n_->remoteTexts = payload_.texts;
}

// There are three outcomes. The same token and cache name do nothing; a new token for the same
// user, say t1 to t2 for user 7, keeps the configuration and etag; another cache name drops
// everything and tries that account's cache.
void RemoteConfig::setAccount(const QString& accessToken, const QString& userId)
{
    const QString name = cacheFileNameFor(accessToken, userId);
    if (accessToken == api_.bearerToken() && name == cacheFileName_)
        return;
    api_.setBearerToken(accessToken);
    // Makes fetch()'s callback discard an answer still on its way; the pending flag then asks
    // again with the new token.
    ++generation_;
    if (request_.running())
        refetchPending_ = true;
    if (name == cacheFileName_)
        return;
    cacheFileName_ = name;
    etag_.clear();
    payload_ = ConfigPayload{};
    loaded_ = false;
    // Zero lets the next activation fetch at once; this function starts no request itself.
    lastFetchMs_ = 0;
    if (replayCache())
        return;
    // With no usable cache the empty configuration still has to reach the texts, the timer and the
    // listeners, as apply() would have done.
    installTexts();
    armBannerTimer();
    emit changed();
}

void RemoteConfig::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        return;
    const qint64 now = clock_();
    // With a last fetch at 1,000,000 an activation at 1,299,999 does nothing and one at 1,300,000
    // fetches. A clock set back also fetches, or the wait could last until it caught up.
    if (lastFetchMs_ <= 0 || now < lastFetchMs_ || now - lastFetchMs_ >= kRefetchAfterMs)
        fetch();
}

// ---- contents ----

qint64 RemoteConfig::fileMaxMb() const
{
    const qint64 limit = payload_.limits.value(QStringLiteral("file_max_mb"), 0);
    // A missing, zero or negative limit falls back to the default.
    return limit > 0 ? limit : kDefaultFileMaxMb;
}

QList<RemoteBanner> RemoteConfig::visibleBanners() const
{
    const qint64 now = clock_();
    QList<RemoteBanner> visible;
    for (const RemoteBanner& banner : payload_.banners) {
        // An end of zero or less means no end; otherwise the banner is gone from the very
        // millisecond of its end.
        if ((banner.endAt <= 0 || now < banner.endAt) && !closedIds_.contains(banner.id))
            visible.append(banner);
    }
    return visible;
}

// Picks the nearest end still ahead: at 1000, with ends 0, 5000 and 3000, the timer runs for 2000
// ms. Call it whenever the payload changes, since the old deadline may no longer apply.
void RemoteConfig::armBannerTimer()
{
    bannerTimer_->stop();
    const qint64 now = clock_();
    qint64 next = 0;
    for (const RemoteBanner& banner : std::as_const(payload_.banners)) {
        if (banner.endAt > now && (next == 0 || banner.endAt < next))
            next = banner.endAt;
    }
    if (next == 0)
        return;
    // The cap has to come before the cast, as a distant end would not fit an int.
    bannerTimer_->start(int(qMin(next - now, kMaxTimerMs)));
}

void RemoteConfig::closeBanner(const QString& id)
{
    if (id.isEmpty() || closedIds_.contains(id))
        return;
    closedIds_.insert(id);
    closedOrder_.append(id);
    // The set answers lookups and the list remembers age, so both must drop the same id. Closing
    // the 201st forgets the first, whose banner shows again if it is still configured.
    while (closedOrder_.size() > kMaxClosedBanners)
        closedIds_.remove(closedOrder_.takeFirst());
    // The ids are the configuration's, of any length: written on the writing thread.
    writer_.write(dir_ + QLatin1Char('/') + kClosedBannersFile, [ids = closedOrder_] {
        return QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
    });
    emit changed();
}

void RemoteConfig::loadClosedIds()
{
    QFile file(dir_ + QLatin1Char('/') + kClosedBannersFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray())
        return;
    for (const QJsonValue& value : doc.array()) {
        const QString id = jsonString(value);
        // Skipping repeats keeps the set and the list in step; a double in the list would later
        // remove an id from the set while a copy remained.
        if (id.isEmpty() || closedIds_.contains(id))
            continue;
        closedIds_.insert(id);
        closedOrder_.append(id);
    }
}

}  // namespace pellumo::desktop
