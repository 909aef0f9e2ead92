// The controller's small rules: kick-out notices, which outside addresses may be opened, and the
// search's voice typing over the platform's recogniser.
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include "desktop/app/controller/external_links.h"
#include "desktop/app/controller/kick_reason.h"
#include "desktop/app/controller/speech_search_dictation.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Reasons 1 to 6 each have an entry of their own. The values just outside, 0 and 7, and the
// negative -1 all fall back to "error.2001". Reason 6 gives an empty key, which is a different
// answer from the fallback.
TEST(KickReasonKey, EachReasonHasItsNotice) {
  const struct {
    int reason;
    const char* key;
  } cases[] = {{1, "kick.same_platform"}, {2, "kick.banned"},   {3, "kick.password_changed"},
               {4, "kick.account_deleted"}, {5, "kick.by_owner"}, {6, ""},
               {0, "error.2001"},          {7, "error.2001"},  {-1, "error.2001"}};
  for (const auto& c : cases) EXPECT_EQ(kickReasonKey(c.reason), QString::fromLatin1(c.key)) << c.reason;
}

// The host has to match as a whole: "127.0.0.1.example.com" begins with the loopback address but
// names another machine, so a prefix comparison would fail here. The scheme is matched whatever
// its case, and https without a host is refused.
TEST(ExternalLinks, OnlyHttpsOrHttpToThisMachineMayBeOpened) {
  const struct {
    const char* url;
    bool openable;
  } cases[] = {
      {"https://example.com/cb?code=1", true},
      {"HTTPS://Example.com/", true},
      {"http://127.0.0.1:8080/cb", true},
      {"http://localhost/cb", true},
      {"http://[::1]:9000/cb", true},
      {"http://example.com/cb", false},
      {"http://127.0.0.1.example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"pellumo://oauth", false},
      {"myapp://callback", false},
      {"https:///nohost", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableExternalUrl(QUrl(QString::fromLatin1(c.url))), c.openable) << c.url;
}

TEST(ExternalLinks, RefusedAddressIsNotOpened) {
  EXPECT_FALSE(openExternalUrl(QUrl(QStringLiteral("file:///tmp/x.desktop"))));
}

// The spy is attached before start() because the failure is emitted during that call, with no
// event loop run in between. The size is asserted first, since at(0) on an empty spy would be out
// of range.
TEST(SpeechSearchDictation, HasNoRecogniserHereAndAStartFailsAtOnce) {
  test::qtApp();
  SpeechSearchDictation dictation(nullptr);
  EXPECT_FALSE(dictation.isSupported());
  QSignalSpy failed(&dictation, &SearchDictation::failed);
  dictation.start(QStringLiteral("en"));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("unavailable"));
  EXPECT_FALSE(dictation.isRunning());
}

}  // namespace
}  // namespace pellumo::desktop
