// The program entry: process-wide objects in a fixed order, the event loop, teardown in reverse,
// and a relaunch when the controller asked for one.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <optional>

#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/favorites_wiring.h"
#include "desktop/app/controller/self_screenshots.h"
#include "desktop/app/demo/demo_mode.h"
#include "desktop/app/shell/quit_signals.h"
#include "desktop/startup/device_descriptor.h"
#include "desktop/ui/logo_painting.h"
#include "desktop/startup/qt_translations.h"
#include "desktop/startup/rebrand_migration.h"
#include "desktop/startup/single_instance.h"
#include "desktop/startup/startup_resources.h"
#include "desktop/startup/ui_language_choice.h"
#include "desktop/startup/url_scheme.h"
#include "desktop/favorites/sticker_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/freed_memory.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/languages.h"
#include "desktop/ui/leading_fields.h"
#include "desktop/ui/readable_placeholders.h"
#include "desktop/ui/roomy_file_dialogs.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/theme_controller.h"
#include "desktop/ui/time_format.h"
#include "desktop/ui/wheel_guard.h"

namespace pd = pellumo::desktop;

namespace {

constexpr char kProductionApiUrl[] = "https://api.pellumo.com";
constexpr char kProductionWsUrl[] = "wss://api.pellumo.com/ws";
constexpr char kProductId[] = "com.pellumo.desktop";
constexpr int kLocaleLookupMs = 3000;
constexpr int kHandOverMs = 2000;
constexpr int kStartupApiTimeoutMs = 15000;
// After a termination signal: how long the event loop has to take it, then the quit to end the
// process, before the process ends at once.
constexpr int kSignalTakeMs = 3000;
constexpr int kSignalFinishMs = 10000;

QString envOrDefault(const char* name, const char* fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// The updater only knows the service's Windows installers; on this platform it runs only when asked.
bool updatesRequested() { return qgetenv("PELLUMO_NO_UPDATE") == "0"; }

void pickInterfaceLanguage(pd::I18n& i18n, bool askServer) {
  if (askServer) {
    QSettings settings;
    const bool firstRun = !settings.contains(QStringLiteral("device/id"));
    QSettings again;
    if (pd::isIpLanguageEligible(again, firstRun)) {
      const QString code =
          pd::fetchIpLanguage(QUrl(envOrDefault("PELLUMO_API_URL", kProductionApiUrl)), kLocaleLookupMs);
      if (!code.isEmpty()) pd::storeIpLanguage(again, code);
    }
  }
  i18n.load(pd::chooseUiLanguage(), QStringLiteral(":/i18n"));
  QGuiApplication::setLayoutDirection(pd::isRtlLanguage(i18n) ? Qt::RightToLeft : Qt::LeftToRight);
  // Date and number fields count in the interface's digits, not in the system locale's.
  QLocale::setDefault(pd::localeForLanguage(i18n.language));
  // File dialogs, input boxes and standard buttons speak the same language where Qt is translated.
  pd::installQtTranslations(i18n.language);
}

}  // namespace

int main(int argc, char** argv) {
  pd::returnLargeBlocksWhenFreed();
  // Qt's other media back-end is unreliable here; the choice is read when the application starts.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  QApplication app(argc, argv);
  pd::PlainTextLabels::install();
  pd::WheelGuard::install();
  pd::LeadingFields::install();
  pd::ReadablePlaceholders::install();
  pd::RoomyFileDialogs::install();
  QCoreApplication::setApplicationName(QStringLiteral("Tessavo"));
  QCoreApplication::setOrganizationName(QStringLiteral("Pellumo"));
  QCoreApplication::setApplicationVersion(QStringLiteral("0.1.16"));

  const QString dataDirOverride = qEnvironmentVariable("PELLUMO_DATA_DIR");
  if (!dataDirOverride.isEmpty()) {
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dataDirOverride + QStringLiteral("/settings"));
  }
  QApplication::setWindowIcon(QFile::exists(QStringLiteral(":/app/app_icon.png"))
                                  ? QIcon(QStringLiteral(":/app/app_icon.png"))
                                  : pd::trayLogoIcon());
  const QString migratedDir = dataDirOverride.isEmpty() ? pd::runRebrandMigration(true) : QString();

