/*
 * Checks the server for a newer build, on a timer, on a push or on request, and fetches the
 * offered installer. A download streams into a ".part" file while its SHA-256 is computed, and
 * gets the final name only once status, size and digest agree. The result is kept in verified_,
 * which launchVerifiedInstaller needs before it starts anything. Checks may overlap and are
 * ordered by generation numbers; downloads run one at a time.
 */
#include "desktop/remote/app_updater.h"

#include "desktop/host/rest_path.h"

#include "desktop/host/api_client.h"
#include "desktop/host/network_guards.h"
#include "desktop/remote/build_identity.h"
#include "desktop/remote/installer_files.h"
#include "desktop/remote/installer_launcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace pellumo::desktop {

// The finished handler keeps its own reference, so the state outlives the updater's.
struct AppUpdater::DownloadState {
    QFile file;  // the ".part" file, open for writing
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 bytes = 0;  // bytes hashed and handed to the file
    // Copied when the download starts, so setMaxInstallerBytes does not change one that is
    // running.
    qint64 maxBytes = 0;
    bool writeFailed = false;
    bool tooLarge = false;  // cut off at the bound, the rest unread
};

AppUpdater::AppUpdater(ApiClient& api, QString downloadDir, qint64 build, QObject* parent)
    : QObject(parent),
      api_(api),
      downloadDir_(std::move(downloadDir)),
      build_(build),
      manager_(new QNetworkAccessManager(this)),
      timer_(new QTimer(this)),
      launcher_(&systemInstallerLauncher())
{
    refuseCookies(manager_);
    // A folder that cannot be made shows up later as a Storage failure of the download.
    QDir().mkpath(downloadDir_);
    timer_->setInterval(kCheckIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { check(false); });
}

AppUpdater::~AppUpdater()
{
    cancelDownload();
}

void AppUpdater::start()
{
    removeStaleInstallers(downloadDir_, build_);
    timer_->start();
    check(false);
}

void AppUpdater::check(bool manual)
{
    // A manual check goes out even while another is in flight, so two replies can be pending and
    // arrive in either order.
    if (check_.running() && !manual)
        return;
    check_.begin(api_);
    const qint64 generation = ++generation_;
    const QString path = QStringLiteral("/v1/app/latest?platform=%1&build=%2")
                             .arg(restQueryValue(platformName()), restQueryValue(QString::number(build_)));
    QPointer<AppUpdater> self(this);
    api_.request("GET", path, QByteArray(), [self, manual, generation](const ApiResult& result) {
        if (self)
            self->onCheckReply(result, manual, generation);
    });
}

void AppUpdater::onCheckReply(const ApiResult& result, bool manual, qint64 generation)
{
    // Only the reply to the newest request ends the running state; that of an older one leaves it
    // alone.
    if (generation == generation_)
        check_.end();
    // With checks 1 and 2 pending, applying reply 2 sets appliedGeneration_ to 2, and reply 1 is
    // then stale as 2 >= 1.
    if (appliedGeneration_ >= generation) {
        // A newer reply is in force; the user still gets an answer to the question asked.
        if (manual)
            check(true);
        return;
    }
    // A failure leaves appliedGeneration_ as it is, so an older reply still on its way can count.
    // A background check fails silently.
    if (result.networkError || result.code != 0) {
        if (manual)
            emit checkFailed(result.networkError ? -1 : result.code);
        return;
    }
    const std::optional<UpdateInfo> info = parseUpdateInfo(result.data);
    if (!info) {
        if (manual)
            emit checkFailed(-1);
        return;
    }
    appliedGeneration_ = generation;
    // The server's flag is not enough: the offered build must also be higher than the running one.
    if (info->hasUpdate && info->build > build_) {
        // A dismissal silences background offers of exactly that build: after dismissing 120,
        // build 121 is still offered, and so is 120 on a manual check or when forced.
        if (!info->force && info->build == dismissedBuild_ && !manual)
            return;
        emit updateAvailable(*info, manual);
        return;
    }
    emit noNewerVersion();
    if (manual)
        emit upToDate();
}

void AppUpdater::dismissOffer(const UpdateInfo& info)
{
    if (!info.force)
        dismissedBuild_ = info.build;
}

void AppUpdater::onPush(const QString& event, const QByteArray& payload)
{
    if (event != QLatin1String("app_version"))
        return;
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    const auto platform = object.constFind(QLatin1String("platform"));
    // A push without a platform counts for every client; one with a platform that is not a string
    // matches none.
    if (platform == object.constEnd()) {
        check(false);
        return;
    }
    if (platform->isString() && platform->toString() == platformName())
        check(false);
}

QString AppUpdater::installerPath(const UpdateInfo& info) const
{
    return QDir(downloadDir_).filePath(installerFileName(info.build));
}

