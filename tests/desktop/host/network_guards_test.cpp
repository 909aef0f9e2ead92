/*
 * Checks sameOrigin against a table of address pairs, trying each pair in both orders because the
 * result must not depend on which address comes first.
 */
#include "desktop/host/network_guards.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

TEST(SameOrigin, ComparesSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A port left out counts as the scheme's default, so http equals http on 80, yet http on 443
  // still differs from https. Letter case in the host is ignored, but a longer or shorter host
  // name is another origin. Relative and file addresses match nothing here.
  const Case cases[] = {
      {"http://api.example.com/v1/x", "http://api.example.com:80/v1/y?z=1", true},
      {"https://API.example.com/", "https://api.example.com:443/other", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"http://api.example.com/", "https://api.example.com/", false},
      {"https://api.example.com/", "http://api.example.com:443/", false},
      {"http://api.example.com/", "http://evil.example.com/", false},
      {"http://api.example.com/", "http://api.example.com.evil.net/", false},
      {"http://example.com/", "http://api.example.com/", false},
      {"http://api.example.com/", "/relative/path", false},
      {"file:///etc/passwd", "file:///etc/hosts", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameOrigin(QUrl(QString::fromLatin1(c.a)), QUrl(QString::fromLatin1(c.b))), c.same) << c.a << " " << c.b;
    EXPECT_EQ(sameOrigin(QUrl(QString::fromLatin1(c.b)), QUrl(QString::fromLatin1(c.a))), c.same) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace pellumo::desktop
