// Which links from messages open, and where; link spans inside texts.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "desktop/chat/items/message_links.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Stands in for the browser: it notes the address and reports at once whether the start worked.
// The tests pass links through MessageLinks with this opener and compare three things: the route
// or outcome returned, the addresses that reached the opener, and the signal sent for application
// links. A last case holds the report back, to see what happens when it arrives late.
class FakeOpener : public LinkOpener {
 public:
  explicit FakeOpener(QList<QUrl>* opened, bool starts = true) : opened_(opened), starts_(starts) {}
  void openInBrowser(const QUrl& url, UrlLauncher::Done done) override {
    opened_->append(url);
    done(starts_);
  }

 private:
  QList<QUrl>* opened_;
  bool starts_;
};

TEST(MessageLinks, OnlyWebAndApplicationLinksOpen) {
  test::qtApp();
  // Declared before the links object, whose opener keeps a pointer to this list.
  QList<QUrl> opened;
  MessageLinks links(std::make_unique<FakeOpener>(&opened));
  // The first test also accepts an https address, which must then go to the application and not to
  // the browser.
  links.setAppLinkTests({[](const QString& link) {
    return link.startsWith(QLatin1String("https://tessavo.example/g/")) ||
           link == QLatin1String("pellumo://group/join?token=abcdefgh");
  }});
  // The spy only records signals sent after it is attached, so it comes before the loop.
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
  // Each link is both classified and opened, so the counts after the loop show that opening
  // follows the route: two to the browser, two to the application, and nothing for the invalid or
  // ignored ones.
  for (const auto& c : cases) {
    EXPECT_EQ(links.route(QString::fromLatin1(c.link)), c.route) << c.link;
    links.openLink(QString::fromLatin1(c.link));
  }
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.org/a?b=1")));
  ASSERT_EQ(app.count(), 2);
  EXPECT_EQ(app[0][0].toString(), QStringLiteral("pellumo://group/join?token=abcdefgh"));
  EXPECT_EQ(app[1][0].toString(), QStringLiteral("https://tessavo.example/g/abc"));

  // A URL passed directly is checked as well: a local file is refused and the list does not grow.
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
    bool toldFailed;
  } cases[] = {
      {"https://example.org/a", true, MessageLinks::Outcome::Opened, false},
      {"https://example.org/a", false, MessageLinks::Outcome::Opened, true},
      {"pellumo://group/join?token=abcdefgh", false, MessageLinks::Outcome::App, false},
      {"pellumo://group/join?token=!!", true, MessageLinks::Outcome::Invalid, false},
      {"file:///etc/passwd", false, MessageLinks::Outcome::Ignored, false},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because the opener's answer is fixed when it is created.
    MessageLinks links(std::make_unique<FakeOpener>(&opened, c.browserStarts));
    links.setAppLinkTests({accepts});
    int failed = 0;
    // The opener answers before openLink returns, so the counter is final on the next line. In the
    // second case the outcome is still Opened; that the browser didn't start is told only through
    // the callback, which also works without a context object.
    EXPECT_EQ(links.openLink(QString::fromLatin1(c.link), nullptr, [&failed] { ++failed; }), c.outcome)
        << c.link << " " << c.browserStarts;
    EXPECT_EQ(failed, c.toldFailed ? 1 : 0) << c.link << " " << c.browserStarts;
  }
  // The opener notes an address before it reports, so the failed start counts too; the other three
  // links never reach it.
  EXPECT_EQ(opened.size(), 2);

  // A failure that comes after the place the link was clicked in has gone tells nobody.
  MessageLinks links(std::make_unique<FakeOpener>(&opened, false));
  int failed = 0;
  auto context = std::make_unique<QObject>();
  UrlLauncher::Done later;
  // Keeps the callback instead of calling it, so the test decides when the browser's answer comes.
  struct Held : LinkOpener {
    explicit Held(UrlLauncher::Done* held) : held_(held) {}
    void openInBrowser(const QUrl&, UrlLauncher::Done done) override { *held_ = std::move(done); }
    UrlLauncher::Done* held_;
  };
  links.setOpener(std::make_unique<Held>(&later));
  EXPECT_EQ(links.openLink(QStringLiteral("https://example.org/b"), context.get(), [&failed] { ++failed; }),
            MessageLinks::Outcome::Opened);
  // Makes sure the callback was handed over before it is called below.
  ASSERT_TRUE(later);
  // The context has to be gone before the answer arrives. The callback itself is still callable
  // afterwards, but it must not reach the counter.
  context.reset();
  later(false);
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace pellumo::desktop
