// Server text recognition through the binder: the recogniser against the test peer (answers 0,
// 3009, 3010, 1003, network failure), no request without a file id, owners that go away, and the
// result window opened from the image viewer.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "desktop/chat/binder/media_viewers.h"
#include "desktop/chat/binder/ocr_window.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/media/text_recognition.h"
#include "tests/desktop/chat/binder/media_save_support.h"

namespace pellumo::desktop::test {
namespace {

// Checks the recogniser that the binder hands out and the way from a viewer's request to a result
// window. The recogniser posts a file id to the peer, which replies with ocrAnswer, and the reply
// reaches a callback as a RecognizedText. That callback depends on two lifetimes, the context
// object's and the binder's, and tests end each of them while a request is out. Fake windows
// record what the binder gives them, so a test can emit the viewer's signal and then call the
// window's recogniser and insert handler itself.
const QByteArray kOcr = "/v1/ocr";

class FakeViewer : public ImageViewerWindow {
 public:
  using ImageViewerWindow::ImageViewerWindow;
  void setExtractTextEnabled(bool on) override { extractEnabled = on; }
  void setImages(const QList<ViewerImage>& images, int) override { shown = images; }
  // Starts as false, so a true value later proves that the binder switched the action on.
  bool extractEnabled = false;
  QList<ViewerImage> shown;
};

class FakeOcrWindow : public OcrWindow {
 public:
  // The parent goes on to the Qt base class, so the viewer that is passed in owns the window and
  // deletes it.
  FakeOcrWindow(const QImage& image, QWidget* parent) : OcrWindow(parent), image(image) {}
  void setRecognizer(Recognizer r) override { recognizer = std::move(r); }
  void setCanInsert(bool on) override { canInsert = on; }
  // Counts and does nothing more, so no request leaves until a test calls the recogniser itself.
  void start() override { ++starts; }
  QImage image;
  Recognizer recognizer;
  // Starts as true, so the test without a panel sees false only if the binder has called
  // setCanInsert.
  bool canInsert = true;
  int starts = 0;
};

class ChatBinderOcr : public MediaSaveTest {
 public:
  // Runs a recogniser with a context; answers whether it completed (and how) within the time.
  bool recognize(const Recognizer& recognizer, QObject* context, RecognizedText* out, int ms = 5000) {
    bool done = false;
    recognizer(QImage(), QStringLiteral("en"), context, [&done, out](const RecognizedText& result) {
      *out = result;
      done = true;
    });
    // With ms at 0 the event loop gets no turn, so the answer is true only if the callback ran
    // inside the call itself.
    if (ms == 0) return done;
    return TestPeer::waitFor([&] { return done; }, ms);
  }

  QString writeImage(const QString& name) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = dataDir + QLatin1Char('/') + name;
    // The 40 by 20 size comes back in the test that checks which picture reached the result
    // window.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
};

TEST_F(ChatBinderOcr, ServerAnswersBecomeResults) {
  struct Case {
    const char* label;
    PeerResponse answer;
    bool ok;
    QString text;
    QString error;
  };
  // Cuts the connection instead of answering, which is how the network failure in the last case
  // comes about.
  PeerResponse dropped;
  dropped.drop = true;
  // Spaces and line breaks in the text must survive, and a missing text field is still a success
  // with empty text. Code 1003 fails with an empty error, so a caller has to look at ok and cannot
  // take an empty error for success.
  const QList<Case> cases = {
      {"text as sent", PeerResponse::envelope(0, R"({"text":"  two\nlines "})"), true, QStringLiteral("  two\nlines "),
       QString()},
      {"no text field", PeerResponse::envelope(0, "{}"), true, QString(), QString()},
      {"not enabled", PeerResponse::envelope(3009), false, QString(), i18n.errorText(3009)},
      {"not recognisable", PeerResponse::envelope(3010), false, QString(), i18n.errorText(3010)},
      {"busy", PeerResponse::envelope(1003), false, QString(), QString()},
      {"no network", dropped, false, QString(), tr("common.network_error")},
  };
  QObject context;
  // One recogniser serves all six cases, so it has to stay usable after a failed or dropped
  // request.
  const Recognizer recognizer = binder->serverRecognizer(QStringLiteral("img/1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The peer reads this when the request arrives, so it has to be set before the recogniser is
    // called.
    ocrAnswer = c.answer;
    RecognizedText result;
    ASSERT_TRUE(recognize(recognizer, &context, &result, 15000));
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.error, c.error);
  }
  const PeerRequest request = lastRequestTo(kOcr);
  EXPECT_EQ(request.method, "POST");
  // The body holds the file id alone; neither the image nor the language "en" given to the
  // recogniser is sent.
  EXPECT_EQ(request.body, R"({"file_id":"img/1"})");
}

TEST_F(ChatBinderOcr, NoFileIdFailsAtOnceWithoutARequest) {
  QObject context;
  RecognizedText result;
  // The time of 0 demands that the failure is reported before the recogniser returns.
  ASSERT_TRUE(recognize(binder->serverRecognizer(QString()), &context, &result, 0));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, i18n.errorText(3010));
  // Pins the English wording as well, since the check above would also pass if errorText gave some
  // other text for the code.
  EXPECT_EQ(result.error, QStringLiteral("This file can't be recognized"));
  EXPECT_TRUE(peer.requestsTo(kOcr).isEmpty());
}

TEST_F(ChatBinderOcr, NothingAnswersOnceTheWindowOrTheBinderIsGone) {
  ocrAnswer = PeerResponse::envelope(0, R"({"text":"late"})");
  // Leaves time to destroy the context or the binder before the answer arrives.
  ocrAnswer.delayMs = 200;
  RecognizedText result;
  {
    auto context = std::make_unique<QObject>();
    const Recognizer recognizer = binder->serverRecognizer(QStringLiteral("img1"));
    bool called = false;
    recognizer(QImage(), QStringLiteral("en"), context.get(), [&called](const RecognizedText&) { called = true; });
    // Goes away while the request is on its way, as a result window does when the user closes it
    // early.
    context.reset();
    // Waits until the peer has the request; otherwise the silence below might just mean that
    // nothing was sent.
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(kOcr).size() == 1; }));
    // Twice the peer's delay of 200 ms, so the answer has had time to arrive and be dropped.
    QTest::qWait(400);
    EXPECT_FALSE(called);
  }
  QObject context;
  const Recognizer recognizer = binder->serverRecognizer(QStringLiteral("img1"));
  bool called = false;
  recognizer(QImage(), QStringLiteral("en"), &context, [&called](const RecognizedText&) { called = true; });
  // This time the context stays alive, so the binder's end alone must keep the callback from
  // running.
  binder.reset();
  QTest::qWait(400);
  EXPECT_FALSE(called);
  // The recogniser is a copy held by the test, so it has to notice for itself that its binder no
  // longer exists.
  recognizer(QImage(), QStringLiteral("en"), &context, [&called](const RecognizedText&) { called = true; });
  EXPECT_FALSE(called) << "a recogniser outliving the binder does nothing";
}