void AppUpdater::download(const UpdateInfo& info)
{
    if (reply_)
        return;
    // Nothing can be launched from here on until a file is verified again.
    verified_ = {};
    const QString path = installerPath(info);
    if (reuseInstaller(path, info.sha256))
        return;

    auto state = std::make_shared<DownloadState>();
    state->maxBytes = maxInstallerBytes_;
    partPath_ = path + QStringLiteral(".part");
    state->file.setFileName(partPath_);
    if (!state->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit downloadFailed(Storage);
        return;
    }
    state_ = state;

    QNetworkRequest request(QUrl(info.url, QUrl::TolerantMode));
    request.setTransferTimeout(kTransferTimeoutMs);
    // Never from https down to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager_->get(request);
    // The bound is checked as the data reaches this thread: a busy event loop holds the rest back.
    reply->setReadBufferSize(std::min(kReadAheadBytes, state->maxBytes + 1));
    limitReply(reply, limits_);
    reply_ = reply;
    // A declared length past the bound ends the download before the body is read; without a
    // declared length the count in appendAvailable decides.
    connect(reply, &QNetworkReply::metaDataChanged, this, [state, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > state->maxBytes)
            refuseOversized(*state, *reply);
    });
    connect(reply, &QNetworkReply::readyRead, this, [state, reply] { appendAvailable(*state, *reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // 50 of 200 bytes give 25; an unknown total gives -1.
        emit downloadProgress(total <= 0 ? -1 : int(received * 100 / total));
    });
    connect(reply, &QNetworkReply::finished, this, [this, state, reply, path, sha256 = info.sha256] {
        onDownloadFinished(state, reply, path, sha256);
    });
}

bool AppUpdater::reuseInstaller(const QString& path, const QString& sha256)
{
    const QFileInfo existing(path);
    // An empty file is left alone: the rename of a finished download replaces it.
    if (!existing.exists() || existing.size() <= 0)
        return false;
    const qint64 size = existing.size();
    const QString digest = fileSha256Hex(path);
    if (!digest.isEmpty() && digest == sha256) {
        reportDownloaded(path, size, digest);
        return true;
    }
    QFile::remove(path);
    return false;
}

void AppUpdater::appendAvailable(DownloadState& state, QNetworkReply& reply)
{
    if (state.tooLarge)
        return;
    // Compared with the room left, before anything is read: with a bound of 100 and 90 bytes
    // taken, 10 more pass and 11 are refused.
    if (reply.bytesAvailable() > state.maxBytes - state.bytes) {
        refuseOversized(state, reply);
        return;
    }
    const QByteArray chunk = reply.readAll();
    if (chunk.isEmpty())
        return;
    state.hash.addData(chunk);
    state.bytes += chunk.size();
    if (state.file.write(chunk) != chunk.size())
        state.writeFailed = true;
}

void AppUpdater::refuseOversized(DownloadState& state, QNetworkReply& reply)
{
    if (state.tooLarge)
        return;
    // Set before abort(), because the finished handler reads the flag to choose Verify and to
    // leave the rest unread.
    state.tooLarge = true;
    qWarning("安装包超过 %lld 字节，已中止下载", static_cast<long long>(state.maxBytes));
    // Ends the reply at once; its finished handler reports the failure.
    reply.abort();
}

void AppUpdater::onDownloadFinished(const std::shared_ptr<DownloadState>& state, QNetworkReply* reply,
                                    const QString& path, const QString& sha256)
{
    reply->deleteLater();
    // Cleared before any signal goes out, so a slot can start the next download at once.
    if (reply_ == reply)
        reply_ = nullptr;
    if (state_ == state)
        state_.reset();

    // Bytes may still wait in the reply after the last readyRead; they belong in the hash and the
    // file.
    appendAvailable(*state, *reply);
    if (!state->file.flush())
        state->writeFailed = true;
    state->file.close();
    if (state->file.error() != QFileDevice::NoError)
        state->writeFailed = true;

    const QString partPath = state->file.fileName();
    // An answer past the bound cannot be the installer, whatever else went wrong with it.
    if (state->tooLarge) {
        QFile::remove(partPath);
        emit downloadFailed(Verify);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        QFile::remove(partPath);
        emit downloadFailed(Network);
        return;
    }
    // What lies on disk must be every byte that was hashed, no more and no less.
    if (state->writeFailed || QFileInfo(partPath).size() != state->bytes) {
        QFile::remove(partPath);
        emit downloadFailed(Storage);
        return;
    }
    // toHex() writes lower-case digits and the comparison is exact, so sha256 has to be lower case
    // to match.
    const QString digest = QString::fromLatin1(state->hash.result().toHex());
    if (digest != sha256) {
        QFile::remove(partPath);
        emit downloadFailed(Verify);
        return;
    }
    finishVerified(partPath, path, state->bytes, digest);
}

void AppUpdater::finishVerified(const QString& partPath, const QString& path, qint64 size, const QString& sha256)
{
    // QFile::rename does not replace an existing file, so the old one has to go first.
    if (QFileInfo::exists(path))
        QFile::remove(path);
    if (!QFile::rename(partPath, path)) {
        QFile::remove(partPath);
        emit downloadFailed(Storage);
        return;
    }
    reportDownloaded(path, size, sha256);
}

void AppUpdater::reportDownloaded(const QString& path, qint64 size, const QString& sha256)
{
    // Recorded before the signal, so a slot of downloaded can launch the file straight away.
    verified_ = {path, size, sha256};
    emit downloaded(path);
}

void AppUpdater::cancelDownload()
{
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // abort() makes the reply finish, and a connected handler would report a failure; a cancelled
    // download ends without a signal.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
    if (state_) {
        // Closed before the removal below, since Windows does not delete a file that is open.
        state_->file.close();
        state_.reset();
    }
    QFile::remove(partPath_);
}

bool AppUpdater::launchVerifiedInstaller(const QString& path)
{
    // Only the path last reported is accepted. The size is compared first, so a file of another
    // length is refused without hashing it.
    if (verified_.path.isEmpty() || path != verified_.path)
        return false;
    // The file may have changed since it was verified: check it again right before it runs.
    if (QFileInfo(path).size() != verified_.size || fileSha256Hex(path) != verified_.sha256)
        return false;
    return launchInstaller(path, *launcher_);
}

}  // namespace pellumo::desktop
