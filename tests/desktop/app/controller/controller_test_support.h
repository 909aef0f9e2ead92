// Shared set-up of the controller tests: a local test peer speaking REST and pellumo.v1, a file
// credential store and a data folder of its own, and a controller over them. Tests reach the
// signed-in account's services and the features' wirings through the fixture, so that a feature's
// tests need its wiring's header and not the whole controller.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/proto/auth.pb.h"
#include "desktop/app/controller/app_controller_options.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/credential_store.h"
#include "desktop/ui/i18n.h"
#include "tests/support/frame_peer.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {

class Account;
class ApiClient;
class AppController;
class AvatarVideoWiring;
class AvatarWiring;
class BackgroundWiring;
class CallWiring;
class CaptureWiring;
class ChatBinder;
class ChatWiring;
class CoinWiring;
class EngineHost;
class FavoritesWiring;
class FilesWiring;
class LockWiring;
class LoginPage;
class MainWindow;
class MediaDownloader;
class MeWiring;
class MomentsWiring;
class MyProfile;
class NotesWiring;
class OAuthClient;
class OAuthWiring;
class WindowWiring;
class PeopleWiring;
class PushDispatcher;
class RemoteConfig;
class ThemeController;
class TitleCache;
class TrayIcon;
enum class HotkeyAction : int;
struct ControllerSeams;
struct LoginInfo;

}  // namespace pellumo::desktop

