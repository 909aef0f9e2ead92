/*
 * Runs CredentialStore against both of its back-ends, picked by the constructor's last argument:
 * true keeps values as files below a given directory, false hands them to the Secret Service. The
 * file tests work in a scratch folder. The Secret Service tests need a session bus that answers,
 * and their fixture skips or fails before the body when there is none. The last two tests are a
 * pair: the parent starts this same program again with a dead bus address, and the child checks
 * that operations fail.
 */
#include "desktop/host/credential_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include "tests/desktop/host/host_test_support.h"
#include "tests/desktop/host/secret_probe.h"

namespace pellumo::desktop {
namespace {

const QString kService = QStringLiteral("com.pellumo.desktop");
// The explicit length of 10 is needed because the first byte is NUL: built from the pointer alone,
// the array would be empty. NUL, 0xFF and the newline would show up any text conversion or
// trimming on the way.
const QByteArray kBinary("\x00\x01secret\xff\n", 10);

// --- File back-end ---

class CredentialFiles : public ::testing::Test {
 protected:
  // The credentials subfolder is only named here, not created, so the first write has to make it.
  void SetUp() override { root = test::scratchDir(QStringLiteral("cred")) + QStringLiteral("/credentials"); }
  [[nodiscard]] CredentialStore store() const { return CredentialStore(kService, root, true); }
  QString root;
};

TEST_F(CredentialFiles, WritesReadsAndRemovesValuesUnchanged) {
  const CredentialStore s = store();
  EXPECT_FALSE(s.read(QStringLiteral("session")).has_value());
  EXPECT_TRUE(s.remove(QStringLiteral("session")));

  ASSERT_TRUE(s.write(QStringLiteral("session"), kBinary));
  EXPECT_EQ(s.read(QStringLiteral("session")), kBinary);
  ASSERT_TRUE(s.write(QStringLiteral("session"), "second"));
  EXPECT_EQ(s.read(QStringLiteral("session")), QByteArray("second"));
  EXPECT_TRUE(s.write(QStringLiteral("empty"), QByteArray()));
  // An empty value still counts as stored: read gives a filled optional holding no bytes, while a
  // missing key gives an empty optional.
  EXPECT_EQ(s.read(QStringLiteral("empty")), QByteArray());

  // A copy is the same store.
  const CredentialStore copy = s;
  EXPECT_EQ(copy.read(QStringLiteral("session")), QByteArray("second"));
  EXPECT_TRUE(copy.remove(QStringLiteral("session")));
  EXPECT_FALSE(s.read(QStringLiteral("session")).has_value());
  EXPECT_FALSE(QFile::exists(s.secretFilePath(QStringLiteral("session"))));
}

TEST_F(CredentialFiles, EveryKeyIsOneFileInTheServiceFolder) {
  struct Case {
    QString key;
    QString fileName;
  };
  // Reserved and control characters become % and two hex digits, so ':' (0x3A) turns into %3A. The
  // % sign is escaped too, otherwise the key "a%3Ab" would share a file with "a:b". Escaping the
  // slashes keeps "../../evil" a single name inside the folder, though its dots stay.
  const Case cases[] = {
      {QStringLiteral("session:10086"), QStringLiteral("session%3A10086.secret")},
      {QStringLiteral("../../evil"), QStringLiteral("..%2F..%2Fevil.secret")},
      {QStringLiteral("a\\b|c?d*e\"f<g>h"), QStringLiteral("a%5Cb%7Cc%3Fd%2Ae%22f%3Cg%3Eh.secret")},
      {QStringLiteral("100%"), QStringLiteral("100%25.secret")},
      {QStringLiteral("tab\there\n"), QStringLiteral("tab%09here%0A.secret")},
      {QStringLiteral("applock.钥匙"), QStringLiteral("applock.钥匙.secret")},
  };
  const CredentialStore s = store();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    const QString path = s.secretFilePath(c.key);
    EXPECT_EQ(path, root + QLatin1Char('/') + kService + QLatin1Char('/') + c.fileName);
    ASSERT_TRUE(s.write(c.key, c.key.toUtf8()));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(s.read(c.key), c.key.toUtf8());
  }
  // QDir::Hidden matters: the name made from "../../evil" begins with a dot and would be missing
  // from the count without it. A count equal to the cases shows that no two keys met in one file.
  const QStringList entries = QDir(root + QLatin1Char('/') + kService).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  EXPECT_EQ(entries.size(), qsizetype(std::size(cases)));
  EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{kService});
}

