// The desktop's launcher started for an address: what its exit says, and a program that stays.
#include <QFile>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "desktop/ui/url_launcher.h"
#include "tests/support/qt_app.h"
#include "tests/support/stand_in_launcher.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::TestPeer;
using test::StandInLauncher;

class UrlLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  void TearDown() override { StandInLauncher::restore(); }

  // Opens the address and waits for the one answer, which never comes from inside the call.
  std::optional<bool> openAndWait(const QUrl& url, const QObject* context = nullptr) {
    std::optional<bool> handedOn;
    int answers = 0;
    UrlLauncher::open(url, context, [&](bool taken) {
      handedOn = taken;
      ++answers;
    });
    EXPECT_EQ(answers, 0) << "answered from inside open()";
    TestPeer::waitFor([&] { return answers > 0; }, 10000);
    EXPECT_LE(answers, 1);
    return handedOn;
  }
};

// The launcher's exit status is the answer: 0 handed on; xdg-open's 1 (bad arguments), 2 (no such
// file), 3 (no program found: no browser) and 4 (the program failed), a launcher killed by a
// signal and one that cannot be started are failures. A file goes by its path, a web page by its
// address, and what would read as an option of the launcher's own never goes.
TEST_F(UrlLauncherTest, TheLaunchersExitSaysWhetherTheAddressWasTaken) {
  const struct {
    const char* name;
    const char* body;
    QUrl url;
    bool handedOn;
    QString argument;  // empty: the launcher is never started
  } cases[] = {
      {"handed on", "exit 0", QUrl(QStringLiteral("https://example.org/a?b=1#c")), true,
       QStringLiteral("https://example.org/a?b=1#c")},
      {"bad arguments", "exit 1", QUrl(QStringLiteral("https://example.org/")), false,
       QStringLiteral("https://example.org/")},
      {"no such file", "exit 2", QUrl::fromLocalFile(QStringLiteral("/tmp/gone file.pdf")), false,
       QStringLiteral("/tmp/gone file.pdf")},
      {"no browser", "exit 3", QUrl(QStringLiteral("https://example.org/%E4%BD%A0")), false,
       QStringLiteral("https://example.org/%E4%BD%A0")},
      {"the program failed", "exit 4", QUrl(QStringLiteral("http://127.0.0.1:9/x")), false,
       QStringLiteral("http://127.0.0.1:9/x")},
      {"killed", "kill -9 $$", QUrl(QStringLiteral("https://example.org/k")), false,
       QStringLiteral("https://example.org/k")},
      {"an option of the launcher's", "exit 0", QUrl::fromLocalFile(QStringLiteral("--help")), false, QString()},
      {"not an address", "exit 0", QUrl(), false, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInLauncher launcher(QString::fromLatin1(c.body));
    launcher.install();
    EXPECT_EQ(openAndWait(c.url), std::optional<bool>(c.handedOn));
    EXPECT_EQ(launcher.addresses(), c.argument.isEmpty() ? QStringList() : QStringList{c.argument});
  }

  StandInLauncher launcher(QStringLiteral("exit 0"));
  UrlLauncher::setProgram(launcher.path(QStringLiteral("no-such-launcher")));
  EXPECT_EQ(openAndWait(QUrl(QStringLiteral("https://example.org/"))), std::optional<bool>(false));
}

// A launcher that waits for the browser it started (the browser's first window) has handed the
// address on: it answers once, at the wait, and is left running; its later exit says nothing more.
TEST_F(UrlLauncherTest, ALauncherStillRunningAtTheWaitHandedOnAndIsLeftRunning) {
  const StandInLauncher launcher{QString()};
  const QString flag = launcher.path(QStringLiteral("browser-open"));
  const QString done = launcher.path(QStringLiteral("browser-closed"));
  {
    QFile file(flag);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  StandInLauncher waiting(QStringLiteral("while [ -e '%1' ]; do sleep 0.02; done\ntouch '%2'\nexit 4").arg(flag, done));
  waiting.install(200);
  int answers = 0;
  std::optional<bool> handedOn;
  UrlLauncher::open(QUrl(QStringLiteral("https://example.org/")), nullptr, [&](bool taken) {
    handedOn = taken;
    ++answers;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return answers > 0; }, 10000));
  EXPECT_EQ(handedOn, std::optional<bool>(true));
  EXPECT_FALSE(QFile::exists(done)) << "the launcher was stopped";
  ASSERT_TRUE(QFile::remove(flag));
  ASSERT_TRUE(TestPeer::waitFor([&] { return QFile::exists(done); }, 10000));
  TestPeer::waitFor([] { return false; }, 100);
  EXPECT_EQ(answers, 1);
}

// The place that asked may be gone when the launcher ends: nobody is told then.
TEST_F(UrlLauncherTest, AnAnswerForAPlaceThatIsGoneIsDropped) {
  std::vector<UrlLauncher::Done> held;
  UrlLauncher::setLaunch([&held](const QUrl&, UrlLauncher::Done done) { held.push_back(std::move(done)); });
  auto context = std::make_unique<QObject>();
  int answers = 0;
  UrlLauncher::open(QUrl(QStringLiteral("https://example.org/")), context.get(), [&](bool) { ++answers; });
  UrlLauncher::open(QUrl(QStringLiteral("https://example.org/")), nullptr, [&](bool) { answers += 10; });
  UrlLauncher::setLaunch({});
  ASSERT_EQ(held.size(), 2u);
  context.reset();
  for (const UrlLauncher::Done& done : held) done(false);
  EXPECT_EQ(answers, 10);
}

}  // namespace
}  // namespace pellumo::desktop
