/*
 * Checks that a half-filled login form can be stored in QSettings and taken back once within ten
 * minutes. The save stamps the draft with the time it is given, and the take compares that stamp
 * with its own time argument, so the tests pick both moments and never wait. A stamped draft is
 * removed by the take whether or not it is returned.
 */
#include "desktop/auth/login_draft.h"

#include <QSettings>

#include <memory>

#include "tests/desktop/auth/auth_test_support.h"

namespace pellumo::desktop::testing {
namespace {

class LoginDraftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    settings = std::make_unique<QSettings>(scratchDir(QStringLiteral("draft")) + QStringLiteral("/settings.ini"),
                                           QSettings::IniFormat);
  }
  std::unique_ptr<QSettings> settings;
};

const LoginDraft kDraft{QStringLiteral("register"), QStringLiteral("ann@example.com"), QStringLiteral("HK"),
                        QStringLiteral("91234567"), true, QStringLiteral("JP"), QStringLiteral("+819012345678"),
                        QStringLiteral("安"), true, QStringLiteral("bob@example.com"), QPoint(-40, 120)};

TEST_F(LoginDraftTest, TakenOnceWithinTenMinutes) {
  saveLoginDraft(*settings, kDraft, 1000);
  EXPECT_EQ(settings->value(QStringLiteral("ui/login_draft/saved_ms")).toLongLong(), 1000);
  // 601000 - 1000 is 600000 ms, exactly ten minutes, which still counts as fresh. The second take
  // finds nothing because the first removed the keys.
  EXPECT_EQ(takeLoginDraft(*settings, 601000), kDraft);
  EXPECT_FALSE(takeLoginDraft(*settings, 601000).has_value());
  EXPECT_FALSE(settings->contains(QStringLiteral("ui/login_draft/page")));
}

TEST_F(LoginDraftTest, StaleOrFutureDraftsAreRemovedUnread) {
  // 601001 makes the draft 600001 ms old, one too many; 999 lies before the save, as after a clock
  // set back.
  for (const qint64 now : {qint64(601001), qint64(999)}) {
    saveLoginDraft(*settings, kDraft, 1000);
    EXPECT_FALSE(takeLoginDraft(*settings, now).has_value()) << now;
    EXPECT_FALSE(settings->contains(QStringLiteral("ui/login_draft/page")));
    EXPECT_FALSE(settings->contains(QStringLiteral("ui/login_draft/saved_ms")));
  }
}

TEST_F(LoginDraftTest, WithoutStampNothingIsTakenOrRemoved) {
  settings->setValue(QStringLiteral("ui/login_draft/account"), QStringLiteral("kept"));
  EXPECT_FALSE(takeLoginDraft(*settings, 5).has_value());
  EXPECT_EQ(settings->value(QStringLiteral("ui/login_draft/account")).toString(), QStringLiteral("kept"));
}

TEST_F(LoginDraftTest, MissingKeysReadAsDefaults) {
  settings->setValue(QStringLiteral("ui/login_draft/saved_ms"), 10);
  settings->setValue(QStringLiteral("ui/login_draft/account"), QStringLiteral("ann"));
  const std::optional<LoginDraft> draft = takeLoginDraft(*settings, 10);
  ASSERT_TRUE(draft.has_value());
  LoginDraft expected;
  expected.account = QStringLiteral("ann");
  EXPECT_EQ(*draft, expected);
  // The comparison above would hold for any default page, so the value itself is pinned here.
  EXPECT_EQ(draft->page, QStringLiteral("qr"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
