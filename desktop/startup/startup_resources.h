// The start-up step for remotely managed content: the four resource packs are activated and what
// they hold is installed before the first window exists, and the cached remote configuration is
// in force before the network answers. Later, the configuration starts fetching and the packs'
// launch trial is committed five seconds after start.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "desktop/remote/hot_resources.h"
#include "desktop/remote/remote_config.h"
#include "desktop/remote/signed_payload.h"

namespace pellumo::desktop {

class ApiClient;
class I18n;
class ThemeController;

class StartupResources {
 public:
  static constexpr int kCommitDelayMs = 5000;

  // Receives the official sticker catalogue of the active sticker pack (empty without one).
  using StickerCatalogSink = std::function<void(const ActiveStickerPack& pack)>;

  // Runs the set-up in its fixed order; `api` serves the configuration and the pack checks only.
  // `keys` are the signing keys trusted; none: those of the server at apiUrl.
  StartupResources(const QString& dataDir, const QUrl& apiUrl, const QString& deviceId, ApiClient& api,
                   I18n& i18n, ThemeController& theme, StickerCatalogSink stickerCatalog = {},
                   TrustedKeys keys = {});
  ~StartupResources();
  StartupResources(const StartupResources&) = delete;
  StartupResources& operator=(const StartupResources&) = delete;

  // After the controller started: fetch the configuration (unless PELLUMO_NO_HOT is 1) and arm
  // the five-second commit.
  void start();
  // Commits every pack's trial and, unless PELLUMO_NO_HOT is 1 at that moment, looks for new packs.
  void commitAndCheckResourcePacks();

  [[nodiscard]] RemoteConfig& remoteConfig() { return *remoteConfig_; }
  [[nodiscard]] const TrustedKeys& trustedKeys() const { return keys_; }
  [[nodiscard]] HotResources& i18nPack() { return *i18nPack_; }
  [[nodiscard]] HotResources& themePack() { return *themePack_; }
  [[nodiscard]] HotResources& avatarPresetPack() { return *presetPack_; }
  [[nodiscard]] HotResources& stickerPack() { return *stickerPack_; }
  [[nodiscard]] const QString& scopedDir() const { return scopedDir_; }

 private:
  [[nodiscard]] std::unique_ptr<HotResources> makePack(const QString& kind) const;

  // Declared in creation order; destroyed in reverse, the remote configuration first.
  ApiClient& api_;
  QUrl apiUrl_;
  QString root_;
  TrustedKeys keys_;
  std::unique_ptr<HotResources> i18nPack_;
  std::unique_ptr<HotResources> themePack_;
  ThemeColors themeColors_;
  std::unique_ptr<HotResources> presetPack_;
  std::unique_ptr<HotResources> stickerPack_;
  QString scopedDir_;
  RemoteConfig::Client client_;
  std::unique_ptr<RemoteConfig> remoteConfig_;
};

}  // namespace pellumo::desktop
