/*
 * Checks text recognition and file size lookup with a real ApiClient that talks to a TestPeer,
 * whose replies are set by route in each test. Answers come through callbacks, so the tests wait
 * for a value and then look at the requests the peer received as well. Shared rules show up
 * throughout: an empty file id is turned away, a destroyed context gets no answer, and a failed
 * size lookup may be tried again.
 */
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "desktop/chat/media/file_size_lookup.h"
#include "desktop/chat/media/text_recognition.h"
#include "desktop/host/api_client.h"
#include "tests/support/english_texts.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

class MediaRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    // Must come before httpUrl() is read for the client.
    ASSERT_TRUE(peer.start());
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
  }
  // Turns the callback into a return value. The wait's own result is ignored because an empty
  // optional already tells the caller that no answer came.
  std::optional<RecognizedText> recognize(const QString& fileId, QObject* context) {
    std::optional<RecognizedText> result;
    recognizeOnServer(api.get(), test::englishTexts(), fileId, context, [&](const RecognizedText& r) { result = r; });
    TestPeer::waitFor([&] { return result.has_value(); }, 3000);
    return result;
  }
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  QObject window;
};

TEST_F(MediaRequests, RecognitionResultsByServerCode) {
  const I18n& en = test::englishTexts();
  PeerResponse dropped;
  dropped.drop = true;
  struct Case {
    PeerResponse response;
    bool ok;
    QString text;
    QString error;
  };
  // Recognized text passes through untouched, outer spaces included. A missing or non-string text
  // still counts as success with an empty result. Code -1 and a dropped connection both give the
  // network error text, while 1003 and an unreadable reply leave the error empty for the window to
  // fill.
  const Case cases[] = {
      {PeerResponse::envelope(0, R"({"text":"  Hello\nworld "})"), true, QStringLiteral("  Hello\nworld "), QString()},
      {PeerResponse::envelope(0, R"({})"), true, QString(), QString()},
      {PeerResponse::envelope(0, R"({"text":12})"), true, QString(), QString()},
      {PeerResponse::envelope(3009), false, QString(), en.errorText(3009)},
      {PeerResponse::envelope(3010), false, QString(), en.errorText(3010)},
      {PeerResponse::json("not an envelope"), false, QString(), QString()},  // 1003: the window's own text
      {PeerResponse::envelope(-1), false, QString(), en.tr(QStringLiteral("common.network_error"))},
      {dropped, false, QString(), en.tr(QStringLiteral("common.network_error"))},
      {PeerResponse::envelope(1003), false, QString(), QString()},
  };
  for (const Case& c : cases) {
    // Each round replaces the reply on the same route, so the rows must run one after another.
    peer.route("POST", "/v1/ocr", c.response);
    const std::optional<RecognizedText> result = recognize(QStringLiteral("file/1"), &window);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ok, c.ok);
    EXPECT_EQ(result->text, c.text);
    EXPECT_EQ(result->error, c.error);
  }
  const auto requests = peer.requestsTo("/v1/ocr");
  ASSERT_FALSE(requests.isEmpty());
  // Comparing whole objects ignores spacing but would catch an extra field. The slash in the id
  // stays as it is in a JSON body.
  EXPECT_EQ(QJsonDocument::fromJson(requests.first().body).object(),
            QJsonObject({{QStringLiteral("file_id"), QStringLiteral("file/1")}}));
}

TEST_F(MediaRequests, RecognitionWithoutFileIdAnswersAtOnceWithoutRequest) {
  bool called = false;
  RecognizedText result;
  const Recognizer recognizer = serverRecognizer(&window, api.get(), &test::englishTexts(), QString());
  recognizer(QImage(), QStringLiteral("en"), &window, [&](const RecognizedText& r) {
    called = true;
    result = r;
  });
  // There is no wait before this check: the callback has to run inside the call itself.
  EXPECT_TRUE(called);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, QStringLiteral("This file can't be recognized"));
  EXPECT_TRUE(peer.requestsTo("/v1/ocr").isEmpty());
}

TEST_F(MediaRequests, RecognitionReplyAfterTheWindowClosedIsDropped) {
  peer.route("POST", "/v1/ocr", PeerResponse::envelope(0, R"({"text":"late"})"));
  auto context = std::make_unique<QObject>();
  bool called = false;
  const Recognizer recognizer = serverRecognizer(&window, api.get(), &test::englishTexts(), QStringLiteral("f"));
  recognizer(QImage(), QStringLiteral("en"), context.get(), [&](const RecognizedText&) { called = true; });
  // The context goes away after the request was started but before the reply is handled.
  context.reset();
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/ocr").size() == 1; }));
  // The request has reached the peer; this pause gives its reply time to come back, so that a
  // missing call means it was dropped and not merely late.
  TestPeer::waitFor([] { return false; }, 200);
  EXPECT_FALSE(called);
}

TEST_F(MediaRequests, SizeLookupEncodesTheIdAndAsksOnce) {
  // The slashes in the id must be sent as %2F. Unencoded, "a/../b" would add path segments that
  // can resolve to /v1/files/b, a different file.
  peer.route("GET", "/v1/files/a%2F..%2Fb", PeerResponse::envelope(0, R"({"size":5242880})"));
  FileSizeLookup lookup(api.get());
  // Starts at -1 because 0 is a valid answer.
  qint64 size = -1;
  EXPECT_TRUE(lookup.lookUp(QStringLiteral("a/../b"), [&](qint64 s) { size = s; }));
  // lookUp returns true only when it starts a request. It gives false while one is running, here,
  // and again below once the size is known.
  EXPECT_FALSE(lookup.lookUp(QStringLiteral("a/../b"), {}));
  EXPECT_TRUE(lookup.isLookingUp(QStringLiteral("a/../b")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return size != -1; }));
  EXPECT_EQ(size, 5242880);
  EXPECT_EQ(lookup.knownSize(QStringLiteral("a/../b")), std::optional<qint64>(5242880));
  EXPECT_FALSE(lookup.lookUp(QStringLiteral("a/../b"), {}));
  EXPECT_EQ(peer.requestsTo("/v1/files/a%2F..%2Fb").size(), 1);
  EXPECT_FALSE(lookup.lookUp(QString(), {}));
}

TEST_F(MediaRequests, FailedSizeLookupIsAskedAgainAndMissingSizeIsZero) {
  peer.route("GET", "/v1/files/f1", PeerResponse::envelope(5000));
  FileSizeLookup lookup(api.get());
  bool answered = false;
  ASSERT_TRUE(lookup.lookUp(QStringLiteral("f1"), [&](qint64) { answered = true; }));
  // Waits for the lookup to end instead of for the callback, which is not called on failure.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !lookup.isLookingUp(QStringLiteral("f1")); }));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(lookup.knownSize(QStringLiteral("f1")).has_value());

  peer.route("GET", "/v1/files/f1", PeerResponse::envelope(0, R"({"name":"x"})"));
  qint64 size = -1;
  // True again, because the failure left no size behind. The new reply has no size field and is
  // reported as 0.
  ASSERT_TRUE(lookup.lookUp(QStringLiteral("f1"), [&](qint64 s) { size = s; }));
  ASSERT_TRUE(TestPeer::waitFor([&] { return size != -1; }));
  EXPECT_EQ(size, 0);
}

}  // namespace
}  // namespace pellumo::desktop