TEST_F(ChatBinderOcr, ExtractTextOpensAResultWindowOverTheViewer) {
  FakeViewer* viewer = nullptr;
  // Set before showImages, which is where the binder asks for its viewer.
  binder->imageViewerFactory = [&viewer](const I18n&, QWidget* parent) {
    viewer = new FakeViewer(parent);
    return viewer;
  };
  QList<FakeOcrWindow*> windows;
  binder->ocrWindowFactory = [&windows](const QImage& image, const I18n&, QWidget* parent) {
    windows.append(new FakeOcrWindow(image, parent));
    return windows.last();
  };
  binder->show(kChat, panel.get());
  const ViewerImage picture{QStringLiteral("c1"), writeImage(QStringLiteral("pic.png")), QStringLiteral("img1")};
  binder->showImages(panel.get(), {picture}, 0);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->extractEnabled);

  emit viewer->extractTextRequested(picture);
  ASSERT_EQ(windows.size(), 1);
  FakeOcrWindow* window = windows.first();
  // As a child of the viewer, the result window cannot outlive it.
  EXPECT_EQ(window->parentWidget(), viewer);
  EXPECT_EQ(window->image.size(), QSize(40, 20));
  EXPECT_EQ(window->windowTitle(), tr("viewer.extract_text"));
  EXPECT_EQ(window->starts, 1);
  EXPECT_TRUE(window->canInsert);
  ASSERT_TRUE(window->recognizer);
  RecognizedText result;
  // The window serves as context here, which ties the callback to the window's lifetime.
  ASSERT_TRUE(recognize(window->recognizer, window, &result));
  EXPECT_TRUE(result.ok);
  // "hello" is the fixture's default answer, which this test leaves unchanged.
  EXPECT_EQ(result.text, QStringLiteral("hello"));
  EXPECT_EQ(lastRequestTo(kOcr).body, R"({"file_id":"img1"})");

  ASSERT_TRUE(window->insertHandler);
  // The text has to reach the input of the panel that opened the viewer.
  window->insertHandler(QStringLiteral("found text"));
  EXPECT_TRUE(panel->input()->toPlainText().contains(QStringLiteral("found text")));

  // A picture that cannot be read opens nothing.
  emit viewer->extractTextRequested(ViewerImage{QStringLiteral("c2"), dataDir + QStringLiteral("/none.png"), {}});
  // Still the one window from before: the missing file is noticed before the factory is called.
  EXPECT_EQ(windows.size(), 1);
}

TEST_F(ChatBinderOcr, WithoutThePanelThatOpenedTheViewerNothingCanBeInserted) {
  FakeViewer* viewer = nullptr;
  binder->imageViewerFactory = [&viewer](const I18n&, QWidget* parent) {
    viewer = new FakeViewer(parent);
    return viewer;
  };
  QList<FakeOcrWindow*> windows;
  binder->ocrWindowFactory = [&windows](const QImage& image, const I18n&, QWidget* parent) {
    windows.append(new FakeOcrWindow(image, parent));
    return windows.last();
  };
  // A plain widget and not a chat panel, so there is no input that text could go to.
  QWidget other;
  // The empty file id makes the recogniser answer without the peer, as the last checks confirm.
  const ViewerImage picture{QStringLiteral("c1"), writeImage(QStringLiteral("pic.png")), QString()};
  binder->showImages(&other, {picture}, 0);
  ASSERT_NE(viewer, nullptr);
  emit viewer->extractTextRequested(picture);
  ASSERT_EQ(windows.size(), 1);
  // The window still opens, since the text can be read even where it cannot be inserted.
  EXPECT_FALSE(windows.first()->canInsert);
  RecognizedText result;
  ASSERT_TRUE(recognize(windows.first()->recognizer, windows.first(), &result, 0)) << "no file id: answered at once";
  EXPECT_EQ(result.error, i18n.errorText(3010));
  EXPECT_TRUE(peer.requestsTo(kOcr).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::test