TEST_F(CredentialFiles, FolderAndFilesAreOwnerOnly) {
  const CredentialStore s = store();
  ASSERT_TRUE(s.write(QStringLiteral("accounts"), "[]"));
  ASSERT_TRUE(s.write(QStringLiteral("accounts"), "[1]"));  // replacing keeps the restriction
  const QFileDevice::Permissions file = QFileInfo(s.secretFilePath(QStringLiteral("accounts"))).permissions();
  // Any of these bits on the file or the folder fails the test. The owner's execute bit is wanted
  // on the folder, which cannot be entered without it, but not on the file.
  const QFileDevice::Permissions other = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_TRUE(file.testFlag(QFileDevice::ReadOwner));
  EXPECT_TRUE(file.testFlag(QFileDevice::WriteOwner));
  EXPECT_FALSE(file.testFlag(QFileDevice::ExeOwner));
  EXPECT_FALSE(file & other);
  const QFileDevice::Permissions folder = QFileInfo(root + QLatin1Char('/') + kService).permissions();
  EXPECT_TRUE(folder.testFlag(QFileDevice::ExeOwner));
  EXPECT_FALSE(folder & other);
  // No temporary files are left behind.
  EXPECT_EQ(QDir(root + QLatin1Char('/') + kService).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(CredentialFiles, WithoutADirectoryNothingIsStored) {
  const CredentialStore s(kService, QString(), true);
  EXPECT_FALSE(s.write(QStringLiteral("session"), "x"));
  EXPECT_FALSE(s.read(QStringLiteral("session")).has_value());
  EXPECT_TRUE(s.remove(QStringLiteral("session")));
}

TEST_F(CredentialFiles, AFileInPlaceOfTheFolderFailsTheWrite) {
  QDir().mkpath(root);
  // A plain file takes the name of the service folder, so that folder cannot be made and the write
  // has nowhere to go.
  QFile blocker(root + QLatin1Char('/') + kService);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(store().write(QStringLiteral("session"), "x"));
  EXPECT_FALSE(store().read(QStringLiteral("session")).has_value());
}

TEST(CredentialBackendChoice, OnlyTheExactWordFileSelectsFiles) {
  const QByteArray saved = qgetenv("PELLUMO_CREDENTIAL_BACKEND");
  // An unset variable and one set to nothing both read back as empty, so this flag tells which of
  // the two to restore. The checks in between are EXPECT, not ASSERT, so the restore is reached
  // even when one fails.
  const bool had = qEnvironmentVariableIsSet("PELLUMO_CREDENTIAL_BACKEND");
  const std::pair<const char*, bool> cases[] = {{"file", true}, {"File", false}, {"files", false}, {"", false}};
  for (const auto& [value, expected] : cases) {
    qputenv("PELLUMO_CREDENTIAL_BACKEND", value);
    EXPECT_EQ(CredentialStore::fileBackendRequested(), expected) << value;
  }
  qunsetenv("PELLUMO_CREDENTIAL_BACKEND");
  EXPECT_FALSE(CredentialStore::fileBackendRequested());
  if (had) qputenv("PELLUMO_CREDENTIAL_BACKEND", saved);
}

// --- System credential store (Secret Service) ---

class CredentialSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    if (!test::secretServiceAnswers()) {
      // Without the service these tests are normally skipped. With the variable set to 1 the same
      // situation fails, so a run meant to cover the service cannot pass by skipping.
      if (qEnvironmentVariable("PELLUMO_REQUIRE_SECRET_SERVICE") == QLatin1String("1"))
        FAIL() << "PELLUMO_REQUIRE_SECRET_SERVICE=1 but no Secret Service answers";
      GTEST_SKIP() << "no Secret Service on this session bus";
    }
    // Parallel test processes share the keyring: every test gets a service name of its own.
    service = kService + QStringLiteral(".test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  }
  [[nodiscard]] CredentialStore store() const { return CredentialStore(service, QString(), false); }
  QString service;
};

TEST_F(CredentialSecretService, EntryCarriesTargetUserAndBytes) {
  const CredentialStore s = store();
  const QString key = QStringLiteral("session:10086");
  ASSERT_TRUE(s.write(key, kBinary));
  EXPECT_EQ(s.targetName(key), service + QStringLiteral("/session:10086"));
  const std::optional<test::SecretEntry> item = test::findSecretItem(s.targetName(key));
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->attributes.value(QStringLiteral("target")), s.targetName(key));
  EXPECT_EQ(item->attributes.value(QStringLiteral("user")), key);
  EXPECT_EQ(item->label, s.targetName(key));
  EXPECT_EQ(item->secret, kBinary);
  EXPECT_EQ(s.read(key), kBinary);
  // The entry can outlast this process and the fixture has no teardown, so the test removes what
  // it wrote.
  EXPECT_TRUE(s.remove(key));
}

TEST_F(CredentialSecretService, MissingKeysAreNotErrors) {
  const CredentialStore s = store();
  EXPECT_FALSE(s.read(QStringLiteral("never")).has_value());
  EXPECT_TRUE(s.remove(QStringLiteral("never")));
}

TEST_F(CredentialSecretService, WritingTwiceKeepsOneEntryWithTheSecondValue) {
  const CredentialStore s = store();
  ASSERT_TRUE(s.write(QStringLiteral("accounts"), "first"));
  ASSERT_TRUE(s.write(QStringLiteral("accounts"), "second"));
  EXPECT_EQ(s.read(QStringLiteral("accounts")), QByteArray("second"));
  // Reading alone could not tell a replaced entry from a second one under the same target, so the
  // entries are counted too.
  EXPECT_EQ(test::countSecretItems(s.targetName(QStringLiteral("accounts"))), 1);
  ASSERT_TRUE(s.write(QStringLiteral("applock.pin"), "123456"));
  EXPECT_TRUE(s.remove(QStringLiteral("accounts")));
  EXPECT_FALSE(s.read(QStringLiteral("accounts")).has_value());
  EXPECT_EQ(test::countSecretItems(s.targetName(QStringLiteral("accounts"))), 0);
  EXPECT_EQ(s.read(QStringLiteral("applock.pin")), QByteArray("123456"));  // other keys untouched
  EXPECT_TRUE(s.remove(QStringLiteral("applock.pin")));
}

TEST_F(CredentialSecretService, StoresNoFiles) {
  const QString dir = test::scratchDir(QStringLiteral("cred-sys"));
  const CredentialStore s(service, dir, false);
  ASSERT_TRUE(s.write(QStringLiteral("session"), "token"));
  EXPECT_TRUE(QDir(dir).isEmpty());
  EXPECT_TRUE(s.remove(QStringLiteral("session")));
}

// Runs inside a child process whose session bus address leads nowhere.
TEST(CredentialNoSecretServiceChild, EveryOperationFails) {
  if (qEnvironmentVariable("PELLUMO_SECRET_CHILD") != QLatin1String("1"))
    GTEST_SKIP() << "runs only as the child of CredentialNoSecretService.FailsLikeAFailingSystemCall";
  const QString dir = test::scratchDir(QStringLiteral("cred-none"));
  const CredentialStore s(kService, dir, false);
  EXPECT_FALSE(s.write(QStringLiteral("session"), "token"));
  EXPECT_FALSE(s.read(QStringLiteral("session")).has_value());
  // With no service to ask, remove reports failure, whereas a missing key on a working service
  // gives true, so a caller can tell the two apart.
  EXPECT_FALSE(s.remove(QStringLiteral("session")));
  EXPECT_TRUE(QDir(dir).isEmpty());  // no fallback to clear files
}

TEST(CredentialNoSecretService, FailsLikeAFailingSystemCall) {
  test::qtApp();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PELLUMO_SECRET_CHILD"), QStringLiteral("1"));
  // No socket is made at this path, so connecting fails. The address changes only in the child's
  // environment; this process keeps its own bus.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + test::scratchDir(QStringLiteral("no-bus")) + QStringLiteral("/bus"));
  env.remove(QStringLiteral("DISPLAY"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=CredentialNoSecretServiceChild.EveryOperationFails")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << output.constData();
  // Exit code 0 is not enough, since a skipped test or a filter that matches nothing can also end
  // with it. The line for one passed test and the absence of SKIPPED show that the child's checks
  // really ran.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
  EXPECT_FALSE(output.contains("SKIPPED")) << output.constData();
}

}  // namespace
}  // namespace pellumo::desktop
