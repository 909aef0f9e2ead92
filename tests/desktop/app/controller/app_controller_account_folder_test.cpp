// The account's store and folder while another process uses them: a reader of the store (a
// backup tool, a second copy of the program) never takes the running program's log away, and a
// second copy of the program does not open an account that another copy has open.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/capture/qr_code_view.h"
#include "desktop/host/account_folder_lock.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/second_process.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::SecondProcess;
using testing::TestPeer;

class AppControllerAccountFolder : public ControllerTest {
 protected:
  QString accountFolder(const char* userId) const { return dir.filePath(QStringLiteral("data/%1").arg(userId)); }
  std::string lockFile(const char* userId) const {
    return QFile::encodeName(AccountFolderLock::lockFilePath(accountFolder(userId))).toStdString();
  }
  // Another copy of the program has the account open.
  void holdElsewhere(SecondProcess& other, const char* userId) {
    ASSERT_TRUE(QDir().mkpath(accountFolder(userId)));
    ASSERT_TRUE(other.lockFile(lockFile(userId)));
  }
};

// The running program's store stays whole while a plain SQLite reader opens it, the check of the
// file for damage runs, and the reader closes: the reader then finds itself the last connection
// only if the program's locks were dropped, and deletes the live log with it.
TEST_F(AppControllerAccountFolder, AReaderOfTheStoreLeavesTheRunningProgramsLogInPlace) {
  SecondProcess reader;  // forked before the store opens
  SecondProcess laterReader;
  ASSERT_TRUE(reader.isRunning() && laterReader.isRunning());
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  // The check runs when the test says, while the reader has the file open.
  AppControllerOptions o = options();
  o.storeCheckDelayMs = -1;
  makeController(o);
  start();
  ASSERT_TRUE(waitMain());
  ASSERT_TRUE(TestPeer::waitFor([&] {
    return engineHost()->engine()->connectionState() == ConnectionState::online;
  }, 8000));
  MessageStore* messages = engineHost()->store();
  const std::string chat = kChat.toStdString();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(chat, "20002", "before the reader")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return messages->maxSeqOf(chat) == 1; }));
  const QString db = engineHost()->dbPath();
  const std::string path = QFile::encodeName(db).toStdString();

  EXPECT_EQ(reader.openStore(path, "SELECT count(*) FROM messages"), 1);
  bool checked = false;
  QObject::connect(engineHost(), &EngineHost::storeCheckEnded, engineHost(), [&checked] { checked = true; });
  ASSERT_TRUE(engineHost()->checkStoreNow());
  ASSERT_TRUE(TestPeer::waitFor([&] { return checked; }, 30000));
  ASSERT_TRUE(reader.closeStore());
  EXPECT_TRUE(QFileInfo::exists(db + QStringLiteral("-wal")));
  EXPECT_TRUE(QFileInfo::exists(db + QStringLiteral("-shm")));
  // None of the store's files this process has open was deleted under it.
  for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System)) {
    const QString target = QFile::symLinkTarget(entry.absoluteFilePath());
    EXPECT_FALSE(target.startsWith(db) && target.endsWith(QStringLiteral("(deleted)"))) << target.toStdString();
  }
  // What the program stores afterwards reaches the file that others read.
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(chat, "20002", "after the reader")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return messages->maxSeqOf(chat) == 2; }));
  EXPECT_EQ(laterReader.openStore(path, "SELECT count(*) FROM messages"), 2);
  EXPECT_TRUE(laterReader.closeStore());
  // Once per start: the check does not run again.
  EXPECT_FALSE(engineHost()->checkStoreNow());
}

// Who held the account's folder when this copy starts with the account's stored session.
enum class Holder { another, crashed, letGo };

