// Shared set-up of the controller tests: a local test peer speaking REST and pellumo.v1, a file
// credential store and a data folder of its own, and a controller over them.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "core/proto/auth.pb.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/auth/session.h"
#include "desktop/auth/stored_sessions.h"
#include "desktop/host/credential_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/i18n.h"
#include "tests/support/frame_peer.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

// What the signed-in account holds, or null while no account is signed in.
template <typename T>
[[nodiscard]] T* ofAccount(const AppController& app, T* (Account::*get)() const) {
  return app.account() ? (app.account()->*get)() : nullptr;
}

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
  ControllerTest() : frames(&peer) {
    qtApp();
    QSettings().clear();
  }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    peer.route("POST", "/v1/auth/logout", testing::PeerResponse::envelope(0));
  }

  void TearDown() override {
    controller.reset();
    QSettings().clear();
  }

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

  AppController& makeController(AppControllerOptions o) {
    controller = std::make_unique<AppController>(std::move(o), store, i18n);
    QObject::connect(controller.get(), &AppController::enteredMain, [this] { ++mainEntries; });
    QObject::connect(controller.get(), &AppController::enteredLogin, [this](const QString& key) {
      ++loginEntries;
      lastLoginKey = key;
    });
    return *controller;
  }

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
  AppController& startOnline() {
    const int entries = mainEntries + 1;
    AppController& app = makeController();
    app.start();
    EXPECT_TRUE(waitMain(entries));
    EXPECT_TRUE(testing::TestPeer::waitFor(
        [&] {
          return app.engineHost() && app.engineHost()->engine() &&
                 app.engineHost()->engine()->connectionState() == ConnectionState::online;
        },
        8000));
    return app;
  }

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
