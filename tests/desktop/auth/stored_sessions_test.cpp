/*
 * Checks how saved sign-ins are kept in a credential store under three kinds of entry: "session"
 * for the current sign-in, "session:<id>" for a copy per user, and "accounts" for the ordered list
 * of ids and names. Saving fills all three, switching copies one user's bytes over the current
 * entry, and forgetting or clearing removes only its own part. The parameterized tests run that
 * cycle on either back-end. The last tests use files only: one makes a write fail, the others call
 * the handler that stores a refresh reply arriving after its request was dropped.
 */
#include "desktop/auth/stored_sessions.h"

#include <QJsonDocument>

#include "desktop/auth/login_info.h"
#include "desktop/host/credential_store.h"
#include "tests/desktop/auth/auth_test_support.h"
#include "tests/desktop/host/secret_probe.h"

namespace pellumo::desktop::testing {
namespace {

// The parameterized fixture adds a random suffix to this name; the tests further down use it as it
// stands, because their file store sits in a scratch folder.
const QString kService = QStringLiteral("com.pellumo.desktop");

// The access token is built from the refresh token, so passing another refreshToken changes both:
// "r9" gives "a-r9". The expiry values 100 and 200 are arbitrary but distinct, which lets a
// comparison notice swapped or lost fields.
Session session(const QString& userId, const QString& nickname, const QString& refreshToken = QStringLiteral("r1")) {
  return Session{userId, nickname, QStringLiteral("a-") + refreshToken, 100, refreshToken, 200};
}

// Every test runs on both back-ends of the credential store.
class StoredSessions : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::qtApp();
    const bool files = GetParam();
    // The Secret Service is probed only when this run needs it, so the file runs work on machines
    // without a session bus.
    if (!files && !test::secretServiceAnswers()) {
      // Setting the variable to 1 turns the skip into a failure, so a machine that is meant to
      // have the service cannot pass by skipping half of the runs.
      if (qEnvironmentVariable("PELLUMO_REQUIRE_SECRET_SERVICE") == QLatin1String("1"))
        FAIL() << "PELLUMO_REQUIRE_SECRET_SERVICE=1 but no Secret Service answers";
      GTEST_SKIP() << "no Secret Service on this session bus";
    }
    // Parallel test processes share the keyring: every test gets a service name of its own.
    const QString service = kService + QStringLiteral(".test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    store = std::make_unique<CredentialStore>(service, files ? scratchDir(QStringLiteral("cred")) : QString(), files);
  }
  void TearDown() override {
    // SetUp leaves the store null when it skips or fails, and googletest still calls TearDown
    // after that.
    if (!store) return;
    // The keyring outlives the test process, so entries must be removed by name. Only user ids 1
    // to 3 are covered: a test that saves another id has to add its key here.
    for (const QString& key : {QStringLiteral("session"), QStringLiteral("accounts"), savedSessionKey(QStringLiteral("1")),
                               savedSessionKey(QStringLiteral("2")), savedSessionKey(QStringLiteral("3"))}) {
      (void)store->remove(key);
    }
  }
  // The marker makes a missing entry differ from one that is present but empty, and shows up
  // readably in a failed comparison.
  [[nodiscard]] QByteArray raw(const QString& key) const { return store->read(key).value_or(QByteArray("<none>")); }

