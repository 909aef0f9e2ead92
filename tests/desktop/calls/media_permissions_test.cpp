#include "desktop/calls/media/media_permissions.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;

class MediaPermissions : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  void TearDown() override { setMediaPermissionHooks({}); }

  struct Answer {
    bool called = false;
    std::optional<PermissionKind> refused;
  };
  // Requests the kinds; the answer records whether and when it came.
  std::shared_ptr<Answer> request(const QList<PermissionKind>& kinds, QObject* context) {
    auto answer = std::make_shared<Answer>();
    requestMediaPermissions(kinds, context, [answer](std::optional<PermissionKind> refused) {
      EXPECT_FALSE(answer->called) << "answered twice";
      answer->called = true;
      answer->refused = refused;
    });
    return answer;
  }
  QObject context;
};

TEST_F(MediaPermissions, WithoutHooksEverythingIsGrantedBeforeTheRequestReturns) {
  for (const QList<PermissionKind>& kinds :
       {QList<PermissionKind>{PermissionKind::Microphone, PermissionKind::Camera}, QList<PermissionKind>{},
        QList<PermissionKind>{PermissionKind::ScreenCapture}}) {
    const auto answer = request(kinds, &context);
    EXPECT_TRUE(answer->called);
    EXPECT_FALSE(answer->refused.has_value());
  }
  for (PermissionKind kind : {PermissionKind::Microphone, PermissionKind::Camera, PermissionKind::ScreenCapture})
    EXPECT_EQ(mediaPermissionStatus(kind), 0);
}

TEST_F(MediaPermissions, NullContextOrEmptyCallbackDoesNothing) {
  const auto answer = request({PermissionKind::Microphone}, nullptr);
  requestMediaPermissions({PermissionKind::Microphone}, &context, {});
  QCoreApplication::processEvents();
  EXPECT_FALSE(answer->called);
}

TEST_F(MediaPermissions, StatusHookTable) {
  const struct {
    const char* name;
    int mic, camera;
    std::optional<PermissionKind> refused;
    int cameraAsked;
  } cases[] = {
      {"both granted", 0, 0, std::nullopt, 1},
      {"camera refused", 0, 1, PermissionKind::Camera, 1},
      {"microphone refused first", 1, 0, PermissionKind::Microphone, 0},
  };
  for (const auto& c : cases) {
    int cameraAsked = 0;
    setMediaPermissionHooks({[&](PermissionKind kind) {
                               if (kind == PermissionKind::Camera) ++cameraAsked;
                               return kind == PermissionKind::Microphone ? c.mic : c.camera;
                             },
                             {}});
    const auto answer = request({PermissionKind::Microphone, PermissionKind::Camera}, &context);
    EXPECT_TRUE(answer->called) << c.name;
    EXPECT_EQ(answer->refused, c.refused) << c.name;
    EXPECT_EQ(cameraAsked, c.cameraAsked) << c.name;
  }
}

TEST_F(MediaPermissions, UndecidedKindsAreAskedAndAnsweredOnALaterTurn) {
  // No request hook: refused, later.
  setMediaPermissionHooks({[](PermissionKind) { return 2; }, {}});
  auto answer = request({PermissionKind::Camera}, &context);
  EXPECT_FALSE(answer->called);
  ASSERT_TRUE(TestPeer::waitFor([&] { return answer->called; }, 2000));
  EXPECT_EQ(answer->refused, PermissionKind::Camera);

  // The user grants the microphone, then refuses the camera.
  QList<PermissionKind> asked;
  setMediaPermissionHooks({[](PermissionKind) { return 2; },
                           [&](PermissionKind kind) {
                             asked.append(kind);
                             return kind == PermissionKind::Microphone;
                           }});
  answer = request({PermissionKind::Microphone, PermissionKind::Camera}, &context);
  EXPECT_FALSE(answer->called);
  ASSERT_TRUE(TestPeer::waitFor([&] { return answer->called; }, 2000));
  EXPECT_EQ(answer->refused, PermissionKind::Camera);
  EXPECT_EQ(asked, (QList<PermissionKind>{PermissionKind::Microphone, PermissionKind::Camera}));
}

TEST_F(MediaPermissions, ADestroyedContextNeverHearsTheAnswer) {
  setMediaPermissionHooks({[](PermissionKind) { return 2; }, [](PermissionKind) { return true; }});
  auto owner = std::make_unique<QObject>();
  const auto answer = request({PermissionKind::Microphone}, owner.get());
  owner.reset();
  TestPeer::waitFor([] { return false; }, 100);
  EXPECT_FALSE(answer->called);
}

TEST_F(MediaPermissions, PrivacySettingsPages) {
  EXPECT_EQ(openPrivacySettingsUrl(PermissionKind::Microphone).toString(), QStringLiteral("ms-settings:privacy-microphone"));
  EXPECT_EQ(openPrivacySettingsUrl(PermissionKind::Camera).toString(), QStringLiteral("ms-settings:privacy-webcam"));
  EXPECT_EQ(openPrivacySettingsUrl(PermissionKind::ScreenCapture).toString(), QStringLiteral("ms-settings:privacy"));
}

}  // namespace
}  // namespace pellumo::desktop
