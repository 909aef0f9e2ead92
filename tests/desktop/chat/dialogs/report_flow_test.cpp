/*
 * Runs the whole path of a report against a local peer: the flow opens a dialog, fetches the
 * rules, uploads the images one after another and then posts the report with their file ids. The
 * peer plays the HTTP server and a fake file service answers the upload calls on it. Tests set the
 * reply to the final post, drive the dialog as a user would and then look at both the dialog and
 * the requests the peer received. All of it runs on the event loop, so every step is awaited with
 * a condition.
 */
#include "desktop/chat/dialogs/report_flow.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include "desktop/chat/dialogs/report_dialog.h"
#include "desktop/host/api_client.h"
#include "tests/support/test_tmp.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/english_texts.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

const QByteArray kAccepted = R"({"report_id":"77","duplicate":false})";

// Keeps the peer, the client and the flow together, along with the session token and the record of
// uploaded files.
class ReportFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    // The peer has to be started before anything below asks for its URL.
    ASSERT_TRUE(peer.start());
    files = std::make_unique<test::FakeFileService>(peer);
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    flow = std::make_unique<ReportFlow>(*api, test::englishTexts(), QUrl(peer.httpUrl()));
    // The token is read through the fixture at the time of the call, so a test can clear or
    // restore it after SetUp.
    flow->setAccessTokenProvider([this] { return token; });
    flow->setLocalFileRecorder([this](const QString& id, const QString& path) { recorded << id + QLatin1Char('=') + path; });
    // Two reasons instead of the nine defaults: a list of two tells the tests that the server's
    // rules have arrived.
    peer.route("GET", "/v1/reports/reasons", PeerResponse::envelope(0, R"({"reasons":["spam","fraud"]})"));
    // A folder of this run's own: cases that run at once in other processes write the same names.
    ASSERT_TRUE(scratch.isValid());
    dir = scratch.path();
  }
  void TearDown() override {
    // The tests leave their dialog open. It is deleted here, while the flow still exists.
    if (flow->dialog()) delete flow->dialog();
  }

  QStringList images(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      const QString path = dir + QStringLiteral("/evidence%1.png").arg(i);
      QImage image(20, 20, QImage::Format_RGB32);
      // A different colour for each index keeps the contents of the files distinct.
      image.fill(QColor(10 * i, 80, 160));
      image.save(path);
      paths << path;
    }
    return paths;
  }
  // Opens a dialog for a user report, waits for the server's rules, and submits with `paths`.
  ReportDialog* openAndSubmit(const QStringList& paths) {
    flow->startReport({QStringLiteral("user"), QStringLiteral("42"), {}}, nullptr);
    ReportDialog* dialog = flow->dialog();
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // returning a pointer.
    EXPECT_TRUE(TestPeer::waitFor([dialog] { return dialog->reasonTexts().size() == 2; }));
    dialog->chooseReason(QStringLiteral("fraud"));
    dialog->addImages(paths);
    dialog->submit();
    return dialog;
  }
  // Waits for the status line to turn into an error and returns its text.
  static QString waitForError(ReportDialog* dialog) {
    auto* status = dialog->findChild<QLabel*>(QStringLiteral("groupInfoStatus"));
    // The label's property marks an error, so a busy text cannot end the wait. The result of the
    // wait is ignored; after a timeout the caller's comparison of the text fails instead.
    TestPeer::waitFor([status] { return status->property("error").toBool(); });
    return dialog->errorText();
  }
  [[nodiscard]] QJsonObject reportBody() const {
    // Takes the latest post, since a test may send several reports. Without one the object is
    // empty.
    const QList<PeerRequest> posts = peer.requestsTo("/v1/reports");
    return posts.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(posts.last().body).object();
  }

  // Members are destroyed in reverse order, so the flow goes before the client it refers to, and
  // the peer goes after both.
  TestPeer peer;
  std::unique_ptr<test::FakeFileService> files;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ReportFlow> flow;
  QString token = QStringLiteral("tok");
  QStringList recorded;
  QTemporaryDir scratch{test::testTmpRoot() + QStringLiteral("/report-flow-XXXXXX")};
  QString dir;
};

TEST_F(ReportFlowTest, NothingStartsWithoutASessionOrATarget) {
  token.clear();
  flow->startReport({QStringLiteral("user"), QStringLiteral("42"), {}}, nullptr);
  EXPECT_EQ(flow->dialog(), nullptr);
  token = QStringLiteral("tok");
  // The token is back, so only the empty target id can stop the flow now.
  flow->startReport({QStringLiteral("user"), QString(), {}}, nullptr);
  EXPECT_EQ(flow->dialog(), nullptr);
}

