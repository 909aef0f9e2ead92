// Asks the REST server for a newer build, decides what is offered, and downloads, verifies and
// starts the installer of an offer.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "desktop/host/reply_limits.h"
#include "desktop/host/request_in_flight.h"
#include "desktop/remote/update_info.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace pellumo::desktop {

class ApiClient;
struct ApiResult;
class InstallerLauncher;

class AppUpdater : public QObject {
    Q_OBJECT
public:
    enum Failure {
        Network = 0,  // transfer error or an HTTP status other than 200
        Verify = 1,   // the bytes are not the installer: another SHA-256, or more than the bound
        Storage = 2,  // the file cannot be written or take the installer's name
    };
    Q_ENUM(Failure)

    static constexpr int kCheckIntervalMs = 21600000;  // six hours
    static constexpr int kTransferTimeoutMs = 60000;
    // Far above any real installer: an answer known to pass it is cut off, so no server fills the disk.
    static constexpr qint64 kMaxInstallerBytes = qint64(1) << 30;

    AppUpdater(ApiClient& api, QString downloadDir, qint64 build, QObject* parent = nullptr);
    ~AppUpdater() override;

    // Removes stale installers, starts the periodic check and checks once.
    void start();
    void check(bool manual);
    void dismissOffer(const UpdateInfo& info);
    void onPush(const QString& event, const QByteArray& payload);

    void download(const UpdateInfo& info);
    void cancelDownload();
    [[nodiscard]] QString installerPath(const UpdateInfo& info) const;

    // Starts the installer that `downloaded` reported last, after checking once more that the file
    // still has the size and SHA-256 it was verified with. False when it is another file, it changed
    // or it did not start.
    [[nodiscard]] bool launchVerifiedInstaller(const QString& path);
    // Not owned; must outlive the updater. The system launcher by default.
    void setInstallerLauncher(InstallerLauncher& launcher) { launcher_ = &launcher; }
    // The bound of later downloads; kMaxInstallerBytes unless a test sets a smaller one.
    void setMaxInstallerBytes(qint64 bytes) { maxInstallerBytes_ = bytes; }
    // Replaces the limits of later downloads (transferLimits of twice kTransferTimeoutMs); for tests.
    void setTransferLimits(const ReplyLimits& limits) { limits_ = limits; }

    [[nodiscard]] bool isChecking() const { return check_.running(); }
    [[nodiscard]] bool isDownloading() const { return !reply_.isNull(); }
    [[nodiscard]] qint64 dismissedBuild() const { return dismissedBuild_; }
    [[nodiscard]] const QString& downloadDir() const { return downloadDir_; }

signals:
    void updateAvailable(pellumo::desktop::UpdateInfo info, bool manual);
    void upToDate();
    void noNewerVersion();
    void checkFailed(int code);
    void downloadProgress(int percent);
    void downloaded(QString path);
    void downloadFailed(pellumo::desktop::AppUpdater::Failure reason);

private:
    // One download, shared by the updater and the reply's handlers.
    struct DownloadState;
    struct VerifiedInstaller {
        QString path;
        qint64 size = -1;
        QString sha256;
    };

    void onCheckReply(const ApiResult& result, bool manual, qint64 generation);
    [[nodiscard]] bool reuseInstaller(const QString& path, const QString& sha256);
    static void appendAvailable(DownloadState& state, QNetworkReply& reply);
    static void refuseOversized(DownloadState& state, QNetworkReply& reply);
    void onDownloadFinished(const std::shared_ptr<DownloadState>& state, QNetworkReply* reply,
                            const QString& path, const QString& sha256);
    void finishVerified(const QString& partPath, const QString& path, qint64 size, const QString& sha256);
    void reportDownloaded(const QString& path, qint64 size, const QString& sha256);

    ApiClient& api_;
    QString downloadDir_;
    qint64 build_ = 0;
    QNetworkAccessManager* manager_ = nullptr;
    QTimer* timer_ = nullptr;
    qint64 dismissedBuild_ = 0;
    RequestInFlight check_;
    qint64 generation_ = 0;
    qint64 appliedGeneration_ = 0;

    QPointer<QNetworkReply> reply_;
    QString partPath_;
    std::shared_ptr<DownloadState> state_;
    VerifiedInstaller verified_;
    InstallerLauncher* launcher_ = nullptr;
    qint64 maxInstallerBytes_ = kMaxInstallerBytes;
    ReplyLimits limits_ = transferLimits(2 * kTransferTimeoutMs);
};

}  // namespace pellumo::desktop