  std::unique_ptr<CredentialStore> store;
};

TEST_P(StoredSessions, SaveWritesCurrentCopyAndListAndLoadsBack) {
  EXPECT_FALSE(loadSession(*store).has_value());
  EXPECT_TRUE(loadSavedAccounts(*store).isEmpty());
  const Session ann = session(QStringLiteral("1"), QStringLiteral("Ann"));
  ASSERT_TRUE(saveSession(*store, ann));
  EXPECT_EQ(loadSession(*store), ann);
  EXPECT_EQ(raw(QStringLiteral("session")), ann.toJson());
  EXPECT_EQ(raw(QStringLiteral("session:1")), ann.toJson());
  // The bytes are compared exactly: Qt writes object keys in sorted order, so "nickname" comes
  // before "user_id". The list carries no tokens.
  EXPECT_EQ(raw(QStringLiteral("accounts")), QByteArray(R"([{"nickname":"Ann","user_id":"1"}])"));
}

TEST_P(StoredSessions, SavingMovesTheAccountToTheFrontWithItsCurrentName) {
  // User 1 starts last under an old name. Saving must move that entry rather than add a second
  // one, and leave 2 and 3 in their order.
  ASSERT_TRUE(saveSavedAccounts(*store, {{QStringLiteral("2"), QStringLiteral("Bob")},
                                         {QStringLiteral("3"), QStringLiteral("Cy")},
                                         {QStringLiteral("1"), QStringLiteral("Old")}}));
  ASSERT_TRUE(saveSession(*store, session(QStringLiteral("1"), QStringLiteral("Ann"))));
  EXPECT_EQ(loadSavedAccounts(*store), (QList<SavedAccount>{{QStringLiteral("1"), QStringLiteral("Ann")},
                                                             {QStringLiteral("2"), QStringLiteral("Bob")},
                                                             {QStringLiteral("3"), QStringLiteral("Cy")}}));
  // Duplicates in the stored list load as stored and go with the next save.
  ASSERT_TRUE(store->write(QStringLiteral("accounts"),
                           R"([{"user_id":"2"},{"user_id":"1","nickname":"A"},7,{"user_id":""},{"user_id":"2","nickname":"B"}])"));
  // The number 7 and the entry with an empty id are dropped on load, a missing nickname becomes an
  // empty name, and both entries for user 2 survive.
  EXPECT_EQ(loadSavedAccounts(*store), (QList<SavedAccount>{{QStringLiteral("2"), QString()},
                                                             {QStringLiteral("1"), QStringLiteral("A")},
                                                             {QStringLiteral("2"), QStringLiteral("B")}}));
  // Saving user 2 takes out both old entries before putting the new one in front, so three entries
  // become two.
  ASSERT_TRUE(saveSession(*store, session(QStringLiteral("2"), QStringLiteral("Bob"))));
  EXPECT_EQ(loadSavedAccounts(*store), (QList<SavedAccount>{{QStringLiteral("2"), QStringLiteral("Bob")},
                                                             {QStringLiteral("1"), QStringLiteral("A")}}));
}

TEST_P(StoredSessions, ForgetAndClearTouchOnlyTheirEntries) {
  ASSERT_TRUE(saveSession(*store, session(QStringLiteral("2"), QStringLiteral("Bob"))));
  ASSERT_TRUE(saveSession(*store, session(QStringLiteral("1"), QStringLiteral("Ann"))));
  // Taken as bytes, so that even a rewrite in another order or format would be noticed.
  const QByteArray accounts = raw(QStringLiteral("accounts"));
  EXPECT_TRUE(forgetAccount(*store, QStringLiteral("3")));  // not listed: nothing written
  EXPECT_EQ(raw(QStringLiteral("accounts")), accounts);
  // User 2 is not the current one here, since user 1 was saved last; the current session must
  // therefore survive.
  EXPECT_TRUE(forgetAccount(*store, QStringLiteral("2")));
  EXPECT_EQ(raw(QStringLiteral("session:2")), QByteArray("<none>"));
  EXPECT_EQ(loadSavedAccounts(*store), (QList<SavedAccount>{{QStringLiteral("1"), QStringLiteral("Ann")}}));
  EXPECT_TRUE(loadSession(*store).has_value());
  EXPECT_TRUE(clearSession(*store));
  EXPECT_TRUE(clearSession(*store));  // already gone counts as removed
  EXPECT_FALSE(loadSession(*store).has_value());
  // Clearing ends the current session only. The saved copy stays, and switchToSavedSession needs
  // it to bring the user back.
  EXPECT_TRUE(store->read(QStringLiteral("session:1")).has_value());
  EXPECT_TRUE(forgetAccount(*store, QStringLiteral("1")));
  // Forgetting the last account leaves an empty list in the store, not a missing entry.
  EXPECT_EQ(raw(QStringLiteral("accounts")), QByteArray("[]"));
}

TEST_P(StoredSessions, SwitchCopiesTheSavedBytesOfThatUserOnly) {
  ASSERT_TRUE(saveSession(*store, session(QStringLiteral("2"), QStringLiteral("Bob"))));
  ASSERT_TRUE(saveSession(*store, session(QStringLiteral("1"), QStringLiteral("Ann"))));
  const QByteArray accounts = raw(QStringLiteral("accounts"));
  ASSERT_TRUE(switchToSavedSession(*store, QStringLiteral("2")));
  EXPECT_EQ(raw(QStringLiteral("session")), raw(QStringLiteral("session:2")));
  // Switching does not reorder the list: user 1 stays in front although user 2 is now current.
  // Only a save moves an account.
  EXPECT_EQ(raw(QStringLiteral("accounts")), accounts);
  // No copy was ever saved for user 3, so there is nothing to switch to.
  EXPECT_FALSE(switchToSavedSession(*store, QStringLiteral("3")));
  // A copy filed under one id that names another user is refused and nothing changes.
  ASSERT_TRUE(store->write(savedSessionKey(QStringLiteral("3")), session(QStringLiteral("1"), QStringLiteral("Ann")).toJson()));
  EXPECT_FALSE(switchToSavedSession(*store, QStringLiteral("3")));
  EXPECT_EQ(loadSession(*store)->user_id, QStringLiteral("2"));
}

TEST_P(StoredSessions, UserIdsThatAreNotAccountIdsAreRefused) {
  // The id becomes part of the entry's key, so it is checked before the first write: neither the
  // current session nor the list may exist afterwards.
  EXPECT_FALSE(saveSession(*store, session(QStringLiteral("../9"), QStringLiteral("X"))));
  EXPECT_FALSE(saveSession(*store, session(QString(), QStringLiteral("X"))));
  EXPECT_EQ(raw(QStringLiteral("session")), QByteArray("<none>"));
  EXPECT_EQ(raw(QStringLiteral("accounts")), QByteArray("<none>"));
  // Written straight to the store, past the check in saveSession, to show that loading checks the
  // id for itself.
  ASSERT_TRUE(store->write(QStringLiteral("session"), R"({"user_id":"abc","refresh_token":"r"})"));
  EXPECT_FALSE(loadSession(*store).has_value());
  ASSERT_TRUE(store->write(QStringLiteral("accounts"), R"([{"user_id":"abc"},{"user_id":"1","nickname":"Ann"}])"));
  // One bad entry costs only itself; the valid account behind it still loads.
  EXPECT_EQ(loadSavedAccounts(*store), (QList<SavedAccount>{{QStringLiteral("1"), QStringLiteral("Ann")}}));
}

// The parameter is the fixture's `files` flag. The name generator below must give unique names of
// letters and digits, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Backends, StoredSessions, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Files") : std::string("SecretService");
                         });