struct FolderCase {
  const char* name;
  Holder holder;
  bool entersAccount;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class AppControllerAccountFolderHolders : public AppControllerAccountFolder,
                                          public ::testing::WithParamInterface<FolderCase> {};

TEST_P(AppControllerAccountFolderHolders, AStartWithTheStoredSessionEntersOnlyAnAccountNoOtherCopyHasOpen) {
  const FolderCase& c = GetParam();
  SecondProcess other;
  holdElsewhere(other, "10001");
  if (c.holder == Holder::crashed) other.crash();
  if (c.holder == Holder::letGo) {
    ASSERT_TRUE(other.unlockFile());
  }
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  makeController();
  start();
  if (c.entersAccount) {
    ASSERT_TRUE(waitMain());
    EXPECT_TRUE(mainWindow()->isVisible());
    // Held now by this copy.
    SecondProcess third;
    EXPECT_FALSE(third.lockFile(lockFile("10001")));
    return;
  }
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(mainEntries, 0);
  EXPECT_EQ(lastLoginKey, "app.account_in_use");
  EXPECT_EQ(loginWindow()->noticeText(), i18n.tr(QStringLiteral("app.account_in_use")));
  EXPECT_TRUE(loginWindow()->isVisible());
  // Neither the store nor the session was touched: the other copy keeps both.
  EXPECT_FALSE(QFileInfo::exists(accountFolder("10001") + QStringLiteral("/pellumo.db")));
  EXPECT_TRUE(peer.requestsTo("/v1/auth/refresh").isEmpty());
  ASSERT_TRUE(loadSession(store).has_value());
  EXPECT_EQ(loadSession(store)->access_token, "a");
  // Nor does it start a sign-in of its own: no code is asked for or shown until the user asks.
  const auto codesAsked = [this] { return peer.requestsTo("/v1/auth/qr").size(); };
  QCoreApplication::processEvents();
  EXPECT_EQ(codesAsked(), 0);
  EXPECT_EQ(loginWindow()->qrCodeView()->symbolSize(), 0);
  EXPECT_EQ(loginWindow()->qrStatusText(), QString());
  EXPECT_TRUE(loginWindow()->isQrRefreshVisible());

  // Signing in to that account here is set aside the same way, and stores nothing.
  onLoggedIn(LoginInfo::fromJson(tokensJson("x", "y", "10001", "Ann")), QString());
  ASSERT_TRUE(waitLogin(2));
  EXPECT_EQ(mainEntries, 0);
  EXPECT_EQ(loginWindow()->noticeText(), i18n.tr(QStringLiteral("app.account_in_use")));
  EXPECT_EQ(loadSession(store)->access_token, "a");
  QCoreApplication::processEvents();
  EXPECT_EQ(codesAsked(), 0);

  // A code for another account comes when the user asks for it.
  loginWindow()->qrRefreshButton()->click();
  EXPECT_TRUE(TestPeer::waitFor([&] { return codesAsked() == 1; }));

  // Another account signs in here as ever.
  onLoggedIn(LoginInfo::fromJson(tokensJson("x", "y", "10002", "Bob")), QString());
  ASSERT_TRUE(waitMain());
}

INSTANTIATE_TEST_SUITE_P(Holders, AppControllerAccountFolderHolders,
                         ::testing::Values(FolderCase{"AnotherCopyHasItOpen", Holder::another, false},
                                           FolderCase{"TheCopyThatHadItCrashed", Holder::crashed, true},
                                           FolderCase{"TheCopyThatHadItSignedOut", Holder::letGo, true}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST_F(AppControllerAccountFolder, SigningOutAndSwitchingLetGoOfTheFolderAndASwitchToAnAccountOpenElsewhereStays) {
  SecondProcess other;
  ASSERT_TRUE(saveSession(store, makeSession("10003", "Cy", "c1", "cy-refresh")));
  ASSERT_TRUE(saveSession(store, makeSession("10002", "Bob", "b1", "bob-refresh")));
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a1", "ann-refresh")));
  routeRefresh(tokensJson("fresh-access", "fresh-refresh"));
  makeController();
  start();
  ASSERT_TRUE(waitMain());
  ASSERT_EQ(session()->user_id, "10001");
  EXPECT_FALSE(other.lockFile(lockFile("10001")));

  // Switching lets go of the account left and holds the one entered.
  switchAccount("10002");
  ASSERT_TRUE(waitMain(2));
  ASSERT_EQ(session()->user_id, "10002");
  ASSERT_TRUE(other.lockFile(lockFile("10001")));
  ASSERT_TRUE(other.unlockFile());
  EXPECT_FALSE(other.lockFile(lockFile("10002")));

  // An account open in another copy: the switch stays where it is and says why over the window.
  holdElsewhere(other, "10003");
  switchAccount("10003");
  QApplication::processEvents();
  EXPECT_EQ(mainEntries, 2);
  EXPECT_EQ(session()->user_id, "10002");
  auto* box = mainWindow()->findChild<QMessageBox*>(QStringLiteral("accountInUse"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), i18n.tr(QStringLiteral("app.account_in_use")));
  box->close();
  ASSERT_TRUE(other.unlockFile());

  // Signing out lets go.
  logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_TRUE(other.lockFile(lockFile("10002")));
}

}  // namespace
}  // namespace pellumo::desktop::test
