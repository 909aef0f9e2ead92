// The update dialog's life from offer to install, and the installer started only after the
// updater has checked the downloaded file once more.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>

#include "desktop/app/shell/update_prompt.h"
#include "desktop/host/api_client.h"
#include "desktop/remote/app_updater.h"
#include "desktop/remote/installer_launcher.h"
#include "desktop/remote/update_dialog.h"
#include "tests/desktop/app/shell/shell_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::TestPeer;

// Takes an UpdatePrompt from an offered build through download to the start of the installer,
// without running any program. A local peer serves the installer bytes, a real AppUpdater
// downloads and checks them, and this launcher notes the path it is asked to start. The prompt's
// callbacks are recorded as well, so a test can tell a refused install, with no program and no
// steps, from a completed one. Button presses are imitated by emitting the dialog's own signals.
class RecordingLauncher : public InstallerLauncher {
 public:
  bool startDetached(const QString& program, const QStringList& arguments) override {
    programs << program;
    Q_UNUSED(arguments);
    // Reports success, so the prompt goes on to quit as it would after a real start.
    return true;
  }
  QStringList programs;
};

class UpdatePromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTables();
    ASSERT_TRUE(peer.start());
    const QString root = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath());
    // Twelve hex digits of a random UUID keep the downloads of different tests apart.
    dir = root + QStringLiteral("/shell-update-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(dir);
    // The peer is already running here, since its address goes into the client; the updater then
    // takes the client, and the prompt takes the updater.
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    updater = std::make_unique<AppUpdater>(*api, dir, 10);
    updater->setInstallerLauncher(launcher);
    prompt = std::make_unique<UpdatePrompt>(*updater, test::englishTables());
    prompt->setStatus = [this](const QString& text) { statuses << text; };
    prompt->beforeQuit = [this] { steps << QStringLiteral("beforeQuit"); };
    prompt->quit = [this] { steps << QStringLiteral("quit"); };
  }

  // Publishes the same bytes that it hashes, so the download passes the check. Build 20 becomes
  // version 0.2.20 at /files/setup-20.exe.
  UpdateInfo offer(qint64 build, const QByteArray& bytes) {
    UpdateInfo info;
    info.hasUpdate = true;
    info.version = QStringLiteral("0.2.%1").arg(build);
    info.build = build;
    info.url = peer.httpUrl() + QStringLiteral("/files/setup-%1.exe").arg(build);
    info.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    peer.route("GET", QStringLiteral("/files/setup-%1.exe").arg(build).toUtf8(), testing::PeerResponse{200, {}, bytes});
    return info;
  }

  TestPeer peer;
  QString dir;
  // The launcher and the client stand above the updater, and the updater above the prompt, so each
  // object is destroyed before those it was given.
  RecordingLauncher launcher;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<AppUpdater> updater;
  std::unique_ptr<UpdatePrompt> prompt;
  QStringList statuses;
  QStringList steps;
};

TEST_F(UpdatePromptTest, OneDialogPerBuildAndNoNewerVersionRemovesAnOffer) {
  const UpdateInfo first = offer(20, "installer-20");
  prompt->onUpdateAvailable(first, true);
  ASSERT_NE(prompt->dialog(), nullptr);
  EXPECT_EQ(statuses, QStringList{QString()});
  UpdateDialog* dialog = prompt->dialog();
  EXPECT_TRUE(dialog->isVisible());
  // Closing must not delete the dialog, because the same build shows the same object again.
  EXPECT_FALSE(dialog->testAttribute(Qt::WA_DeleteOnClose));
  dialog->hide();
  prompt->onUpdateAvailable(first, false);
  EXPECT_EQ(prompt->dialog(), dialog) << "the same build brings the same dialog back";
  EXPECT_TRUE(dialog->isVisible());

  prompt->onUpdateAvailable(offer(21, "installer-21"), false);
  ASSERT_NE(prompt->dialog(), nullptr);
  EXPECT_NE(prompt->dialog(), dialog);
  EXPECT_EQ(prompt->dialog()->info().build, 21);

  // The offer was not downloaded yet, so it is withdrawn; a ready installer is treated differently
  // further down.
  prompt->onNoNewerVersion();
  EXPECT_EQ(prompt->dialog(), nullptr);
}

TEST_F(UpdatePromptTest, InstallWithoutADownloadShowsTheFailure) {
  prompt->onUpdateAvailable(offer(20, "installer-20"), false);
  // With no downloaded file the install stops before beforeQuit and quit, and the program keeps
  // running.
  prompt->install();
  EXPECT_EQ(prompt->dialog()->state(), UpdateDialog::Failed);
  EXPECT_TRUE(launcher.programs.isEmpty());
  EXPECT_TRUE(steps.isEmpty());
}

TEST_F(UpdatePromptTest, DownloadedInstallerStartsAndTheProgramQuits) {
  const UpdateInfo info = offer(30, QByteArray(4096, 'x'));
  prompt->onUpdateAvailable(info, false);
  emit prompt->dialog()->updateRequested();
  // The installer path stays empty until the download has finished and been accepted.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !prompt->downloadedInstaller().isEmpty(); }));
  EXPECT_EQ(prompt->dialog()->state(), UpdateDialog::Ready);
  prompt->onNoNewerVersion();
  ASSERT_NE(prompt->dialog(), nullptr) << "a ready installer stays";
  emit prompt->dialog()->installRequested();
  EXPECT_EQ(launcher.programs, QStringList{prompt->downloadedInstaller()});
  // The order matters: beforeQuit has to run while the program is still up.
  EXPECT_EQ(steps, (QStringList{QStringLiteral("beforeQuit"), QStringLiteral("quit")}));
}

TEST_F(UpdatePromptTest, InstallerChangedAfterTheDownloadIsNotStarted) {
  const UpdateInfo info = offer(31, QByteArray(4096, 'y'));
  prompt->onUpdateAvailable(info, false);
  emit prompt->dialog()->updateRequested();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !prompt->downloadedInstaller().isEmpty(); }));
  QFile file(prompt->downloadedInstaller());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The replacement has the same 4096 bytes in length, so a size check would miss it; the hash of
  // the content gives it away.
  file.write(QByteArray(4096, 'z'));
  // Closing writes the new bytes to disk before install() reads the file again.
  file.close();
  prompt->install();
  EXPECT_TRUE(launcher.programs.isEmpty());
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_EQ(prompt->dialog()->state(), UpdateDialog::Failed);
}

TEST_F(UpdatePromptTest, ManualCheckShowsCheckingThenTheResult) {
  // The route must exist before the check sends its request.
  peer.route("GET", "/v1/app/latest", testing::PeerResponse::envelope(0, R"({"has_update":false})"));
  prompt->checkForUpdates();
  ASSERT_FALSE(statuses.isEmpty());
  // This text is set at once, before the event loop has run, so it needs no wait; the result
  // follows as the second status.
  EXPECT_EQ(statuses.first(), QStringLiteral("Checking…"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return statuses.size() == 2; }));
  EXPECT_EQ(statuses.last(), QStringLiteral("You're up to date"));
}

}  // namespace
}  // namespace pellumo::desktop
