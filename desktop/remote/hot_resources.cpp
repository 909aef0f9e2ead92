/*
 * Keeps one kind of signed resource pack up to date on disk. Control runs from check through
 * pickPack, download, verifyDownload and installAway to finishInstall, which leaves the new pack
 * in the pending folder beside the one in use. activatePending swaps it in and counts its
 * launches; without a commitTrial the pack is rolled back and its version barred. The version
 * numbers, the launch count and the barred versions live in state.json, while failed_ stays in
 * memory. The readers at the end serve the active pack and roll it back when its files do not
 * parse.
 */
#include "desktop/remote/hot_resources.h"

#include "desktop/host/rest_path.h"

#include "desktop/host/api_client.h"
#include "desktop/host/json_values.h"
#include "desktop/host/network_guards.h"
#include "desktop/host/thread_pool_job.h"
#include "desktop/remote/pack_limits.h"
#include "desktop/remote/preset_pack.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pellumo::desktop {
namespace {

// Up to this value a double holds each whole number exactly, so a version is not altered by a JSON
// reader that works with doubles.
constexpr qint64 kMaxVersion = Q_INT64_C(9007199254740991);  // 2^53 - 1
constexpr int kMaxTrialLaunches = 2;

const QString kRefusedAddress = QStringLiteral("下载地址不合格");
const QString kDiskFailure = QStringLiteral("写不进磁盘");
const QString kWrongSize = QStringLiteral("大小不对");
const QString kWrongDigest = QStringLiteral("SHA-256 不对");

// State-file numbers are truncated to whole versions.
qint64 stateNumber(const QJsonValue& value)
{
    // Zero stands for "no pack" in the state, so a missing or non-numeric field reads as none.
    if (!value.isDouble())
        return 0;
    if (const std::optional<qint64> exact = jsonInteger(value))
        return *exact;
    const double d = std::trunc(value.toDouble());
    // Converting a double outside the qint64 range is undefined behaviour, hence the test before
    // the cast. The upper bound itself is refused because 2^63 is one more than the largest
    // qint64, while -2^63 is exactly the smallest.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return 0;
    return static_cast<qint64>(d);
}

std::optional<qint64> entryNumber(const QJsonObject& object, const char* name, qint64 min, qint64 max)
{
    const std::optional<qint64> value = jsonInteger(object.value(QLatin1String(name)));
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

std::optional<QUrl> packAddress(const QString& url, const QUrl& apiBase)
{
    // Such a path is absolute, so resolving it keeps the scheme, host and port of the API base and
    // replaces the base's own path.
    if (url.startsWith(QLatin1String("/v1/files/")))
        return apiBase.resolved(QUrl(url));
    const QUrl address(url, QUrl::TolerantMode);
    const QString host = address.host(QUrl::FullyDecoded);
    if (!address.isValid() || host.isEmpty())
        return std::nullopt;
    if (address.scheme() == QLatin1String("https"))
        return address;
    if (address.scheme() == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")))
        return address;
    return std::nullopt;
}

bool removeFolder(const QString& path)
{
    // QDir reports success for a folder that does not exist, so callers clear a path without
    // testing for it first.
    return QDir(path).removeRecursively();
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    // No value means the file could not be opened. An empty file gives an empty array, which is
    // left to the parsers to judge.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The pack list is one for every kind: the kinds that check while it is asked for wait on that
// request, so a long list is received, decoded and read once, not once per kind.
using ListWaiter = std::function<void(bool answered, const QList<HotPack>& listed)>;

// One request in flight, with what a later check must match to join it. The QPointer turns null
// when the client is destroyed, and generation holds the client's value at sending time, so both
// kinds of abandoned request can be recognised.
struct ListRequest {
    QPointer<ApiClient> api;
    quint64 generation = 0;
    QString path;
    TrustedKeys keys;
    QList<ListWaiter> waiting;
};

// The pack-list requests in flight (GUI thread); each leaves as its answer is handed on.
QList<std::shared_ptr<ListRequest>>& listRequests()
{
    static QList<std::shared_ptr<ListRequest>> requests;
    return requests;
}

void askForList(ApiClient& api, const QString& path, const TrustedKeys& keys, ListWaiter waiter)
{
    QList<std::shared_ptr<ListRequest>>& requests = listRequests();
    // A client gone, or one whose requests were made stale, answers none of its requests.
    requests.removeIf([](const std::shared_ptr<ListRequest>& request) {
        return !request->api || request->generation != request->api->generation();
    });
    for (const std::shared_ptr<ListRequest>& request : std::as_const(requests)) {
        // The keys must match too: the answer is filtered with the keys of the check that started
        // the request, so a waiter with other keys would get the wrong packs. Platform and build
        // are already part of the path.
        if (request->api == &api && request->path == path && request->keys == keys) {
            request->waiting.append(std::move(waiter));
            return;
        }
    }
    auto request = std::make_shared<ListRequest>();
    request->api = &api;
    request->generation = api.generation();
    request->path = path;
    request->keys = keys;
    request->waiting.append(std::move(waiter));
    requests.append(request);
    // The list is read where the answer is decoded (a long one on a worker): each entry looked at
    // costs a signature check.
    std::function<QList<HotPack>(const ApiResult&)> read = [keys](const ApiResult& result) {
        return HotResources::listedPacks(result.dataObject(), keys);
    };
    api.requestRead<QList<HotPack>>(
        "GET", path, QByteArray(), RequestOptions{}, std::move(read),
        [request](const ApiResult& result, const QList<HotPack>& listed) {
            // Gone before anyone is told: a check made by a waiter asks again.
            listRequests().removeOne(request);
            // Waiters are called on failure as well, with answered false; otherwise their checks
            // would stay open and block later ones.
            const bool answered = !result.networkError && result.code == 0;
            const QList<ListWaiter> waiting = std::exchange(request->waiting, {});
            for (const ListWaiter& waiter : waiting)
                waiter(answered, listed);
        });
}

}  // namespace

// What one download carries between its signals. The lambdas connected to the reply share it, and
// it goes away once verifyDownload has disconnected them and returned. The hash grows with each
// chunk, so the finished file need not be read again.
struct HotResources::DownloadState {
    QFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 received = 0;
    bool writeFailed = false;
    HotPack pack;
    QNetworkReply* reply = nullptr;
};

HotResources::HotResources(QString kind, QString root, TrustedKeys keys, QString platform, qint64 build,
                           QObject* parent)
    : QObject(parent),
      kind_(std::move(kind)),
      root_(std::move(root)),
      keys_(std::move(keys)),
      platform_(std::move(platform)),
      build_(build),
      nam_(new QNetworkAccessManager(this)),
      renameFolder_([](const QString& from, const QString& to) { return QDir().rename(from, to); })
{
    refuseCookies(nam_);
    // The folder has to exist before a download or a state file can be written into it. Only the
    // recorded state is loaded here: a pending pack stays pending until activatePending is called.
    QDir().mkpath(kindDir());
    loadState();
}

std::unique_ptr<HotResources> HotResources::forI18n(QString root, TrustedKeys keys, QString platform, qint64 build,
                                                    QObject* parent)
{
    return std::make_unique<HotResources>(QStringLiteral("i18n"), std::move(root), std::move(keys),
                                          std::move(platform), build, parent);
}

HotResources::~HotResources()
{
    if (download_) {
        // abort() emits finished at once, so the connection is cut first; otherwise verifyDownload
        // would run on an object that is being destroyed.
        download_->disconnect(this);
        download_->abort();
    }
}

QString HotResources::kindDir() const
{
    return root_ + QLatin1Char('/') + kind_;
}

QString HotResources::activeDir() const
{
    return kindDir() + QStringLiteral("/active");
}

QString HotResources::pendingDir() const
{
    return kindDir() + QStringLiteral("/pending");
}

QString HotResources::downloadPath() const
{
    return kindDir() + QStringLiteral("/download.part");
}

QString HotResources::stateFile() const
{
    return kindDir() + QStringLiteral("/state.json");
}

// ---- state file and lifecycle ----

void HotResources::loadState()
{
    // Everything is reset before reading, so a missing or broken state file means a start without
    // any pack, not leftovers of earlier values.
    active_ = pending_ = trial_ = 0;
    launches_ = 0;
    bad_.clear();
    const std::optional<QByteArray> text = readWholeFile(stateFile());
    if (!text)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(*text);
    if (!doc.isObject())
        return;
    const QJsonObject state = doc.object();
    active_ = stateNumber(state.value(QLatin1String("active")));
    pending_ = stateNumber(state.value(QLatin1String("pending")));
    trial_ = stateNumber(state.value(QLatin1String("trial")));
    launches_ = state.value(QLatin1String("launches")).toInt(0);
    for (const QJsonValue& version : state.value(QLatin1String("bad")).toArray()) {
        if (version.isDouble())
            bad_.insert(stateNumber(version));
    }
}

void HotResources::saveState()
{
    QJsonArray bad;
    for (const qint64 version : std::as_const(bad_))
        bad.append(version);
    const QJsonObject state{{QStringLiteral("active"), active_},
                            {QStringLiteral("pending"), pending_},
                            {QStringLiteral("trial"), trial_},
                            {QStringLiteral("launches"), launches_},
                            {QStringLiteral("bad"), bad}};
    // QSaveFile writes to a temporary file and replaces the old one on commit, so an interrupted
    // save leaves the previous state readable.
    QSaveFile file(stateFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
    (void)file.commit();
}

// Call this once per launch, since each call counts as a launch while a trial is open. It repairs
// a swap that was cut off, swaps in the pending pack, then judges the trial, and saves the
// outcome.
void HotResources::activatePending()
{
    // The active pack is moved aside, not deleted, until the pending one has taken its place, so a
    // failed rename keeps the pack that was in use.
    const QString previous = kindDir() + QStringLiteral("/active.previous");
    if (QFileInfo::exists(previous)) {
        // With both folders present the new pack is already in place and just the clean-up is
        // outstanding. With the old one alone, the stop came between the two renames.
        if (QFileInfo::exists(activeDir()))
            removeFolder(previous);
        else
            renameFolder_(previous, activeDir());  // an activation was cut off: put the old pack back
    }
    if (pending_ > 0 && QFileInfo(pendingDir()).isDir()) {
        const bool hadActive = QFileInfo::exists(activeDir());
        if (!hadActive || renameFolder_(activeDir(), previous)) {
            // The numbers change only after this second rename, so active_ keeps naming the old
            // pack when the swap fails and that pack is moved back.
            if (renameFolder_(pendingDir(), activeDir())) {
                launches_ = 0;
                active_ = pending_;
                trial_ = pending_;
            } else if (hadActive) {
                renameFolder_(previous, activeDir());
            }
        }
    }
    // The pending pack is given up even when the swap failed. Its version is not barred, and with
    // pending_ at 0 pickPack can choose it again.
    pending_ = 0;
    removeFolder(pendingDir());
    // A pack just swapped in starts at 0 and counts 1 here, then 2 at the next launch. At the
    // third, 3 exceeds kMaxTrialLaunches and it is rolled back, unless commitTrial has set trial_
    // to 0 in between.
    if (trial_ > 0 && trial_ == active_) {
        ++launches_;
        if (launches_ > kMaxTrialLaunches)
            rollBack();
    }
    saveState();
    removeFolder(previous);
}

void HotResources::commitTrial()
{
    // With no trial open there is nothing to change, so repeated calls do not rewrite the state
    // file.
    if (trial_ == 0 && launches_ == 0)
        return;
    trial_ = 0;
    launches_ = 0;
    saveState();
}

// Goes back to having no pack, not to the one before it. The version joins bad_, which outlasts
// the launch once saved, while active_ at 0 lets pickPack accept even an older version from the
// list. The caller has to save the state.
void HotResources::rollBack()
{
    if (active_ > 0)
        bad_.insert(active_);
    removeFolder(activeDir());
    active_ = 0;
    trial_ = 0;
    launches_ = 0;
}

void HotResources::rollBackAndSave()
{
    rollBack();
    saveState();
}

void HotResources::failDownload(const HotPack& pack, const QString& path, const QString& reason)
{
    QFile::remove(path);
    // pickPack skips this version for as long as the object lives. Unlike bad_, the set is not
    // written to the state file, so the next launch may try again.
    failed_.insert(pack.version);
    emit downloadFailed(pack.version, reason);
}

// ---- pack list ----

void HotResources::check(ApiClient& api, const QUrl& apiBase)
{
    // The download file has one fixed path per kind, so two runs at once would write over each
    // other; a call during a run does nothing.
    if (check_.running() || isDownloading())
        return;
    check_.begin(api);
    const QString path = QStringLiteral("/v1/app/resources?platform=%1&build=%2")
                             .arg(restQueryValue(platform_), restQueryValue(QString::number(build_)));
    // The waiter sits in a list shared by all kinds and can outlive this object, hence the guarded
    // pointer instead of a captured this.
    QPointer<HotResources> self(this);
    askForList(api, path, keys_, [self, apiBase](bool answered, const QList<HotPack>& listed) {
        if (!self)
            return;
        self->check_.end();
        if (answered)
            self->pickPack(listed, apiBase);
    });
}

std::optional<HotPack> HotResources::parsePack(const QString& payload)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    HotPack pack;
    pack.kind = jsonString(object.value(QLatin1String("kind")));
    pack.url = jsonString(object.value(QLatin1String("url"))).trimmed();
    pack.sha256 = jsonString(object.value(QLatin1String("sha256"))).trimmed().toLower();
    // The digest was lower-cased above, so upper-case hex from the server passes, and
    // verifyDownload can compare it directly with the lower-case output of toHex.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    if (pack.kind.isEmpty() || pack.url.isEmpty() || !hex.match(pack.sha256).hasMatch())
        return std::nullopt;
    // Versions start at 1 because 0 means "no pack" in active_, pending_ and trial_.
    const std::optional<qint64> version = entryNumber(object, "version", 1, kMaxVersion);
    const std::optional<qint64> size = entryNumber(object, "size", 1, std::numeric_limits<qint64>::max());
    if (!version || !size)
        return std::nullopt;
    pack.version = *version;
    pack.size = *size;
    // An absent min_build leaves the default in place, but one that is present and unusable
    // refuses the pack, since ignoring it could install a pack on a build it does not suit.
    if (object.contains(QLatin1String("min_build"))) {
        const std::optional<qint64> minBuild = entryNumber(object, "min_build", 0, kMaxVersion);
        if (!minBuild)
            return std::nullopt;
        pack.minBuild = *minBuild;
    }
    return pack;
}

QList<HotPack> HotResources::listedPacks(const QJsonObject& list, const TrustedKeys& keys)
{
    QList<HotPack> listed;
    const QJsonArray packs = list.value(QLatin1String("packs")).toArray();
    // This cap counts entries looked at, not packs kept, so refused entries use up places too and
    // the number of signature checks stays bounded.
    for (qsizetype i = 0; i < packs.size() && i < kMaxListedPacks; ++i) {
        const SignedEnvelope envelope = signedEnvelopeFromJson(packs.at(i).toObject());
        if (!verifySignedPayload(QStringLiteral("resource"), envelope, &keys))
            continue;
        // The payload is parsed only after its signature has been verified. An entry that fails
        // either step is skipped without ending the list.
        if (std::optional<HotPack> pack = parsePack(envelope.payload))
            listed.append(std::move(*pack));
    }
    return listed;
}

// Takes the first pack in the server's order that passes all tests, not the highest version: with
// 5 active and 6 and 7 listed in that order, 6 is downloaded. A later check can then take 7, which
// is above both active_ and pending_.
void HotResources::pickPack(const QList<HotPack>& listed, const QUrl& apiBase)
{
    for (const HotPack& pack : listed) {
        if (pack.kind != kind_)
            continue;
        if (bad_.contains(pack.version) || failed_.contains(pack.version))
            continue;
        if (pack.minBuild > build_ || pack.size > kMaxPackDownloadBytes)
            continue;
        if (pack.version <= active_ || pack.version <= pending_)
            continue;
        download(pack, apiBase);
        return;
    }
}

// ---- download ----

void HotResources::download(const HotPack& pack, const QUrl& apiBase)
{
    const std::optional<QUrl> address = packAddress(pack.url, apiBase);
    if (!address) {
        failed_.insert(pack.version);
        emit downloadFailed(pack.version, kRefusedAddress);
        return;
    }
    auto state = std::make_shared<DownloadState>();
    state->pack = pack;
    state->file.setFileName(downloadPath());
    // Truncating discards what an interrupted download left behind; a download starts from the
    // first byte and is not resumed.
    if (!state->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failed_.insert(pack.version);
        emit downloadFailed(pack.version, kDiskFailure);
        return;
    }
    QNetworkRequest request(*address);
    // This policy follows redirects but refuses one that leads from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kPackTimeoutMs);
    state->reply = nam_->get(request);
    // The size check runs as the data reaches this thread: a busy event loop holds the rest back.
    state->reply->setReadBufferSize(std::min(kReadAheadBytes, pack.size + 1));
    limitReply(state->reply, limits_);
    download_ = state->reply;
    connect(state->reply, &QNetworkReply::readyRead, this, [this, state] { onDownloadData(state); });
    connect(state->reply, &QNetworkReply::finished, this, [this, state] { verifyDownload(state); });
}

void HotResources::onDownloadData(const std::shared_ptr<DownloadState>& state)
{
    // After a failure further data is ignored. verifyDownload works out the reason from these same
    // two fields, so they must stay as they are.
    if (state->writeFailed || state->received > state->pack.size)
        return;
    const QByteArray chunk = state->reply->readAll();
    state->received += chunk.size();
    if (state->received > state->pack.size) {
        state->reply->abort();  // one byte past the signed size is enough to know
        return;
    }
    state->hash.addData(chunk);
    // The hash covers the bytes received, not those stored, so a short write has to be noticed
    // here: the digest would still match.
    if (state->file.write(chunk) < chunk.size()) {
        state->writeFailed = true;
        state->reply->abort();
    }
}

// Runs at the end of each download, including those that onDownloadData aborted, and either
// reports one failure or passes the file on to be unpacked.
void HotResources::verifyDownload(const std::shared_ptr<DownloadState>& state)
{
    QNetworkReply* reply = state->reply;
    reply->disconnect(this);
    // This runs inside the reply's own finished signal and still reads its error below, so the
    // reply is left for the event loop to delete.
    reply->deleteLater();
    download_ = nullptr;
    // QFile buffers its writes, so a full disk may show up only at the flush or the close, after
    // each write has seemed to succeed.
    if (!state->file.flush())
        state->writeFailed = true;
    state->file.close();
    if (state->file.error() != QFileDevice::NoError)
        state->writeFailed = true;

    const HotPack& pack = state->pack;
    const QString path = downloadPath();
    QString reason;
    // The order matters because our own abort also sets an error on the reply. Testing the disk
    // first, then the size, reports the real cause instead of a cancelled request.
    if (state->writeFailed)
        reason = kDiskFailure;
    else if (reply->error() != QNetworkReply::NoError)
        reason = state->received > pack.size ? kWrongSize : reply->errorString();
    else if (state->received != pack.size)
        reason = kWrongSize;
    if (!reason.isEmpty()) {
        QFile::remove(path);
        failed_.insert(pack.version);
        emit downloadFailed(pack.version, reason);
        return;
    }
    if (QString::fromLatin1(state->hash.result().toHex()) != pack.sha256) {
        failDownload(pack, path, kWrongDigest);
        return;
    }
    installAway(pack, path);
}

// ---- installation ----

namespace {

// Builds the folder under a .tmp name and renames it when all files are written, so a failed write
// leaves `dir` as it was. Remains of a failed attempt are cleared by the next call.
bool writeTablesTo(const QString& dir, const QHash<QString, QByteArray>& files)
{
    const QString work = dir + QStringLiteral(".tmp");
    removeFolder(work);
    if (!QDir().mkpath(work))
        return false;
    for (auto it = files.begin(); it != files.end(); ++it) {
        QSaveFile file(work + QLatin1Char('/') + it.key());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(it.value());
        if (!file.commit())
            return false;
    }
    // The rename needs a free target, so a pack already waiting in this place is removed first,
    // and only once its replacement is complete.
    removeFolder(dir);
    return QDir().rename(work, dir);
}

// Checks the archive of that kind and puts what it holds into `dir`: the reason of a refusal, or
// nothing. Touches only files, so it runs on any thread.
QString unpackPack(const QString& kind, const QString& path, const QString& dir)
{
    QString error;
    if (kind == QLatin1String("theme")) {
        const std::optional<ThemeColors> colors = validateThemePack(path, &error);
        if (!colors)
            return error;
        // The theme is written out again from the parsed colours instead of copied from the
        // archive, in the one file that themeJson reads.
        const QJsonObject theme{{QStringLiteral("light"), colorsToJson(colors->light)},
                                {QStringLiteral("dark"), colorsToJson(colors->dark)}};
        if (!writeTablesTo(dir, {{QStringLiteral("theme.json"), QJsonDocument(theme).toJson(QJsonDocument::Compact)}}))
            return kDiskFailure;
    } else if (kind == QLatin1String("sticker")) {
        if (!unpackStickerPack(path, dir, &error))
            return error;
    } else if (kind == QLatin1String("avatar_preset")) {
        if (!validatePresetPack(path, dir, &error))
            return error;
    } else {
        // Any kind not named above is treated as a language pack, so a new kind needs its own
        // branch before this one.
        const std::optional<LanguageTables> tables = validateI18nPack(path, &error);
        if (!tables)
            return error;
        QHash<QString, QByteArray> files;
        for (auto it = tables->begin(); it != tables->end(); ++it) {
            QJsonObject table;
            for (auto text = it.value().begin(); text != it.value().end(); ++text)
                table.insert(text.key(), text.value());
            // The key becomes the file name, and i18nFiles undoes this by cutting off the last
            // five characters: "de" is stored as de.json and read back as "de".
            files.insert(it.key() + QStringLiteral(".json"), QJsonDocument(table).toJson(QJsonDocument::Compact));
        }
        if (!writeTablesTo(dir, files))
            return kDiskFailure;
    }
    return {};
}

}  // namespace

// Does the same as installAway but unpacks on the calling thread, so the pack is pending, or
// reported as failed, when the call returns.
void HotResources::installPack(const HotPack& pack, const QString& path)
{
    finishInstall(pack, path, unpackPack(kind_, path, pendingDir()));
}

void HotResources::installAway(const HotPack& pack, const QString& path)
{
    // A pack is up to 200 MiB unpacked and its lists are parsed whole: on a worker. Once this
    // object is gone the result goes nowhere.
    installing_ = true;
    // The job works on copies of the kind and both paths and does not touch this object, so it can
    // finish even after the object is destroyed.
    runForReceiver(
        this, [kind = kind_, path, dir = pendingDir()] { return unpackPack(kind, path, dir); },
        [this, pack, path](std::optional<QString> error) {
            installing_ = false;
            // An empty string means success, so a job that delivers no result at all must be
            // turned into a failure here.
            finishInstall(pack, path, error.value_or(kDiskFailure));
        });
}

void HotResources::finishInstall(const HotPack& pack, const QString& path, const QString& error)
{
    if (!error.isEmpty())
        return failDownload(pack, path, error);
    QFile::remove(path);
    // The version is recorded only when the folder is complete. If the program stopped before this
    // save and no earlier pack was pending, activatePending would read 0 and delete the folder.
    pending_ = pack.version;
    saveState();
    emit pendingReady(pack.version);
}

// ---- readers of the active pack ----

LanguageTables HotResources::i18nFiles()
{
    if (active_ == 0 || kind_ != QLatin1String("i18n"))
        return {};
    const QFileInfoList files =
        QDir(activeDir()).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    // An active version without a single table means the folder is damaged or gone. Rolling back
    // also bars the version, so it is not downloaded again.
    if (files.isEmpty()) {
        rollBackAndSave();
        return {};
    }
    LanguageTables tables;
    for (const QFileInfo& info : files) {
        const std::optional<QByteArray> text = readWholeFile(info.filePath());
        const std::optional<TextTable> table = text ? parseTextTable(*text) : std::nullopt;
        // One unreadable table gives up the whole pack, and the tables read so far are dropped
        // with it, so callers do not get a partial set of languages.
        if (!table) {
            rollBackAndSave();
            return {};
        }
        tables.insert(info.fileName().chopped(5), *table);
    }
    return tables;
}

ThemeColors HotResources::themeJson()
{
    if (active_ == 0 || kind_ != QLatin1String("theme"))
        return {};
    // A file that cannot be opened goes to the parser as empty bytes, so a missing theme and a
    // malformed one share the path below.
    const std::optional<ThemeColors> colors =
        parseThemeJson(readWholeFile(activeDir() + QStringLiteral("/theme.json")).value_or(QByteArray()));
    if (!colors) {
        rollBackAndSave();
        return {};
    }
    return *colors;
}

QString HotResources::presetsFile()
{
    if (active_ == 0 || kind_ != QLatin1String("avatar_preset"))
        return {};
    const QFileInfo list(activeDir() + QStringLiteral("/presets.json"));
    // The result is the folder, not the list file, whose presence is just the test that the pack
    // is intact. Its content is not parsed here.
    if (list.isFile())
        return activeDir();
    rollBackAndSave();
    return {};
}

ActiveStickerPack HotResources::stickersFile()
{
    if (active_ == 0 || kind_ != QLatin1String("sticker"))
        return {};
    const std::optional<QByteArray> text = readWholeFile(activeDir() + QStringLiteral("/stickers.json"));
    const std::optional<QList<StickerGroup>> groups = text ? parseStickerManifest(*text, nullptr) : std::nullopt;
    if (!groups) {
        rollBackAndSave();
        return {};
    }
    // The folder goes along with the groups, so the caller knows which pack on disk they were read
    // from.
    return {*groups, activeDir()};
}

}  // namespace pellumo::desktop
