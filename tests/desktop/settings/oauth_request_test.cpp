// Recognising the authorisation links of other applications.
#include <gtest/gtest.h>

#include <QString>

#include "desktop/settings/oauth_request.h"

namespace pellumo::desktop {
namespace {

TEST(OAuthLink, RecognisesAppAndWebForms) {
  struct Case {
    const char* link;
    bool recognised;
  };
  // The scheme and host ignore case, but the path must match exactly, including case and the
  // absence of a final slash. The web form needs https on a known domain or a name below it, so
  // the match has to begin at a dot: "id.eu.tessavo.com" passes and "evilpellumo.com" does not.
  // Plain http passes only for this machine. Both client_id and redirect_uri are required, and a
  // client_id of spaces counts as missing.
  const Case cases[] = {
      {"pellumo://oauth/authorize?client_id=a&redirect_uri=b", true},
      {"PELLUMO://OAUTH/authorize?client_id=a&redirect_uri=b", true},
      {"pellumo://oauth/AUTHORIZE?client_id=a&redirect_uri=b", false},
      {"pellumo://oauth/authorize/?client_id=a&redirect_uri=b", false},
      {"pellumo://channel/authorize?client_id=a&redirect_uri=b", false},
      {"https://pellumo.com/v1/oauth/open?client_id=a&redirect_uri=b", true},
      {"https://id.eu.tessavo.com/v1/oauth/open?client_id=a&redirect_uri=b", true},
      {"http://id.pellumo.com/v1/oauth/open?client_id=a&redirect_uri=b", false},
      {"http://localhost:5173/v1/oauth/open?client_id=a&redirect_uri=b", true},
      {"http://127.0.0.1:80/v1/oauth/open?client_id=a&redirect_uri=b", true},
      {"https://evilpellumo.com/v1/oauth/open?client_id=a&redirect_uri=b", false},
      {"https://pellumo.com.evil.example/v1/oauth/open?client_id=a&redirect_uri=b", false},
      {"https://pellumo.com/authorize?client_id=a&redirect_uri=b", false},
      {"https://pellumo.com/v1/oauth/open/?client_id=a&redirect_uri=b", false},
      {"https://pellumo.com/V1/oauth/open?client_id=a&redirect_uri=b", false},
      {"ftp://pellumo.com/v1/oauth/open?client_id=a&redirect_uri=b", false},
      {"pellumo://oauth/authorize?client_id=a", false},
      {"pellumo://oauth/authorize?client_id=%20%20&redirect_uri=b", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parseOAuthLink(QString::fromUtf8(c.link)).has_value(), c.recognised) << c.link;
}

TEST(OAuthLink, ReadsTheFirstDecodedValues) {
  // The link is trimmed first. Of two client_id values the first wins and loses its outer spaces
  // after decoding, giving "app 1". The state is handed back to the other application, so it keeps
  // its spaces, and "+" stays a plus sign. The unknown "scope" is ignored.
  const auto request = parseOAuthLink(
      "  pellumo://oauth/authorize?client_id=%20app%201&client_id=other&redirect_uri=https%3A%2F%2Fx.example%2Fcb"
      "&state=%20s+1%20&scope=profile  ");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->client_id, "app 1");
  EXPECT_EQ(request->redirect_uri, "https://x.example/cb");
  EXPECT_EQ(request->state, " s+1 ");
  const auto noState = parseOAuthLink("pellumo://oauth/authorize?client_id=a&redirect_uri=b");
  ASSERT_TRUE(noState.has_value());
  // A missing state is no reason to refuse the link; it reads as empty.
  EXPECT_TRUE(noState->state.isEmpty());
}

TEST(OAuthLink, StateHoldsAtMost256Units) {
  const QString base = QStringLiteral("pellumo://oauth/authorize?client_id=a&redirect_uri=b&state=");
  EXPECT_TRUE(parseOAuthLink(base + QString(256, u'x')).has_value());
  // A state that is too long makes the whole link invalid. It is not cut to 256, since a shortened
  // state would no longer match what the other application expects.
  EXPECT_FALSE(parseOAuthLink(base + QString(257, u'x')).has_value());
}

TEST(OAuthLink, TravelsAsAMetaType) {
  EXPECT_TRUE(QMetaType::fromType<OAuthRequest>().isValid());
  // The registered name includes the namespace, so moving or renaming the type changes it.
  EXPECT_STREQ(QMetaType::fromType<OAuthRequest>().name(), "pellumo::desktop::OAuthRequest");
}

}  // namespace
}  // namespace pellumo::desktop
