/*
 * Checks that a second start hands its message to the running instance over a local socket and
 * then gives up its own run. The first tryRun finds nobody, returns false and listens; a later one
 * returns true once its message is handed over. Both ends live in one process here, so the second
 * start runs in a thread while the test's thread spins the event loop that answers it. Further
 * tests cover length limits, a leftover socket file and the per-user socket name.
 */
#include "desktop/startup/single_instance.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "tests/desktop/app/app_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using testing::TestPeer;

// Leaves a socket file behind with nobody listening, as a crashed process does.
bool makeStaleSocket(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room in sun_path for the closing zero, which the zeroed struct supplies. A
  // path exactly as long as the array is therefore refused.
  if (size_t(bytes.size()) >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // bind creates the socket file, and without listen a connect to it is refused. Closing the
  // descriptor does not delete the file, so it stays behind.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound && QFileInfo::exists(path);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(dir_.isValid());
    name_ = dir_.filePath(QStringLiteral("si"));
  }

  // A second start in a thread of its own, so that this thread's event loop can answer it.
  std::future<bool> secondStart(const QString& message, int timeoutMs = 2000) {
    // The lambda holds its own copies of name and message, so the thread does not touch the
    // fixture.
    return std::async(std::launch::async, [name = name_, message, timeoutMs] {
      SingleInstance second(name);
      const bool handedOver = second.tryRun(message, timeoutMs);
      // True means that the message was handed over and that the second start did not become a
      // listener itself.
      return handedOver && !second.isListening();
    });
  }

  // Runs the event loop until `count` messages arrived (or a while passed).
  static QStringList receive(QSignalSpy& spy, int count) {
    TestPeer::waitFor([&] { return spy.count() >= count; }, 5000);
    QStringList messages;
    // The spy is read from its beginning, so the list grows from call to call and the newest
    // message sits at index count - 1. After a timeout the list is simply shorter.
    for (const QList<QVariant>& arguments : spy) messages.append(arguments.constFirst().toString());
    return messages;
  }

  QTemporaryDir dir_;
  QString name_;
};

TEST_F(SingleInstanceTest, FirstStartListensAndLaterStartsHandTheirMessagesOver) {
  SingleInstance first(name_);
  EXPECT_FALSE(first.tryRun(QString(), 500));
  ASSERT_TRUE(first.isListening());
  QSignalSpy spy(&first, &SingleInstance::messageReceived);

  std::future<bool> link = secondStart(QStringLiteral("  pellumo://oauth?x=1 "));
  // Messages arrive trimmed. The loop has to run before link.get(), which would otherwise block
  // this thread while the second start waits for an answer from it.
  EXPECT_EQ(receive(spy, 1), QStringList{QStringLiteral("pellumo://oauth?x=1")});
  EXPECT_TRUE(link.get());

  std::future<bool> plain = secondStart(QString());
  EXPECT_EQ(receive(spy, 2).value(1), QString());
  EXPECT_TRUE(plain.get());

  std::future<bool> atLogin = secondStart(QStringLiteral("--login-start"));
  EXPECT_EQ(receive(spy, 3).value(2), "--login-start");
  EXPECT_TRUE(atLogin.get());
  // value(1) would also be empty for a message that did not arrive; the count of 3 shows that the
  // empty one really came.
  EXPECT_EQ(spy.count(), 3);
}

TEST_F(SingleInstanceTest, OverLongMessageArrivesAsAnEmptyOneNeverCut) {
  SingleInstance first(name_);
  ASSERT_FALSE(first.tryRun(QString(), 500));
  QSignalSpy spy(&first, &SingleInstance::messageReceived);

  // The prefix has 10 characters, so the whole text is exactly kMessageLimit long and still fits.
  // One more character below takes it over the limit.
  const QString longest = QStringLiteral("pellumo://") + QString(SingleInstance::kMessageLimit - 10, u'a');
  std::future<bool> fits = secondStart(longest);
  EXPECT_EQ(receive(spy, 1).value(0), longest);
  EXPECT_TRUE(fits.get());

  std::future<bool> tooLong = secondStart(longest + u'b');
  EXPECT_EQ(receive(spy, 2).value(1), QString());
  EXPECT_TRUE(tooLong.get());
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(SingleInstanceTest, ReceiverDropsAnOverLongLineWhole) {
  SingleInstance first(name_);
  ASSERT_FALSE(first.tryRun(QString(), 500));
  QSignalSpy spy(&first, &SingleInstance::messageReceived);

  // A bare socket gets around the sender's own length check, so the receiver's check is the one
  // tested.
  std::future<bool> raw = std::async(std::launch::async, [name = name_] {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(2000)) return false;
    socket.write(QByteArray(3 * SingleInstance::kMessageLimit, 'x'));
    // The first newline ends the long line. Its tail must be dropped with the rest and not pass
    // for a short message, while the next line must still arrive.
    socket.write("tail of the long line\npellumo://after\n");
    // write only fills a buffer, and this thread runs no event loop, so the bytes are pushed out
    // by waiting.
    while (socket.bytesToWrite() > 0) {
      if (!socket.waitForBytesWritten(2000)) return false;
    }
    socket.waitForReadyRead(2000);
    socket.disconnectFromServer();
    return true;
  });
  EXPECT_EQ(receive(spy, 1), QStringList{QStringLiteral("pellumo://after")});
  EXPECT_TRUE(raw.get());
  // Handles events still pending, so that a wrongly delivered extra message would show in the
  // count.
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplacedOnlyAfterAFailedConnect) {
  ASSERT_TRUE(makeStaleSocket(name_));
  SingleInstance first(name_);
  // The file exists but nobody answers behind it, so the connect fails and this start takes the
  // name over as the first instance.
  EXPECT_FALSE(first.tryRun(QStringLiteral("pellumo://mine"), 300));
  ASSERT_TRUE(first.isListening());
  QSignalSpy spy(&first, &SingleInstance::messageReceived);

  std::future<bool> second = secondStart(QStringLiteral("pellumo://next"));
  EXPECT_EQ(receive(spy, 1), QStringList{QStringLiteral("pellumo://next")});
  EXPECT_TRUE(second.get());
  // The running instance's socket was not taken away by the second start.
  EXPECT_TRUE(first.isListening());
  EXPECT_TRUE(QFileInfo::exists(name_));
}

TEST_F(SingleInstanceTest, NothingRunningMeansNothingDelivered) {
  EXPECT_FALSE(SingleInstance::sendToRunning(name_, QStringLiteral("pellumo://x"), 300));
}

TEST(SingleInstanceName, PerUserNameInsideThePrivateRuntimeFolder) {
  test::qtApp();
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().toUtf8());

  QString nameA;
  QString nameB;
  {
    // Just the text of HOME matters here; the folder need not exist.
    test::ScopedEnv home("HOME", "/home/alice");
    nameA = singleInstanceServerName(QStringLiteral("com.pellumo.desktop"));
  }
  {
    test::ScopedEnv home("HOME", "/home/bob");
    nameB = singleInstanceServerName(QStringLiteral("com.pellumo.desktop"));
  }
  // The name ends in the first 12 of the 40 hex digits of the SHA-1 of HOME, so two users differ
  // even with the same runtime folder.
  const QString hex =
      QString::fromLatin1(QCryptographicHash::hash("/home/alice", QCryptographicHash::Sha1).toHex().left(12));
  EXPECT_EQ(nameA, runtime.path() + QStringLiteral("/com.pellumo.desktop-") + hex);
  EXPECT_NE(nameA, nameB);
}

}  // namespace
}  // namespace pellumo::desktop