  // The demonstration mode needs no server, account, packs or controller.
  const bool demo = pd::demoModeRequested();
  pd::ThemeController theme;
  if (demo) pd::installDemoDarkProvider(theme);
  theme.apply();

  pd::I18n i18n;
  pickInterfaceLanguage(i18n, !demo);
  if (demo) return pd::runDemoMode(theme, i18n);

  const QStringList arguments = QCoreApplication::arguments();
  const QString link = pd::linkArgument(arguments);
  const bool loginStart = link.isEmpty() && arguments.contains(QStringLiteral("--login-start"));

  std::optional<pd::SingleInstance> single;
  single.emplace(pd::singleInstanceServerName(QString::fromLatin1(kProductId)));
  if (qEnvironmentVariableIntValue("PELLUMO_MULTI_INSTANCE") != 1) {
    if (single->tryRun(loginStart ? QStringLiteral("--login-start") : link, kHandOverMs)) return 0;
  }
  pd::registerUrlScheme(QCoreApplication::applicationFilePath());

  QString dataDir = dataDirOverride;
  if (dataDir.isEmpty()) dataDir = migratedDir;
  if (dataDir.isEmpty()) dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

  pd::AppControllerOptions options;
  options.apiUrl = QUrl(envOrDefault("PELLUMO_API_URL", kProductionApiUrl));
  options.wsUrl = QUrl(envOrDefault("PELLUMO_WS_URL", kProductionWsUrl));
  options.dataDir = dataDir;
  options.loginStart = loginStart;
  options.trayMode = true;
  options.enableUpdater = updatesRequested();
  options.watchNetwork = true;
  {
    QSettings settings;
    options.device = pd::currentDeviceDescriptor(pd::deviceId(settings), pd::chooseUiLanguage());
  }

  pd::CredentialStore credentials(QString::fromLatin1(kProductId), dataDir + QStringLiteral("/credentials"),
                                  pd::CredentialStore::fileBackendRequested());
  pd::ApiClient startupApi(options.apiUrl, kStartupApiTimeoutMs);
  startupApi.setAcceptLanguage(i18n.language.toUtf8());

  int exitCode = 0;
  bool relaunch = false;
  {
    pd::installEmojiPopupFactory();
    pd::StartupResources resources(dataDir, options.apiUrl, options.device.device_id, startupApi, i18n, theme,
                                   &pd::StickerPanel::setOfficialCatalog);
    pd::AppController controller(std::move(options), credentials, i18n);
    controller.setRemoteConfig(&resources.remoteConfig());
    controller.setThemeController(&theme);

    pd::armSelfScreenshots(controller, qEnvironmentVariable("PELLUMO_SELF_SHOT_DIR"));
    // The session's end quits as the tray's Quit does: editors and drafts stored, store closed.
    // A GUI thread busy for long, or a teardown that hangs, does not keep the process alive.
    pd::QuitSignals quitSignals(pd::QuitSignals::Limits{kSignalTakeMs, kSignalFinishMs});
    QObject::connect(&quitSignals, &pd::QuitSignals::quitRequested, &controller, [&controller](int signalNumber) {
      qInfo("quitting on signal %d", signalNumber);
      // A call is hung up while the event loop still runs.
      controller.whenCallsEnded([] {
        QCoreApplication::quit();
        // A window may refuse that quit (a download under way, say): the session's end does not wait.
        QCoreApplication::exit(0);
      });
    });
    controller.start();
    resources.start();
    if (!link.isEmpty()) controller.openLink(QUrl(link, QUrl::TolerantMode));

    QObject::connect(&*single, &pd::SingleInstance::messageReceived, &controller,
                     &pd::AppController::onSingleInstanceMessage);

    exitCode = QApplication::exec();
    relaunch = controller.restartRequested();
  }
  if (relaunch) {
    // Close the single-instance server first so that the new process can take its name.
    single.reset();
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {}, QString());
  }
  return exitCode;
}