TEST_F(ReportFlowTest, ImagesAreUploadedInOrderThenTheReportCarriesTheirIds) {
  peer.route("POST", "/v1/reports", PeerResponse::envelope(0, kAccepted));
  const QStringList paths = images(3);
  flow->startReport({QStringLiteral("user"), QStringLiteral("42"), {}}, nullptr);
  ReportDialog* dialog = flow->dialog();
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->reasonTexts().size() == 2; }));
  QStringList busyTexts;
  dialog->chooseReason(QStringLiteral("fraud"));
  dialog->addImages(paths);
  // The status line is not an error while busy, so errorText() would hide it: watch the label.
  auto* status = dialog->findChild<QLabel*>(QStringLiteral("groupInfoStatus"));
  // Takes the status text at every request that reaches the peer. Repeats in a row are dropped, so
  // it does not matter how many requests one image needs.
  QObject::connect(&peer, &TestPeer::requestReceived, dialog, [&](const PeerRequest&) {
    if (busyTexts.isEmpty() || busyTexts.last() != status->text()) busyTexts << status->text();
  });
  dialog->submit();
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->currentPage() == 2; }));
  EXPECT_EQ(busyTexts, (QStringList{QStringLiteral("Uploading image 1/3…"), QStringLiteral("Uploading image 2/3…"),
                                    QStringLiteral("Uploading image 3/3…"), QStringLiteral("Loading…")}));
  const QJsonObject body = reportBody();
  // The fake hands out ids in the order of upload, so this array also proves that the order of the
  // images was kept.
  EXPECT_EQ(body.value(QStringLiteral("evidence_file_ids")).toArray(),
            (QJsonArray{QStringLiteral("9001"), QStringLiteral("9002"), QStringLiteral("9003")}));
  EXPECT_EQ(body.value(QStringLiteral("target_type")).toString(), QStringLiteral("user"));
  // The recorder ties each new file id to the local path it came from.
  EXPECT_EQ(recorded.first(), QStringLiteral("9001=") + paths[0]);
  EXPECT_EQ(dialog->doneText(), test::englishTexts().tr(QStringLiteral("report.submitted")));
}

TEST_F(ReportFlowTest, AReportWithoutImagesSendsNoEvidence) {
  peer.route("POST", "/v1/reports", PeerResponse::envelope(0, R"({"report_id":"8","duplicate":true})"));
  ReportDialog* dialog = openAndSubmit({});
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->currentPage() == 2; }));
  // The key must be missing altogether, not present with an empty array.
  EXPECT_FALSE(reportBody().contains(QStringLiteral("evidence_file_ids")));
  EXPECT_TRUE(peer.requestsTo("/v1/files/init").isEmpty());
  EXPECT_EQ(dialog->doneText(), test::englishTexts().tr(QStringLiteral("report.duplicate")));
}

TEST_F(ReportFlowTest, RefusalsShowTheirTextAndLeaveTheDialogOpen) {
  struct Case {
    PeerResponse reply;
    QString text;
  };
  const I18n& tr = test::englishTexts();
  // The last reply reports success but lacks the duplicate flag; it is treated as error 1003
  // rather than as a sent report.
  const Case cases[] = {
      {PeerResponse::envelope(1002), tr.tr(QStringLiteral("report.too_many"))},
      {PeerResponse::envelope(1004), tr.errorText(1004)},
      {PeerResponse::envelope(0, R"({"report_id":"8"})"), tr.errorText(1003)},
  };
  // Each round opens a new report while the dialog of the previous one is still open on its error.
  for (const Case& c : cases) {
    peer.route("POST", "/v1/reports", c.reply);
    ReportDialog* dialog = openAndSubmit({});
    EXPECT_EQ(waitForError(dialog), c.text);
    EXPECT_EQ(dialog->currentPage(), 1);
  }
}

TEST_F(ReportFlowTest, AFailedUploadStopsTheReport) {
  // Only the call that begins an upload is answered with an error; returning false leaves other
  // requests to the fake.
  files->intercept = [](const PeerRequest& request, PeerResponse& response) {
    if (request.path != "/v1/files/init") return false;
    response = PeerResponse::envelope(4003);
    return true;
  };
  ReportDialog* dialog = openAndSubmit(images(2));
  EXPECT_EQ(waitForError(dialog), test::englishTexts().tr(QStringLiteral("moment.upload_failed")));
  // One failed image is enough: no report is sent with part of the evidence.
  EXPECT_TRUE(peer.requestsTo("/v1/reports").isEmpty());
}

TEST_F(ReportFlowTest, ASecondReportClosesTheFirstAndItsUploadsNeverReachTheNewDialog) {
  // Slow chunks keep the first upload running while the second report is opened.
  files->chunkDelayMs = 300;
  peer.route("POST", "/v1/reports", PeerResponse::envelope(0, kAccepted));
  // A QPointer turns null when its dialog is destroyed, which is how the test sees the first one
  // go.
  const QPointer<ReportDialog> first = openAndSubmit(images(1));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/files/init").isEmpty(); }));
  flow->startReport({QStringLiteral("group"), QStringLiteral("7"), {}}, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return first.isNull(); }));
  ReportDialog* second = flow->dialog();
  ASSERT_NE(second, nullptr);
  // The condition is never true, so this simply runs the event loop for 700 ms, longer than the
  // chunk delay, to let late answers arrive.
  TestPeer::waitFor([] { return false; }, 700);
  EXPECT_EQ(second->currentPage(), 0);
  EXPECT_TRUE(peer.requestsTo("/v1/reports").isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
