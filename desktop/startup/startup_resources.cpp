/*
 * The constructor activates each pack and only then reads it, handing the content to the texts,
 * the theme, the avatar presets and the sticker sink; the cached configuration comes last. start
 * must follow separately: it sets the configuration fetching and arms the timer that commits the
 * packs and checks for newer ones.
 */
#include "desktop/startup/startup_resources.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <utility>

#include "desktop/ui/logo_painting.h"
#include "desktop/remote/avatar_preset_dialog.h"
#include "desktop/remote/build_identity.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/theme_palette.h"

namespace pellumo::desktop {
namespace {

// A missing or non-numeric variable reads as 0, so the checks stay on unless the value is the
// number 1.
bool hotChecksOff() { return qEnvironmentVariableIntValue("PELLUMO_NO_HOT") == 1; }

}  // namespace

StartupResources::StartupResources(const QString& dataDir, const QUrl& apiUrl, const QString& deviceId,
                                   ApiClient& api, I18n& i18n, ThemeController& theme,
                                   StickerCatalogSink stickerCatalog, TrustedKeys keys)
    : api_(api),
      apiUrl_(apiUrl),
      root_(dataDir + QStringLiteral("/hot")),
      keys_(keys.isEmpty() ? trustedPayloadKeys(apiUrl) : std::move(keys)) {
  // Placeholders draw the logo mark; it must be in place before the first window exists.
  installEmptyHintLogo();

  i18nPack_ = HotResources::forI18n(root_, keys_, platformName(), appBuildNumber());
  i18nPack_->activatePending();
  i18n.packTables = i18nPack_->i18nFiles();

  themePack_ = makePack(QStringLiteral("theme"));
  themePack_->activatePending();
  themeColors_ = themePack_->themeJson();
  // One non-empty colour set is enough to install both; with neither, the theme is left as it was
  // and not applied again.
  if (!themeColors_.light.isEmpty() || !themeColors_.dark.isEmpty()) {
    setThemeOverrides(themeColors_.light, themeColors_.dark);
    theme.apply();
  }

  presetPack_ = makePack(QStringLiteral("avatar_preset"));
  presetPack_->activatePending();
  setAvatarPresetPackFile(presetPack_->presetsFile());

  stickerPack_ = makePack(QStringLiteral("sticker"));
  stickerPack_->activatePending();
  const ActiveStickerPack stickers = stickerPack_->stickersFile();
  if (stickerCatalog) stickerCatalog(stickers);

  client_.platform = platformName();
  client_.build = appBuildNumber();
  client_.deviceId = deviceId;
  client_.language = i18n.language;
  scopedDir_ = root_ + QStringLiteral("/scoped");
  // The closed banners lived beside the packs before the configuration got a folder of its own.
  if (!QDir(scopedDir_).exists() && QDir().mkpath(scopedDir_)) {
    // Reached only when the folder has just been created, so later starts do not repeat it.
    // Without an old file the copy simply fails, which is ignored.
    QFile::copy(root_ + QStringLiteral("/banners_closed.json"), scopedDir_ + QStringLiteral("/banners_closed.json"));
  }
  remoteConfig_ = std::make_unique<RemoteConfig>(api_, scopedDir_, keys_, client_);
  remoteConfig_->bindI18n(&i18n);
  remoteConfig_->loadCache();
}

StartupResources::~StartupResources() = default;

std::unique_ptr<HotResources> StartupResources::makePack(const QString& kind) const {
  return std::make_unique<HotResources>(kind, root_, keys_, platformName(), appBuildNumber());
}

void StartupResources::start() {
  if (!hotChecksOff()) remoteConfig_->start();
  // The pack serves as the timer's context object: once it is destroyed along with this object,
  // the callback, which uses `this`, can no longer run.
  QTimer::singleShot(kCommitDelayMs, Qt::CoarseTimer, i18nPack_.get(), [this] { commitAndCheckResourcePacks(); });
}

void StartupResources::commitAndCheckResourcePacks() {
  for (HotResources* pack : {i18nPack_.get(), themePack_.get(), presetPack_.get(), stickerPack_.get()}) {
    // The trial of the pack in use is committed before a newer one is looked for, and also when
    // the checks are switched off.
    pack->commitTrial();
    if (!hotChecksOff()) pack->check(api_, apiUrl_);
  }
}

}  // namespace pellumo::desktop