TEST(StoredSessionsFailure, AFailedWriteOfTheCurrentSessionWritesNothingElse) {
  test::qtApp();
  const QString root = scratchDir(QStringLiteral("cred-ro"));
  const CredentialStore store(kService, root, true);
  ASSERT_TRUE(saveSavedAccounts(store, {{QStringLiteral("2"), QStringLiteral("Bob")}}));
  // A folder in place of the session's file makes that one write fail.
  ASSERT_TRUE(QDir().mkpath(store.secretFilePath(QStringLiteral("session"))));
  // The current session is written first, so its failure stops the save before the copy and the
  // list. In another order, a failed save could leave an account listed that never became current.
  EXPECT_FALSE(saveSession(store, session(QStringLiteral("1"), QStringLiteral("Ann"))));
  EXPECT_FALSE(store.read(savedSessionKey(QStringLiteral("1"))).has_value());
  EXPECT_EQ(loadSavedAccounts(store), (QList<SavedAccount>{{QStringLiteral("2"), QStringLiteral("Bob")}}));
}

// The late-reply handler of a refresh, as the client calls it after dropping its requests.
class LateRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    store = std::make_unique<CredentialStore>(kService, scratchDir(QStringLiteral("late")), true);
  }
  // Leaves `code` at its default; a test that wants a refusal sets it afterwards, while the HTTP
  // status stays 200.
  static ApiResult success(const QByteArray& data) {
    ApiResult result;
    result.httpStatus = 200;
    result.data = data;
    return result;
  }
  std::unique_ptr<CredentialStore> store;
};

