/*
 * Checks the device id kept in a settings file and the descriptor that carries it as compact JSON.
 * The id is created on first use, written back to the store and then returned unchanged. The
 * fixture gives each test its own temporary ini file, while the descriptor tests work without a
 * store.
 */
#include "desktop/startup/device_descriptor.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>

#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class DeviceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(dir_.isValid());
  }
  QString iniPath() const { return dir_.filePath(QStringLiteral("settings.ini")); }
  QTemporaryDir dir_;
};

TEST_F(DeviceIdentityTest, FirstStartCreatesAStableLowerCaseUuid) {
  QString first;
  {
    // The inner scope destroys this object, which writes its changes out before a second one opens
    // the same file.
    QSettings settings(iniPath(), QSettings::IniFormat);
    EXPECT_FALSE(settings.contains(QStringLiteral("device/id")));
    first = deviceId(settings);
  }
  // A version 4 UUID has a 4 at the start of its third group and 8, 9, a or b at the start of its
  // fourth. Braces and capitals do not match.
  static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  EXPECT_TRUE(uuid.match(first).hasMatch()) << first.toStdString();
  QSettings again(iniPath(), QSettings::IniFormat);
  EXPECT_EQ(again.value(QStringLiteral("device/id")).toString(), first);
  EXPECT_EQ(deviceId(again), first);
}

TEST_F(DeviceIdentityTest, EmptiedIdIsReplacedAndAnyOtherTextIsKept) {
  QSettings settings(iniPath(), QSettings::IniFormat);
  settings.setValue(QStringLiteral("device/id"), QString());
  const QString fresh = deviceId(settings);
  EXPECT_EQ(fresh.size(), 36);
  // Text that is no UUID still counts as an id; the id is replaced when it is empty, not when it
  // is malformed.
  settings.setValue(QStringLiteral("device/id"), QStringLiteral("hand-made id"));
  EXPECT_EQ(deviceId(settings), "hand-made id");
}

TEST(DeviceDescriptor, DescribesThisInstallationAsWindows) {
  const DeviceDescriptor device = currentDeviceDescriptor(QStringLiteral("d-9"), QStringLiteral("vi"));
  EXPECT_EQ(device.platform, 4);
  EXPECT_EQ(device.device_id, "d-9");
  EXPECT_EQ(device.model, QSysInfo::prettyProductName());
  EXPECT_EQ(device.os_version, QSysInfo::productVersion());
  EXPECT_EQ(device.app_version, "0.1.16");
  EXPECT_EQ(device.language, "vi");
}

TEST(DeviceDescriptor, JsonIsCompactWithSortedMembers) {
  DeviceDescriptor device;
  device.device_id = QStringLiteral("0f1e2d3c-aaaa-4bbb-8ccc-123456789abc");
  device.model = QStringLiteral("Debian GNU/Linux 12 (bookworm) \"x\"");
  device.os_version = QStringLiteral("12");
  device.app_version = QStringLiteral("0.1.16");
  device.language = QStringLiteral("zh-CN");
  // Members are sorted by name, without spaces, and the quotes around x come out escaped. The test
  // sets no platform, so the 4 does not come from here.
  EXPECT_EQ(deviceDescriptorJson(device),
            QByteArray(R"({"app_version":"0.1.16","device_id":"0f1e2d3c-aaaa-4bbb-8ccc-123456789abc",)"
                       R"("language":"zh-CN","model":"Debian GNU/Linux 12 (bookworm) \"x\"","os_version":"12",)"
                       R"("platform":4})"));
}

TEST(DeviceDescriptor, EmptyTextsStillGiveAllSixMembers) {
  EXPECT_EQ(deviceDescriptorJson(DeviceDescriptor{}),
            QByteArray(R"({"app_version":"","device_id":"","language":"","model":"","os_version":"","platform":4})"));
}

}  // namespace
}  // namespace pellumo::desktop
