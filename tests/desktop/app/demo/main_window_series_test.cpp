// The real program signed in through a QR code under a virtual X server of the test's own: the
// main-window series photographs the listed conversations, with names kept inside the folder.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/frame_peer.h"
#include "tests/support/gallery.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"
#include "tests/support/virtual_display.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// Runs the real program against a local peer, lets it sign in by QR code and judges it by the
// pictures it leaves on disk. The peer and its handler are ready before the process starts, and
// environment variables carry the set-up: private folders, the peer's addresses, the virtual
// display and the conversations to photograph. The test waits for the picture of the last listed
// conversation, stops the program and only then compares the folder.
TEST(MainWindowSeries, VisitsEachListedConversationOnceWithSafeNames) {
  qtApp();
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TestPeer peer;
  ASSERT_TRUE(peer.start());
  testing::FramePeer frames(&peer);
  // The phone confirms at once; everything else is refused.
  peer.setHandler([](const testing::PeerRequest& request) {
    if (request.path == "/v1/auth/qr") {
      // The code expires 600000 ms, or ten minutes, from now, well beyond the waits below, which
      // add up to about 70 seconds.
      return PeerResponse::envelope(0, QStringLiteral(R"({"qr_id":"q1","qr_text":"pellumo://qr/q1",)"
                                                      R"("poll_token":"p1","expire_ms":%1})")
                                           .arg(QDateTime::currentMSecsSinceEpoch() + 600000)
                                           .toUtf8());
    }
    // The exact path was answered above, so the trailing slash leaves the requests beneath it,
    // which get the confirmed login.
    if (!request.path.startsWith("/v1/auth/qr/")) return PeerResponse::envelope(1005);
    return testing::qrLoginConfirmed();
  });

  test::VirtualDisplay display;
  const QString displayName = display.start();
  ASSERT_FALSE(displayName.isEmpty());

  const QString root = dir.path();
  for (const char* sub : {"home", "data", "runtime", "shots"}) QDir().mkpath(root + '/' + sub);
  // A runtime directory is expected to be open to its owner alone, and Qt warns about wider
  // permissions.
  QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", root + "/home");
  env.insert("XDG_CONFIG_HOME", root + "/home/.config");
  env.insert("XDG_DATA_HOME", root + "/home/.local/share");
  env.insert("XDG_CACHE_HOME", root + "/home/.cache");
  env.insert("XDG_RUNTIME_DIR", root + "/runtime");
  env.insert("PELLUMO_DATA_DIR", root + "/data");
  env.insert("PELLUMO_CREDENTIAL_BACKEND", "file");
  env.insert("PELLUMO_NO_UPDATE", "1");
  env.insert("PELLUMO_NO_HOT", "1");
  env.insert("PELLUMO_REDUCE_MOTION", "1");
  env.insert("PELLUMO_MULTI_INSTANCE", "1");
  env.insert("PELLUMO_API_URL", peer.httpUrl());
  env.insert("PELLUMO_WS_URL", peer.wsUrl());
  env.insert("DISPLAY", displayName);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("PELLUMO_SELF_SHOT_DIR", root + "/shots");
  // Blanks around the ids and an empty part between them.
  env.insert("PELLUMO_SELF_SHOT_CONV", " s_10001_20 ,, ../escape ");
  env.insert("PELLUMO_SELF_SHOT_NO_INFO", "1");
  // The environment starts as a copy of the caller's, so switches set in a developer's shell have
  // to be taken out.
  for (const char* name : {"PELLUMO_DEMO", "PELLUMO_SELF_SHOT_QUIT", "PELLUMO_SELF_SHOT_PAGES"}) env.remove(name);

  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral(PELLUMO_TESSAVO_EXECUTABLE), {});
  ASSERT_TRUE(process.waitForStarted(10000));
  // "../escape" is listed last and its slash becomes an underscore. Waiting for this file alone
  // relies on the conversations being taken in the listed order.
  const QString last = root + "/shots/实机_信息_.._escape.png";
  const bool shot = TestPeer::waitFor([&] { return QFile::exists(last); }, 45000);
  // The program is stopped before the result is asserted, so a failed wait does not leave it
  // running. It gets ten seconds to end by itself before it is killed.
  process.terminate();
  if (!TestPeer::waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) process.kill();
  process.waitForFinished(5000);
  display.stop();
  ASSERT_TRUE(shot);

  const QStringList written = QDir(root + "/shots").entryList({"*.png"}, QDir::Files, QDir::Name);
  // Sorted by name, so the dot puts the second id before s_10001_20. The exact list also shows
  // that the blanks were trimmed and the empty part gave no picture.
  EXPECT_EQ(written, (QStringList{"实机_主窗口.png", "实机_信息_.._escape.png", "实机_信息_s_10001_20.png"}));
  // This is where "../escape.png" would land if resolved from the shots folder.
  EXPECT_FALSE(QFile::exists(root + "/escape.png"));
  EXPECT_FALSE(QImage(last).isNull());
  // Kept for people to look at.
  for (const QString& name : written) {
    // QFile::copy does not overwrite, so a picture from an earlier run has to go first.
    QFile::remove(galleryDir() + "/series_" + name);
    QFile::copy(root + "/shots/" + name, galleryDir() + "/series_" + name);
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