TEST_F(LateRefresh, RenewsOnlyTheSavedCopyItWasSentFor) {
  const Session ann = session(QStringLiteral("1"), QStringLiteral("Ann"));
  ASSERT_TRUE(saveSession(*store, ann));
  ASSERT_TRUE(switchToSavedSession(*store, QStringLiteral("1")));
  const QByteArray current = store->read(QStringLiteral("session")).value();
  const QByteArray accounts = store->read(QStringLiteral("accounts")).value();
  // The options remember which session the refresh was sent for; the handler compares the saved
  // copy with it when the reply comes in.
  const RequestOptions options = refreshRequestOptions(*store, ann);
  EXPECT_TRUE(options.noAuthRetry);
  EXPECT_EQ(options.timeoutMs, 0);
  EXPECT_TRUE(options.headers.isEmpty());
  ASSERT_TRUE(options.onLateReply);
  options.onLateReply(success(R"({"access_token":"a2","refresh_token":"r2","access_expire_ms":9,"user":{"nickname":"Z"}})"));
  const std::optional<Session> saved = Session::fromJson(store->read(savedSessionKey(QStringLiteral("1"))).value());
  ASSERT_TRUE(saved.has_value());
  // Tokens and expiry come from the reply, but the name stays "Ann" although the reply says "Z".
  // The reply gives no second expiry, so the old 200 becomes 0 instead of being kept.
  EXPECT_EQ(*saved, (Session{QStringLiteral("1"), QStringLiteral("Ann"), QStringLiteral("a2"), 9, QStringLiteral("r2"), 0}));
  // The current entry belongs to the same user, yet it keeps the old tokens: a late reply may
  // touch the saved copy only.
  EXPECT_EQ(store->read(QStringLiteral("session")).value(), current);
  EXPECT_EQ(store->read(QStringLiteral("accounts")).value(), accounts);
}

TEST_F(LateRefresh, WritesNothingForAnotherSessionOrAnUnusableReply) {
  const Session ann = session(QStringLiteral("1"), QStringLiteral("Ann"));
  // The same handler is called four times below while the store changes under it, so it has to
  // read the saved copy anew on each call.
  const RequestOptions options = refreshRequestOptions(*store, ann);
  // After logout the copy is gone.
  options.onLateReply(success(R"({"access_token":"a2","refresh_token":"r2"})"));
  // A late reply must not bring back an account that is no longer stored.
  EXPECT_FALSE(store->read(savedSessionKey(QStringLiteral("1"))).has_value());
  // The same user signed in again with other tokens.
  ASSERT_TRUE(saveSession(*store, session(QStringLiteral("1"), QStringLiteral("Ann"), QStringLiteral("r9"))));
  const QByteArray copy = store->read(savedSessionKey(QStringLiteral("1"))).value();
  options.onLateReply(success(R"({"access_token":"a2","refresh_token":"r2"})"));
  EXPECT_EQ(store->read(savedSessionKey(QStringLiteral("1"))).value(), copy);
  // The sent session, but a reply without usable tokens or a failure.
  ASSERT_TRUE(saveSession(*store, ann));
  const QByteArray sent = store->read(savedSessionKey(QStringLiteral("1"))).value();
  // A refresh token of blanks counts as missing, and then the good access token beside it is not
  // stored either.
  options.onLateReply(success(R"({"access_token":"a2","refresh_token":" "})"));
  ApiResult refused = success(R"({"access_token":"a2","refresh_token":"r2"})");
  // The tokens in this reply are usable and the HTTP status is 200; the non-zero code alone makes
  // it a failure.
  refused.code = 2001;
  options.onLateReply(refused);
  EXPECT_EQ(store->read(savedSessionKey(QStringLiteral("1"))).value(), sent);
}

}  // namespace
}  // namespace pellumo::desktop::testing
