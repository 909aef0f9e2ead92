// Which links from messages open, and where; link spans inside texts.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "desktop/chat/items/message_links.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

class FakeOpener : public LinkOpener {
 public:
  explicit FakeOpener(QList<QUrl>* opened, bool starts = true) : opened_(opened), starts_(starts) {}
  bool openInBrowser(const QUrl& url) override {
    opened_->append(url);
    return starts_;
  }

 private:
  QList<QUrl>* opened_;
  bool starts_;
};

TEST(MessageLinks, OnlyWebAndApplicationLinksOpen) {
  test::qtApp();
  QList<QUrl> opened;
  MessageLinks links(std::make_unique<FakeOpener>(&opened));
  links.setAppLinkTests({[](const QString& link) {
    return link.startsWith(QLatin1String("https://tessavo.example/g/")) ||
           link == QLatin1String("pellumo://group/join?token=abcdefgh");
  }});
  QSignalSpy app(&links, &MessageLinks::appLinkRequested);
  const struct {
    const char* link;
    MessageLinks::Route route;
  } cases[] = {
      {"https://example.org/a?b=1", MessageLinks::Route::Browser},
      {"HTTP://example.org", MessageLinks::Route::Browser},
      {"pellumo://group/join?token=abcdefgh", MessageLinks::Route::App},
      {"https://tessavo.example/g/abc", MessageLinks::Route::App},
      // The application's own scheme, but no kind of its links.
      {"pellumo://group/join?token=!!", MessageLinks::Route::Invalid},
      {"pellumo://nowhere", MessageLinks::Route::Invalid},
      {"file:///etc/passwd", MessageLinks::Route::Ignore},
      {"mailto:a@example.org", MessageLinks::Route::Ignore},
      {"javascript:alert(1)", MessageLinks::Route::Ignore},
      {"smb://host/share", MessageLinks::Route::Ignore},
      {"https://", MessageLinks::Route::Ignore},
      {"", MessageLinks::Route::Ignore},
      {"not a link", MessageLinks::Route::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(links.route(QString::fromLatin1(c.link)), c.route) << c.link;
    links.openLink(QString::fromLatin1(c.link));
  }
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/a?b=1")));
  ASSERT_EQ(app.count(), 2);
  EXPECT_EQ(app[0][0].toString(), QStringLiteral("pellumo://group/join?token=abcdefgh"));
  EXPECT_EQ(app[1][0].toString(), QStringLiteral("https://tessavo.example/g/abc"));

  EXPECT_FALSE(links.openUrl(QUrl(QStringLiteral("file:///tmp/x"))));
  EXPECT_TRUE(links.openUrl(QUrl(QStringLiteral("https://www.openstreetmap.org/"))));
  EXPECT_EQ(opened.size(), 3);
}

// What became of a link, for the chat to tell: a web link the browser took or could not take, a
// link handed to the application, a broken link of the application, and one that goes nowhere.
TEST(MessageLinks, EachLinkSaysWhatBecameOfIt) {
  test::qtApp();
  QList<QUrl> opened;
  const auto accepts = [](const QString& link) { return link == QLatin1String("pellumo://group/join?token=abcdefgh"); };
  const struct {
    const char* link;
    bool browserStarts;
    MessageLinks::Outcome outcome;
  } cases[] = {
      {"https://example.org/a", true, MessageLinks::Outcome::Opened},
      {"https://example.org/a", false, MessageLinks::Outcome::BrowserFailed},
      {"pellumo://group/join?token=abcdefgh", false, MessageLinks::Outcome::App},
      {"pellumo://group/join?token=!!", true, MessageLinks::Outcome::Invalid},
      {"file:///etc/passwd", true, MessageLinks::Outcome::Ignored},
  };
  for (const auto& c : cases) {
    MessageLinks links(std::make_unique<FakeOpener>(&opened, c.browserStarts));
    links.setAppLinkTests({accepts});
    EXPECT_EQ(links.openLink(QString::fromLatin1(c.link)), c.outcome) << c.link << " " << c.browserStarts;
  }
  EXPECT_EQ(opened.size(), 2);
}

}  // namespace
}  // namespace pellumo::desktop