namespace pellumo::desktop::test {

// The one-to-one chat of the signed-in test user (10001) with 20002.
inline const QString kChat = QStringLiteral("s_10001_20002");

inline Session makeSession(const QString& userId, const QString& nickname, const QString& access,
                           const QString& refresh) {
  Session session;
  session.user_id = userId;
  session.nickname = nickname;
  session.access_token = access;
  session.access_expire_ms = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
  session.refresh_token = refresh;
  session.refresh_expire_ms = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
  return session;
}

// The data of a successful refresh or login answer.
inline QByteArray tokensJson(const QString& access, const QString& refresh, const QString& userId = {},
                             const QString& nickname = {}) {
  QJsonObject data;
  data.insert(QStringLiteral("access_token"), access);
  data.insert(QStringLiteral("refresh_token"), refresh);
  data.insert(QStringLiteral("access_expire_ms"), double(QDateTime::currentMSecsSinceEpoch() + 3'600'000));
  data.insert(QStringLiteral("refresh_expire_ms"), double(QDateTime::currentMSecsSinceEpoch() + 86'400'000));
  if (!userId.isEmpty()) {
    QJsonObject user;
    user.insert(QStringLiteral("user_id"), userId);
    user.insert(QStringLiteral("nickname"), nickname);
    data.insert(QStringLiteral("user"), user);
  }
  return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

// The bytes of a PNG file of the picture.
inline QByteArray pngOf(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// A PNG file of one colour.
inline QByteArray plainPng(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return pngOf(image);
}

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest();
  ~ControllerTest() override;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    peer.route("POST", "/v1/auth/logout", testing::PeerResponse::envelope(0));
  }

  void TearDown() override;

  AppControllerOptions options() const {
    AppControllerOptions o;
    o.apiUrl = QUrl(peer.httpUrl());
    o.wsUrl = QUrl(peer.wsUrl());
    o.dataDir = dir.filePath(QStringLiteral("data"));
    o.device.platform = 4;
    o.device.device_id = QStringLiteral("device-1");
    o.device.model = QStringLiteral("Test Machine");
    o.device.app_version = QStringLiteral("0.1.16");
    o.device.language = QStringLiteral("en");
    o.trayMode = true;
    o.enableUpdater = false;
    o.watchNetwork = false;
    return o;
  }

  AppController& makeController() { return makeController(options()); }
  AppController& makeController(AppControllerOptions o);
  // Deletes the controller, as leaving the program does.
  void resetController();

  void routeRefresh(const QByteArray& dataJson, int code = 0) {
    peer.route("POST", "/v1/auth/refresh", testing::PeerResponse::envelope(code, dataJson));
  }

  // The access token of each authentication frame the engine sent, in order.
  std::vector<std::string> authTokens() const {
    std::vector<std::string> tokens;
    for (const auto& frame : frames.framesOf(v1::CMD_AUTH)) {
      v1::AuthReq auth;
      if (auth.ParseFromString(frame.payload())) tokens.push_back(auth.token());
    }
    return tokens;
  }

  bool waitMain(int entries = 1) {
    return testing::TestPeer::waitFor([&] { return mainEntries >= entries; }, 8000);
  }
  bool waitLogin(int entries = 1) {
    return testing::TestPeer::waitFor([&] { return loginEntries >= entries; }, 8000);
  }

  // Starts a new controller over the stored session and waits for the main window and an online
  // chat engine.
  AppController& startOnline();

  // The controller's own steps, for the tests of a feature that need no more of it.
  void start();
  void logout(const QString& reasonKey);
  void switchAccount(const QString& userId);
  void onLoggedIn(const LoginInfo& info, const QString& currentPassword);
  void onHotkey(HotkeyAction action);
  void openLink(const QUrl& url);
  void setThemeController(ThemeController* theme);
  void setRemoteConfig(RemoteConfig* config);
  // Whether the tray icon shows, in place of the system's answer.
  void setTrayIconVisible(std::function<bool()> visible);
  [[nodiscard]] const std::optional<Session>& session() const;
  [[nodiscard]] ApiClient& api() const;
  [[nodiscard]] const QUrl& pendingLink() const;
  [[nodiscard]] OAuthClient* oauthClient() const;
  [[nodiscard]] LoginPage* loginWindow() const;
  [[nodiscard]] TrayIcon* trayIcon() const;
  // The notification switches the controller reads, as the Me area sets them.
  [[nodiscard]] const std::function<bool()>& notificationsEnabledHook() const;
  [[nodiscard]] const std::function<int()>& notificationDetailModeHook() const;

  // The signed-in account and what it holds; null outside the main window.
  [[nodiscard]] Account* account() const;
  [[nodiscard]] MainWindow* mainWindow() const;
  [[nodiscard]] ChatBinder* chatBinder() const;
  [[nodiscard]] EngineHost* engineHost() const;
  [[nodiscard]] TitleCache* titleCache() const;
  [[nodiscard]] MyProfile* myProfile() const;
  [[nodiscard]] MediaDownloader* downloader() const;
  [[nodiscard]] PushDispatcher* pushDispatcher() const;
  // What else the signed-in account holds (e.g. `ofAccount(&Account::conversationSync)`), or null.
  template <typename T>
  [[nodiscard]] T* ofAccount(T* (Account::*get)() const) const {
    Account* const signedIn = account();
    return signedIn ? (signedIn->*get)() : nullptr;
  }

  // The features' wirings; null outside the main window.
  [[nodiscard]] CallWiring* calls() const;
  [[nodiscard]] NotesWiring* notes() const;
  [[nodiscard]] ChatWiring* chats() const;
  [[nodiscard]] LockWiring* locks() const;
  [[nodiscard]] FilesWiring* files() const;
  [[nodiscard]] FavoritesWiring* favorites() const;
  [[nodiscard]] CoinWiring* coins() const;
  [[nodiscard]] PeopleWiring* people() const;
  [[nodiscard]] MeWiring* me() const;
  [[nodiscard]] AvatarWiring* avatars() const;
  [[nodiscard]] AvatarVideoWiring* avatarVideos() const;
  [[nodiscard]] BackgroundWiring* backgrounds() const;
  [[nodiscard]] CaptureWiring* capture() const;
  [[nodiscard]] OAuthWiring* oauth() const;
  [[nodiscard]] WindowWiring* windowWiring() const;
  [[nodiscard]] MomentsWiring* moments() const;
  // What tests replace in the features, kept across accounts; needs a controller.
  [[nodiscard]] ControllerSeams& seams() const;

  QTemporaryDir dir;
  testing::TestPeer peer;
  testing::FramePeer frames;
  CredentialStore store{QStringLiteral("com.pellumo.desktop"), dir.filePath(QStringLiteral("credentials")), true};
  I18n i18n;
  std::unique_ptr<AppController> controller;
  int mainEntries = 0;
  int loginEntries = 0;
  QString lastLoginKey;
};

}  // namespace pellumo::desktop::test
