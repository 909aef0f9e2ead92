/*
 * Builds StartupResources over a temporary data folder and a local TestPeer, and checks its three
 * stages: construction, start() and commitAndCheckResourcePacks(). Construction works from the
 * disk alone, start() asks for the configuration, and the commit sets the four packs looking for
 * updates. PELLUMO_NO_HOT decides whether those requests are made. The fixture holds the client,
 * texts and theme handed to the object, so they outlive what a test creates.
 */
#include "desktop/startup/startup_resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "desktop/host/api_client.h"
#include "desktop/ui/empty_hint.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_controller.h"
#include "tests/desktop/app/app_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using test::readFile;
using test::ScopedEnv;
using test::writeFile;
using testing::PeerResponse;
using testing::TestPeer;

class StartupResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(data_.isValid());
    ASSERT_TRUE(peer_.start());
    // Both routes answer code 1003 without data, so requests can be counted while no configuration
    // or pack list is delivered.
    peer_.route("GET", "/v1/app/config", PeerResponse::envelope(1003));
    peer_.route("GET", "/v1/app/resources", PeerResponse::envelope(1003));
    api_ = std::make_unique<ApiClient>(QUrl(peer_.httpUrl()), 15000);
    i18n_.language = QStringLiteral("en");
    // Planted so a test can see construction empty the table when the disk holds no pack.
    i18n_.packTables.insert(QStringLiteral("en"), {{QStringLiteral("stale"), QStringLiteral("x")}});
  }
  // The logo painter is static in EmptyHint and would otherwise carry over into later tests.
  void TearDown() override { EmptyHint::setLogoPainter({}); }

  std::unique_ptr<StartupResources> create(StartupResources::StickerCatalogSink sink = {}) {
    return std::make_unique<StartupResources>(data_.path(), QUrl(peer_.httpUrl()), QStringLiteral("dev-1"), *api_,
                                              i18n_, theme_, std::move(sink));
  }

  QTemporaryDir data_;
  TestPeer peer_;
  std::unique_ptr<ApiClient> api_;
  I18n i18n_;
  ThemeController theme_;
};

TEST_F(StartupResourcesTest, FreshDataFolderInstallsNothingAndPreparesTheScopedFolder) {
  // The flag shows that the sink ran; without it the check inside the lambda would pass unnoticed
  // if the sink were never called.
  bool stickersHandedOver = false;
  const auto resources = create([&](const ActiveStickerPack& pack) {
    stickersHandedOver = true;
    EXPECT_TRUE(pack.groups.isEmpty());
  });
  EXPECT_TRUE(stickersHandedOver);
  EXPECT_TRUE(i18n_.packTables.isEmpty());
  EXPECT_TRUE(QDir(data_.filePath(QStringLiteral("hot/scoped"))).exists());
  EXPECT_EQ(resources->scopedDir(), data_.filePath(QStringLiteral("hot/scoped")));
  EXPECT_EQ(resources->i18nPack().kind(), "i18n");
  EXPECT_EQ(resources->themePack().kind(), "theme");
  EXPECT_EQ(resources->avatarPresetPack().kind(), "avatar_preset");
  EXPECT_EQ(resources->stickerPack().kind(), "sticker");
  EXPECT_FALSE(resources->remoteConfig().isLoaded());
  EXPECT_FALSE(resources->trustedKeys().isEmpty());
  EXPECT_TRUE(peer_.requests().isEmpty());  // nothing goes out before start
}

TEST_F(StartupResourcesTest, ClosedBannersCarryOverOnlyWhenTheScopedFolderIsNew) {
  const QString old = data_.filePath(QStringLiteral("hot/banners_closed.json"));
  const QString scoped = data_.filePath(QStringLiteral("hot/scoped/banners_closed.json"));
  ASSERT_TRUE(writeFile(old, R"(["b1"])"));
  // The result is dropped at once, so each create() acts as one start of the program. The first
  // finds no scoped folder and copies the old file; the second finds the folder and keeps ["b1"],
  // although the old file now lists b2 too.
  create();
  EXPECT_EQ(readFile(scoped), R"(["b1"])");
  ASSERT_TRUE(writeFile(old, R"(["b1","b2"])"));
  create();
  EXPECT_EQ(readFile(scoped), R"(["b1"])");
}

TEST_F(StartupResourcesTest, StartFetchesTheConfigurationAndTheCommitLooksForPacks) {
  ScopedEnv hot("PELLUMO_NO_HOT", "0");
  const auto resources = create();
  resources->start();
  EXPECT_TRUE(TestPeer::waitFor([&] { return !peer_.requestsTo("/v1/app/config").isEmpty(); }));
  resources->commitAndCheckResourcePacks();
  // Every kind of pack looks, the four sharing one request for the list.
  const QList<HotResources*> packs{&resources->i18nPack(), &resources->themePack(), &resources->avatarPresetPack(),
                                   &resources->stickerPack()};
  // No events are processed between the commit and this check, so a reply cannot have ended a
  // check yet.
  for (const HotResources* pack : packs) EXPECT_TRUE(pack->isChecking()) << pack->kind().toStdString();
  EXPECT_TRUE(TestPeer::waitFor([&] {
    return std::none_of(packs.begin(), packs.end(), [](const HotResources* pack) { return pack->isChecking(); });
  }));
  // Counted only after all four have finished, so that a late second request would show.
  EXPECT_EQ(peer_.requestsTo("/v1/app/resources").size(), 1);
}

TEST_F(StartupResourcesTest, HotChecksOffStillCommitsButAsksNothing) {
  ScopedEnv hot("PELLUMO_NO_HOT", "1");
  const auto resources = create();
  resources->start();
  resources->commitAndCheckResourcePacks();
  // Gives the event loop time to send a request; without the wait, an empty list would prove
  // little.
  QTest::qWait(200);
  EXPECT_TRUE(peer_.requests().isEmpty());
  EXPECT_FALSE(resources->remoteConfig().isRequestInFlight());
}

TEST_F(StartupResourcesTest, PlaceholdersGetTheLogoMark) {
  // Cleared first, so the mark drawn below can only come from create().
  EmptyHint::setLogoPainter({});
  const auto resources = create();
  EmptyHint hint;
  hint.setLogoColor(QColor(10, 120, 10));
  hint.setLogo(64);
  const QLabel* icon = nullptr;
  for (const QLabel* label : hint.findChildren<QLabel*>())
    if (label->objectName() != QLatin1String("placeholder")) icon = label;
  ASSERT_NE(icon, nullptr);
  const QImage image = icon->pixmap().toImage();
  // The point is given on a grid 120 wide and scaled to the real image: at 64 pixels, (76, 40)
  // becomes pixel (40, 21).
  const double scale = image.width() / 120.0;
  EXPECT_EQ(image.pixelColor(int(76 * scale), int(40 * scale)), QColor(10, 120, 10));
}

}  // namespace
}  // namespace pellumo::desktop
