// Resource packs of one kind: the state file, activation with a launch trial and roll-back, the
// signed pack-list check, the download with its verification, installation, and the readers of the
// active pack.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "desktop/host/reply_limits.h"
#include "desktop/host/request_in_flight.h"
#include "desktop/remote/i18n_pack.h"
#include "desktop/remote/signed_payload.h"
#include "desktop/remote/sticker_pack.h"
#include "desktop/remote/theme_pack.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace pellumo::desktop {

class ApiClient;

// One entry of the signed pack list.
struct HotPack {
    QString kind;
    qint64 version = 0;
    QString url;
    QString sha256;  // lower-case hex
    qint64 size = 0;
    qint64 minBuild = 0;
};

// The sticker groups of the active pack and the folder their paths are relative to.
struct ActiveStickerPack {
    QList<StickerGroup> groups;
    QString folder;
};

class HotResources : public QObject {
    Q_OBJECT
public:
    HotResources(QString kind, QString root, TrustedKeys keys, QString platform, qint64 build,
                 QObject* parent = nullptr);
    // The "i18n" instance.
    [[nodiscard]] static std::unique_ptr<HotResources> forI18n(QString root, TrustedKeys keys, QString platform,
                                                               qint64 build, QObject* parent = nullptr);
    ~HotResources() override;

    [[nodiscard]] QString kindDir() const;
    [[nodiscard]] QString activeDir() const;
    [[nodiscard]] QString pendingDir() const;

    void loadState();
    void saveState();

    // Once at start, before any reader.
    void activatePending();
    // Five seconds after start.
    void commitTrial();
    // Bans and removes the active pack; the caller saves the state.
    void rollBack();
    void failDownload(const HotPack& pack, const QString& path, const QString& reason);

    // Looks for a new pack in the pack list; relative pack addresses resolve against apiBase. The
    // kinds that check while the same list is being asked for share that one request and its
    // answer; a check after it has been answered, or after the client's requests were made stale,
    // asks again.
    void check(ApiClient& api, const QUrl& apiBase);
    [[nodiscard]] static std::optional<HotPack> parsePack(const QString& payload);
    // The signed entries of every kind among the first kMaxListedPacks of the list, in its order;
    // the entries past them are left unread. Touches nothing but its arguments (it runs on a worker).
    [[nodiscard]] static QList<HotPack> listedPacks(const QJsonObject& list, const TrustedKeys& keys);
    // Downloads the first listed pack of this kind that is newer than the active and pending ones,
    // not banned nor failed, and fits this build.
    void pickPack(const QList<HotPack>& listed, const QUrl& apiBase);
    void download(const HotPack& pack, const QUrl& apiBase);
    // Checks the downloaded archive and installs it as the pending pack, here and now; a download's
    // own end does it on a worker.
    void installPack(const HotPack& pack, const QString& path);

    // Readers of the active pack: empty for another kind or no pack; a broken pack is rolled back.
    [[nodiscard]] LanguageTables i18nFiles();
    [[nodiscard]] ThemeColors themeJson();
    [[nodiscard]] QString presetsFile();
    [[nodiscard]] ActiveStickerPack stickersFile();

    // Folder moves of the activation; replaceable so that tests can make one fail.
    void setFolderRenamer(std::function<bool(const QString&, const QString&)> renamer)
    {
        renameFolder_ = std::move(renamer);
    }
    // Replaces the limits of later downloads (transferLimits of twice kPackTimeoutMs); for tests.
    void setTransferLimits(const ReplyLimits& limits) { limits_ = limits; }

    // The longest silence of a pack download.
    static constexpr int kPackTimeoutMs = 60000;
    // A pack list names a few packs of each kind; entries past these are left unread.
    static constexpr int kMaxListedPacks = 64;

    [[nodiscard]] const QString& kind() const { return kind_; }
    [[nodiscard]] qint64 active() const { return active_; }
    [[nodiscard]] qint64 pending() const { return pending_; }
    [[nodiscard]] qint64 trial() const { return trial_; }
    [[nodiscard]] int launches() const { return launches_; }
    [[nodiscard]] const QSet<qint64>& bad() const { return bad_; }
    [[nodiscard]] const QSet<qint64>& failed() const { return failed_; }
    [[nodiscard]] bool isChecking() const { return check_.running(); }
    // A download runs, or its archive is being checked and installed.
    [[nodiscard]] bool isDownloading() const { return !download_.isNull() || installing_; }

signals:
    void pendingReady(qlonglong version);
    void downloadFailed(qlonglong version, QString reason);

private:
    struct DownloadState;
    void verifyDownload(const std::shared_ptr<DownloadState>& state);
    void onDownloadData(const std::shared_ptr<DownloadState>& state);
    void installAway(const HotPack& pack, const QString& path);
    void finishInstall(const HotPack& pack, const QString& path, const QString& error);
    void rollBackAndSave();
    [[nodiscard]] QString downloadPath() const;
    [[nodiscard]] QString stateFile() const;

    QString kind_;
    QString root_;
    TrustedKeys keys_;
    QString platform_;
    qint64 build_ = 0;
    qint64 active_ = 0;
    qint64 pending_ = 0;
    qint64 trial_ = 0;
    int launches_ = 0;
    QSet<qint64> bad_;
    QSet<qint64> failed_;
    QNetworkAccessManager* nam_ = nullptr;
    QPointer<QNetworkReply> download_;
    RequestInFlight check_;
    bool installing_ = false;
    ReplyLimits limits_ = transferLimits(2 * kPackTimeoutMs);
    std::function<bool(const QString&, const QString&)> renameFolder_;
};

}  // namespace pellumo::desktop
